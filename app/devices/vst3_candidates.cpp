/*
 * Collects the paths of VST 3 entries by a recursive walk that starts at depth 0 in each search
 * folder that exists. One ordered set gathers the results of all the folders, so a path met twice
 * is kept once and the list comes out already sorted. A listing error ends the scan of that one
 * folder and the walk goes on with the rest.
 */
#include "app/devices/vst3_candidates.h"

#include "app/shell/text_helpers.h"
#include "platform/system.h"

#include <algorithm>
#include <system_error>

namespace brovane::devices {

namespace fs = std::filesystem;

namespace {

// The search folder itself is depth 0, so with 4 the entry ~/.vst3/a/b/c/d/x.vst3 is still found,
// but nothing inside a folder below d.
constexpr int kDeepestFolder = 4;

} // namespace

std::vector<fs::path> vst3SearchFolders()
{
    std::vector<fs::path> folders;
    if (const auto home = platform::environmentVariable("HOME"); home && !home->empty())
        folders.push_back(fs::path(*home) / ".vst3");
    folders.emplace_back("/usr/lib/vst3");
    folders.emplace_back("/usr/local/lib/vst3");
    return folders;
}

void scanVst3Folder(const fs::path& folder, int depth, std::set<std::string>& found)
{
    std::error_code error;
    fs::directory_iterator entries(folder, fs::directory_options::none, error);
    if (error)
        return;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            return;
        const fs::path& path = entries->path();
        if (shell::lowerAscii(path.extension().string()) == ".vst3") {
            if (shell::lowerAscii(path.stem().string()) != "brovane bridge")
                found.insert(path.string());
            continue;
        }
        // The link's own type, so a link never leads the walk elsewhere or round in a loop.
        std::error_code typeError;
        // When the type cannot be read it is not `directory`, so the entry is passed over and the
        // loop goes on.
        if (depth < kDeepestFolder && entries->symlink_status(typeError).type() == fs::file_type::directory)
            scanVst3Folder(path, depth + 1, found);
    }
}

std::vector<std::string> gatherVst3Candidates(const std::vector<fs::path>& folders)
{
    std::set<std::string> found;
    for (const auto& folder : folders) {
        std::error_code error;
        if (fs::is_directory(folder, error))
            scanVst3Folder(folder, 0, found);
    }
    return {found.begin(), found.end()};
}

std::vector<std::string> gatherVst3Candidates()
{
    return gatherVst3Candidates(vst3SearchFolders());
}

} // namespace brovane::devices
