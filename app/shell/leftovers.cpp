#include "app/shell/leftovers.h"

#include "app/shell/app_settings.h"
#include "app/shell/translate.h"
#include "app/shell/work_log.h"
#include "platform/safe_file.h"
#include "platform/synth_folders.h"
#include "platform/system.h"
#include "platform/temporary_folders.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include <sys/stat.h>
#include <unistd.h>

namespace brovane::shell {

namespace fs = std::filesystem;

namespace {

bool endsWithNoCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

// "<14 digits>" or "<14 digits>-<n>": the stamp a save gives its backup.
bool isBackupStamp(std::string_view text)
{
    const auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (text.size() < 14 || !digits(text.substr(0, 14)))
        return false;
    return text.size() == 14 || (text[14] == '-' && digits(text.substr(15)));
}

} // namespace

std::vector<fs::path> libraryFolders()
{
    std::vector<fs::path> folders;
    for (const Json& folder : AppSettings::shared().get("library"))
        if (folder.is_string())
            folders.emplace_back(folder.get<std::string>());
    // A synth set is saved beside the others of its folder; a killed save leaves its leftovers there.
    if (const auto synthSet = AppSettings::shared().getText("synthSetPath")) {
        const fs::path parent = fs::path(*synthSet).parent_path();
        if (!parent.empty() && std::find(folders.begin(), folders.end(), parent) == folders.end())
            folders.push_back(parent);
    }
    return folders;
}

std::vector<fs::path> removeDiscardedSynthSetBackups(const std::vector<fs::path>& places, std::chrono::seconds maxAge)
{
    std::vector<fs::path> removed;
    const auto now = fs::file_time_type::clock::now();
    const std::string mark(platform::kBackupMark);
    for (const fs::path& place : places) {
        std::error_code ec;
        for (fs::directory_iterator it(place, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path folder = it->path();
            const std::string name = folder.filename().string();
            const std::size_t at = name.rfind(mark);
            if (at == std::string::npos || !endsWithNoCase(name.substr(0, at), ".VEXSYNTH") ||
                !isBackupStamp(std::string_view(name).substr(at + mark.size())))
                continue;
            const fs::path set = place / name.substr(0, at);
            struct stat info {};
            struct stat setInfo {};
            // Only beside the set it was the earlier state of, and never while that set's save is unfinished.
            if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
                ::lstat(set.c_str(), &setInfo) != 0 || !S_ISDIR(setInfo.st_mode) || platform::readFinishedSaveMark(set))
                continue;
            std::error_code timeError;
            const auto changed = fs::last_write_time(folder, timeError);
            if (timeError || now - changed < maxAge)
                continue;
            std::error_code removeError;
            fs::remove_all(folder, removeError);
            if (!removeError)
                removed.push_back(folder);
        }
    }
    return removed;
}

std::vector<fs::path> removeOwnLeftoversIn(const std::vector<fs::path>& libraryFolders)
{
    const auto age = platform::kStaleTemporaryFolderAge;
    // Sets are saved into the library's folders, so an interrupted save leaves its folder there; instruments are
    // written into the synth library.
    std::vector<fs::path> saves = libraryFolders;
    saves.push_back(platform::synthLibraryFolder());
    std::vector<fs::path> places{platform::temporaryFolder()};
    places.insert(places.end(), saves.begin(), saves.end());
    // First what a save stopped between its steps left: its finished folder goes in under the set's name, never away;
    // the saves that left word in the data folder wherever they were, then those in the folders swept here.
    for (const auto& folder : platform::finishRegisteredSaves(platform::pendingSaveRegistry(), age))
        appendLog(translate("U përfundua një ruajtje e ndërprerë: {f}", {{"f", folder.string()}}));
    for (const auto& folder : platform::finishInterruptedSaves(places, age))
        appendLog(translate("U përfundua një ruajtje e ndërprerë: {f}", {{"f", folder.string()}}));
    std::vector<fs::path> removed = platform::removeStaleTemporaryFolders(places, age);
    for (const auto& file : platform::removeStaleTemporaryFiles(saves, age))
        removed.push_back(file);
    for (const auto& folder : removeDiscardedSynthSetBackups(saves, age))
        removed.push_back(folder);
    for (const auto& folder : removed)
        appendLog("U hoq një dosje e përkohshme e mbetur nga një punë e ndërprerë: " + folder.string());
    return removed;
}

std::vector<fs::path> removeOwnLeftovers()
{
    return removeOwnLeftoversIn(libraryFolders());
}

} // namespace brovane::shell
