#pragma once
// The home screen's state: the pages of the page bar, the page on show, the language choice, the data-folder
// warning and the exit guard. The home screen widget (app/shell/ui/home_screen.h) lays it out.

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

// "Ke punë të paruajtur", asked on exit while there is unsaved work: "exitStay" (the default, and what Escape
// answers) or "exitLeave".
Question exitGuardQuestion();

class HomeScreenState {
  public:
    enum class Change { pages, currentPage, dataFolderProblem, bars };

    // Shows the stored language and starts on the first page, or on the synth page in bridge or synth mode.
    explicit HomeScreenState(PageContext& context);
    HomeScreenState(const HomeScreenState&) = delete;
    HomeScreenState& operator=(const HomeScreenState&) = delete;

    PageContext& context() const { return context_; }

    const std::vector<PageEntry>& pages() const { return pages_; }
    const PageEntry* page(std::string_view key) const;
    // A page of the bar takes the given title; a key the bar does not have joins it at the end.
    void addPage(PageEntry entry);

    const std::string& currentPage() const { return current_; }
    // In synth mode the window is the synth alone.
    // While an editor fills the window (editorFullScreen) the bars are hidden too.
    bool pageBarVisible() const { return !context_.modes.synth && !editorFullScreen_; }
    bool editorFullScreen() const { return editorFullScreen_; }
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
    const std::optional<std::string>& dataFolderProblem() const { return dataFolderProblem_; }

    void setWorkspaceHooks(WorkspaceHooks hooks) { hooks_ = std::move(hooks); }
    // Another owner of unsaved work (the synth's set, the sampler's instrument) asks its own question on exit: the
    // guard answers true when the window may close (nothing unsaved, saved now, or dropped by the user's choice). It
    // holds while the returned token lives, so a page that goes takes its guard along.
    using ExitGuard = std::function<bool()>;
    [[nodiscard]] std::shared_ptr<const ExitGuard> addExitGuard(ExitGuard guard);

    // How the synth page opens a performance archive; the app sets it, since the synth page lives above this layer.
    void setPerformanceOpener(std::function<void(const std::string& path)> opener)
    {
        performanceOpener_ = std::move(opener);
    }
    // Shows the synth page (by its key, after beforeLeaving), then opens the archive there; refused when the app
    // gave no opener.
    Outcome openPerformanceInSynth(const std::string& path);

    [[nodiscard]] Subscription subscribe(std::function<void(Change)> listener)
    {
        return changes_.subscribe(std::move(listener));
    }

  private:
    PageContext& context_;
    std::vector<PageEntry> pages_;
    std::string current_;
    std::optional<std::string> dataFolderProblem_;
    bool editorFullScreen_ = false;
    WorkspaceHooks hooks_;
    std::vector<std::weak_ptr<const ExitGuard>> exitGuards_;
    std::function<void(const std::string&)> performanceOpener_;
    Listeners<Change> changes_;
};

} // namespace brovane::shell
