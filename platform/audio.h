#pragma once
// Audio output endpoints and one output stream, shaped like a shared or exclusive endpoint stream: the caller asks
// for a rate, a buffer size and a mode, and the stream calls a render function for every buffer it needs.
//
// Shared mode always takes the asked rate: where the sound system runs at another rate the stream converts.
// Exclusive mode is granted only where the endpoint can be this process's alone; elsewhere the stream opens in
// shared mode and says so. In test mode (BROVANE_TEST_MODE set) the endpoint list ends with "Null", an endpoint
// that takes buffers at real-time pace and discards them, and the default one when the sound system offers none.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brovane::platform {

enum class AudioSampleFormat { Float32, Int32, Int24, Int16 };

int audioSampleBytes(AudioSampleFormat format);

inline constexpr const char* kNullAudioEndpoint = "Null";
// The failure code of an open that found no endpoint or no stream (the system's generic failure code).
inline constexpr std::uint32_t kAudioOpenFailed = 0x80004005u;

struct AudioEndpoint {
    std::string name;
    int outputChannels = 0;
    int preferredRate = 0;
    bool isDefault = false;
};

// The endpoints that can play, the default one marked.
std::vector<AudioEndpoint> audioRenderEndpoints();

struct AudioOutputRequest {
    std::string endpointName; // empty: the default; else the first endpoint whose name starts with it, else default
    int sampleRate = 48000;
    int bufferFrames = 512;
    bool exclusive = false;
    AudioSampleFormat exclusiveFormat = AudioSampleFormat::Float32; // the sample format asked of an exclusive stream
};

struct AudioOutputFormat {
    std::string endpointName;
    int sampleRate = 0; // the rate the render function is asked at
    int channels = 0;
    AudioSampleFormat sampleFormat = AudioSampleFormat::Float32;
    int bufferFrames = 0;
    bool exclusive = false;
    double latencySeconds = 0.0;
};

// Fills `frames` interleaved frames of the stream's format and channel count. Runs on the sound system's thread.
using AudioRenderFunction = void (*)(void* context, void* interleaved, int frames);

class AudioOutput {
  public:
    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // 0, or a failure code: kAudioOpenFailed when no endpoint or no stream could be opened.
    std::uint32_t open(const AudioOutputRequest& request, AudioRenderFunction render, void* context);
    const AudioOutputFormat& format() const;
    std::uint32_t start();
    // False once the sound system has dropped the stream (its server went away).
    bool alive() const;
    // The times since the open that the sound system said the stream's device ran late or dry (its xruns); 0 where
    // the system does not tell.
    std::uint64_t xruns() const;
    // Whether the sound system behind the stream tells of its xruns: a JACK server and ALSA do, PulseAudio and the
    // Null endpoint do not.
    bool reportsXruns() const;
    void close();

    struct Impl;

  private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace brovane::platform
