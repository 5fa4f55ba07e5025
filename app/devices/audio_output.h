#pragma once
// AudioOutput: every sound the program renders itself leaves through it. A render callback on the UI thread
// fills 16-bit stereo blocks that go either into a stream ring of the engine library (kept filled to a moving
// target by a 1 ms pump) or, without the engine or its stream, into wave output refilled every half buffer.
// UI thread only; the native side only consumes what was queued.
#include "app/devices/auto_buffer.h"
#include "app/shell/ui_thread.h"
#include "platform/wave_out.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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
    std::function<void(const std::string&)> reportError;   // a render callback's failure, as text
};
void setAudioEnvironment(AudioEnvironment environment);
const AudioEnvironment& audioEnvironment();

// Fills the whole array with interleaved stereo 16-bit samples (left, right).
using AudioRenderCallback = std::function<void(std::int16_t* samples, std::size_t count)>;

class AudioOutput : public std::enable_shared_from_this<AudioOutput> {
  public:
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Starts the pump (engine stream) or the refill (wave output) on the UI thread's timers.
    void start(AudioRenderCallback render);
    // Stops the timer, then releases the ring or the wave device. Closing twice does nothing.
    void close();
    void pumpEngineStream();
    void fillWaveOut();

    double queueMs() const;
    double deviceLatencyMs() const;
    double latencyMs() const;

    bool isEngineStream() const { return stream_ >= 0; }
    bool closed() const { return closed_; }
    int sampleRate() const { return sampleRate_; }
    int bufferFrames() const { return bufferFrames_; }
    int bits() const { return bits_; }
    int stream() const { return stream_; }
    bool notAsio() const { return notAsio_; }
    std::size_t bufferCount() const { return buffers_.size(); }
    std::chrono::milliseconds refillPeriod() const;
    int target() const { return target_; }
    int block() const { return block_; }
    int margin() const { return margin_; }
    int underruns() const { return underruns_; }
    double renderLoad() const { return renderLoad_; }
    const AutoBufferController* autoBuffer() const { return autoBuffer_.get(); }
    void setIgnoreHeavyScreens(bool ignore) { ignoreHeavyScreens_ = ignore; }
    // The frames the pump would keep in the ring now (the frames-wanted rule).
    int framesWanted() const;

  private:
    friend std::shared_ptr<AudioOutput> openAudioOutput(int, std::uint32_t, int, int, std::optional<bool>);
    AudioOutput() = default;
    void startEngineStream();
    std::chrono::steady_clock::time_point now() const;
    void runGuarded(void (AudioOutput::*step)());
    int pullFrames() const;
    int framesWanted(int pull) const;

    int sampleRate_ = 0;
    int bufferFrames_ = 0;
    int bits_ = 16;
    int stream_ = -1;
    bool notAsio_ = true;
    bool closed_ = false;
    bool ignoreHeavyScreens_ = false;
    shell::UiThread::TimerId timer_ = 0;
    AudioRenderCallback render_;
    std::vector<std::int16_t> samples_; // the render array
    // Wave output.
    std::unique_ptr<WaveOutPort> wave_;
    std::vector<std::unique_ptr<platform::WaveBuffer>> buffers_;
    // Engine stream.
    std::unique_ptr<AutoBufferController> autoBuffer_;
    int target_ = 0;
    int block_ = 0;
    int lightTarget_ = 0;
    int heavyTarget_ = 0;
    int autoTarget_ = 192;
    int margin_ = 0;
    int lastUnderruns_ = 0;
    int underruns_ = 0;    // since the device last started
    int underrunBase_ = 0; // the ring's count when it did
    std::uint64_t deviceRestarts_ = 0;
    double usPer128_ = 0.0;
    double renderLoad_ = 0.0;
    std::chrono::steady_clock::time_point marginClock_{};
    std::chrono::steady_clock::time_point tickClock_{};
    std::weak_ptr<AudioOutput> previous_;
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
// Nothing to raise here: the UI thread's timers are precise.
void raiseTimerResolution();

inline constexpr const char* asioDevicePrefix = "ASIO: ";

} // namespace brovane::devices
