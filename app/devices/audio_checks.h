#pragma once
// What the Audio / MIDI page measures and estimates: the latency of a buffer size not yet tried, the table of
// latencies measured with the test tone, and the test tone itself. UI thread.
#include "app/devices/audio_output.h"
#include "app/shell/failure_text.h"
#include "app/shell/ui_thread.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>

namespace brovane::devices {

// (buffer frames, sample rate, exclusive switch) -> measured total latency in ms; kept for the whole run and only
// written by the page's sound test.
using LatencyKey = std::tuple<int, int, bool>;
std::map<LatencyKey, double>& measuredLatencyTable();

// The measured value for the triple when there is one; else with the engine library (2 f + 128) x 1000 / rate;
// else the wave output's bufferBlocksLatencyMs.
double expectedLatencyMs(int bufferFrames, int sampleRate, bool exclusive, bool engineLoaded);

struct TestToneResult {
    bool asio = false;
    double deviceMs = 0.0;
    bool exclusive = false;
    double totalMs = 0.0;
    double queueMs = 0.0;
    int underruns = 0; // the device's own dropouts while the tone played (0 where it does not tell them)
};

// A 440 Hz sine of peak 6000, the same on both channels, for 800 ms on the given output, then the output's
// figures. The output is closed on every path, also when starting or reading it fails. Opening errors are thrown
// at once; a later failure reaches `failed` with its text. `done` and `failed` run on the UI thread.
void playTestTone(shell::UiThread& ui, int bits, std::uint32_t device, bool exclusive, int bufferFrames, int sampleRate,
                  std::function<void(const TestToneResult&)> done,
                  std::function<void(const shell::FailureText&)> failed);

// The test tone's samples: fills interleaved stereo frames and keeps the phase for the next block.
struct TestToneRender {
    double phase = 0.0;
    double step = 0.0;
    explicit TestToneRender(int sampleRate);
    void operator()(std::int16_t* samples, std::size_t count);
};

} // namespace brovane::devices
