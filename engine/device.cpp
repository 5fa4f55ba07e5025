/*
 * Runs the output device on a thread of its own and converts buffer sizes and periods between
 * units. ensureDeviceRunning starts the thread and blocks on a promise until the open has
 * succeeded or failed; the thread then stays until the running flag falls or the device goes away.
 * While an endpoint plays, its callback pulls mixed blocks through the pipeline and writes them in
 * the device's sample format. Control calls serialize on the recursive device lock, so
 * applyDeviceConfig can hold it while closing and reopening.
 */
#include "engine/device.h"

#include "engine/asio.h"
#include "engine/pipeline.h"
#include "engine/sample_writers.h"
#include "platform/text.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace brovane::engine {
namespace {

using platform::AudioSampleFormat;

struct EndpointRender {
    EngineState* state = nullptr;
    platform::AudioOutputFormat format;
    MixBuffers mix;
};

void renderEndpoint(void* context, void* buffer, int frames)
{
    auto* render = static_cast<EndpointRender*>(context);
    // Read once per request, so a change of the flag never splits one buffer.
    const bool silent = render->state->silent.load(std::memory_order_relaxed) != 0;
    const platform::AudioSampleFormat format = render->format.sampleFormat;
    const int channels = render->format.channels;
    runBlockPipeline(*render->state, render->mix, frames,
                     [&](const float* left, const float* right, std::int32_t offset, std::int32_t m) {
                         writeEndpointSamples(buffer, format, channels, offset, left, right, m, silent);
                     });
}

void runEndpoint(EngineState& state, const DeviceConfig& config, std::promise<int>& status)
{
    // Declared before the output, so it outlives the stream whose callback holds a raw pointer to
    // it.
    auto render = std::make_unique<EndpointRender>();
    render->state = &state;
    platform::AudioOutputRequest request;
    request.endpointName = platform::utf16ToUtf8(config.deviceName);
    request.sampleRate = config.sampleRate;
    request.bufferFrames = config.bufferFrames;
    request.exclusive = config.exclusive;
    // The candidate list is never empty, so front() is valid; only this first choice is requested
    // here.
    request.exclusiveFormat = exclusiveCandidates(config.bitDepth).front().sampleFormat;

    platform::AudioOutput output;
    std::uint32_t code = output.open(request, &renderEndpoint, render.get());
    if (code == 0) {
        // The callback reads this format, so it has to be in place before start().
        render->format = output.format();
        // Zero makes sinceLastPullUs return -1 until the new stream asks for frames.
        state.pullTime.store(0, std::memory_order_relaxed);
        code = output.start();
    }
    if (code != 0) {
        output.close();
        state.deviceRate.store(0);
        state.running.store(false);
        status.set_value(static_cast<int>(code));
        return;
    }
    state.deviceRate.store(config.sampleRate);
    state.exclusiveActive.store(render->format.exclusive);
    state.latencyMs.store(static_cast<float>(render->format.latencySeconds * 1000.0));
    state.xrunsReported.store(output.reportsXruns());
    // The values above are stored first because this wakes the opener, and applyDeviceConfig then
    // reads deviceRate.
    status.set_value(0);

    // Taken over from the stream here, off its callback: the total runs on across reopened devices.
    std::uint64_t counted = 0;
    // Adds only the growth since the last call: stream counts of 3 and then 5 add 3 and then 2.
    const auto takeXruns = [&] {
        const std::uint64_t now = output.xruns();
        state.deviceXruns.fetch_add(static_cast<std::int64_t>(now - counted));
        counted = now;
    };
    while (state.running.load() && output.alive()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        takeXruns();
    }
    // Catches xruns from after the loop's last reading, while the stream is still open.
    takeXruns();
    state.xrunsReported.store(false);
    output.close();
    state.exclusiveActive.store(false);
    state.latencyMs.store(0.0f);
    state.running.store(false);
}

bool startsWithAsio(const std::u16string& name)
{
    return name.size() >= 6 && name.compare(0, 6, u"ASIO: ") == 0;
}

} // namespace

void audioThreadMain(EngineState& state, DeviceConfig config, std::promise<int> status)
{
    if (startsWithAsio(config.deviceName)) {
        runAsioDriver(state, config, config.deviceName.substr(6), status);
        return;
    }
    runEndpoint(state, config, status);
}

int ensureDeviceRunning(EngineState& state)
{
    std::lock_guard lock(state.deviceLock);
    if (state.running.load())
        return 0;
    // A thread that ended on its own is still joinable, and assigning over a joinable std::thread
    // terminates the process.
    if (state.audioThread.joinable())
        state.audioThread.join();
    state.running.store(true);
    std::promise<int> status;
    std::future<int> result = status.get_future();
    state.audioThread = std::thread(audioThreadMain, std::ref(state), state.config, std::move(status));
    const int code = result.get();
    if (code != 0) {
        state.running.store(false);
        state.audioThread.join();
    }
    return code;
}

// Must not run on the audio thread, which would join itself.
void closeDevice(EngineState& state)
{
    std::lock_guard lock(state.deviceLock);
    state.running.store(false);
    if (state.audioThread.joinable())
        state.audioThread.join();
}

bool deviceNeeded(EngineState& state)
{
    for (const StreamRing& ring : state.rings) {
        if (ring.isOpen())
            return true;
    }
    std::lock_guard lock(state.slotsLock);
    for (const auto& slot : state.slots) {
        if (slot)
            return true;
    }
    return false;
}

int applyDeviceConfig(EngineState& state, const DeviceConfig& config)
{
    std::lock_guard lock(state.deviceLock);
    const bool same = config == state.config;
    state.config = config;
    int status = 0;
    // Nothing happens when the same configuration is already running, or when no device was ever
    // opened: then the configuration is only stored for the next open.
    if ((!same || !state.running.load()) && (state.running.load() || state.audioThread.joinable())) {
        // Takes and releases the slots lock itself, so it comes before that non-recursive mutex is
        // locked below. The join in closeDevice also needs it free, since the device's thread
        // takes it.
        const bool need = deviceNeeded(state);
        closeDevice(state);
        if (need) {
            std::lock_guard slots(state.slotsLock);
            status = ensureDeviceRunning(state);
            const double rate = state.deviceRate.load();
            for (auto& slot : state.slots) {
                // After a failed open the slots keep their old rate; otherwise a change such as
                // 44100 to 48000 reconfigures them.
                if (status == 0 && slot && std::fabs(slot->processRate - rate) > 0.5)
                    reconfigureSlot(*slot, Steinberg::Vst::kRealtime, rate);
            }
        }
    }
    return status;
}

std::int32_t sinceLastPullUs(const EngineState& state)
{
    const std::int64_t pulled = state.pullTime.load(std::memory_order_relaxed);
    if (!state.running.load(std::memory_order_relaxed) || pulled == 0)
        return -1;
    const std::int64_t elapsed = std::max<std::int64_t>(clockNow() - pulled, 0);
    // Floating point keeps the product of ticks and a million from overflowing 64 bits; at
    // 10,000,000 ticks per second, 50,000 ticks give 5000.
    const long double us = static_cast<long double>(elapsed) * 1000000.0L / static_cast<long double>(clockFrequency());
    return static_cast<std::int32_t>(std::min<long double>(us, 1073741824.0L));
}

std::vector<ExclusiveCandidate> exclusiveCandidates(int bitDepth)
{
    std::vector<ExclusiveCandidate> list;
    if (bitDepth == 16)
        list.push_back({16, 16, false, AudioSampleFormat::Int16});
    if (bitDepth == 24) {
        list.push_back({32, 24, false, AudioSampleFormat::Int32});
        list.push_back({24, 24, false, AudioSampleFormat::Int24});
    }
    // The general fallbacks follow for every depth, so a preferred format can appear twice; depths
    // other than 16 and 24 start here with float.
    list.push_back({32, 32, true, AudioSampleFormat::Float32});
    list.push_back({32, 32, false, AudioSampleFormat::Int32});
    list.push_back({32, 24, false, AudioSampleFormat::Int32});
    list.push_back({24, 24, false, AudioSampleFormat::Int24});
    list.push_back({16, 16, false, AudioSampleFormat::Int16});
    return list;
}

int sharedEnginePeriod(int bufferFrames, int fundamental, int minPeriod, int maxPeriod)
{
    if (fundamental == 0)
        return 0;
    // std::clamp needs its lower bound not above the upper, hence the inner max.
    int x = std::clamp(bufferFrames, minPeriod, std::max(minPeriod, maxPeriod));
    x = (x + fundamental - 1) / fundamental * fundamental;
    // Rounding up can pass the maximum: 500 frames with fundamental 128 and limits 128 to 480
    // clamp to 480, round to 512 and return 480, while 200 gives 256.
    return x <= maxPeriod ? std::max(x, minPeriod) : maxPeriod;
}

long long exclusiveBufferDuration(long long minimumPeriod, int bufferFrames, int sampleRate)
{
    // 512 frames at 48000 Hz last 106667 units, so a minimum period of 30000 leaves the wanted
    // buffer in force.
    return std::max(minimumPeriod, std::llround(bufferFrames * 10000000.0 / sampleRate));
}

int sharedTargetFrames(int bufferFrames, long long defaultPeriod, int sampleRate)
{
    // A default period of 100000 units at 48000 Hz is 480 frames: a wanted 256 becomes 480, and
    // 512 stays.
    return std::max<int>(bufferFrames,
                         static_cast<int>(std::llround(static_cast<double>(defaultPeriod) * sampleRate / 10000000.0)));
}

} // namespace brovane::engine
