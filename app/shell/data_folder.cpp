/*
 * Picks one folder by a fixed order of fallbacks and builds the file paths and the process claim
 * on it. Nothing is cached, so a BROVANE_DATA changed after the claim would send later paths to a
 * folder the lock does not cover.
 */
#include "app/shell/data_folder.h"

#include "platform/instance_lock.h"
#include "platform/system.h"

#include <system_error>

namespace brovane::shell {

namespace fs = std::filesystem;

fs::path dataFolderPath()
{
    // A variable set to an empty text counts as not set.
    if (auto own = platform::environmentVariable("BROVANE_DATA"); own && !own->empty())
        return fs::path(*own);
    if (fs::path user = platform::userDataFolder(); !user.empty())
        return user / "Brovane";
    return platform::temporaryFolder() / "Brovane";
}

fs::path dataFilePath(const std::string& fileName)
{
    return dataFolderPath() / fileName;
}

fs::path settingsFile()
{
    return dataFilePath("cilesimet.json");
}

std::optional<fs::path> ensureDataFolder()
{
    const fs::path folder = dataFolderPath();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A folder that already exists is no error, so repeated calls are fine; a filled result means
    // failure.
    if (ec || !fs::is_directory(folder, ec))
        return folder;
    return std::nullopt;
}

DataFolderClaim claimDataFolder()
{
    switch (platform::takeInstanceLock(dataFolderPath())) {
    case platform::InstanceLockResult::taken:
        return DataFolderClaim::ours;
    case platform::InstanceLockResult::heldElsewhere:
        return DataFolderClaim::otherInstance;
    case platform::InstanceLockResult::notLockable:
        break;
    }
    // A lock result without its own case would also end here, as unlocked.
    return DataFolderClaim::unlocked;
}

} // namespace brovane::shell
