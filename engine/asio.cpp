/*
 * Finds ASIO drivers by name, loads one and lets it pull the engine's mix through callbacks.
 * runAsioDriver holds the driver for its whole life: it creates it, has setUpAsioBuffers settle
 * rate, buffer size and sample type, reports the outcome through a promise, then polls request
 * flags until the engine stops. Setup and callbacks share the global asioOutput, which must be
 * filled in before the driver starts switching buffers. Callbacks do not rebuild anything
 * themselves; they raise asioResetRequest, and the polling loop tears the buffers down and sets
 * them up again.
 */
#include "engine/asio.h"

#include "engine/pipeline.h"
#include "engine/sample_writers.h"
#include "platform/dynlib.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace brovane::engine {
namespace {

// The ASIO output while a driver's buffers exist. Driver callbacks carry no context, so there is one, as there is
// one device at a time.
struct AsioOutputState {
    EngineState* engine = nullptr;
    // Also the switch for asioBufferSwitch, which returns at once while this is null.
    std::atomic<AsioDriver*> active{nullptr};
    // Each entry receives the two buffer halves of one channel from createBuffers; the switch
    // callback picks a half by its index.
    AsioBufferInfo infos[2];
    std::int32_t channelCount = 0;
    std::int32_t sampleType = 0;
    std::int32_t bufferSize = 0;
    // Whether the driver accepted outputReady during setup; if so, each block ends with another
    // call to it.
    bool postOutput = false;
    MixBuffers mix;
};

AsioOutputState asioOutput;

// The reported rate is not used: the reset makes setup query the driver again and ask for the
// configured rate if it differs.
void asioSampleRateChanged(double)
{
    if (asioOutput.engine != nullptr)
        asioOutput.engine->asioResetRequest.store(true);
}

AsioTime* asioBufferSwitchTimeInfo(AsioTime* time, std::int32_t index, AsioBool directProcess)
{
    asioBufferSwitch(index, directProcess);
    return time;
}

const AsioCallbacks asioCallbacks = {&asioBufferSwitch, &asioSampleRateChanged, &asioMessage,
                                     &asioBufferSwitchTimeInfo};

// Appends one hive's drivers. Names already listed are skipped, so the order of the calls decides
// which hive wins.
void addEntries(std::vector<AsioDriverEntry>& list, const platform::RegistryHive& hive)
{
    constexpr const char* kKey = "SOFTWARE\\ASIO";
    for (const std::string& name : hive.subkeys(kKey)) {
        // The registry reads a subkey name into 256 characters and a class id into 256 bytes.
        const std::u16string name16 = platform::utf8ToUtf16(name.c_str());
        // 255 units are the longest name that fits together with its NUL.
        if (name16.size() >= 256)
            continue;
        const auto clsid = hive.stringValue(std::string(kKey) + "\\" + name, "CLSID");
        if (!clsid)
            continue;
        const std::u16string id = platform::utf8ToUtf16(clsid->c_str());
        // Counted in bytes with the NUL: 127 units make 256 and pass, 128 make 258 and are
        // skipped.
        if ((id.size() + 1) * sizeof(char16_t) > 256)
            continue;
        const bool listed =
            std::any_of(list.begin(), list.end(), [&](const AsioDriverEntry& e) { return e.name == name16; });
        if (!listed)
            list.push_back({name16, id});
    }
}

// A driver made from a list entry, with the library that holds its code.
struct CreatedDriver {
    // Must stay open until the driver's release has returned, since that call runs code inside it.
    platform::DynamicLibrary library;
    AsioDriver* driver = nullptr;
};

// After a failure the library may already be open, but driver is null, so there is nothing to
// release.
bool createDriver(const AsioDriverEntry& entry, CreatedDriver& created)
{
    if (entry.id.compare(0, 4, u"dll:") != 0)
        return false; // class ids name COM servers, which this system does not have
    const std::string path = platform::utf16ToUtf8(entry.id.substr(4));
    // Code named by the environment is loaded only from an absolute path, never searched for.
    if (path.empty() || path.front() != '/')
        return false;
    if (!created.library.open(path))
        return false;
    const auto create = created.library.function<CreateTestAsioFunction>("CreateTestAsio");
    if (create == nullptr)
        return false;
    created.driver = create();
    return created.driver != nullptr;
}

// The driver has to stop switching before its buffers are disposed of. It stays alive itself, so
// setUpAsioBuffers can run on it again.
void releaseBuffers(AsioDriver& driver)
{
    driver.stop();
    driver.disposeBuffers();
    asioOutput.active.store(nullptr);
}

} // namespace

std::vector<AsioDriverEntry> listAsioDrivers(const platform::RegistryHive& machine, const platform::RegistryHive& user)
{
    std::vector<AsioDriverEntry> list;
    addEntries(list, machine);
    addEntries(list, user);
    if (const auto test = platform::environmentVariable("BROVANE_ASIO_TEST")) {
        const std::u16string path = platform::utf8ToUtf16(test->c_str());
        if (!path.empty() && path.size() <= 1023)
            list.push_back({u"Brovane Test", u"dll:" + path});
    }
    return list;
}

std::vector<AsioDriverEntry> listAsioDrivers()
{
    using Root = platform::RegistryHive::Root;
    return listAsioDrivers(platform::RegistryHive::open(Root::LocalMachine),
                           platform::RegistryHive::open(Root::CurrentUser));
}

std::int32_t chooseAsioBufferSize(std::int32_t minimum, std::int32_t maximum, std::int32_t preferred,
                                  std::int32_t granularity, std::int32_t wanted)
{
    // With unusable limits there is nothing to fit to: a positive preferred size is taken,
    // otherwise the wanted size unchanged.
    if (minimum < 1 || maximum < minimum)
        return preferred >= 1 ? preferred : wanted;
    if (minimum == maximum || granularity == 0)
        return preferred >= minimum && preferred <= maximum ? preferred : minimum;
    // Held in 64 bits so that the doubling and rounding below cannot overflow near the 32-bit
    // limit.
    const std::int64_t f = std::clamp(wanted, minimum, maximum);
    // A negative granularity means sizes that double from the minimum. With limits 64 to 1024 and
    // 300 wanted, 256 is 44 away and 512 is 212 away, so 256 is chosen. On a tie the strict
    // comparison keeps the smaller size.
    if (granularity < 0) {
        std::int64_t best = minimum;
        for (std::int64_t size = minimum; size <= maximum; size *= 2) {
            if (std::llabs(size - f) < std::llabs(best - f))
                best = size;
        }
        return static_cast<std::int32_t>(best);
    }
    const std::int64_t g = granularity;
    // Rounds to the nearest step counted from the minimum: minimum 64, step 48 and 200 wanted give
    // (136 + 24) / 48 = 3 steps, so 208. Rounding up can pass the maximum, hence the clamp below.
    const std::int64_t size = minimum + (f - minimum + g / 2) / g * g;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(size, minimum, maximum));
}

// Runs at opening and again after each reset, so it asks the driver for everything afresh; no
// buffers may exist on entry. Codes -2 to -8 follow the order of the steps. On failure active is
// null, no buffers are left and the caller still has to release the driver.
int setUpAsioBuffers(EngineState& state, AsioDriver& driver, const DeviceConfig& config)
{
    const std::int32_t rate = config.sampleRate;
    std::int32_t inputs = 0;
    std::int32_t outputs = 0;
    if (driver.getChannels(&inputs, &outputs) != kAsioOk || outputs < 1)
        return -2;
    double current = 0.0;
    // Within half a hertz the rates count as equal, and the driver's rate is left alone.
    if (driver.getSampleRate(&current) != kAsioOk || std::fabs(current - rate) > 0.5) {
        if (driver.canSampleRate(rate) != kAsioOk || driver.setSampleRate(rate) != kAsioOk)
            return -3;
    }
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t preferred = 0;
    std::int32_t granularity = 0;
    if (driver.getBufferSize(&minimum, &maximum, &preferred, &granularity) != kAsioOk)
        return -4;
    const std::int32_t size = chooseAsioBufferSize(minimum, maximum, preferred, granularity, config.bufferFrames);

    // A driver with a single output gets one channel, which carries the left side of the mix.
    asioOutput.channelCount = outputs < 2 ? 1 : 2;
    for (std::int32_t c = 0; c < 2; ++c)
        asioOutput.infos[c] = AsioBufferInfo{0, c, {nullptr, nullptr}};
    AsioChannelInfo info;
    info.channel = 0;
    info.isInput = 0;
    // Only channel 0 is asked; its sample type is used for both channels.
    if (driver.getChannelInfo(&info) != kAsioOk)
        return -5;
    if (!isSupportedAsioSampleType(info.sampleType))
        return -6;

    asioOutput.engine = &state;
    asioOutput.sampleType = info.sampleType;
    asioOutput.bufferSize = size;
    asioOutput.mix.left.fill(0.0f);
    asioOutput.mix.right.fill(0.0f);
    asioOutput.mix.frameCounter = 0;
    asioOutput.postOutput = false;
    // Set after the fields above because a non-null value lets the switch callback use them.
    asioOutput.active.store(&driver);
    if (driver.createBuffers(asioOutput.infos, asioOutput.channelCount, size, &asioCallbacks) != kAsioOk) {
        asioOutput.active.store(nullptr);
        return -7;
    }
    asioOutput.postOutput = driver.outputReady() == kAsioOk;
    std::int32_t inputLatency = 0;
    std::int32_t outputLatency = 0;
    // Without a usable figure one buffer counts as the latency: 480 frames at 48000 Hz give 10 ms.
    if (driver.getLatencies(&inputLatency, &outputLatency) != kAsioOk || outputLatency < 1)
        outputLatency = size;
    state.deviceRate.store(rate);
    state.asioBufferFrames.store(size);
    state.latencyMs.store(static_cast<float>(outputLatency * 1000.0 / rate));
    if (driver.start() != kAsioOk) {
        driver.disposeBuffers();
        asioOutput.active.store(nullptr);
        return -8;
    }
    return 0;
}

// Blocks until the engine stops or a reset fails. The promise is fulfilled exactly once, after
// setup and before the polling loop, so a later failure shows only in the state's flags.
void runAsioDriver(EngineState& state, const DeviceConfig& config, const std::u16string& driverName,
                   std::promise<int>& status)
{
    // Stays -1 when the name is not listed, the driver cannot be created or its init returns 0;
    // otherwise setup's code replaces it.
    int code = -1;
    CreatedDriver created;
    bool runningNow = false;
    const std::vector<AsioDriverEntry> drivers = listAsioDrivers();
    const auto entry =
        std::find_if(drivers.begin(), drivers.end(), [&](const AsioDriverEntry& e) { return e.name == driverName; });
    if (entry != drivers.end() && createDriver(*entry, created)) {
        state.pullTime.store(0);
        if (created.driver->init(nullptr) != 0) {
            code = setUpAsioBuffers(state, *created.driver, config);
            runningNow = code == 0;
        }
        if (!runningNow) {
            created.driver->release();
            created.driver = nullptr;
        }
    }
    if (!runningNow) {
        // The state is cleared before the promise is fulfilled, so whoever waits on it already
        // sees the device as stopped.
        state.deviceRate.store(0);
        state.asioBufferFrames.store(0);
        state.latencyMs.store(0.0f);
        state.running.store(false);
        status.set_value(code);
        return;
    }
    // Set before the promise for the same reason: the waiting side finds the flags in place.
    state.exclusiveActive.store(true);
    state.asioActive.store(true);
    status.set_value(0);

    AsioDriver& driver = *created.driver;
    while (state.running.load()) {
        if (state.asioPanelRequest.exchange(false))
            driver.controlPanel();
        // The exchange reads and clears in one step, so a request raised during the rebuild is
        // kept for the next round.
        if (state.asioResetRequest.exchange(false)) {
            releaseBuffers(driver);
            if (setUpAsioBuffers(state, driver, config) != 0)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Null here means that a failed reset has already disposed of the buffers, leaving only the
    // driver to release.
    if (asioOutput.active.load() != nullptr)
        releaseBuffers(driver);
    driver.release();
    state.asioActive.store(false);
    state.asioBufferFrames.store(0);
    state.latencyMs.store(0.0f);
    state.exclusiveActive.store(false);
    state.running.store(false);
}

// Called by the driver when half index is due to be filled. Any other index, or a call without an
// active driver, is ignored.
void asioBufferSwitch(std::int32_t index, AsioBool)
{
    AsioDriver* driver = asioOutput.active.load();
    const std::int32_t size = asioOutput.bufferSize;
    if (driver == nullptr || size < 1 || (index != 0 && index != 1) || asioOutput.engine == nullptr)
        return;
    EngineState& state = *asioOutput.engine;
    const bool silent = state.silent.load(std::memory_order_relaxed) != 0;
    const std::int32_t type = asioOutput.sampleType;
    runBlockPipeline(
        state, asioOutput.mix, size, [&](const float* left, const float* right, std::int32_t offset, std::int32_t m) {
            // The pipeline delivers the block in pieces, so each write goes to its own offset
            // within the half.
            for (std::int32_t c = 0; c < asioOutput.channelCount; ++c)
                writeAsioSamples(asioOutput.infos[c].buffers[index], offset, type, c == 0 ? left : right, m, silent);
        });
    if (asioOutput.postOutput)
        driver->outputReady();
}

// Answers the driver's queries. Resets and size changes are only flagged here, because rebuilding
// would dispose of buffers from within the driver's own callback.
std::int32_t asioMessage(std::int32_t selector, std::int32_t value, void*, double*)
{
    switch (selector) {
    case 1: // selector supported
        // The range must match the selectors handled below; a new case needs it widened.
        return value >= 1 && value <= 6 ? 1 : 0;
    case 2: // engine version
        return 2;
    case 3: // reset request
    case 4: // buffer size change
        if (asioOutput.engine != nullptr)
            asioOutput.engine->asioResetRequest.store(true);
        return 1;
    case 5: // resync request
    case 6: // latencies changed
        return 1;
    default:
        return 0;
    }
}

} // namespace brovane::engine
