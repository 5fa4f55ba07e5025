/*
 * Holds the loaded ONNX Runtime table and the last failure for the whole process, with helpers
 * that turn statuses and shapes into text. loadOrtApi opens the library, checks it and publishes
 * the table, which ortApi then reads without a lock. Failures are kept as a source text plus named
 * values and are joined only when read. checkStatus and destroySession both work through the
 * published table, so loading comes before them.
 */
#include "stems_native/runtime.h"

#include "platform/text.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

using brovane::platform::utf16ToUtf8;
using brovane::platform::utf8ToUtf16;

namespace brovane::stems_native {
namespace {

std::mutex loaderLock;
std::atomic<const OrtApi*> loadedApi{nullptr};

// Kept apart from loaderLock because loadOrtApi records errors while holding that one; a single
// shared mutex would deadlock there.
std::mutex errorLock;
std::u16string errorSource;
ErrorParams errorParams;

// Fills placeholders in one pass. Inserted values are not scanned again, so braces inside a value
// stay as they are.
std::u16string filled(const std::u16string& source, const ErrorParams& params)
{
    std::u16string text;
    for (std::size_t i = 0; i < source.size();) {
        const std::size_t close = source[i] == u'{' ? source.find(u'}', i) : std::u16string::npos;
        if (close != std::u16string::npos) {
            const std::u16string name = source.substr(i + 1, close - i - 1);
            const auto found =
                std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
            if (found != params.end()) {
                text += found->second;
                i = close + 1;
                continue;
            }
        }
        // An unknown name loses nothing: only its brace is copied and the scan goes on from the
        // next character. In "{a{r}" the name "a{r" is unknown, yet the inner {r} is still filled.
        text.push_back(source[i++]);
    }
    return text;
}

// The folder of this library's own file, found from the address of its code.
std::u16string moduleFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&moduleFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const std::u16string path = utf8ToUtf16(info.dli_fname);
    const std::size_t cut = path.find_last_of(u"\\/");
    return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
}

std::u16string decimal(unsigned value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

const std::u16string runtimeName(kRuntimeFileName);

} // namespace

const OrtApi* ortApi()
{
    return loadedApi.load(std::memory_order_acquire);
}

const OrtApi* loadOrtApi(const std::u16string& runtimeFolder)
{
    std::lock_guard lock(loaderLock);
    // Checked again under the lock, so a thread that waited takes the table the other one loaded.
    // A later call naming another folder also gets that first table.
    if (const OrtApi* api = ortApi())
        return api;

    const std::u16string folder = runtimeFolder.empty() ? moduleFolder() : runtimeFolder;
    const std::u16string path = folder + kPathSeparator + runtimeName;
    const std::string nativePath = utf16ToUtf8(path);

    // The module is never unloaded: a table it handed out may be in use for the rest of the process.
    errno = 0;
    // RTLD_NOW resolves the library's functions here, so a missing one fails the load instead of a
    // later call.
    void* module = ::dlopen(nativePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The loader leaves errno at 0 when the file is there but is no library it can load; that is an exec
    // format error.
    const int loadError = errno != 0 ? errno : ENOEXEC;
    if (module == nullptr) {
        struct stat info {};
        // Tells a missing file from one that would not load. The load error was saved beforehand,
        // as stat may overwrite errno.
        if (::stat(nativePath.c_str(), &info) != 0) {
            setLastErrorSource(u"{r} mungon: {p}. Riinstalo Brovane.", {{u"r", runtimeName}, {u"p", path}});
        }
        else {
            setLastErrorSource(u"{r} nuk u ngarkua (gabimi {n}). Mungon Microsoft Visual C++ Runtime (x64): riinstalo "
                               u"versionin e fundit të Brovane.",
                               {{u"r", runtimeName}, {u"n", decimal(static_cast<unsigned>(loadError))}});
        }
        return nullptr;
    }

    using GetApiBase = const OrtApiBase* (*)();
    auto getApiBase = reinterpret_cast<GetApiBase>(::dlsym(module, "OrtGetApiBase"));
    if (getApiBase == nullptr) {
        setLastErrorSource(u"{r} i pavlefshëm", {{u"r", runtimeName}});
        return nullptr;
    }
    const OrtApiBase* base = getApiBase();
    // GetApi answers null for a version it does not support. Nothing has been published by then,
    // so a later call can try another folder.
    const OrtApi* api = base != nullptr && base->GetApi != nullptr ? base->GetApi(kOrtApiVersion) : nullptr;
    if (api == nullptr) {
        setLastErrorSource(u"Versioni i {r} nuk përputhet", {{u"r", runtimeName}});
        return nullptr;
    }
    loadedApi.store(api, std::memory_order_release);
    return api;
}

void setLastError(std::u16string text)
{
    // Passing the text as a value keeps any braces in it from being read as placeholders.
    setLastErrorSource(u"{e}", {{u"e", std::move(text)}});
}

void setLastErrorSource(std::u16string source, ErrorParams params)
{
    std::lock_guard lock(errorLock);
    errorSource = std::move(source);
    errorParams = std::move(params);
}

std::u16string lastError()
{
    std::lock_guard lock(errorLock);
    return filled(errorSource, errorParams);
}

std::u16string lastErrorRecord()
{
    std::lock_guard lock(errorLock);
    // With source "{e}" and e holding "x", the record is {e}, NUL, e, NUL, x, NUL.
    std::u16string record = errorSource;
    record.push_back(u'\0');
    for (const auto& [name, value] : errorParams) {
        record += name;
        record.push_back(u'\0');
        record += value;
        record.push_back(u'\0');
    }
    return record;
}

std::u16string shapeText(const std::vector<int64_t>& dimensions)
{
    std::u16string text = u"[";
    for (size_t i = 0; i < dimensions.size(); ++i) {
        const std::string digits = std::to_string(dimensions[i]);
        text += (i > 0 ? u", " : u"") +
                (dimensions[i] < 0 ? std::u16string(u"?") : std::u16string(digits.begin(), digits.end()));
    }
    return text + u"]";
}

bool checkStatus(OrtStatus* status, std::u16string& text)
{
    if (status == nullptr)
        return true;
    const OrtApi* api = ortApi();
    // The message belongs to the status, so it is converted before the release.
    text = utf8ToUtf16(api->GetErrorMessage(status));
    api->ReleaseStatus(status);
    return false;
}

std::mutex& environmentLock()
{
    // Created on first use, so it is ready even for code that runs during static initialisation.
    static std::mutex lock;
    return lock;
}

void destroySession(ModelSession* record)
{
    if (record == nullptr)
        return;
    if (const OrtApi* api = ortApi()) {
        // The session goes before the environment it was made in. Null members are skipped, so a
        // partly built record can be passed too.
        if (record->session != nullptr)
            api->ReleaseSession(record->session);
        if (record->memoryInfo != nullptr)
            api->ReleaseMemoryInfo(record->memoryInfo);
        if (record->environment != nullptr) {
            std::lock_guard guard(environmentLock());
            api->ReleaseEnv(record->environment);
        }
    }
    delete record;
}

} // namespace brovane::stems_native
