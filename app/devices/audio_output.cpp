/*
 * Opens a sound output and keeps it fed from a render callback, on an engine stream when one opens
 * and otherwise on waveOut buffers. openAudioOutput picks the path, start runs a first round at
 * once and then repeats it on the render thread or a UI timer, and close undoes all of it. Each
 * round pulls 16-bit samples from the callback, applies the master gain where the engine does not,
 * and hands them on. The environment, the gain and the current output are shared by the whole
 * process, so the environment has to be set before an output is opened.
 */
#include "app/devices/audio_output.h"

#include "app/devices/engine_binding.h"
#include "app/shell/app_settings.h"
#include "app/shell/heavy_screen.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace brovane::devices {
namespace {

// Frames rendered per step on the engine path. m_usPer128 is worked out for the same 128 frames,
// so the two have to change together.
constexpr int pumpFrames = 128;

class PlatformWavePort final : public WaveOutPort {
  public:
    explicit PlatformWavePort(std::unique_ptr<platform::WaveOutDevice> device) : m_device(std::move(device)) {}
    void write(platform::WaveBuffer& buffer) override { m_device->write(buffer); }
    void reset() override { m_device->reset(); }
    void close() override { m_device->close(); }
    int underruns() const override { return m_device->underruns(); }
    std::optional<int> xruns() const override { return m_device->xruns(); }

  private:
    std::unique_ptr<platform::WaveOutDevice> m_device;
};

class PlatformWaveSystem final : public WaveOutSystem {
  public:
    std::vector<std::optional<std::string>> devices() override { return platform::waveOutDevices(); }
    // A non-zero code means the device refused the format; the caller gets no port and reads the
    // reason from `code`.
    std::unique_ptr<WaveOutPort> open(std::uint32_t deviceId, int sampleRate, int bits, std::uint32_t& code) override
    {
        auto device = std::make_unique<platform::WaveOutDevice>();
        code = device->open(deviceId, sampleRate, bits);
        if (code != 0)
            return nullptr;
        return std::make_unique<PlatformWavePort>(std::move(device));
    }
};

class SteadyClock final : public AudioClock {
  public:
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
};

struct ProcessState {
    AudioEnvironment environment;
    // Weak, so being current does not keep an output alive. Only engine streams are entered here;
    // a waveOut output leaves it as it was.
    std::weak_ptr<AudioOutput> current;
    std::optional<std::string> failedAsio;
    // Read by the render thread's steps.
    std::atomic<double> masterGain{1.0};
    // True while the engine has accepted the master gain. The pump then leaves the samples alone,
    // since scaling them too would apply the gain twice.
    std::atomic<bool> engineGain{false};
    // Read once, when an engine stream starts; changing it does not alter an output that is
    // already running.
    bool autoBuffer = true;
};

ProcessState& process()
{
    static ProcessState state;
    return state;
}

bool startsWithAsio(const std::string& name)
{
    return name.rfind(asioDevicePrefix, 0) == 0;
}

std::int64_t microsecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

// Rounds first and then limits to the 16-bit range, so a boosted peak flattens instead of
// wrapping: 30000 at gain 1.5 gives 45000 and is stored as 32767.
std::int16_t scaled(std::int16_t sample, double gain)
{
    const double value = std::round(static_cast<double>(sample) * gain); // halves away from zero
    return static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
}

} // namespace

WaveOutSystem& systemWaveOut()
{
    static PlatformWaveSystem system;
    return system;
}

AudioClock& steadyAudioClock()
{
    static SteadyClock clock;
    return clock;
}

// The wave system, clock and UI thread in it are held as plain pointers, so they have to outlive
// every output that uses them.
void setAudioEnvironment(AudioEnvironment environment)
{
    process().environment = std::move(environment);
}
const AudioEnvironment& audioEnvironment()
{
    return process().environment;
}

std::shared_ptr<AudioOutput> currentAudioOutput()
{
    return process().current.lock();
}
std::optional<std::string> failedAsioDevice()
{
    return process().failedAsio;
}
double masterOutputGain()
{
    return process().masterGain;
}
bool engineAppliesMasterGain()
{
    return process().engineGain;
}
bool autoBufferEnabled()
{
    return process().autoBuffer;
}
void setAutoBufferEnabled(bool enabled)
{
    process().autoBuffer = enabled;
}
void raiseTimerResolution() {}

void setOutputVolume(double gain)
{
    // NaN would pass through the clamp below unchanged and reach every sample, so a gain that is
    // not finite leaves the old one in force.
    if (!std::isfinite(gain))
        return;
    process().masterGain = std::clamp(gain, 0.0, 1.5);
    // Keeps whether the engine took the gain, which decides who scales the samples in
    // pumpEngineStream.
    process().engineGain = setEngineMasterGain(process().masterGain);
}

void applyMasterGain(std::int16_t* samples, std::size_t count)
{
    // Read once, so a whole block gets the same gain even when the volume changes meanwhile.
    const double gain = process().masterGain;
    if (gain == 1.0)
        return;
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = scaled(samples[i], gain);
}

// Enough buffers to cover 32 ms plus one more, and at least three. At 48000 Hz, 32 ms is 1536
// frames: buffers of 512 need 3 + 1 = 4, and buffers of 2048 need 1 + 1 = 2, raised to 3.
int waveBufferCount(int bufferFrames, int sampleRate)
{
    const double needed = std::ceil(static_cast<double>(sampleRate) * 32.0 / 1000.0 / bufferFrames);
    return std::max(static_cast<int>(needed) + 1, 3);
}

// The time held by all the buffers together: 512 frames at 48000 Hz in 4 buffers is about 42.7 ms.
double bufferBlocksLatencyMs(int bufferFrames, int sampleRate)
{
    return static_cast<double>(bufferFrames) * waveBufferCount(bufferFrames, sampleRate) * 1000.0 / sampleRate;
}

AudioOutputChoice audioOutputChoice(const shell::AppSettings& settings)
{
    AudioOutputChoice choice;
    // The stored choice is a name, while the opener wants a position in the combined list. A name
    // that is no longer listed leaves choice.device at its initial value.
    if (auto name = settings.getText("audioOut")) {
        const auto devices = listAudioOutputDevices();
        const auto found = std::find(devices.begin(), devices.end(), *name);
        if (found != devices.end())
            choice.device = static_cast<std::uint32_t>(found - devices.begin());
    }
    choice.rate = static_cast<int>(settings.getInt("sampleRate"));
    choice.bits = static_cast<int>(settings.getInt("bitDepth"));
    choice.frames = static_cast<int>(settings.getInt("bufferFrames"));
    return choice;
}

// The order matters: the named wave devices come first, then the ASIO drivers with their prefix.
// Positions in this list are what openAudioOutput and waveDeviceIdAt take, so both have to count
// in the same way.
std::vector<std::string> listAudioOutputDevices()
{
    std::vector<std::string> names;
    if (WaveOutSystem* wave = process().environment.waveOut) {
        for (const auto& name : wave->devices()) {
            if (name)
                names.push_back(*name);
        }
    }
    if (engineAvailable()) {
        for (const std::string& driver : listEngineAsioDrivers())
            names.push_back(asioDevicePrefix + driver);
    }
    return names;
}

// Turns a list position into a device id. Devices without a name are left out of the list but
// still use up an id: with ids 0 and 2 named and 1 not, position 1 gives id 2. A position among
// the ASIO drivers gives nothing.
std::optional<std::uint32_t> waveDeviceIdAt(std::size_t position)
{
    WaveOutSystem* wave = process().environment.waveOut;
    if (wave == nullptr)
        return std::nullopt;
    const auto devices = wave->devices();
    std::size_t listed = 0;
    for (std::size_t id = 0; id < devices.size(); ++id) {
        if (!devices[id])
            continue;
        if (listed == position)
            return static_cast<std::uint32_t>(id);
        ++listed;
    }
    return std::nullopt;
}

// Tries the engine first, and waveOut only when the engine is absent or opens no stream. The
// result is open but silent until start is called. Throws when there is no wave system, the bit
// depth is not 16, 24 or 32, or the card refuses the format.
std::shared_ptr<AudioOutput> openAudioOutput(int bits, std::uint32_t devicePosition, int bufferFrames, int sampleRate,
                                             std::optional<bool> exclusive)
{
    ProcessState& state = process();
    std::shared_ptr<AudioOutput> output(new AudioOutput());
    output->m_sampleRate = sampleRate;
    output->m_bufferFrames = bufferFrames;
    output->m_bits = bits;
    const std::vector<std::string> devices = listAudioOutputDevices();
    // The mapper value or a position past the end of the list means the default device.
    const bool listed = devicePosition != platform::kWaveMapper && devicePosition < devices.size();
    bool useDefault = !listed;

    if (engineAvailable()) {
        const std::string name = listed ? devices[devicePosition] : std::string();
        // The caller's argument wins, then the stored setting; with neither, exclusive mode is
        // asked for.
        bool wantExclusive = true;
        if (exclusive)
            wantExclusive = *exclusive;
        else if (state.environment.exclusiveSetting) {
            if (auto stored = state.environment.exclusiveSetting())
                wantExclusive = *stored;
        }
        configureEngineAudio(name, sampleRate, bufferFrames, bits, wantExclusive);
        int stream = openEngineStream();
        state.failedAsio.reset();
        // An ASIO driver that does not open is remembered for failedAsioDevice, and the engine is
        // configured again with an empty name for the default output. useDefault also keeps the
        // waveOut path below from looking for a wave device at the ASIO driver's position.
        if (stream < 0 && startsWithAsio(name)) {
            state.failedAsio = name;
            configureEngineAudio(std::string(), sampleRate, bufferFrames, bits, wantExclusive);
            stream = openEngineStream();
            useDefault = true;
        }
        state.engineGain = setEngineMasterGain(state.masterGain);
        if (stream >= 0) {
            output->m_stream = stream;
            // Judged by what was opened, not by what was asked: after an ASIO failure the default
            // output counts as not ASIO.
            output->m_notAsio = useDefault || !startsWithAsio(name);
            return output;
        }
    }

    if (state.environment.waveOut == nullptr)
        throw AudioUnsupportedError("Audio vetëm në Windows");
    if (bits != 16 && bits != 24 && bits != 32)
        throw std::invalid_argument("Bit depth " + std::to_string(bits));
    std::uint32_t deviceId = platform::kWaveMapper;
    if (!useDefault) {
        if (auto id = waveDeviceIdAt(devicePosition))
            deviceId = *id;
    }
    std::uint32_t code = 0;
    output->m_wave = state.environment.waveOut->open(deviceId, sampleRate, bits, code);
    if (!output->m_wave) {
        // Whole, in the user's language: callers put it into their own message as one placeholder.
        throw AudioStateError(shell::translate(
            "Karta e zërit nuk e pranoi këtë format ({rate} Hz, {bits} bit, kodi {code})",
            {{"rate", std::to_string(sampleRate)}, {"bits", std::to_string(bits)}, {"code", std::to_string(code)}}));
    }
    const int count = waveBufferCount(bufferFrames, sampleRate);
    // Two samples per frame: 512 frames at 24 bits take 512 x 6 = 3072 bytes.
    const std::size_t bytes = static_cast<std::size_t>(bufferFrames) * static_cast<std::size_t>(bits * 2 / 8);
    for (int i = 0; i < count; ++i)
        output->m_buffers.push_back(std::make_unique<platform::WaveBuffer>(bytes));
    return output;
}

AudioOutput::~AudioOutput()
{
    close();
}

std::chrono::steady_clock::time_point AudioOutput::now() const
{
    const AudioClock* clock = process().environment.clock;
    return (clock != nullptr ? *clock : steadyAudioClock()).now();
}

// Half a buffer's time, so finished buffers are looked for about twice in the time one plays. 512
// frames at 48000 Hz are 10 ms in whole numbers, giving 5 ms; very short buffers are held to 1 ms.
std::chrono::milliseconds AudioOutput::refillPeriod() const
{
    const int bufferMs = m_bufferFrames * 1000 / m_sampleRate;
    return std::chrono::milliseconds(std::max(bufferMs / 2, 1));
}

void AudioOutput::runGuarded(void (AudioOutput::*step)())
{
    // An error must not leave the timer's or the render thread's step: it would end the program. The output stays
    // open and its owner hears of it on the UI thread.
    const auto report = [](shell::FailureText text) {
        const AudioEnvironment& environment = process().environment;
        if (!environment.reportError)
            return;
        // Only an error from the render thread is posted. The handler is looked up again when the
        // post runs, as the environment may have been replaced in between.
        if (environment.ui != nullptr && RenderThread::shared().onRenderThread())
            environment.ui->post([text = std::move(text)] {
                if (process().environment.reportError)
                    process().environment.reportError(text);
            });
        else
            environment.reportError(text);
    };
    try {
        (this->*step)();
    }
    catch (const std::exception& error) {
        report(shell::userErrorSource(error));
    }
    catch (...) {
        report({"Gabim i panjohur në dhënien e zërit", {}});
    }
}

void AudioOutput::runGated(void (AudioOutput::*step)())
{
    if (!gate_) {
        runGuarded(step);
        return;
    }
    // Whoever holds the gate holds it for one short step; this round comes again within a millisecond, with the
    // ring's margin to ride over the wait.
    std::unique_lock lock(*gate_, std::try_to_lock);
    if (lock)
        runGuarded(step);
}

void AudioOutput::schedule(void (AudioOutput::*step)(), std::chrono::milliseconds period)
{
    const AudioEnvironment& environment = process().environment;
    // start runs a first round before it schedules; if the callback closed the output there, no
    // timer or step may be left behind.
    if (closed_)
        return;
    if (gate_ && environment.renderThread) {
        // Removed by close() before this output can go, so the step may hold it by its address.
        m_step = RenderThread::shared().add([this, step] { runGated(step); });
        return;
    }
    if (environment.ui != nullptr) {
        // The timer holds the output weakly, so a running timer does not keep it alive and a late
        // tick finds nothing to run.
        std::weak_ptr<AudioOutput> self = weak_from_this();
        m_timer = environment.ui->startRepeating(period, [self, step] {
            if (auto output = self.lock())
                output->runGated(step);
        });
    }
}

int AudioOutput::underruns() const
{
    return m_wave ? m_wave->underruns() : m_underruns.load(std::memory_order_relaxed);
}

// None when the device does not tell; on the engine path that state is kept as -1.
std::optional<int> AudioOutput::dropouts() const
{
    if (m_wave)
        return m_wave->xruns();
    const int count = m_dropouts.load(std::memory_order_relaxed);
    return count < 0 ? std::nullopt : std::optional<int>(count);
}

void AudioOutput::start(AudioRenderCallback render, RenderGate gate)
{
    if (closed_)
        return;
    m_render = std::move(render);
    gate_ = std::move(gate);
    raiseTimerResolution();
    if (isEngineStream()) {
        startEngineStream();
        return;
    }
    m_samples.assign(static_cast<std::size_t>(m_bufferFrames) * 2, 0);
    // The first round runs here, so sound is queued before the first timer or thread step comes.
    runGated(&AudioOutput::fillWaveOut);
    schedule(&AudioOutput::fillWaveOut, refillPeriod());
}

void AudioOutput::fillWaveOut()
{
    if (closed_ || !m_wave)
        return;
    for (auto& buffer : m_buffers) {
        // A buffer still queued or playing is skipped. The acquire goes with the release of
        // whoever marks it done, so its data is not overwritten early.
        if (!buffer->done.load(std::memory_order_acquire))
            continue;
        m_render(m_samples.data(), m_samples.size());
        if (closed_)
            return; // the callback closed its own output
        applyMasterGain(m_samples.data(), m_samples.size());
        std::uint8_t* out = buffer->data.data();
        for (std::size_t i = 0; i < m_samples.size(); ++i) {
            const auto v = static_cast<std::uint16_t>(m_samples[i]);
            switch (m_bits) {
            case 16:
                out[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
                out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
                break;
            case 24:
                // The 16-bit sample goes into the upper two bytes, low byte first: 0x1234 is
                // written as 00 34 12.
                out[3 * i] = 0;
                out[3 * i + 1] = static_cast<std::uint8_t>(v & 0xFF);
                out[3 * i + 2] = static_cast<std::uint8_t>(v >> 8);
                break;
            default: {
                // Multiplying moves the sample into the upper half with its sign kept: 0x1234
                // becomes 0x12340000 and -1 becomes 0xFFFF0000.
                const auto wide = static_cast<std::uint32_t>(static_cast<std::int32_t>(m_samples[i]) * 65536);
                std::memcpy(out + 4 * i, &wide, 4);
                break;
            }
            }
        }
        // Cleared before the write: cleared afterwards, it could wipe out a completion the device
        // had already signalled, and the buffer would not be filled again.
        buffer->done.store(false, std::memory_order_release);
        m_wave->write(*buffer);
    }
}

void AudioOutput::startEngineStream()
{
    ProcessState& state = process();
    auto previous = state.current.lock();
    // Remembers the output that was current, so close can hand the place back to it.
    if (previous.get() != this)
        m_previous = previous;
    state.current = weak_from_this();
    m_samples.assign(pumpFrames * 2, 0);

    const auto deviceBlock = [this] {
        return static_cast<int>(std::lround(engineLatencyMs() * m_sampleRate / 1000.0));
    };
    // The device's block in frames: the ASIO size when known, the chosen buffer in exclusive mode,
    // else the engine's latency as frames (10 ms at 48000 Hz is 480). When that gives nothing, the
    // chosen buffer stands in.
    int result = 0;
    if (engineAsioOn() && engineAsioFrames() > 0)
        result = engineAsioFrames();
    else if (m_notAsio && engineExclusiveActive())
        result = m_bufferFrames;
    else
        result = deviceBlock();
    if (result < 1)
        result = m_bufferFrames;
    m_block = std::max(result, pumpFrames);
    // Limits for the queue, used by pumpEngineStream: one device block plus one render step
    // normally, and at least 60 ms (2880 frames at 48000 Hz) while a heavy screen is open.
    m_lightTarget = m_block + pumpFrames;
    m_heavyTarget = std::max(m_block + pumpFrames, m_sampleRate * 60 / 1000);
    m_autoTarget = 192;
    m_margin = 0;
    lastUnderruns_ = 0;
    m_underruns = 0;
    m_underrunBase = 0;
    // The device's own count may have begun before this stream, so dropouts are counted from here.
    // Without a count, m_dropouts is -1.
    m_xrunBase = engineDeviceXruns();
    m_dropouts = m_xrunBase ? 0 : -1;
    m_deviceRestarts = engineDeviceRestarts();
    m_usPer128 = 128'000'000.0 / m_sampleRate;
    if (autoBufferEnabled()) {
        m_autoBuffer = std::make_unique<AutoBufferController>(std::min(m_sampleRate / 4, 32256), 192,
                                                              m_ignoreHeavyScreens, m_heavyTarget, 192, m_sampleRate);
        m_autoTarget = m_autoBuffer->target();
    }
    m_target = m_autoTarget;
    m_marginClock = now();
    m_tickClock = m_marginClock;
    runGated(&AudioOutput::pumpEngineStream);
    schedule(&AudioOutput::pumpEngineStream, std::chrono::milliseconds(1));
}

// Frames the engine takes at a time, at least 16; until it reports a figure, the block worked out
// at the start is used.
int AudioOutput::pullFrames() const
{
    const int pull = enginePullFrames();
    return pull < 1 ? m_block : std::max(pull, 16);
}

int AudioOutput::framesWanted() const
{
    return framesWanted(pullFrames());
}

// How full the ring should be now, from the time since the engine last pulled. With pulls of 480
// frames at 48000 Hz (10 ms) and a target of 192 frames (4 ms), 3 ms after a pull the next is 7 ms
// away and nothing is wanted; 7 ms after, it is 3 ms away and 480 frames are wanted.
int AudioOutput::framesWanted(int pull) const
{
    const int since = engineSincePullUs();
    // No pull time is known yet, so a full pull plus the target is kept ready.
    if (since < 0)
        return pull + m_target;
    const double period = pull * 1'000'000.0 / m_sampleRate;
    const double untilNext = period - since;
    const double targetUs = m_target * 1'000'000.0 / m_sampleRate;
    if (untilNext > targetUs)
        return 0;
    // When a pull is overdue, each further period inside the target adds one, up to a cap, so a
    // stalled device does not make the queue grow without end. In the example above the cap is 2
    // periods, 960 frames.
    const double periods = std::min(std::floor((targetUs - untilNext) / period) + 1, std::ceil(targetUs / period) + 1);
    return pull * static_cast<int>(periods);
}

// One round: read the counters, adjust the margin and the target, then render until the ring holds
// what framesWanted asks for. The target has to be set first, because framesWanted reads it.
void AudioOutput::pumpEngineStream()
{
    if (closed_)
        return;
    const auto tick = now();
    const int u = engineStreamUnderruns(m_stream);
    const std::optional<int> xruns = engineDeviceXruns();
    // After a device restart the counts shown begin again from the present values, so troubles
    // from before it are not reported as new.
    if (const std::uint64_t restarts = engineDeviceRestarts(); restarts != m_deviceRestarts) {
        m_deviceRestarts = restarts;
        m_underrunBase = u;
        m_underruns = 0;
        m_xrunBase = xruns;
    }
    if (xruns && !m_xrunBase)
        m_xrunBase = xruns; // the device began to tell (it started after the stream opened)
    m_dropouts = xruns && m_xrunBase ? std::max(*xruns - *m_xrunBase, 0) : -1;
    const bool underrunNow = u > lastUnderruns_;
    if (underrunNow) {
        lastUnderruns_ = u;
        m_underruns = u - m_underrunBase;
        // A quarter of the block, rounded up to a multiple of 64: for 480 frames, 120 becomes 128.
        // Repeated underruns raise the margin to 128, 256, 384 and then 480, where the block size
        // stops it.
        const int quarter = std::max((m_block / 4 + 63) / 64 * 64, 64);
        m_margin = std::min(m_margin + quarter, m_block);
        m_marginClock = tick;
    }
    else if (tick - m_marginClock > std::chrono::milliseconds(20'000) && m_margin > 0) {
        // Taken back slowly: 64 frames for each stretch of more than 20 seconds without an
        // underrun or another change of the margin.
        m_margin -= 64;
        m_marginClock = tick;
    }
    if (m_autoBuffer) {
        m_autoTarget = m_autoBuffer->update(microsecondsBetween(m_tickClock, tick), underrunNow);
        m_tickClock = tick;
    }
    const int pull = pullFrames();
    const bool heavy = m_autoBuffer && shell::heavyScreenOpen() && !m_ignoreHeavyScreens;
    const int base = heavy ? m_heavyTarget : m_lightTarget;
    // Queue time to cover rendering itself, with a quarter to spare: a load of 0.25 with pulls of
    // 480 frames adds 150.
    const int renderShare = static_cast<int>(std::ceil(m_renderLoad * pull * 1.25));
    // With a margin of 128, an automatic target of 192 and a render share of 150 the sum is 470,
    // under the light limit of 608 for a 480-frame block. The limit is at least the automatic
    // target, so a target that has grown beyond the base is not cut back to it.
    m_target = std::min(m_margin + m_autoTarget + renderShare, std::max(base, m_autoTarget));

    const int wanted = framesWanted(pull);
    // Fills in steps of 128 frames and may pass the wanted level by less than one step: from 100
    // frames towards 480 it goes 228, 356, 484.
    while (!closed_ && engineAvailable() && engineStreamFill(m_stream) < wanted) {
        const auto before = now();
        m_render(m_samples.data(), m_samples.size());
        const auto renderUs = static_cast<double>(microsecondsBetween(before, now()));
        // A moving average of render time over playing time, each step counting for 5 percent, so
        // one slow block barely moves the target. At 48000 Hz a step plays for about 2667 µs.
        m_renderLoad = m_renderLoad * 0.95 + (renderUs / m_usPer128) * 0.05;
        if (!engineAppliesMasterGain())
            applyMasterGain(m_samples.data(), m_samples.size());
        // The ring did not take the whole step, so the round ends here rather than rendering more.
        if (engineStreamWrite(m_stream, m_samples.data(), pumpFrames) < pumpFrames)
            break;
    }
}

// Runs once; later calls return at the flag. The flag is set first so that a running round stops,
// then the timer or step is removed, and only after that are the stream or device and the buffers
// released.
void AudioOutput::close()
{
    if (closed_)
        return;
    closed_.store(true, std::memory_order_release);
    ProcessState& state = process();
    const std::weak_ptr<AudioOutput> self = weak_from_this();
    // Compares ownership instead of locking: when the destructor calls close, lock() would already
    // give nothing, while the ownership can still be matched.
    const bool isCurrent = !state.current.owner_before(self) && !self.owner_before(state.current);
    if (isCurrent) {
        auto previous = m_previous.lock();
        state.current = previous && !previous->closed_ ? previous : std::weak_ptr<AudioOutput>();
    }
    if (m_timer != 0 && process().environment.ui != nullptr)
        process().environment.ui->cancel(m_timer);
    m_timer = 0;
    if (m_step != 0) {
        // Waits for a round that may be running: nothing below may pull the device or the ring from under it.
        RenderThread::shared().remove(m_step);
        m_step = 0;
    }
    if (isEngineStream()) {
        engineStreamClose(m_stream);
        m_samples.clear();
        return;
    }
    if (m_wave) {
        m_wave->reset();
        m_wave->close();
        m_wave.reset();
    }
    // Released after the device is closed, because write gave it references to these buffers.
    m_buffers.clear();
}

// The share the pump aims to keep queued, not the ring's fill at this moment: a target of 470
// frames at 48000 Hz is about 9.8 ms. On waveOut it is 0, as the buffers are already counted in
// deviceLatencyMs.
double AudioOutput::queueMs() const
{
    return isEngineStream() ? m_target * 1000.0 / m_sampleRate : 0.0;
}

double AudioOutput::deviceLatencyMs() const
{
    return isEngineStream() ? engineLatencyMs() : bufferBlocksLatencyMs(m_bufferFrames, m_sampleRate);
}

double AudioOutput::latencyMs() const
{
    return isEngineStream() ? engineLatencyMs() + queueMs() : bufferBlocksLatencyMs(m_bufferFrames, m_sampleRate);
}

} // namespace brovane::devices
