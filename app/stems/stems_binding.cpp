/*
 * Finds, opens and calls the separation library through exports looked up by name, turning its
 * UTF-16 texts and result codes into UTF-8 strings and StemsError. Calls start at stemsLibrary(),
 * which settles once per thread whether there is a library; exportOf then fetches the function or
 * throws. A model handle comes from loadStemsModel, goes through separateChunk, stemsInfer or the
 * query calls, and is given back with freeStemsModel. Threads share the list of opened libraries,
 * which a mutex guards, and the library's last-error record, which another thread's failure can
 * replace.
 */
#include "app/stems/stems_binding.h"

#include "app/shell/app_modes.h"
#include "app/shell/translator.h"
#include "app/stems/stems_session.h"
#include "platform/dynlib.h"
#include "platform/system.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>

namespace brovane::stems {
namespace {

using LoadFn = void* (*)(const char16_t*, const char16_t*, const char16_t*, std::int32_t, std::int32_t);
using FreeFn = void (*)(void*);
using ErrorFn = std::int32_t (*)(char16_t*, std::int32_t);
using SeparateFn = std::int32_t (*)(void*, const float*, std::int64_t, float*, float*, std::int32_t*);
using OutputsFn = std::int64_t (*)(void*);
using OutputNameFn = std::int32_t (*)(void*, std::int32_t, char16_t*, std::int32_t);
using InferFn = std::int64_t (*)(void*, const float*, const std::int64_t*, std::int32_t, float* const*,
                                 const std::int64_t*, std::int64_t*, std::int32_t);
using EncodersFn = std::int32_t (*)();
using EncodeFn = std::int32_t (*)(const char16_t*, std::int32_t, const float*, std::int64_t, std::int32_t, std::int32_t,
                                  std::int32_t, char16_t*, std::int32_t);

// `tried` with a null `library` is a remembered failure: later calls on the thread return null
// without another attempt to open it.
struct ThreadLibrary {
    bool tried = false;
    const platform::DynamicLibrary* library = nullptr;
};
thread_local ThreadLibrary threadLibrary;

// Opened libraries are never closed while the program runs; every thread's handle lives here.
const platform::DynamicLibrary* keepOpen(platform::DynamicLibrary library)
{
    static std::mutex mutex;
    // A deque, since push_back leaves its existing elements where they are: pointers handed to
    // other threads stay valid as more libraries are added. A vector could move them when it
    // grows.
    static std::deque<platform::DynamicLibrary> opened;
    std::lock_guard lock(mutex);
    opened.push_back(std::move(library));
    return &opened.back();
}

// Keeps two failures apart: no library on this thread gives the plain missing-library error, a
// library without the export gives StemsExportMissing with its name. Callers that can do without
// an export ask the library directly instead.
template <class Fn> Fn exportOf(const char* name)
{
    const platform::DynamicLibrary* library = stemsLibrary();
    if (library == nullptr)
        throw StemsError(stemsLibraryMissingText);
    auto function = library->function<Fn>(name);
    if (function == nullptr)
        throw StemsExportMissing(name);
    return function;
}

// Stops at the first zero or at the buffer's end, so a text that fills the buffer without a
// terminator is still read within bounds.
std::string textUpToZero(const std::vector<char16_t>& buffer)
{
    std::u16string text;
    for (char16_t unit : buffer) {
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return platform::utf16ToUtf8(text);
}

} // namespace

std::filesystem::path stemsLibraryPath()
{
    if (const auto value = platform::environmentVariable("BROVANE_STEMS_DLL"))
        return std::filesystem::path(*value);
    return platform::executableFolder() / platform::sharedLibraryFileName("brovane_stems");
}

std::filesystem::path stemsRuntimeFolder()
{
    const auto folder = stemsLibraryPath().parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

std::filesystem::path stemsModelPath()
{
    if (const auto value = platform::environmentVariable("BROVANE_STEMS_MODEL"))
        return std::filesystem::path(*value);
    const auto folder = platform::executableFolder() / "models";
    // The six-stem model of earlier installs is still found where it is the only one.
    std::error_code error;
    // With neither file present the default name is returned, so a later load fails on that path.
    // The error_code overloads make an unreadable folder count as an absent file instead of
    // throwing.
    if (!std::filesystem::is_regular_file(folder / defaultStemsModelName, error) &&
        std::filesystem::is_regular_file(folder / sixStemsModelName, error))
        return folder / sixStemsModelName;
    return folder / defaultStemsModelName;
}

std::filesystem::path optimizedModelCachePath(const std::filesystem::path& model)
{
    // One copy per model file name: a copy made from one model never stands in for another.
    const std::string stem = model.stem().string();
    // The six-stem model keeps a fixed cache name; the general rule would give
    // htdemucs_6s_fp16weights_cpu.onnx. By that rule htdemucs.onnx gets htdemucs_cpu.onnx.
    if (stem.empty() || model.filename() == sixStemsModelName)
        return stemsRootFolder() / "htdemucs_6s_cpu.onnx";
    return stemsRootFolder() / (stem + "_cpu.onnx");
}

const platform::DynamicLibrary* stemsLibrary()
{
    ThreadLibrary& cache = threadLibrary;
    if (cache.tried)
        return cache.library;
    // Set before the checks, so each early return below also counts as this thread's final answer.
    cache.tried = true;
    const bool named = platform::environmentVariable("BROVANE_STEMS_DLL").has_value();
    if (shell::testModeEnabled() && !named)
        return nullptr;
    const auto path = stemsLibraryPath();
    if (!path.is_absolute())
        return nullptr;
    platform::DynamicLibrary library;
    if (!library.open(path.string()))
        return nullptr;
    cache.library = keepOpen(std::move(library));
    return cache.library;
}

// Tests only that the library opened and the model file exists; the model itself is not loaded, so
// loadStemsModel can still fail after a true here.
bool separationEngineAvailable()
{
    if (stemsLibrary() == nullptr)
        return false;
    std::error_code error;
    return std::filesystem::is_regular_file(stemsModelPath(), error);
}

StemsModel loadStemsModel(const std::filesystem::path& model, const std::filesystem::path& cachePath,
                          bool allowOptimize, int threads)
{
    if (stemsLibrary() == nullptr)
        throw StemsError(stemsLibraryMissingText);
    // The texts live in owned buffers, released on every way out of this function.
    const std::u16string modelText = platform::utf8ToUtf16(model.string().c_str());
    const std::u16string runtimeText = platform::utf8ToUtf16(stemsRuntimeFolder().string().c_str());
    const std::u16string cacheText = platform::utf8ToUtf16(cachePath.string().c_str());
    // A bare file name has no parent folder to create. This overload throws
    // std::filesystem::filesystem_error, not StemsError, when the folder cannot be made.
    if (!cachePath.empty() && cachePath.has_parent_path())
        std::filesystem::create_directories(cachePath.parent_path());
    // A copy older than its model was made from an earlier model: it goes, and is made again.
    std::error_code timeError;
    if (!cachePath.empty() && std::filesystem::is_regular_file(cachePath, timeError)) {
        const auto cacheTime = std::filesystem::last_write_time(cachePath, timeError);
        std::error_code modelError;
        const auto modelTime = std::filesystem::last_write_time(model, modelError);
        // The copy goes only when both times were read and it is strictly older; with equal times,
        // or a time that cannot be read, it stays.
        if (!timeError && !modelError && cacheTime < modelTime)
            std::filesystem::remove(cachePath, timeError);
    }
    const auto load = exportOf<LoadFn>("st_load");
    // An empty cache path is passed as null, not as an empty text, and a negative thread count
    // becomes 0, the library's own choice.
    void* handle = load(modelText.c_str(), runtimeText.c_str(), cachePath.empty() ? nullptr : cacheText.c_str(),
                        allowOptimize ? 1 : 0, std::max(threads, 0));
    if (handle == nullptr)
        throw stemsLastError();
    return handle;
}

void freeStemsModel(StemsModel model)
{
    if (stemsLibrary() == nullptr)
        return;
    exportOf<FreeFn>("st_free")(model);
}

std::int32_t separateChunk(StemsModel model, const float* input, std::int64_t frames, float* output, float* progress,
                           std::int32_t* control)
{
    return exportOf<SeparateFn>("st_separate")(model, input, frames, output, progress, control);
}

int stemsModelSources(StemsModel model)
{
    using SourcesFn = std::int32_t (*)(void*);
    return exportOf<SourcesFn>("st_sources")(model);
}

// Looks the export up directly, since a library without an encoder list is a normal case that
// means no extra formats, not an error.
std::int32_t stemsEncoderBits()
{
    const platform::DynamicLibrary* library = stemsLibrary();
    if (library == nullptr)
        return 0;
    const auto encoders = library->function<EncodersFn>("st_encoders");
    return encoders != nullptr ? encoders() : 0;
}

void encodeWithStemsLibrary(const std::filesystem::path& path, std::int32_t encoderId,
                            const std::vector<float>& samples, int sampleRate, int bitrate)
{
    const auto encode = exportOf<EncodeFn>("st_encode");
    const std::u16string wide = platform::utf8ToUtf16(path.string().c_str());
    std::vector<char16_t> error(1024, u'\0');
    // The count passed is in frames: 88,200 interleaved floats are 44,100 stereo frames. The
    // failure text comes back in this call's own buffer, so it does not depend on the shared
    // last-error record.
    const std::int32_t result =
        encode(wide.c_str(), encoderId, samples.data(), static_cast<std::int64_t>(samples.size() / 2), sampleRate, 2,
               bitrate, error.data(), 1024);
    if (result != 0)
        throw StemsError(textUpToZero(error) + " (" + path.string() + ")");
}

std::string stemsErrorText()
{
    if (stemsLibrary() == nullptr)
        return stemsLibraryMissingText;
    const auto error = exportOf<ErrorFn>("st_error");
    std::vector<char16_t> buffer(2048, u'\0');
    error(buffer.data(), 2048);
    return textUpToZero(buffer);
}

// The base gets the filled text for what() and the unfilled source with its values, so the message
// can be filled again in another language.
StemsError::StemsError(const std::string& source, Params params)
    : platform::SourceTextError(shell::fillPlaceholders(source, params), source, params)
{
}

StemsError stemsLastError()
{
    if (stemsLibrary() == nullptr)
        return StemsError(stemsLibraryMissingText);
    using SourceFn = std::int32_t (*)(char16_t*, std::int32_t);
    const auto source = stemsLibrary()->function<SourceFn>("st_error_source");
    if (source == nullptr)
        return StemsError(stemsErrorText());
    // Another thread's failure may replace the record between the calls: the size is asked again until it fits.
    std::vector<char16_t> record;
    // The first call, with no buffer, only asks the size. If it says 40, the record grows to 40
    // and is filled; if the answer is then 60, because the error changed meanwhile, it grows and
    // is read again. A size of 0 leaves the record empty.
    for (std::int32_t size = source(nullptr, 0); size > static_cast<std::int32_t>(record.size());
         size = source(record.data(), static_cast<std::int32_t>(record.size())))
        record.assign(static_cast<std::size_t>(size), u'\0');
    std::vector<std::string> parts;
    std::u16string part;
    // Each zero closes one part, so the record reads as source, name, value, name, value. Empty
    // parts are kept, as dropping one would shift the pairs after it.
    for (char16_t unit : record) {
        if (unit != 0) {
            part.push_back(unit);
            continue;
        }
        parts.push_back(platform::utf16ToUtf8(part));
        part.clear();
    }
    if (parts.empty())
        return StemsError(std::string());
    StemsError::Params params;
    // Pairs start after the source: five parts give (1, 2) and (3, 4). A last name without a value
    // is passed over.
    for (std::size_t i = 1; i + 1 < parts.size(); i += 2)
        params.emplace_back(parts[i], parts[i + 1]);
    return StemsError(parts.front(), std::move(params));
}

std::vector<std::vector<float>> stemsInfer(StemsModel model, const std::vector<float>& input,
                                           const std::vector<std::int64_t>& capacities)
{
    static constexpr std::int64_t windowLength = 43844;
    // Checked before the library is looked up, as the shape below promises this length: a shorter
    // input would be read past its end.
    if (input.size() != static_cast<std::size_t>(windowLength))
        throw std::invalid_argument("stemsInfer: one window of 43844 values");
    const auto infer = exportOf<InferFn>("st_infer");
    // The blocks the library writes into are owned here and go on every way out.
    const std::int64_t shape[] = {1, windowLength, 1};
    std::vector<std::vector<float>> buffers;
    buffers.reserve(capacities.size());
    std::vector<float*> pointers;
    for (const std::int64_t capacity : capacities) {
        buffers.emplace_back(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 0)));
        // The pointers stay good through the inference because the buffers are resized only after
        // it returns.
        pointers.push_back(buffers.back().data());
    }
    std::vector<std::int64_t> counts(capacities.size(), 0);
    const std::int64_t result = infer(model, input.data(), shape, 3, pointers.data(), capacities.data(), counts.data(),
                                      static_cast<std::int32_t>(capacities.size()));
    if (result != 0)
        throw stemsLastError();
    // The reported count is held within the buffer: with a capacity of 15,136, a count of 20,000
    // keeps 15,136 values and a count of 15,000 keeps 15,000.
    for (std::size_t k = 0; k < buffers.size(); ++k)
        buffers[k].resize(static_cast<std::size_t>(std::clamp<std::int64_t>(counts[k], 0, capacities[k])));
    return buffers;
}

std::vector<std::string> modelOutputNames(StemsModel model)
{
    const auto outputs = exportOf<OutputsFn>("st_outputs");
    const auto outputName = exportOf<OutputNameFn>("st_output_name");
    std::vector<char16_t> buffer(512, u'\0');
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < outputs(model); ++i) {
        // Cleared for each name, so a short name cannot end in the remains of a longer one before
        // it.
        std::fill(buffer.begin(), buffer.end(), u'\0');
        // A failed lookup still adds an entry, which keeps each name's position equal to its
        // output index.
        names.push_back(outputName(model, i, buffer.data(), 512) != 0 ? std::string() : textUpToZero(buffer));
    }
    return names;
}

} // namespace brovane::stems
