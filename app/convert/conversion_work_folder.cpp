#include "app/convert/conversion_work_folder.h"

#include "app/formats/safe_folder_save.h"
#include "app/formats/set_folder.h"
#include "platform/system.h"
#include "platform/temporary_folders.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace brovane::convert {

namespace fs = std::filesystem;

namespace {

fs::path placeOrTemporary(const fs::path& place)
{
    return place.empty() ? platform::temporaryFolder() : place;
}

bool isConversionWorkName(std::string_view name)
{
    return name.size() > kConversionWorkPrefix.size() && name.starts_with(kConversionWorkPrefix);
}

} // namespace

fs::path makeConversionWorkFolder(const fs::path& place)
{
    return platform::makeOwnTemporaryFolder(kConversionWorkPrefix, placeOrTemporary(place));
}

std::vector<fs::path> deleteStaleConversionFolders(const fs::path& current, const fs::path& place,
                                                   std::chrono::seconds maxAge)
{
    const std::string currentName = current.empty() ? std::string() : current.filename().string();
    const fs::path root = placeOrTemporary(place);
    const bool currentHere = !current.empty() && current.parent_path() == root;
    return platform::removeStaleTemporaryFolders({root}, maxAge, [&](std::string_view name) {
        return isConversionWorkName(name) && !(currentHere && name == currentName);
    });
}

void moveOrCopyFolder(const fs::path& source, const fs::path& destination, const FolderRename& rename)
{
    std::error_code ec;
    if (fs::exists(fs::symlink_status(destination, ec)))
        throw std::runtime_error("Dosja ekziston tashmë: " + destination.string());
    fs::create_directories(destination.parent_path());
    try {
        if (rename)
            rename(source, destination);
        else
            formats::renameNoReplace(source, destination);
        return;
    }
    catch (const fs::filesystem_error& e) {
        // Only a move across drives is worth a copy; anything else (the destination appeared, no access) is the
        // user's to see.
        if (e.code() != std::errc::cross_device_link)
            throw;
    }
    // The copy goes through the safe folder save: a fresh sibling, every file flushed, then renamed into place; a
    // failure removes the sibling and leaves the source as it was.
    formats::saveFolderSafely(destination, source, [&](formats::FolderWriter& writer) {
        fs::recursive_directory_iterator it(source, fs::directory_options::none);
        for (; it != fs::recursive_directory_iterator(); ++it) {
            const fs::file_status status = it->symlink_status();
            if (!fs::is_regular_file(status))
                continue; // folders come with their files; links are not followed
            const std::string relative = it->path().lexically_relative(source).generic_string();
            const std::optional<std::string> confined = formats::confinedRelativePath(relative);
            if (!confined)
                throw std::runtime_error("Skedari del jashtë dosjes: " + it->path().string());
            writer.copyFile(*confined, it->path());
        }
    });
    fs::remove_all(source);
}

} // namespace brovane::convert
