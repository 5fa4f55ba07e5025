// Brovane Synth through the engine's host: one 512-frame block of the pipeline with the bundle in slot 0 playing
// 128 notes on 16 channels with its reverb, delay and chorus on, as a share of the block's time at 48 kHz and
// against the synth's own renderSlice of the same block with the same state, in the same run.
#include "engine/pipeline.h"
#include "engine/plugin_slot.h"
#include "engine/sample_writers.h"
#include "plugins/synth/state_text.h"
#include "plugins/synth/voice_engine.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace brovane;

constexpr int kBlock = 512;
constexpr const char* oscillatorNames[7] = {"Synth Saw", "Synth Square", "Synth Sine", "Synth Triangle",
                                            "Synth Pad", "Synth Bass",   "Synth Brass"};

// Every channel on a sustained built-in oscillator, sending to all three effects, which are on.
std::string benchState()
{
    std::string text;
    for (int c = 0; c < 16; ++c)
        text += "1\t16128:" + std::to_string(c % 7) + ":" + oscillatorNames[c % 7] + "\n";
    text += "#fx\t1\t0.35\t0.6\t1\t0.3\t0.35\t0.3\t1\t0.4\n";
    for (int c = 0; c < 16; ++c)
        text += "#send\t" + std::to_string(c) + "\t0.3\t0.3\t0.3\n";
    return text;
}

// A library folder with nothing but the built-in sounds, and a presets folder whose first preset is the state.
struct Folders {
    fs::path root = fs::temp_directory_path() / ("brovane-synth-host-bench-" + std::to_string(::getpid()));
    Folders()
    {
        fs::create_directories(root / "library");
        fs::create_directories(root / "presets");
        ::setenv("BROVANE_SYNTH_LIBRARY", (root / "library").c_str(), 1);
        ::setenv("BROVANE_SYNTH_PRESETS", (root / "presets").c_str(), 1);
        if (!plugins::synth::writeWholeFile(root / "presets" / "Bench.brp", benchState()))
            throw std::runtime_error("the bench preset was not written");
    }
    ~Folders()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

template <typename Note> void forEachNote(Note&& note)
{
    for (int channel = 0; channel < 16; ++channel) {
        for (int k = 0; k < 8; ++k)
            note(channel, 48 + k * 3 + channel % 3);
    }
}

void playBlock(engine::EngineState& state, engine::MixBuffers& mix, std::vector<float>& device)
{
    engine::runBlockPipeline(state, mix, kBlock,
                             [&](const float* l, const float* r, std::int32_t offset, std::int32_t m) {
                                 engine::writeEndpointSamples(device.data(), platform::AudioSampleFormat::Float32, 2,
                                                              offset, l, r, m, false);
                             });
}

void BM_HostedBlock512With128Voices(benchmark::State& state)
{
    Folders folders;
    engine::EngineState host;
    host.running.store(true);
    host.deviceRate.store(48000);
    std::u16string error;
    if (engine::loadPlugin(host, 0, BROVANE_SYNTH_BUNDLE, "Brovane Synth", error) != 0) {
        state.SkipWithError("Brovane Synth not loaded");
        return;
    }
    engine::PluginSlot& slot = *host.slots[0];
    engine::MixBuffers mix;
    std::vector<float> device(2 * kBlock);
    // The preset worker loads the state; the audio thread takes it in between blocks.
    engine::queueMidi(slot, 0xB0, 119, 0);
    for (int i = 0; i < 40; ++i) {
        playBlock(host, mix, device);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    forEachNote([&](int channel, int note) { engine::queueMidi(slot, 0x90 + channel, note, 100); });
    for (int i = 0; i < 20; ++i)
        playBlock(host, mix, device);

    // The same synth, state and notes, rendered directly.
    plugins::synth::makeLibraryCurrent();
    plugins::synth::Synth own;
    own.pickUpLibrary();
    plugins::synth::SynthState ownState = plugins::synth::readStateText(benchState());
    own.applyState(ownState);
    forEachNote([&](int channel, int note) { own.noteOn(channel, note, 100.0f / 127.0f); });
    std::vector<float> left(kBlock), right(kBlock);
    for (int i = 0; i < 20; ++i)
        own.renderSlice(left.data(), right.data(), kBlock);
    int active = 0;
    for (const plugins::synth::Voice& v : own.voices)
        active += v.active ? 1 : 0;
    if (active != 128) {
        state.SkipWithError("not every note kept sounding");
        return;
    }

    double hosted = 0, direct = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        playBlock(host, mix, device);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        hosted += took;
        state.SetIterationTime(took);
        benchmark::DoNotOptimize(device.data());

        start = Clock::now();
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        own.renderSlice(left.data(), right.data(), kBlock);
        direct += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(left.data());
    }
    float heard = 0;
    for (float v : device)
        heard = std::max(heard, std::fabs(v));
    if (heard < 0.01f)
        state.SkipWithError("the hosted synth was silent");
    engine::teardownSlot(std::move(host.slots[0]));
    host.running.store(false);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["percent_of_block"] = 100.0 * (hosted / iterations) / (kBlock / 48000.0);
    state.counters["times_its_renderSlice"] = hosted / direct;
}
BENCHMARK(BM_HostedBlock512With128Voices)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace
