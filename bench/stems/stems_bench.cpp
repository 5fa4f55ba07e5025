// Benchmarks of brovane_stems, each reported as a ratio against a baseline timed in the same iterations:
// - segmented separation against the same number of bare ONNX Runtime runs of the same model (what the
//   library adds: padding, the blend and the normalisation);
// - encoding against the codec's own command-line tool on the same samples.

#include "platform/dynlib.h"
#include "stems_native/stems_api.h"

#include <benchmark/benchmark.h>
#include <onnxruntime_c_api.h>
#include <sndfile.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Loads the stems library at run time and times its separation and encoding through function
// pointers, with a baseline straight after in the same iteration. For separation the baseline is a
// session opened directly on the runtime; for encoding it is a shell command reading a WAV file.
// Missing libraries, models or tools end a benchmark with an error message before anything is
// timed. Three shared clock readings split an iteration into the library's part and the
// baseline's, and only the library's part is reported as iteration time.
constexpr std::int64_t kSegment = 343980;
// Three quarters of a segment (343,980 × 0.75 = 257,985), so neighbouring segments overlap by
// 85,995 frames.
constexpr std::int64_t kStep = 257985;
constexpr int kThreads = 4;

// Holds the library open for as long as its function pointers are used. If it does not open, all
// four stay null, so callers test the pointer they need before calling. The pointer types come
// from the declarations in the API header and follow any change there.
struct Stems {
    brovane::platform::DynamicLibrary library;
    decltype(&st_load) load = nullptr;
    decltype(&st_free) free = nullptr;
    decltype(&st_separate) separate = nullptr;
    decltype(&st_encode) encode = nullptr;

    Stems()
    {
        if (library.open(BROVANE_STEMS_LIBRARY)) {
            load = library.function<decltype(load)>("st_load");
            free = library.function<decltype(free)>("st_free");
            separate = library.function<decltype(separate)>("st_separate");
            encode = library.function<decltype(encode)>("st_encode");
        }
    }
};

// Widens byte by byte, which is right for ASCII only; a path with other characters would come out
// wrong.
std::u16string u16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// Interleaved stereo with a different tone on each side, about 440 Hz left and 288 Hz right. The
// frame number wraps at 100,000 to keep the sine's argument below 6270, where floats are still
// about 0.0005 apart; an unwrapped count would grow steadily coarser in a long song.
std::vector<float> stereoSong(std::int64_t frames)
{
    std::vector<float> samples(static_cast<std::size_t>(2 * frames));
    for (std::int64_t t = 0; t < frames; ++t) {
        samples[static_cast<std::size_t>(2 * t)] = 0.4f * std::sin(0.0627f * static_cast<float>(t % 100000));
        samples[static_cast<std::size_t>(2 * t + 1)] = 0.3f * std::sin(0.0411f * static_cast<float>(t % 100000));
    }
    return samples;
}

// The baseline: the same model run directly through ONNX Runtime, with the session options the library uses.
class BareSession {
  public:
    // Any early return leaves the session null, which is what valid() reports; callers must check
    // that before run().
    explicit BareSession(const fs::path& model)
    {
        // Opens the runtime that lies beside the stems library, rather than whichever one the
        // system would find.
        const fs::path runtime = fs::path(BROVANE_STEMS_LIBRARY).parent_path() / "libonnxruntime.so.1";
        if (!m_runtime.open(runtime.string()))
            return;
        auto base = m_runtime.function<const OrtApiBase* (*)()>("OrtGetApiBase");
        // GetApi returns null when the runtime is too old for the requested API version, and the
        // constructor then stops.
        m_api = base != nullptr ? base()->GetApi(24) : nullptr;
        if (m_api == nullptr)
            return;
        OrtSessionOptions* options = nullptr;
        ok(m_api->CreateEnv(ORT_LOGGING_LEVEL_FATAL, "bench", &m_env));
        ok(m_api->CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &m_memory));
        ok(m_api->CreateSessionOptions(&options));
        ok(m_api->SetSessionGraphOptimizationLevel(options, ORT_DISABLE_ALL));
        ok(m_api->DisableCpuMemArena(options));
        ok(m_api->DisableMemPattern(options));
        ok(m_api->SetIntraOpNumThreads(options, kThreads));
        ok(m_api->CreateSession(m_env, model.c_str(), options, &m_session));
        // The options are needed only while the session is being created, so they can go at once.
        m_api->ReleaseSessionOptions(options);
    }
    // Releases the session before the environment it was created in. The runtime library is a
    // member, so it is still open while this body calls into it and closes afterwards.
    ~BareSession()
    {
        if (m_api != nullptr) {
            if (m_session != nullptr)
                m_api->ReleaseSession(m_session);
            if (m_memory != nullptr)
                m_api->ReleaseMemoryInfo(m_memory);
            if (m_env != nullptr)
                m_api->ReleaseEnv(m_env);
        }
    }
    bool valid() const { return m_session != nullptr; }

    // One run of one segment; the output tensor is read and released as the caller would.
    bool run(std::vector<float>& input, float& sink)
    {
        // One batch of two channels: 1 × 2 × 343,980 = 687,960 floats. The input must hold exactly
        // that many.
        const std::int64_t shape[] = {1, 2, kSegment};
        OrtValue* tensor = nullptr;
        // The tensor refers to the caller's buffer instead of copying it, so the input must stay
        // alive and unmoved until the tensor is released.
        if (!ok(m_api->CreateTensorWithDataAsOrtValue(m_memory, input.data(), input.size() * sizeof(float), shape, 3,
                                                      ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &tensor)))
            return false;
        // These names must match the model's own input and output names, or the run fails.
        const char* in = "mix";
        const char* out = "sources";
        // Starting from null makes the runtime allocate the output, which then has to be released
        // here.
        OrtValue* result = nullptr;
        const bool ran = ok(m_api->Run(m_session, nullptr, &in, &tensor, 1, &out, 1, &result));
        m_api->ReleaseValue(tensor);
        if (ran) {
            float* data = nullptr;
            ok(m_api->GetTensorMutableData(result, reinterpret_cast<void**>(&data)));
            // Reads one output value while the result still exists; the sum reaches DoNotOptimize
            // after the loop.
            sink += data[12345];
            m_api->ReleaseValue(result);
        }
        return ran;
    }

  private:
    // The runtime signals success with a null status. A failure hands over a status object that
    // must be released; its message is dropped and only false remains.
    bool ok(OrtStatus* status)
    {
        if (status == nullptr)
            return true;
        m_api->ReleaseStatus(status);
        return false;
    }

    brovane::platform::DynamicLibrary m_runtime;
    const OrtApi* m_api = nullptr;
    OrtEnv* m_env = nullptr;
    OrtMemoryInfo* m_memory = nullptr;
    OrtSession* m_session = nullptr;
};

void separationAgainstBareRuns(benchmark::State& state, const char* modelName)
{
    const fs::path model = fs::path(BROVANE_STEMS_TEST_MODELS) / modelName;
    Stems stems;
    BareSession bare(model);
    if (stems.load == nullptr || !bare.valid()) {
        state.SkipWithError("library, runtime or model missing");
        return;
    }
    const std::u16string path = u16(model.string());
    StSession session = stems.load(path.c_str(), nullptr, nullptr, 0, kThreads);
    if (session == nullptr) {
        state.SkipWithError("model did not load");
        return;
    }

    const std::int64_t segments = state.range(0);
    // Each segment after the first adds one step, so the song ends exactly where the last segment
    // does: for 3 segments, 2 × 257,985 + 343,980 = 859,950 frames, or 19.5 seconds.
    const std::int64_t frames = (segments - 1) * kStep + kSegment;
    const std::vector<float> song = stereoSong(frames);
    std::vector<float> stems6(static_cast<std::size_t>(12 * frames));
    // Filled once and reused for every bare run, so the baseline pays for no slicing or copying of
    // the song.
    std::vector<float> segmentInput(static_cast<std::size_t>(2 * kSegment), 0.1f);

    double library = 0.0, baseline = 0.0;
    float sink = 0.0f;
    for (auto _ : state) {
        auto start = Clock::now();
        if (stems.separate(session, song.data(), frames, stems6.data(), nullptr, nullptr) != 0) {
            state.SkipWithError("separation failed");
            break;
        }
        auto middle = Clock::now();
        for (std::int64_t i = 0; i < segments; ++i)
            bare.run(segmentInput, sink);
        auto end = Clock::now();
        library += std::chrono::duration<double>(middle - start).count();
        baseline += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    benchmark::DoNotOptimize(sink);
    benchmark::DoNotOptimize(stems6.data());
    // Stays 0 when the first separation failed, and then no ratio is reported.
    if (baseline > 0.0)
        state.counters["ratio_to_bare_runs"] = library / baseline;
    // Must come before `stems` goes out of scope, since that closes the library this pointer leads
    // into.
    stems.free(session);
}

void BM_SeparateStandIn(benchmark::State& state)
{
    separationAgainstBareRuns(state, "separation_standin.onnx");
}
void BM_SeparateConvolutionStandIn(benchmark::State& state)
{
    separationAgainstBareRuns(state, "separation_heavy.onnx");
}
// The argument 3 is the number of segments, read through state.range(0).
BENCHMARK(BM_SeparateStandIn)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeparateConvolutionStandIn)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Encoding: the library against the codec's command-line tool, both from the same samples (the tool reads
// them from a WAV file written once, as it would be handed a file).
bool haveTool(const char* name)
{
    // The shell's `command -v` exits with 0 only when it finds the name. The name goes in
    // unquoted, so it must be a plain command word.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// `toolCommand` has {in} and {out} for the input and output files.
void encodeAgainstTool(benchmark::State& state, std::int32_t format, const char* tool, std::string toolCommand,
                       const char* extension)
{
    Stems stems;
    if (stems.encode == nullptr) {
        state.SkipWithError("library missing");
        return;
    }
    if (!haveTool(tool)) {
        state.SkipWithError((std::string(tool) + " not installed").c_str());
        return;
    }
    const fs::path folder = fs::temp_directory_path() / ("brovane-stems-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::int64_t frames = 44100 * 30;
    const std::vector<float> song = stereoSong(frames);
    const fs::path wav = folder / "input.wav";
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    // 24 bits, so that the FLAC tool writes the same depth the library chooses.
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(wav.c_str(), SFM_WRITE, &info);
    sf_writef_float(file, song.data(), frames);
    // Closing completes the WAV file, which has to happen before the tool opens it.
    sf_close(file);

    const std::u16string target = u16((folder / (std::string("library.") + extension)).string());
    // Replaces the first occurrence only, and each placeholder must be present: a failed find
    // would make std::string::replace throw. The quotes keep a path with spaces as one argument.
    auto replace = [&](const std::string& key, const std::string& value) {
        toolCommand.replace(toolCommand.find(key), key.size(), "'" + value + "'");
    };
    replace("{in}", wav.string());
    replace("{out}", (folder / (std::string("tool.") + extension)).string());
    const std::string command = toolCommand + " >/dev/null 2>&1";
    double library = 0.0, baseline = 0.0;
    for (auto _ : state) {
        auto start = Clock::now();
        char16_t error[1024];
        if (stems.encode(target.c_str(), format, song.data(), frames, 44100, 2, 192, error, 1024) != 0) {
            state.SkipWithError("encode failed");
            break;
        }
        auto middle = Clock::now();
        // The tool's time includes starting a shell and the process and reading the WAV file,
        // while the library encodes from memory.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("tool failed");
            break;
        }
        auto end = Clock::now();
        library += std::chrono::duration<double>(middle - start).count();
        baseline += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    if (baseline > 0.0)
        state.counters["ratio_to_tool"] = library / baseline;
    // Reached after a failed iteration too, because those leave the loop with break, so the folder
    // is removed either way.
    fs::remove_all(folder);
}

void BM_EncodeFlac(benchmark::State& state)
{
    // The -f lets the tool overwrite its output from the previous iteration.
    encodeAgainstTool(state, 4, "flac", "flac -s -f {in} -o {out}", "flac");
}
void BM_EncodeMp3(benchmark::State& state)
{
    // The 192 here matches the bit rate passed to the library's encode call; change both together,
    // or the two sides do different work.
    encodeAgainstTool(state, 1, "lame", "lame --quiet --cbr -b 192 {in} {out}", "mp3");
}
BENCHMARK(BM_EncodeFlac)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EncodeMp3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
