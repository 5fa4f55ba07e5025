// What the home screen's search finds: the styles, USER Sounds, Pads and Keyboard Sets of SET A and SET B, the
// styles of the Pa5X pair and those of the set library. Names match when they hold the query, case and accents
// aside. Styles and Sounds come from the documents and indexes in memory; the Pads and Keyboard Sets of a set and the
// library's styles are read from disk on a worker and kept: a set's listing per folder and number of staged files
// (read again when a staged file is replaced), the library's per list of folders and per search begun in an empty
// field.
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
    // to searchFocusItem and the sounds page's search.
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
    // The library's styles when they were scanned for the folders of the settings; else starts the scan.
    const std::vector<LibrarySet>* library();
    void told();

    std::shared_ptr<merge::MergeWorkspace> m_workspace;
    shell::PageContext& m_context;
    std::map<std::string, Listing> m_listings;
    std::set<std::string> m_reading;
    std::optional<std::vector<LibrarySet>> m_library;
    std::vector<std::string> m_libraryFolders;
    bool m_scanning = false;
    std::uint64_t m_libraryGeneration = 0;
    bool m_finding = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    shell::Subscription m_workspaceEvents;
    shell::Listeners<> m_changes;
};

} // namespace brovane::viewers
