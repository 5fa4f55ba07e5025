// Model sessions: st_load, st_free, st_gpu and st_error.

#include "platform/safe_file.h"
#include "platform/text.h"
#include "stems_native/runtime.h"
#include "stems_native/stems_api.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>

using brovane::platform::copyText;
using brovane::platform::utf16ToUtf8;

namespace brovane::stems_native {
namespace {

constexpr char16_t noInputsText[] = u"Modeli nuk ka hyrje";

bool isFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// The cache is only a speed-up: a failure to write it leaves the old one (or none), and the session runs anyway.
bool replaceCacheWith(const std::string& written, const std::string& cache)
{
    try {
        std::ifstream in(written, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad())
            return false;
        platform::writeFileSafely(cache, std::string_view(bytes));
        return true;
    }
    catch (const std::exception&) {
        return false;
    }
}

OrtSession* createSession(const OrtApi& api, ModelSession& record, const std::string& modelFile,
                          GraphOptimizationLevel level, const std::string& optimisedPath, int32_t threads,
                          std::u16string& error)
{
    OrtSessionOptions* options = nullptr;
    if (!checkStatus(api.CreateSessionOptions(&options), error))
        return nullptr;
    // The option calls only tune the session; one that fails leaves ONNX Runtime's default in force.
    std::u16string ignored;
    checkStatus(api.SetSessionGraphOptimizationLevel(options, level), ignored);
    checkStatus(api.DisableCpuMemArena(options), ignored);
    checkStatus(api.DisableMemPattern(options), ignored);
    if (!optimisedPath.empty())
        checkStatus(api.SetOptimizedModelFilePath(options, optimisedPath.c_str()), ignored);
    if (threads > 0)
        checkStatus(api.SetIntraOpNumThreads(options, threads), ignored);

    OrtSession* session = nullptr;
    if (!checkStatus(api.CreateSession(record.environment, modelFile.c_str(), options, &session), error))
        session = nullptr;
    api.ReleaseSessionOptions(options);
    return session;
}

// The declared dimensions of a tensor, or none when it is no tensor.
std::vector<int64_t> tensorDimensions(const OrtApi& api, OrtTypeInfo* type)
{
    std::vector<int64_t> dimensions;
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    std::u16string ignored;
    size_t count = 0;
    if (checkStatus(api.CastTypeInfoToTensorInfo(type, &tensor), ignored) && tensor != nullptr &&
        checkStatus(api.GetDimensionsCount(tensor, &count), ignored)) {
        dimensions.resize(count);
        if (!checkStatus(api.GetDimensions(tensor, dimensions.data(), count), ignored))
            dimensions.clear();
    }
    api.ReleaseTypeInfo(type);
    return dimensions;
}

bool readIoNames(const OrtApi& api, ModelSession& record, std::u16string& error)
{
    OrtAllocator* allocator = nullptr;
    if (!checkStatus(api.GetAllocatorWithDefaultOptions(&allocator), error))
        return false;
    char* name = nullptr;
    size_t count = 0;
    if (!checkStatus(api.SessionGetInputCount(record.session, &count), error))
        return false;
    for (size_t i = 0; i < count; ++i) {
        name = nullptr;
        if (!checkStatus(api.SessionGetInputName(record.session, i, allocator, &name), error))
            return false;
        record.inputNames.emplace_back(name);
        checkStatus(api.AllocatorFree(allocator, name), error);
        OrtTypeInfo* type = nullptr;
        record.inputShapes.push_back(checkStatus(api.SessionGetInputTypeInfo(record.session, i, &type), error)
                                         ? tensorDimensions(api, type)
                                         : std::vector<int64_t>());
    }
    if (record.inputNames.empty()) {
        error = noInputsText;
        return false;
    }
    record.inputName = record.inputNames.front();
    count = 0;
    if (!checkStatus(api.SessionGetOutputCount(record.session, &count), error))
        return false;
    for (size_t i = 0; i < count; ++i) {
        name = nullptr;
        if (!checkStatus(api.SessionGetOutputName(record.session, i, allocator, &name), error))
            return false;
        record.outputNames.emplace_back(name);
        checkStatus(api.AllocatorFree(allocator, name), error);
        OrtTypeInfo* type = nullptr;
        record.outputShapes.push_back(checkStatus(api.SessionGetOutputTypeInfo(record.session, i, &type), error)
                                          ? tensorDimensions(api, type)
                                          : std::vector<int64_t>());
    }
    error.clear();
    return true;
}

StSession loadSession(const char16_t* modelPath, const char16_t* runtimeFolder, const char16_t* cachePath,
                      int32_t optimise, int32_t threads)
{
    if (modelPath == nullptr)
        return nullptr;
    const OrtApi* api = loadOrtApi(runtimeFolder != nullptr ? std::u16string(runtimeFolder) : std::u16string());
    if (api == nullptr)
        return nullptr;

    // Whatever was created is released on every way out but the successful one.
    std::unique_ptr<ModelSession, decltype(&destroySession)> record(new ModelSession(), &destroySession);
    std::u16string error;
    OrtStatus* envStatus = nullptr;
    {
        std::lock_guard guard(environmentLock());
        envStatus = api->CreateEnv(ORT_LOGGING_LEVEL_FATAL, "brovane_stems", &record->environment);
    }
    if (!checkStatus(envStatus, error) ||
        !checkStatus(api->CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &record->memoryInfo), error)) {
        setLastError(error);
        return nullptr;
    }

    record->modelPath = modelPath;
    const std::string model = utf16ToUtf8(modelPath);
    const std::string cache = utf16ToUtf8(cachePath);
    error.clear();

    // The copy holds the basic rewrites already; where optimising is allowed the runtime adds those of this
    // machine's processor at load, which are never written to the copy (it stays usable on any computer).
    if (!cache.empty() && isFile(cache))
        record->session =
            createSession(*api, *record, cache, optimise != 0 ? ORT_ENABLE_ALL : ORT_DISABLE_ALL, {}, threads, error);

    if (record->session == nullptr && !cache.empty() && optimise != 0) {
        // The runtime writes the optimised model beside the cache; it replaces the cache only through the safe
        // writer, so a crash or a full disk leaves the old cache or the whole new one, never a torn file.
        const std::string temporary = cache + ".tmp";
        ::unlink(temporary.c_str());
        record->session = createSession(*api, *record, model, ORT_ENABLE_BASIC, temporary, threads, error);
        // What cannot replace the cache (a folder in its place) stays beside it until the next build.
        if (record->session == nullptr || !isFile(temporary) || replaceCacheWith(temporary, cache))
            ::unlink(temporary.c_str());
    }

    if (record->session == nullptr)
        record->session =
            createSession(*api, *record, model, optimise != 0 ? ORT_ENABLE_ALL : ORT_DISABLE_ALL, {}, threads, error);

    if (record->session != nullptr && readIoNames(*api, *record, error))
        return record.release();

    // The runtime's own text tells what is wrong with the file; the path tells which file it was.
    if (error.empty())
        setLastErrorSource(u"Modeli nuk u hap: {f}", {{u"f", record->modelPath}});
    else if (error == noInputsText)
        setLastErrorSource(u"Modeli nuk u hap: {f} (Modeli nuk ka hyrje)", {{u"f", record->modelPath}});
    else
        setLastErrorSource(u"Modeli nuk u hap: {f} ({e})", {{u"f", record->modelPath}, {u"e", error}});
    return nullptr;
}

} // namespace
} // namespace brovane::stems_native

using namespace brovane::stems_native;

ST_EXPORT StSession st_load(const char16_t* modelPath, const char16_t* runtimeFolder, const char16_t* cachePath,
                            std::int32_t optimise, std::int32_t threads)
{
    try {
        return loadSession(modelPath, runtimeFolder, cachePath, optimise, threads);
    }
    catch (const std::bad_alloc&) {
        setLastErrorSource(u"Mungon memoria", {});
        return nullptr;
    }
}

ST_EXPORT void st_free(StSession session)
{
    destroySession(static_cast<ModelSession*>(session));
}

ST_EXPORT std::int32_t st_gpu(StSession session)
{
    return session != nullptr && static_cast<ModelSession*>(session)->gpu ? 1 : 0;
}

ST_EXPORT std::int32_t st_error(char16_t* buffer, std::int32_t capacity)
{
    const std::u16string text = lastError();
    copyText(text, buffer, capacity);
    return static_cast<std::int32_t>(text.size());
}

ST_EXPORT std::int32_t st_error_source(char16_t* buffer, std::int32_t capacity)
{
    const std::u16string record = lastErrorRecord();
    const auto size = static_cast<std::int32_t>(record.size());
    if (buffer != nullptr && capacity >= size)
        std::copy(record.begin(), record.end(), buffer);
    return size;
}
