// What the home screen's search finds: the styles, USER Sounds, Pads and Keyboard Sets of SET A and SET B, the
// styles of the Pa5X pair and those of the set library. Names match when they hold the query, case and accents
// aside. Styles and Sounds come from the documents and indexes in memory; the Pads and Keyboard Sets of a set and the
// library's styles are read from disk on a worker and kept: a set's listing per folder and number of staged files
// (read again when a staged file is replaced), the library's per list of folders until a search begins in an empty
// field (the last scan answers while the next one runs). A style, Sound, Pad or Keyboard Set of SET A or SET B opens
// the style catalogue or the sounds page on its side; a style of the Pa5X pair opens the Merge Pa5X page and one of
// the library the library page, each showing that style. The log line names the hit and where it lies.
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/shell/home_screen_state.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"
#include "app/viewers/set_library.h"
#include "app/viewers/set_listings.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::viewers {

// The key under which a set's Pads and Keyboard Sets are kept: its folder normalised and in lower case, "#" and
// the number of its staged files. None for a document without a folder.
std::optional<std::string> searchListingKey(const formats::SetDocument& document);

class GlobalSearch : public shell::SearchSource {
  public:
    GlobalSearch(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context);
    ~GlobalSearch() override;
    GlobalSearch(const GlobalSearch&) = delete;
    GlobalSearch& operator=(const GlobalSearch&) = delete;

    shell::SearchResults find(const std::string& query) override;
    void newSearch() override;
    // Style hits of the open sets go to searchFocusStyle and the catalogue's query; Sounds, Pads and Keyboard Sets
    // to searchFocusItem and the sounds page's search; styles of the Pa5X pair and of the library to the pending
    // style of the Merge Pa5X page and of the library page.
    void focus(const shell::SearchHit& hit) override;
    // The line joins the workspace's log, which tells its pages.
    void announce(const std::string& line) override;
    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener) override
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    struct Listing {
        std::vector<SetSearchRow> rows;
        std::vector<std::string> unread;
        // The staged files it was read with, held so that a file staged anew is never taken for one of them.
        std::vector<std::pair<std::string, formats::SharedBytes>> staged;
    };

    // The set's listing when it is kept and still holds; else starts reading it and gives null.
    const Listing* listingOf(const formats::SetDocument& document);
    // The library's sets as last scanned for the folders of the settings (null before the first scan of them), and
    // whether a scan is under way; starts one for folders not scanned yet and after newSearch().
    struct LibraryState {
        const std::vector<LibrarySet>* sets = nullptr;
        bool scanning = false;
    };
    LibraryState library();
    void told();

    std::shared_ptr<merge::MergeWorkspace> m_workspace;
    shell::PageContext& m_context;
    std::map<std::string, Listing> m_listings;
    // What the last find's Pa5X and library hits stand for, by their origin.
    std::vector<merge::MergeWorkspace::PendingKstStyle> m_kstHits;
    std::vector<merge::MergeWorkspace::PendingLibraryStyle> m_libraryHits;
    std::set<std::string> m_reading;
    std::optional<std::vector<LibrarySet>> m_library;
    std::vector<std::string> m_libraryFolders; // those m_library was scanned for
    std::vector<std::string> m_scanFolders;    // those of the scan under way
    bool m_scanning = false;
    bool m_libraryStale = false;
    std::uint64_t m_libraryGeneration = 0;
    bool m_finding = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    shell::Subscription m_workspaceEvents;
    shell::Listeners<> m_changes;
};

} // namespace brovane::viewers
