/*
 * Reaches the audio engine through function pointers looked up by name in a library opened at run
 * time. Every path to the engine starts at vstLibrary, which decides once and then answers from
 * atomics. Above it, lookup gives null for a missing export and required throws, and each wrapper
 * picks the one that fits how it treats an absent export. The calls repeated during playing keep
 * their pointers in statics, the others look theirs up each time. Text goes in as UTF-16 and comes
 * back through fixed buffers read up to the first zero. The shared state is the library, the last
 * audio configuration under its mutex, and an atomic restart count.
 */
#include "app/devices/engine_binding.h"

#include "app/shell/app_modes.h"
#include "app/shell/text_helpers.h"
#include "platform/dynlib.h"
#include "platform/system.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace brovane::devices {
namespace {

bool envPresent(const char* name)
{
    // Presence alone counts, so a variable set to "0" switches its option on just as "1" does.
    return std::getenv(name) != nullptr;
}

struct LibraryState {
    // Guards `library` and `loaded`: both are written only inside the call_once and read after it,
    // so they need no atomics of their own.
    std::once_flag decided;
    platform::DynamicLibrary library;
    bool loaded = false;
    // Set once the decision is taken: the pump asks several times a millisecond.
    std::atomic<const platform::DynamicLibrary*> answer{nullptr};
    // A null `answer` is a valid decision, so this flag is what tells "decided, no library" from
    // "not decided yet".
    std::atomic<bool> done{false};
};

LibraryState& state()
{
    static LibraryState s;
    return s;
}

// Exports are looked up on each call, except the hot ones below.
template <typename Fn> Fn lookup(const char* name)
{
    // Asking for the library here means the first lookup of the process may also open it.
    const platform::DynamicLibrary* library = vstLibrary();
    if (library == nullptr)
        return nullptr;
    return library->function<Fn>(name);
}

// Throws for a missing library as well as for a missing export. Wrappers that have a "missing"
// value to return therefore test engineAvailable first.
template <typename Fn> Fn required(const char* name)
{
    Fn fn = lookup<Fn>(name);
    if (fn == nullptr)
        throw EngineExportMissing(name);
    return fn;
}

std::string textUpToZero(const char16_t* buffer, std::size_t capacity)
{
    // The capacity bounds the scan, so a buffer filled to its last unit without a zero is read
    // whole and not beyond.
    std::size_t length = 0;
    while (length < capacity && buffer[length] != 0)
        ++length;
    return platform::utf16ToUtf8(std::u16string(buffer, length));
}

} // namespace

std::optional<std::filesystem::path> vstLibraryPath()
{
    // A variable that is set decides alone: when its path is refused, the copy beside the
    // executable is not tried instead.
    if (const char* value = std::getenv("BROVANE_VST_DLL")) {
        std::filesystem::path path(value);
        // A relative name would be searched for along the loader's paths: only a full path is loaded.
        if (!path.is_absolute())
            return std::nullopt;
        return path;
    }
    if (shell::testModeEnabled())
        return std::nullopt;
    return platform::executableFolder() / platform::sharedLibraryFileName("brovane_vst");
}

const platform::DynamicLibrary* vstLibrary()
{
    LibraryState& s = state();
    // Pairs with the release store below: whoever sees `done` also sees the `answer` stored before
    // it, which is why that load can be relaxed.
    if (s.done.load(std::memory_order_acquire))
        return s.answer.load(std::memory_order_relaxed);
    // Threads that arrive during the first decision wait here until it is taken. Each early return
    // leaves `loaded` false, which becomes the null answer.
    std::call_once(s.decided, [&s] {
        const auto path = vstLibraryPath();
        if (!path || !s.library.open(path->string()))
            return;
        // Silencing happens before the library is published, so no wrapper can reach an engine
        // that has not been told yet. A library without bv_silent is closed again, and a silent
        // run then goes on as if there were none.
        if (envPresent("BROVANE_VST_SILENT")) {
            auto silent = s.library.function<void (*)(std::int32_t)>("bv_silent");
            if (silent == nullptr) {
                s.library.close();
                return;
            }
            silent(1);
        }
        s.loaded = true;
    });
    // Several threads may pass here after the call_once, but `loaded` no longer changes, so they
    // store the same pointer. `done` has to be stored last.
    s.answer.store(s.loaded ? &s.library : nullptr, std::memory_order_relaxed);
    s.done.store(true, std::memory_order_release);
    return s.answer.load(std::memory_order_relaxed);
}

bool engineAvailable()
{
    return vstLibrary() != nullptr;
}

bool silentWithoutExclusive()
{
    return envPresent("BROVANE_VST_SILENT") && !envPresent("BROVANE_VST_EXCLUSIVE");
}

namespace {

// The configuration as the caller asked for it: `exclusive` is kept before the silent run's
// override, so comparisons are between requests and not between the values sent to the library.
struct SentAudioConfig {
    std::string device;
    int sampleRate = 0;
    int bufferFrames = 0;
    int bits = 0;
    bool exclusive = false;
    friend bool operator==(const SentAudioConfig&, const SentAudioConfig&) = default;
};

std::mutex sentLock;
std::optional<SentAudioConfig> lastAudioConfig; // under sentLock
// Read by whatever thread pumps the stream.
std::atomic<std::uint64_t> deviceRestarts{0};

} // namespace

std::uint64_t engineDeviceRestarts()
{
    return deviceRestarts.load(std::memory_order_acquire);
}

void configureEngineAudio(const std::string& deviceName, int sampleRate, int bufferFrames, int bits, bool exclusive)
{
    if (!engineAvailable())
        return;
    const SentAudioConfig sent{deviceName, sampleRate, bufferFrames, bits, exclusive};
    {
        const std::lock_guard lock(sentLock);
        // An empty optional differs from every configuration, so the first call counts too.
        // Sending A, A, B takes the counter to 1, 1 and 2.
        if (lastAudioConfig != sent) {
            lastAudioConfig = sent;
            deviceRestarts.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    auto fn = required<std::int32_t (*)(const char16_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t)>(
        "bv_audio_config");
    const std::u16string name = platform::utf8ToUtf16(deviceName.c_str());
    // The conditional applies to the whole `&&`: a silent run without the exclusive variable sends
    // 0 even when exclusive mode was asked for.
    fn(name.c_str(), sampleRate, bufferFrames, bits, exclusive && !silentWithoutExclusive() ? 1 : 0);
}

int openEngineStream()
{
    if (!engineAvailable())
        return -2;
    return required<std::int32_t (*)()>("bv_stream_open")();
}

void engineStreamClose(int ring)
{
    if (engineAvailable())
        required<void (*)(std::int32_t)>("bv_stream_close")(ring);
}

// The ring calls run on the pump's hot path, several times a millisecond: bound once, like the pull clock.
struct StreamBindings {
    std::int32_t (*under)(std::int32_t) = nullptr;
    std::int32_t (*write)(std::int32_t, const std::int16_t*, std::int32_t) = nullptr;
    std::int32_t (*fill)(std::int32_t) = nullptr;
    std::int32_t (*xruns)() = nullptr; // a library without it tells no xruns
};

// The static is filled on the first call, and the language makes other threads wait for it. If a
// required export is missing, the exception leaves it unset and the next call tries again. Callers
// check engineAvailable first, since without the library this throws.
const StreamBindings& streamBindings()
{
    static const StreamBindings bindings = [] {
        StreamBindings b;
        b.under = required<decltype(b.under)>("bv_stream_under");
        b.write = required<decltype(b.write)>("bv_stream_write");
        b.fill = required<decltype(b.fill)>("bv_stream_fill");
        // Uses lookup because this export is optional. A null pointer is kept and
        // engineDeviceXruns turns it into no answer.
        b.xruns = lookup<decltype(b.xruns)>("bv_xruns");
        return b;
    }();
    return bindings;
}

int engineStreamUnderruns(int ring)
{
    if (!engineAvailable())
        return 0;
    return streamBindings().under(ring);
}

std::optional<int> engineDeviceXruns()
{
    if (!engineAvailable() || streamBindings().xruns == nullptr)
        return std::nullopt;
    const int count = streamBindings().xruns();
    // Zero is a real count and is returned as such; a negative result means there is no count to
    // give.
    return count < 0 ? std::nullopt : std::optional<int>(count);
}

int engineStreamWrite(int ring, const std::int16_t* frames, int count)
{
    if (!engineAvailable())
        return 0;
    return streamBindings().write(ring, frames, count);
}

int engineStreamFill(int ring)
{
    if (!engineAvailable())
        return 0;
    return streamBindings().fill(ring);
}

double engineLatencyMs()
{
    if (!engineAvailable())
        return 0.0;
    return static_cast<double>(required<float (*)()>("bv_latency")());
}

bool engineExclusiveActive()
{
    if (!engineAvailable())
        return false;
    return required<std::int32_t (*)()>("bv_exclusive")() == 1;
}

// A 0 may come from the export itself or stand for its absence; the caller cannot tell which.
int callEngineInt(const char* exportName)
{
    auto fn = lookup<std::int32_t (*)()>(exportName);
    return fn != nullptr ? fn() : 0;
}

bool engineAsioOn()
{
    return callEngineInt("bv_asio_on") == 1;
}
int engineAsioFrames()
{
    return callEngineInt("bv_asio_frames");
}

// Binds both pointers with a double-checked lock: an atomic test for the usual case, then the
// mutex for the first binding. The clock is a static, so the returned pointer stays valid and its
// contents do not change once bound.
const EnginePullClock* enginePullClock()
{
    static std::mutex mutex;
    static EnginePullClock clock;
    static std::atomic<bool> bound{false};
    if (bound.load(std::memory_order_acquire))
        return &clock;
    const platform::DynamicLibrary* library = vstLibrary();
    if (library == nullptr)
        return nullptr;
    std::lock_guard lock(mutex);
    // Another thread may have bound the clock while this one waited for the mutex. The mutex
    // already orders the two, so a relaxed load is enough.
    if (!bound.load(std::memory_order_relaxed)) {
        auto since = library->function<std::int32_t (*)()>("bv_since_pull_us");
        auto frames = library->function<std::int32_t (*)()>("bv_pull_frames");
        if (since == nullptr || frames == nullptr)
            return nullptr;
        // Both pointers are written before `bound` is released, so a thread on the fast path
        // cannot see a half-filled clock.
        clock = {since, frames};
        bound.store(true, std::memory_order_release);
    }
    return &clock;
}

int engineSincePullUs()
{
    const EnginePullClock* clock = enginePullClock();
    // -2 also covers a library that lacks one of the two clock exports.
    return clock != nullptr ? clock->sincePullUs() : -2;
}

int enginePullFrames()
{
    const EnginePullClock* clock = enginePullClock();
    return clock != nullptr ? clock->pullFrames() : 0;
}

bool setEngineMasterGain(double gain)
{
    auto fn = lookup<void (*)(float)>("bv_master");
    if (fn == nullptr)
        return false;
    // The gain is narrowed to float and passed on without clamping.
    fn(static_cast<float>(gain));
    return true;
}

std::vector<std::string> listEngineAsioDrivers()
{
    std::vector<std::string> names;
    auto count = lookup<std::int32_t (*)()>("bv_asio_count");
    auto name = lookup<std::int32_t (*)(std::int32_t, char16_t*, std::int32_t)>("bv_asio_name");
    if (count == nullptr || name == nullptr)
        return names;
    const int n = count();
    for (int i = 0; i < n; ++i) {
        std::array<char16_t, 256> buffer{};
        // A driver whose name cannot be read is left out, so a list index need not be the
        // library's index: if the second of three fails, the third is returned at index 1.
        if (name(i, buffer.data(), static_cast<std::int32_t>(buffer.size())) == 1)
            names.push_back(textUpToZero(buffer.data(), buffer.size()));
    }
    return names;
}

std::optional<std::string> vstSlotName(int slot)
{
    if (!engineAvailable())
        return std::nullopt;
    // A library without bv_name makes this throw, whereas pluginProgramName below answers none for
    // its missing export.
    auto fn = required<std::int32_t (*)(std::int32_t, char16_t*, std::int32_t)>("bv_name");
    std::array<char16_t, 512> buffer{};
    if (fn(slot, buffer.data(), static_cast<std::int32_t>(buffer.size())) == 0)
        return std::nullopt;
    return textUpToZero(buffer.data(), buffer.size());
}

std::optional<std::string> pluginProgramName(int slot)
{
    auto fn = lookup<std::int32_t (*)(std::int32_t, char16_t*, std::int32_t)>("bv_program_name");
    if (fn == nullptr)
        return std::nullopt;
    std::array<char16_t, 512> buffer{};
    if (fn(slot, buffer.data(), static_cast<std::int32_t>(buffer.size())) == 0)
        return std::nullopt;
    // A name made only of blanks is empty after trimming and counts as no name.
    std::string name = shell::trimmed(textUpToZero(buffer.data(), buffer.size()));
    if (name.empty())
        return std::nullopt;
    return name;
}

void engineMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    using MidiFn = void (*)(std::int32_t, std::int32_t, std::int32_t);
    // Bound at the first message to spare a lookup for each one. Keeping a null is sound because
    // the library decision does not change during the process.
    static MidiFn midi = [] { return engineAvailable() ? required<MidiFn>("bv_midi") : nullptr; }();
    if (midi != nullptr)
        midi(status, data1, data2);
}

void engineAllOff()
{
    if (engineAvailable())
        required<void (*)()>("bv_all_off")();
}

std::optional<std::string> loadVstPluginNow(int slot, const std::string& modulePath,
                                            const std::optional<std::string>& className)
{
    if (!engineAvailable())
        return std::string(vstModuleMissingText);
    auto load =
        required<std::int32_t (*)(std::int32_t, const char16_t*, const char16_t*, char16_t*, std::int32_t)>("bv_load");
    const std::u16string path = platform::utf8ToUtf16(modulePath.c_str());
    const std::u16string cls = platform::utf8ToUtf16(className.value_or(std::string()).c_str());
    std::vector<char16_t> error(1024, 0);
    // Success is the empty optional. A failure returns an engaged one whose text may be empty, so
    // callers must test for a value and not for text.
    if (load(slot, path.c_str(), cls.c_str(), error.data(), static_cast<std::int32_t>(error.size())) == 0)
        return std::nullopt;
    return textUpToZero(error.data(), error.size());
}

std::optional<std::string> loadSamplingPluginNow(const std::string& modulePath)
{
    // Without the library this list is empty and the load below answers with the missing-module
    // text, so no separate check is needed.
    const std::vector<std::string> classes = listVst3InstrumentsNow(modulePath);
    return loadVstPluginNow(samplingPluginSlot, modulePath,
                            classes.empty() ? std::nullopt : std::optional<std::string>(classes.front()));
}

bool showVstEditor(int slot)
{
    if (!engineAvailable())
        return false;
    const auto show = lookup<std::int32_t (*)(std::int32_t)>("bv_show");
    return show != nullptr && show(slot) == 1;
}

std::vector<std::string> listVst3InstrumentsNow(const std::string& modulePath)
{
    std::vector<std::string> classes;
    if (!engineAvailable())
        return classes;
    const auto list = lookup<std::int32_t (*)(const char16_t*, char16_t*, std::int32_t)>("bv_list");
    if (list == nullptr)
        return classes;
    const std::u16string path = platform::utf8ToUtf16(modulePath.c_str());
    std::vector<char16_t> buffer(16384, 0);
    if (list(path.c_str(), buffer.data(), static_cast<std::int32_t>(buffer.size())) <= 0)
        return classes;
    const std::string text = textUpToZero(buffer.data(), buffer.size());
    std::size_t start = 0;
    // For "A\n\nB" the pieces end at 1, 2 and 4: "A" is kept, the empty one skipped, "B" kept.
    // `start` then becomes 5, past the size of 4, and the loop ends.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start)
            classes.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return classes;
}

void listVst3Instruments(shell::TaskRunner& tasks, std::string modulePath,
                         std::function<void(std::vector<std::string>)> done)
{
    // Shared by the worker, which fills it, and the completion, which takes it, so the list
    // outlives the hand-over between them.
    auto classes = std::make_shared<std::vector<std::string>>();
    tasks.start({[classes, path = std::move(modulePath)](const shell::ProgressReport&) {
                     *classes = listVst3InstrumentsNow(path);
                 },
                 {},
                 [classes, done = std::move(done)](std::exception_ptr error) {
                     if (done)
                         done(error ? std::vector<std::string>{} : std::move(*classes));
                 }});
}

bool synthPluginAvailable()
{
    std::error_code error;
    // The error_code overload makes an unreadable path count as absent instead of throwing.
    return engineAvailable() && std::filesystem::exists(synthPluginPath(), error);
}

std::filesystem::path synthPluginPath()
{
    if (const char* value = std::getenv("BROVANE_SYNTH_VST")) {
        std::filesystem::path path(value);
        // A relative value is ignored in favour of the default below, unlike BROVANE_VST_DLL,
        // where it means no library.
        if (path.is_absolute())
            return path;
    }
    return platform::executableFolder() / "Brovane Synth.vst3";
}

std::optional<platform::DecodedAudio> engineDecodeAudio(const std::filesystem::path& path,
                                                        std::string_view silentFailure)
{
    using Decode = std::int32_t (*)(const char16_t*, float**, std::int64_t*, std::int32_t*, std::int32_t*, char16_t*,
                                    std::int32_t);
    using Free = void (*)(float*);
    const auto decode = lookup<Decode>("bv_decode");
    const auto release = lookup<Free>("bv_free");
    // Without bv_free a decoded block could not be given back, so decoding is not attempted unless
    // both exports exist.
    if (decode == nullptr || release == nullptr)
        return std::nullopt;
    const std::u16string file = platform::utf8ToUtf16(path.string().c_str());
    // The outputs start at null and zero because they are examined below even when the decoder
    // fails.
    float* samples = nullptr;
    std::int64_t frames = 0;
    std::int32_t rate = 0;
    std::int32_t channels = 0;
    std::array<char16_t, 1024> error{};
    const std::int32_t result = decode(file.c_str(), &samples, &frames, &rate, &channels, error.data(),
                                       static_cast<std::int32_t>(error.size()));
    // The block is the library's until bv_free, on every path.
    platform::DecodedAudio audio;
    if (result == 0 && samples != nullptr && channels > 0 && frames >= 0) {
        audio.sampleRate = rate;
        audio.channels = channels;
        // `frames` counts samples per channel: 1000 stereo frames copy 2000 floats. The product is
        // computed in 64 bits because `frames` is.
        audio.samples.assign(samples, samples + frames * channels);
    }
    // Released before the throw below, and also when a failed decode still handed over a block.
    if (samples != nullptr)
        release(samples);
    // A reported success with no channels is treated as a failure too. Zero frames are not: they
    // give empty audio with its rate and channels set.
    if (result != 0 || channels <= 0) {
        const std::string text = textUpToZero(error.data(), error.size());
        throw std::runtime_error(text.empty() ? std::string(silentFailure) : text);
    }
    return audio;
}

} // namespace brovane::devices
