#include "app/shell/leftovers.h"

#include "app/shell/app_settings.h"
#include "app/shell/work_log.h"
#include "platform/system.h"
#include "platform/temporary_folders.h"

#include <chrono>

namespace brovane::shell {

std::vector<std::filesystem::path> libraryFolders()
{
    std::vector<std::filesystem::path> folders;
    for (const Json& folder : AppSettings::shared().get("library"))
        if (folder.is_string())
            folders.emplace_back(folder.get<std::string>());
    return folders;
}

std::vector<std::filesystem::path> removeOwnLeftoversIn(const std::vector<std::filesystem::path>& libraryFolders)
{
    std::vector<std::filesystem::path> places{platform::temporaryFolder()};
    // Sets are saved into the library's folders, so an interrupted save leaves its folder there.
    places.insert(places.end(), libraryFolders.begin(), libraryFolders.end());
    const auto removed = platform::removeStaleTemporaryFolders(places, platform::kStaleTemporaryFolderAge);
    for (const auto& folder : removed)
        appendLog("U hoq një dosje e përkohshme e mbetur nga një punë e ndërprerë: " + folder.string());
    return removed;
}

std::vector<std::filesystem::path> removeOwnLeftovers()
{
    return removeOwnLeftoversIn(libraryFolders());
}

} // namespace brovane::shell
