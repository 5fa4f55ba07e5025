#pragma once
// The home screen's state: the pages of the page bar, the page on show, the language choice, the global search, the
// data-folder warning and the exit guard. The home screen widget (app/shell/ui/home_screen.h) lays it out.

#include "app/shell/interaction.h"
#include "app/shell/listeners.h"
#include "app/shell/outcome.h"
#include "app/shell/page_context.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::shell {

struct PageEntry {
    std::string key;   // objectName of its page-bar button: "page:<key>"
    std::string title; // Albanian source text of its title
};

// Every page in page-bar order: Merge Pa4X first, Style Editor second, the synth page thirteenth; the others in the
// order of the subsystems that build them.
const std::vector<PageEntry>& homePages();
inline constexpr std::string_view kFirstPageKey = "mergePa4x";
inline constexpr std::string_view kSynthPageKey = "synth";

// What the home screen needs of the editing workspace, which lives in a later layer.
struct WorkspaceHooks {
    std::function<void()> beforeLeaving;     // run before every page change and before exit (may be empty)
    std::function<bool()> hasUnsavedChanges; // true while SET A holds unsaved edits (may be empty)
    std::function<void()> markSessionClean;  // after the user chose to leave without saving (may be empty)
};

// The home screen's global search. What it finds comes from a later layer (the open sets, the set library); the
// home screen shows the hits and opens the page of the one picked.
enum class SearchHitKind { style, sound, drumKit, pad, keyboardSet, pa5xStyle, libraryStyle };
// The Albanian source text that names the kind in the hit list.
std::string searchHitKindLabel(SearchHitKind kind);

struct SearchHit {
    SearchHitKind kind = SearchHitKind::style;
    std::string name;
    std::string where;   // the set and the place in it, shown as it is
    std::string pageKey; // the page the hit opens
    int origin = 0;      // the source's own mark of where it found the hit, handed back to it with the hit
};

struct SearchResults {
    std::vector<SearchHit> hits;
    std::vector<std::string> unread; // what could not be read for the search, shown as it is
    bool reading = false;            // a listing is still being read; the hits grow when it comes
};

class SearchSource {
  public:
    virtual ~SearchSource() = default;
    // The hits whose names hold the query, case and accents aside; none for an empty query. Never reads files:
    // what it lacks it has read on a worker, and tells its listeners when that is in.
    virtual SearchResults find(const std::string& query) = 0;
    // A search begins in an empty field: listings the source keeps for a while may be read again.
    virtual void newSearch() = 0;
    // Before the hit's page is shown: keeps what that page is to show of it.
    virtual void focus(const SearchHit& hit) = 0;
    // After the page is shown: tells the pages, with the line for the log.
    virtual void announce(const std::string& line) = 0;
    // Told whenever find would answer otherwise (a listing read, a set opened or changed).
    [[nodiscard]] virtual Subscription subscribe(std::function<void()> listener) = 0;
};

// "Ke punë të paruajtur", asked on exit while there is unsaved work: "exitStay" (the default, and what Escape
// answers) or "exitLeave".
Question exitGuardQuestion();

class HomeScreenState {
  public:
    enum class Change { pages, currentPage, dataFolderProblem, bars, search };

    // Shows the stored language and starts on the first page, or on the synth page in bridge or synth mode.
    explicit HomeScreenState(PageContext& context);
    HomeScreenState(const HomeScreenState&) = delete;
    HomeScreenState& operator=(const HomeScreenState&) = delete;

    PageContext& context() const { return context_; }

    const std::vector<PageEntry>& pages() const { return m_pages; }
    const PageEntry* page(std::string_view key) const;
    // A page of the bar takes the given title; a key the bar does not have joins it at the end.
    void addPage(PageEntry entry);

    const std::string& currentPage() const { return m_current; }
    // In synth mode the window is the synth alone.
    // While an editor fills the window (editorFullScreen) the bars are hidden too.
    bool pageBarVisible() const { return !context_.modes.synth && !m_editorFullScreen; }
    bool editorFullScreen() const { return m_editorFullScreen; }
    // Editors set it while they are in full screen and reset it when they leave it or close.
    void setEditorFullScreen(bool on);

    // Runs the workspace's beforeLeaving first, unless the page is already on show. An unknown key is refused.
    Outcome showPage(std::string_view key);
    // Runs beforeLeaving, then asks the exit guard when there is unsaved work: done when the program may exit
    // (leaving without saving marks the journal clean), cancelled when the user stays.
    Outcome confirmExit();

    // Shows the texts in that language from now on, stores it in the settings and notes it in the work log.
    void chooseLanguage(const std::string& code);

    // The data folder that could not be created, shown under the page bar; nullopt hides the warning.
    void setDataFolderProblem(std::optional<std::string> folder);
    const std::optional<std::string>& dataFolderProblem() const { return m_dataFolderProblem; }

    void setWorkspaceHooks(WorkspaceHooks hooks) { m_hooks = std::move(hooks); }
    // Another owner of unsaved work (the synth's set, the sampler's instrument) asks its own question on exit: the
    // guard answers true when the window may close (nothing unsaved, saved now, or dropped by the user's choice). It
    // holds while the returned token lives, so a page that goes takes its guard along.
    using ExitGuard = std::function<bool()>;
    [[nodiscard]] std::shared_ptr<const ExitGuard> addExitGuard(ExitGuard guard);

    // How the synth page opens a performance archive; the app sets it, since the synth page lives above this layer.
    void setPerformanceOpener(std::function<void(const std::string& path)> opener)
    {
        m_performanceOpener = std::move(opener);
    }
    // Shows the synth page (by its key, after beforeLeaving), then opens the archive there; refused when the app
    // gave no opener.
    Outcome openPerformanceInSynth(const std::string& path);

    // The global search: the field's text and the hits for it, asked again whenever the source has more.
    void setSearchSource(std::shared_ptr<SearchSource> source);
    const std::string& searchText() const { return m_searchText; }
    void setSearchText(std::string text);
    const SearchResults& searchResults() const { return m_searchResults; }
    // Keeps the hit's focus, shows its page, tells the pages and logs "U gjet: {n} ({w})"; then the field is
    // emptied. Refused for a hit that is not listed or a page the bar lacks.
    Outcome openSearchHit(std::size_t index);

    [[nodiscard]] Subscription subscribe(std::function<void(Change)> listener)
    {
        return changes_.subscribe(std::move(listener));
    }

  private:
    PageContext& context_;
    std::vector<PageEntry> m_pages;
    std::string m_current;
    std::optional<std::string> m_dataFolderProblem;
    bool m_editorFullScreen = false;
    WorkspaceHooks m_hooks;
    std::vector<std::weak_ptr<const ExitGuard>> m_exitGuards;
    std::function<void(const std::string&)> m_performanceOpener;
    std::shared_ptr<SearchSource> m_searchSource;
    Subscription m_searchSourceChanges;
    std::string m_searchText;
    SearchResults m_searchResults;
    Listeners<Change> changes_;
};

} // namespace brovane::shell
