/*
 * Cleans a stems root in passes: interrupted saves are finished, stale temporary folders go, then
 * old ".part" files are deleted from the folders directly below the root.
 */
#include "app/stems/stems_leftovers.h"

#include "app/stems/stems_session.h"
#include "platform/temporary_folders.h"

#include <sys/stat.h>
#include <unistd.h>

namespace brovane::stems {

namespace fs = std::filesystem;

std::vector<fs::path> removeStemsLeftoversIn(const fs::path& root, std::chrono::seconds maxAge)
{
    // Comes before the removal below, so an interrupted switch is completed before stale temporary
    // folders go.
    platform::finishInterruptedSaves({root}, maxAge);
    std::vector<fs::path> removed = platform::removeStaleTemporaryFolders({root}, maxAge);
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path folder = it->path();
        struct stat info {};
        // lstat does not follow links, so a symbolic link to a folder is passed over, as are
        // another user's folders and held ones.
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
            platform::temporaryFolderIsHeld(folder))
            continue;
        std::error_code listError;
        for (fs::directory_iterator file(folder, listError); !listError && file != fs::directory_iterator();
             file.increment(listError)) {
            if (file->path().extension() != ".part" || !file->is_regular_file())
                continue;
            std::error_code fileError;
            const auto changed = fs::last_write_time(file->path(), fileError);
            // With a maxAge of 600 seconds a file changed 599 seconds ago stays; one dated in the
            // future gives a negative age and stays too.
            if (fileError || now - changed < maxAge)
                continue;
            if (fs::remove(file->path(), fileError) && !fileError)
                removed.push_back(file->path());
        }
    }
    return removed;
}

std::vector<fs::path> removeStemsLeftovers()
{
    return removeStemsLeftoversIn(stemsRootFolder(), platform::kStaleTemporaryFolderAge);
}

} // namespace brovane::stems
