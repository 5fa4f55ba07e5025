#pragma once
// AudioOutput: every sound the program renders itself leaves through it. A render callback fills 16-bit stereo
// blocks that go either into a stream ring of the engine library (kept filled to a moving target by a 1 ms pump)
// or, without the engine or its stream, into wave output refilled as its buffers come back. An output started
// with a render gate runs its pump or refill on the render thread (render_thread.h) when the environment asks
// for it; otherwise, and in tests that step the clock by hand, on the UI thread's timers. Opening, starting,
// closing and the setters are the UI thread's; the getters may be read from it while the render thread runs.
#include "app/devices/auto_buffer.h"
#include "app/devices/render_thread.h"
#include "app/shell/failure_text.h"
#include "app/shell/ui_thread.h"
#include "platform/wave_out.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::shell {
class AppSettings;
}

namespace brovane::devices {

// A device refused a format or a step; the text names the code.
class AudioStateError : public std::logic_error {
  public:
    explicit AudioStateError(const std::string& text) : std::logic_error(text) {}
};
class AudioUnsupportedError : public std::runtime_error {
  public:
    explicit AudioUnsupportedError(const std::string& text) : std::runtime_error(text) {}
};

// One open wave device, as AudioOutput drives it.
class WaveOutPort {
  public:
    virtual ~WaveOutPort() = default;
    virtual void write(platform::WaveBuffer& buffer) = 0;
    virtual void reset() = 0;
    virtual void close() = 0;
    // Times the device found nothing queued once it had begun to play.
    virtual int underruns() const { return 0; }
    // The device's own xruns as its sound system tells them; none where it does not tell.
    virtual std::optional<int> xruns() const { return std::nullopt; }
};

// The system's wave output: its devices (none for a device whose name cannot be read) and opening one by id.
class WaveOutSystem {
  public:
    virtual ~WaveOutSystem() = default;
    virtual std::vector<std::optional<std::string>> devices() = 0;
    // The open port, or none with the device's refusal code.
    virtual std::unique_ptr<WaveOutPort> open(std::uint32_t deviceId, int sampleRate, int bits,
                                              std::uint32_t& code) = 0;
};
// Wave output of this system (platform/wave_out.h).
WaveOutSystem& systemWaveOut();

// Where stopwatches read their time. The program reads the steady clock; tests turn a hand.
class AudioClock {
  public:
    virtual ~AudioClock() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
};
AudioClock& steadyAudioClock();

// What every output works with. The program sets it at start; tests set their own.
struct AudioEnvironment {
    shell::UiThread* ui = nullptr;
    WaveOutSystem* waveOut = nullptr;                      // none: no wave output on this system
    AudioClock* clock = nullptr;                           // none: the steady clock
    std::function<std::optional<bool>()> exclusiveSetting; // the "exclusiveAudio" setting, when stored
    // A render callback's failure as a source text with its values, for the receiver's language (UI thread).
    std::function<void(const shell::FailureText&)> reportError;
    // Outputs started with a render gate run on the render thread; off, every output rides the UI's timers.
    bool renderThread = false;
};
void setAudioEnvironment(AudioEnvironment environment);
const AudioEnvironment& audioEnvironment();

// Fills the whole array with interleaved stereo 16-bit samples (left, right).
using AudioRenderCallback = std::function<void(std::int16_t* samples, std::size_t count)>;
// Held (tried, never waited for) around each round of renders; whoever else touches what the callback reads takes
// it too. An output with a gate may render on the render thread.
using RenderGate = std::shared_ptr<std::recursive_mutex>;

class AudioOutput : public std::enable_shared_from_this<AudioOutput> {
  public:
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Starts the pump (engine stream) or the refill (wave output): on the render thread when there is a gate and
    // the environment renders there, else on the UI thread's timers.
    void start(AudioRenderCallback render, RenderGate gate = nullptr);
    // Stops the timer, then releases the ring or the wave device. Closing twice does nothing.
    void close();
    void pumpEngineStream();
    void fillWaveOut();

    double queueMs() const;
    double deviceLatencyMs() const;
    double latencyMs() const;

    bool isEngineStream() const { return m_stream >= 0; }
    bool closed() const { return closed_.load(std::memory_order_acquire); }
    // The pump or refill runs on the render thread.
    bool onRenderThread() const { return m_step != 0; }
    int sampleRate() const { return m_sampleRate; }
    int bufferFrames() const { return m_bufferFrames; }
    int bits() const { return m_bits; }
    int stream() const { return m_stream; }
    bool notAsio() const { return m_notAsio; }
    std::size_t bufferCount() const { return m_buffers.size(); }
    std::chrono::milliseconds refillPeriod() const;
    int target() const { return m_target.load(std::memory_order_relaxed); }
    int block() const { return m_block; }
    int margin() const { return m_margin.load(std::memory_order_relaxed); }
    // The program's own shortfalls: the engine stream's ring, or the wave queue, found short of frames when the
    // device asked. The pump's margin and the automatic buffer answer them.
    int underruns() const;
    // What the user hears as dropouts: the device's own xruns, as its sound system tells them, since the device
    // last started; none where the sound system does not tell (the Null endpoint, PulseAudio, ASIO).
    std::optional<int> dropouts() const;
    double renderLoad() const { return m_renderLoad.load(std::memory_order_relaxed); }
    // Whether the stream keeps its target by the automatic buffer (its state is the pump's own).
    const AutoBufferController* autoBuffer() const { return m_autoBuffer.get(); }
    void setIgnoreHeavyScreens(bool ignore) { m_ignoreHeavyScreens.store(ignore, std::memory_order_relaxed); }
    // The frames the pump would keep in the ring now (the frames-wanted rule).
    int framesWanted() const;

  private:
    friend std::shared_ptr<AudioOutput> openAudioOutput(int, std::uint32_t, int, int, std::optional<bool>);
    AudioOutput() = default;
    void startEngineStream();
    std::chrono::steady_clock::time_point now() const;
    void runGuarded(void (AudioOutput::*step)());
    // One round of the pump or the refill, when the gate can be had at once.
    void runGated(void (AudioOutput::*step)());
    void schedule(void (AudioOutput::*step)(), std::chrono::milliseconds period);
    int pullFrames() const;
    int framesWanted(int pull) const;

    int m_sampleRate = 0;
    int m_bufferFrames = 0;
    int m_bits = 16;
    int m_stream = -1;
    bool m_notAsio = true;
    std::atomic<bool> closed_{false};
    std::atomic<bool> m_ignoreHeavyScreens{false};
    shell::UiThread::TimerId m_timer = 0;
    RenderThread::StepId m_step = 0;
    AudioRenderCallback m_render;
    RenderGate gate_;
    std::vector<std::int16_t> m_samples; // the render array
    // Wave output.
    std::unique_ptr<WaveOutPort> m_wave;
    std::vector<std::unique_ptr<platform::WaveBuffer>> m_buffers;
    // Engine stream.
    std::unique_ptr<AutoBufferController> m_autoBuffer;
    std::atomic<int> m_target{0};
    int m_block = 0;
    int m_lightTarget = 0;
    int m_heavyTarget = 0;
    int m_autoTarget = 192;
    std::atomic<int> m_margin{0};
    int lastUnderruns_ = 0;
    // Since the device last started; read by the UI while the render thread counts.
    std::atomic<int> m_underruns{0};
    int m_underrunBase = 0;          // the ring's count when it did
    std::atomic<int> m_dropouts{-1}; // -1: the device does not tell
    std::optional<int> m_xrunBase;   // the device's count when it started
    std::uint64_t m_deviceRestarts = 0;
    double m_usPer128 = 0.0;
    std::atomic<double> m_renderLoad{0.0};
    std::chrono::steady_clock::time_point m_marginClock{};
    std::chrono::steady_clock::time_point m_tickClock{};
    std::weak_ptr<AudioOutput> m_previous;
};

// Opens an output for a device position of listAudioOutputDevices(); platform::kWaveMapper or a position outside
// the list is the default device. The engine stream first (with one retry on the default device after a failed
// "ASIO: " entry), else wave output. std::invalid_argument "Bit depth N" and AudioStateError for refusals.
std::shared_ptr<AudioOutput> openAudioOutput(int bits, std::uint32_t devicePosition, int bufferFrames, int sampleRate,
                                             std::optional<bool> exclusive = std::nullopt);

// The output the settings choose: the position of "audioOut" among listAudioOutputDevices() (the default device when
// it is not set or not listed), "sampleRate", "bitDepth" and "bufferFrames".
struct AudioOutputChoice {
    std::uint32_t device = platform::kWaveMapper;
    int rate = 48000;
    int bits = 16;
    int frames = 512;
};
AudioOutputChoice audioOutputChoice(const shell::AppSettings& settings);

// Wave devices whose name can be read, then "ASIO: " and each engine ASIO driver.
std::vector<std::string> listAudioOutputDevices();
// The wave device id of a position of listAudioOutputDevices() (devices without a name are left out of the list
// but keep their ids); none for an ASIO entry or a position outside the wave devices.
std::optional<std::uint32_t> waveDeviceIdAt(std::size_t position);

// Scales samples by masterOutputGain, halves away from zero, clamped to 16 bits; nothing at exactly 1.0.
void applyMasterGain(std::int16_t* samples, std::size_t count);
double bufferBlocksLatencyMs(int bufferFrames, int sampleRate);
int waveBufferCount(int bufferFrames, int sampleRate);

std::shared_ptr<AudioOutput> currentAudioOutput();
std::optional<std::string> failedAsioDevice();
double masterOutputGain();
// The output volume: the engine takes it when it can, else the app scales its own samples. Clamped to 0..1.5.
void setOutputVolume(double gain);
bool engineAppliesMasterGain();
bool autoBufferEnabled();
void setAutoBufferEnabled(bool enabled);
// Nothing to raise here: the timers and the render thread's sleeps are precise.
void raiseTimerResolution();

inline constexpr const char* asioDevicePrefix = "ASIO: ";

} // namespace brovane::devices
