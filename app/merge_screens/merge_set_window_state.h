// The state of the Merge SET window: SET B's styles picked across banks and copied into SET A through the copy
// preview, moves and swaps inside SET A, rename, remove, undo and redo, and the style player, editor and virtual organ
// opened on the focused style. It holds only what the user chose on the window; the sets, their indexes, the undo
// journal and the log lines are the workspace's. The window's widget (ui/merge_set_window.h) only lays this out.
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/save_set_flow.h"
#include "app/merge_screens/set_panel_model.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::merge_screens {

// A style to play or look at: its name, its decoded form, the lines of the USER Sounds it calls, and the index of
// the set it plays from (published for the synth while it plays).
struct StyleAudition {
    std::string title;
    std::shared_ptr<const formats::SetStyle> style;
    std::vector<std::string> soundLines;
    merge::ResourceIndexPtr soundIndex;
    std::string setName; // the set the style is in
};

// What "Redakto" opens: a bank and slot of SET A (no style), or a style of SET B shown as such.
struct StyleEditorTarget {
    std::string bank;
    int slot = 0;
    std::optional<formats::KorfItem> style;
};

class MergeSetWindowState;

// The dialogs and pages the window opens, each returning when it closes. The window's widget shows real ones; tests
// answer them from a script. The window may be closed while one is open: the state checks that before it goes on.
class MergeSetWindowDialogs {
  public:
    virtual ~MergeSetWindowDialogs() = default;
    // The copy preview: the requests to carry out, in order, or none when the user cancelled.
    virtual std::optional<std::vector<merge::StyleCopyRequest>>
    showCopyPlanDialog(const std::vector<merge::StyleCopyRequest>& requests) = 0;
    // The new name exactly as typed, or none.
    virtual std::optional<std::string> showStyleRenameDialog(const std::string& currentName) = 0;
    virtual void showStylePlayer(const StyleAudition& audition) = 0;
    // The editor calls `onPlay` with a style when its player is asked for.
    virtual void openStyleEditorDialog(const StyleEditorTarget& target,
                                       std::function<void(const formats::KorfItem&)> onPlay) = 0;
    virtual void openVirtualOrganForStyle(const StyleAudition& audition) = 0;

    // The report of SET A, the save, the MIDI export and the check of both sets. A window whose dialogs do not offer
    // one shows its control disabled.
    virtual bool offers(std::string_view action) const = 0;
    virtual void showSetReport() = 0;
    virtual void saveSetAAsNew(MergeSetWindowState& window) = 0;
    virtual void exportStyleMidi(MergeSetWindowState& window, const formats::KorfItem& style) = 0;
    // Calls `done` on the UI thread once both checks have written their lines.
    virtual void checkIntegrityOfBoth(MergeSetWindowState& window, std::function<void()> done) = 0;
};

// The keys of the window's controls (their objectNames).
namespace window_keys {
inline constexpr std::string_view undo = "windowUndo";
inline constexpr std::string_view redo = "windowRedo";
inline constexpr std::string_view checkIntegrity = "checkIntegrity";
inline constexpr std::string_view setReport = "setReport";
inline constexpr std::string_view stylePlayer = "stylePlayer";
inline constexpr std::string_view exportMidi = "exportMidi";
inline constexpr std::string_view saveSetA = "saveSetA";
inline constexpr std::string_view copy = "copySelected";
inline constexpr std::string_view player = "player";
inline constexpr std::string_view virtualOrgan = "virtualOrgan";
inline constexpr std::string_view rename = "renameStyle";
inline constexpr std::string_view edit = "editStyle";
inline constexpr std::string_view remove = "removeStyle";
} // namespace window_keys

class MergeSetWindowState : public std::enable_shared_from_this<MergeSetWindowState> {
  public:
    using SetReader = std::function<formats::SetDocument(const std::filesystem::path&)>;
    // Lets the event loop run between two fingerprints of the copy analysis (the window keeps answering).
    using Yield = std::function<void()>;

    MergeSetWindowState(merge::MergeWorkspace& workspace, shell::PageContext& context,
                        std::shared_ptr<MergeSetWindowDialogs> dialogs);
    ~MergeSetWindowState();
    MergeSetWindowState(const MergeSetWindowState&) = delete;
    MergeSetWindowState& operator=(const MergeSetWindowState&) = delete;

    merge::MergeWorkspace& workspace() { return m_workspace; }
    shell::PageContext& context() { return m_context; }

    // Chosen on the window.
    int targetBankIndex() const { return m_targetBankIndex; }
    int sourceBankIndex() const { return m_sourceBankIndex; }
    std::optional<int> chosenTargetSlot() const { return m_chosenTargetSlot; }
    // Bank key -> selected slots of SET B, in the order the banks were first picked.
    const std::vector<std::pair<std::string, std::set<int>>>& selectedSlots() const { return m_selected; }
    bool noDuplicates() const { return m_noDuplicates; }
    const std::string& sourceQuery() const { return m_sourceQuery; }
    const std::string& targetQuery() const { return m_targetQuery; }
    const std::optional<std::string>& busyText() const { return m_busyText; }

    // Derived on every read.
    const formats::StyleBank* selectedTargetBank() const;
    const formats::StyleBank* selectedSourceBank() const;
    std::set<int> selectedSlotsOfSourceBank() const;
    int selectedCount() const;
    int selectionsInOtherBanks() const
    {
        return selectedCount() - static_cast<int>(selectedSlotsOfSourceBank().size());
    }
    // One SET B style selected: that style; nothing selected and an A slot chosen: SET A's style there; else none.
    const formats::KorfItem* focusedStyle() const;
    // The focused style decodes.
    std::shared_ptr<const formats::SetStyle> focusedParsedStyle() const;
    // A chosen A slot holding a style first, else the one selected SET B style.
    std::optional<StyleEditorTarget> editTarget() const;
    std::set<std::int64_t> contentHashesOfA() const;
    std::optional<std::set<int>> sourceFilter() const;
    std::optional<std::set<int>> targetFilter() const;
    StyleDragData sourceDragData(int slot) const;
    StyleDragData targetDragData(int slot) const;

    // The controls whose enabling follows a rule.
    ControlState control(std::string_view key) const;
    // "Zhbëj: {label}  (Ctrl+Z)" or "Zhbëj", translated; the same for redo.
    std::string undoTooltip() const;
    std::string redoTooltip() const;
    // The numbered steps show while a set is missing or neither holds a style.
    bool showSteps() const;
    // "te slot-et e lira" or "duke filluar te slot {n}", translated.
    std::string copyTargetText() const;

    // View choices.
    void chooseTargetBank(int index);
    void chooseSourceBank(int index);
    void tapTargetSlot(int slot);
    void tapSourceSlot(int slot);
    void selectAll();
    void setNoDuplicates(bool on);
    void setSourceQuery(std::string text);
    void setTargetQuery(std::string text);

    // Sets.
    void openSetA();
    void openSetB();
    void startNewSet();
    // Before SET A is replaced (another set, a new one): true when it holds nothing unsaved or the user chose to
    // drop it.
    bool confirmReplaceSetA();

    // Copies and moves.
    void copySelectedStyles(const std::optional<std::map<std::string, int>>& startSlots = std::nullopt);
    void handleStyleDrop(const StyleDragData& data, int dropSlot);
    void runStyleCopies(const std::vector<merge::StyleCopyRequest>& requests);
    // The menu's "Kopjo te A" on a SET B row: the row joins the selection, then everything selected is copied.
    void copySourceRow(int slot);

    // SET A's chosen style.
    void removeChosenStyle();
    void renameSelectedStyle();
    void undo();
    void redo();

    // Playing and looking.
    void reportUnreadableStyle(const formats::KorfItem& style);
    void openSelectedStyle();
    void playRow(bool fromSource, int slot);
    void editStyle();
    void editRow(bool fromSource, int slot);
    void openVirtualOrgan();

    // The other actions of the title bar.
    void showSetReport();
    void checkIntegrity();
    void saveSetA();
    void exportMidi();

    // Shows the text under the title while the action runs; cleared afterwards while the window is shown, also when
    // the action throws (the error goes on to the caller).
    void runWithBusyOverlay(const std::string& text, const std::function<void()>& action);
    // The same for work that ends later: the action gets the call that clears the text.
    void runWithBusyOverlayAsync(const std::string& text, const std::function<void(std::function<void()>)>& action);
    // A runner for the flows that take one: their work under the busy text; an error they hand back is logged with
    // `errorText` ("Gabim: {e}", "Gabim gjatë ruajtjes: {e}").
    BusyRunner busyRunner(std::string text, std::string errorText = "Gabim: {e}");
    // A failure handed back by a flow, as a status line; nothing for none.
    void logFailure(std::exception_ptr error, const std::string& errorText = "Gabim: {e}");

    void setShown(bool shown) { m_shown = shown; }
    bool shown() const { return m_shown; }
    void setSetReader(SetReader reader) { m_readSet = std::move(reader); }
    void setYield(Yield yield) { m_yield = std::move(yield); }

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    void notify() { m_changes.notify(); }
    void log(const std::string& source, const shell::TextParams& params = {});
    void logUndoLabel();
    std::set<int>& selectionOf(const std::string& bank);
    const formats::KorfItem* chosenTargetItem() const;
    const formats::KorfItem* sourceItem(const std::string& bank, int slot) const;
    bool isShownTargetItem(const formats::KorfItem& style) const;
    StyleAudition auditionOf(const formats::KorfItem& style, bool preferB);
    void openSet(bool setA);
    void installSet(bool setA, formats::SetDocument document, merge::ResourceIndexPtr index,
                    std::optional<std::string> indexError);
    void carryOut(const std::vector<merge::StyleCopyRequest>& requests);

    merge::MergeWorkspace& m_workspace;
    shell::PageContext& m_context;
    std::shared_ptr<MergeSetWindowDialogs> m_dialogs;
    int m_targetBankIndex = 0;
    int m_sourceBankIndex = 0;
    std::optional<int> m_chosenTargetSlot;
    std::vector<std::pair<std::string, std::set<int>>> m_selected;
    bool m_noDuplicates = true;
    std::string m_sourceQuery;
    std::string m_targetQuery;
    std::optional<std::string> m_busyText;
    bool m_shown = true;
    bool m_copyRunning = false;
    SetReader m_readSet;
    Yield m_yield;
    shell::Subscription m_workspaceSubscription;
    shell::Listeners<> m_changes;
};

} // namespace brovane::merge_screens
