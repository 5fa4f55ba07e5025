#include "app/synth_engine/engine_library.h"

#include "app/shell/app_modes.h"
#include "platform/dynlib.h"
#include "platform/system.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

namespace brovane::synth_engine {

std::vector<std::filesystem::path> engineLibraryCandidates()
{
    std::vector<std::filesystem::path> candidates;
    if (const char* value = std::getenv("BROVANE_ENGINE_DLL")) {
        std::filesystem::path path(value);
        // A bare or relative name would be looked for along the loader's paths and the working folder.
        if (path.is_absolute())
            candidates.push_back(path);
    }
    if (!shell::testModeEnabled())
        candidates.push_back(platform::executableFolder() / platform::sharedLibraryFileName("vex_engine"));
    return candidates;
}

const platform::DynamicLibrary* loadEngineLibrary()
{
    static platform::DynamicLibrary library;
    static const platform::DynamicLibrary* answer = nullptr;
    static std::once_flag searched;
    std::call_once(searched, [] {
        for (const auto& candidate : engineLibraryCandidates()) {
            std::error_code error;
            if (!std::filesystem::is_regular_file(candidate, error))
                continue;
            if (library.open(candidate.string())) {
                answer = &library;
                return;
            }
        }
    });
    return answer;
}

bool outsideEngineAvailable()
{
    return loadEngineLibrary() != nullptr;
}

bool engineLibraryHasSymbol(std::string_view name)
{
    const platform::DynamicLibrary* library = loadEngineLibrary();
    return library != nullptr && library->symbol(std::string(name).c_str()) != nullptr;
}

} // namespace brovane::synth_engine
