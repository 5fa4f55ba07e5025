// The set library: folders the user names, searched for Pa4X (".SET") and Pa5X (".KST") sets down to five levels,
// each set listed with its styles and file counts; styles searched across every set; a set opened as SET A,
// SET B or in the KST browser. It only reads.
#pragma once

#include "app/formats/set_folder.h"
#include "app/merge/merge_workspace.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::viewers {

struct LibraryStyle {
    std::string bankName; // the bank's file name without extension, upper case
    int slot = 0;         // 0-based
    std::string name;
};

struct LibrarySet {
    std::string path;
    formats::SetFolderKind kind = formats::SetFolderKind::unknown;
    std::vector<LibraryStyle> styles;
    std::vector<std::pair<std::string, int>> fileCounts; // in the order the keys first appear
    std::optional<std::string> warning;
};

// Files at any depth below the folder (links neither followed nor counted) by upper-case extension with its dot,
// "(pa prapashtesë)" for a name without one. std::filesystem::filesystem_error when the folder cannot be listed.
std::vector<std::pair<std::string, int>> countFilesByExtension(const std::filesystem::path& folder);

// One set folder: a Pa5X set's styles that read (bank = their folder below STYLE, slot = the number their file name
// leads with, else the next in their folder) and its counts by extension; a Pa4X set's styles and its files per
// folder. A set that does not read: no styles and the error as its warning.
LibrarySet readLibrarySet(const std::filesystem::path& folder);

// Every set below the library folders (missing folders and unlistable sub-folders passed over, links never
// followed, a set found twice listed once), sorted by the set folder's name in lower case.
std::vector<LibrarySet> scanSetLibrary(const std::vector<std::string>& folders);

// The styles of every set, Pa4X and Pa5X, whose name holds the trimmed query, case aside, in list order; none for an
// empty query.
std::vector<std::pair<const LibrarySet*, const LibraryStyle*>> searchLibraryStyles(const std::vector<LibrarySet>& sets,
                                                                                   const std::string& query);

// The library's folders as the settings hold them ("library"), texts only.
std::vector<std::string> libraryFoldersOf(const shell::AppSettings& settings);

// Reads the set and makes it SET A or SET B with its index, then runs `opened`; a set that does not read is only
// logged by the workspace.
void openLibrarySet(merge::MergeWorkspace& workspace, const LibrarySet& set, bool asA,
                    const std::function<void()>& opened);

class SetLibraryPageState {
  public:
    SetLibraryPageState(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context);
    ~SetLibraryPageState();
    SetLibraryPageState(const SetLibraryPageState&) = delete;
    SetLibraryPageState& operator=(const SetLibraryPageState&) = delete;

    const std::optional<std::vector<LibrarySet>>& sets() const { return m_sets; }
    bool scanning() const { return m_scanning; }
    const std::string& query() const { return m_query; }
    std::vector<std::string> folders() const;

    // Scans on a worker; of scans that overlap only the newest result is shown and ends the scanning state.
    void rescan();
    // "Shto dosje": the folder picker; a new folder joins the library, is saved and scanned.
    void addFolder();
    void removeFolder(const std::string& folder);
    void setQuery(std::string query);
    // "Hap te Pa5X": hands the KST to the KST browser.
    void openInKstBrowser(const LibrarySet& set);
    std::string statusText() const;
    // The row's second line: path, style count or "Pa5X KST", the counts, the warning.
    static std::string setDetails(const shell::PageContext& context, const LibrarySet& set);

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    void saveFolders(const std::vector<std::string>& folders);

    std::shared_ptr<merge::MergeWorkspace> m_workspace;
    shell::PageContext& m_context;
    std::optional<std::vector<LibrarySet>> m_sets;
    bool m_scanning = false;
    std::string m_query;
    std::uint64_t m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    shell::Listeners<> m_changes;
};

} // namespace brovane::viewers
