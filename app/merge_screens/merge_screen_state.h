// The state of one Merge page (Merge Pa4X or Merge Pa5X): the kind shown on both sides, each side's bank, slot page,
// search and selection, the busy flag and the status line, the lists each side shows and the rules that enable each
// control. The page widget (ui/merge_screen.h) only lays this out; everything a test checks about the page it checks
// here.
//
// On the Merge Pa4X page the left side is SET B and the right side SET A of the workspace. On the Merge Pa5X page both
// sides are KST folders the page holds itself, with the edits of the right one pending until it is saved.
#pragma once

#include "app/formats/keyboard_profiles.h"
#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/unread_files.h"
#include "app/merge/element_listing.h"
#include "app/merge/kst_style_copy.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/resource_index.h"
#include "app/merge/sound_usage_graph.h"
#include "app/merge_screens/bank_actions.h"
#include "app/merge_screens/cross_model_source.h"
#include "app/merge_screens/element_menu.h"
#include "app/merge_screens/element_queue.h"
#include "app/merge_screens/entry_move_action.h"
#include "app/merge_screens/entry_move_dialog.h"
#include "app/merge_screens/kst_resource_accounting.h"
#include "app/merge_screens/kst_save.h"
#include "app/merge_screens/kst_sides.h"
#include "app/merge_screens/merge_page_copy.h"
#include "app/merge_screens/merge_page_links.h"
#include "app/merge_screens/merge_page_services.h"
#include "app/merge_screens/merge_panes.h"
#include "app/merge_screens/name_prompt.h"
#include "app/merge_screens/pane_view.h"
#include "app/merge_screens/pending_edits.h"
#include "app/merge_screens/quick_play_choice.h"
#include "app/merge_screens/rename_actions.h"
#include "app/merge_screens/resource_actions.h"
#include "app/merge_screens/sample_actions.h"
#include "app/merge_screens/sound_usage_builders.h"
#include "app/merge_screens/unsaved_right_set.h"
#include "app/players/quick_play_style.h"
#include "app/shell/listeners.h"
#include "app/shell/outcome.h"
#include "app/shell/page_context.h"
#include "app/shell/snapshot_undo.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brovane::merge_screens {

using merge::ElementListItem;
using merge::SetElementKind;
using merge::SoundListItem;

class ResourceDialogs;
class RowActions;
struct RowActionHooks;
struct CrossConversionResult;
class MergeDialogs;

// The most samples a Pa4X SET holds.
inline constexpr int kPa4xSampleLimit = 15048;
bool isSampleKind(SetElementKind kind);
// The kinds of the contents rail, in rail order.
const std::vector<SetElementKind>& elementKinds(MergePageKind page);
std::set<SetElementKind> copyableKinds(MergePageKind page);

// The style copy requests of chosen style rows: one per source bank (the row's group) in first-seen order, its slots
// ascending, identical styles skipped.
std::vector<merge::StyleCopyRequest> styleCopyRequests(const std::vector<ElementListItem>& rows,
                                                       const std::string& targetBank, std::optional<int> startSlot);

// The ".KST" folders directly inside a folder (no recursion, links not followed), sorted by their lower-case path;
// empty for a folder that does not exist or cannot be listed.
std::vector<std::filesystem::path> listKstSubfolders(const std::filesystem::path& folder);

// The page's pending moves laid over the groups of a kind (styles, Keyboard Sets and Pads only).
std::vector<SoundListItem> applyPendingMoves(SetElementKind kind, std::vector<SoundListItem> groups,
                                             const std::vector<PendingMove>& moves);

// Slot pages: p slots a page, two columns of p / 2.
int gridColumns(bool pa4xSide);
int slotPageCount(int slotCount, int perPage);
bool pageHoldsRow(const SoundListItem& group, int page, int perPage);
// The first page that holds a row, 0 when none does.
int firstPageWithRow(const SoundListItem& group, int perPage);
// The grid cell (column 0 or 1, row) of the i-th slot of a page.
std::pair<int, int> slotCell(int indexOnPage, int perPage);
// Pager buttons that fit on one line, and whether the pager becomes one scrolling line.
int pagerButtonsPerLine(int availableWidth);
bool pagerScrolls(int pageCount, int availableWidth, int availableHeight);
// Organ view bank pages of 12 banks.
int organBankPageCount(int groupCount);
int clampOrganBankPage(int page, int groupCount);

MemorySummary memorySummaryOf(MergePageKind page, const merge::ResourceIndexPtr& index, std::int64_t capacityBytes,
                              const MemoryExtra& extra = {});

// Kinds of changes the view hears about.
enum class MergePageChange { everything, busy };

class MergeScreenState : public std::enable_shared_from_this<MergeScreenState> {
  public:
    using SetReader = MergePageServices::SetReader;

    MergeScreenState(MergePageKind page, merge::MergeWorkspace& workspace, shell::PageContext& context);
    ~MergeScreenState();
    MergeScreenState(const MergeScreenState&) = delete;
    MergeScreenState& operator=(const MergeScreenState&) = delete;

    MergePageKind page() const { return m_page; }
    bool isPa4xPage() const { return m_page == MergePageKind::pa4x; }
    merge::MergeWorkspace& workspace() { return m_workspace; }
    shell::PageContext& context() { return m_context; }

    // View state: the kind, banks, pages, searches and selections of both sides.
    const MergePanes& panes() const { return m_panes; }
    MergePanes& panes() { return m_panes; }
    bool busy() const { return m_busy; }
    const std::optional<std::string>& status() const { return m_status; }
    // The KST folders of the Merge Pa5X page and the indexes of the sources the page read.
    const KstSides& ksts() const { return m_ksts; }
    // The pending edits of the right KST (Merge Pa5X page) and their undo history. An edit of them takes pushUndo
    // first and tells the page with refresh().
    const PendingEdits& pendingEdits() const { return m_pending; }
    PendingEdits& pendingEdits() { return m_pending; }

    // Lists and questions about a side.
    bool isPa4xSide(bool leftSide) const;
    std::optional<std::string> sideTitle(bool leftSide) const;
    merge::ResourceIndexPtr resourceIndexFor(bool leftSide);
    const std::vector<SoundListItem>& elementsOfKind(bool leftSide)
    {
        return *sharedElementsOf(m_panes.kind(), leftSide);
    }
    std::vector<SoundListItem> listElements(SetElementKind kind, bool leftSide);
    // One line per file of the shown kind that the side's set could not read (unreadFilesOfKind), translated:
    // "<file>: s'u lexua (<reason>)". The lists leave such files out; the pane shows these lines beside them.
    std::vector<std::string> unreadFileLines(bool leftSide) const;
    std::set<std::string> createdFoldersOf(SetElementKind kind) const;
    // Left then right row counts per kind of the rail; kept while the sets, indexes and pending edits stay the same.
    const std::map<SetElementKind, std::pair<int, int>>& elementCountsByKind();
    MemorySummary memorySummary(bool leftSide);
    // Resolves the side's bank and page as a build does and gives what it shows.
    PaneView buildPane(bool leftSide, bool compact = false);
    std::vector<ControlState> titleBarControls() const;

    // Shows the style of that file (as the side lists it) on the side: its kind, its group, its page, selected.
    // False when the side lists no such style.
    bool showStyle(bool leftSide, const std::string& file);
    // "Select all" (also called selectAllOnSide): the shown group's rows join the selection, on the left those the
    // search matches, on the right those not pending.
    void selectAllInBank(bool leftSide);

    // Commands.
    void openSide(bool leftSide);
    void newRightSet(bool pa1000);
    // The Merge Pa4X page's undo and redo of the workspace's journal, the Merge Pa5X page's of its pending edits; the
    // step is named in the status line.
    void undo();
    void redo();
    // Busy on and status cleared, the action started; it calls `done` (with the error, if any) on the UI thread when
    // it ends, and busy goes off then.
    void runBusy(const std::function<void(std::function<void(std::exception_ptr)>)>& action);

    // Shows a status line (cut by clipLongText) for an action carried out outside the page state.
    void reportStatus(const std::string& text);
    // The dialogs, screens and reader the screen installs.
    MergePageServices& services() { return m_services; }
    const MergePageServices& services() const { return m_services; }
    // "Fshi me burimet" and "Zëvendëso Sound-in kudo" on the right-hand set.
    ResourceActions& resources() { return m_resources; }
    // The usage graphs of both sides.
    SoundUsages& usages() { return m_usages; }
    // Where-used, the Sound viewer and the players a row offers (row_actions.h).
    RowActions& rowActions() { return *m_rowActions; }
    // The menu of a row: its entries and what each runs.
    ElementMenu& menu() { return m_menu; }

    void refresh() { notify(); }

    // Opening sets. A set of the other model chosen for the left side opens there as the source of copies with
    // conversion (the cross-model source); SET B, or the left KST, stays meanwhile.
    void openCrossModelSource(const std::filesystem::path& path);
    void clearCrossModelSource();
    // The cross-model source and the page's temporary conversion folders, removed with their contents when the page
    // goes.
    const CrossModelSource& crossSource() const { return m_cross; }
    CrossModelSource& crossSource() { return m_cross; }
    // Merge Pa5X page: reads the KST and its index on the task runner and shows it on that side.
    // `afterShown` runs once it is shown.
    void openKstOnSide(const std::filesystem::path& path, bool leftSide, std::function<void()> afterShown = {});

    // Copies from the left side into the right-hand set: rows, banks, the whole set and sets of the other model.
    CopyActions& copies() { return m_copies; }

    // The queue of the Merge Pa5X page: rows of the left side waiting for the right KST's save.
    CopyQueue& queue() { return m_queue; }

    // Moving entries of the right-hand set to another bank or folder and slot.
    EntryMoves& moves() { return m_moves; }

    // Renames of the right-hand side's rows and the staging of its changed files; new banks and folders, and bank
    // and folder renames.
    RenameActions& renames() { return m_renames; }
    BankActions& banks() { return m_banks; }

    // "Save Set As..." of the right-hand set.
    SetSaving& saving() { return m_saving; }
    // "Skano setin" and "Compress / Decompress samples" of the right-hand set.
    SampleActions& samples() { return m_samples; }
    // What the Pa5X save will add besides the queued elements, and its line. Each build schedules the accounting for
    // the end of the frame when its key changed; the accounting plans each source as the save does.
    SaveAccounting& accounting() { return m_accounting; }

    // The quick play panel under the panes (quick_play_toggle.cpp). A row's play button closes the panel that sounds
    // that row, else shows the row's style with the built-in synth playing the USER Sounds of the set the row comes
    // from.
    const QuickPlayChoice& quickPlay() const { return m_quickPlay; }
    QuickPlayChoice& quickPlay() { return m_quickPlay; }
    void toggleQuickPlay(bool fromSource, const ElementListItem& row);

    void setShown(bool shown) { m_shown = shown; }
    bool shown() const { return m_shown; }

    [[nodiscard]] shell::Subscription subscribe(std::function<void(MergePageChange)> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    void notify(MergePageChange change = MergePageChange::everything) { m_changes.notify(change); }
    merge::ResourceIndexPtr rightIndexWithPending();
    // What the page's action models ask of it.
    MergePageLinks pageLinks();
    SampleActions::Links sampleLinks();
    CopyActions::Links copyLinks();
    // True when the right side may be replaced: nothing unsaved, or the user chose "Hidhi".
    bool confirmDropUnsaved();
    // Merge Pa5X page: the KST folder a chosen folder means (itself, its one KST, or the one the user picks among
    // several); none, with the status saying why, for a folder that is no KST and holds none.
    std::optional<std::filesystem::path> resolveKstFolder(const std::filesystem::path& folder);
    // The Pa4X or Pa5X folder of the other model that a folder chosen for the left side means, if it is one.
    std::optional<std::filesystem::path> crossModelSourcePath(const std::filesystem::path& folder) const;
    // The page's own undo and redo of the pending edits.
    void stepPending(bool back);
    void setStatus(std::optional<std::string> text);
    void resetPaneAfterOpen(bool leftSide);
    std::string listingKey();
    std::shared_ptr<const std::vector<SoundListItem>> sharedElementsOf(SetElementKind kind, bool leftSide);
    void openPa4xFolder(const std::filesystem::path& folder, bool leftSide);
    void finishPa4xOpen(bool leftSide, formats::SetDocument document, merge::ResourceIndexPtr index,
                        std::optional<std::string> indexError);
    // After a set opened with files that did not read: the status line names them and why, after `opened`, and the
    // first time this folder shows them a message says it too.
    void sayUnreadFiles(const std::filesystem::path& folder, const std::vector<formats::UnreadFile>& files,
                        const std::string& opened);
    // A picked folder that holds nothing of a set: the status line and a message say so; nothing opens.
    void refuseNoSet(const std::filesystem::path& folder, std::string_view text);
    // The Merge Pa4X page's undo (`back`) or redo of the workspace's journal, named in the status line.
    void stepJournal(bool back);
    std::vector<ControlState> sideButtons(bool leftSide, const PaneView& view) const;
    // A set read with its index on the task runner under the busy runner; `show` puts it on the page when the page is
    // still shown, and a read that fails is the busy runner's "Gabim: {e}".
    struct OpenedSet;
    void readOnRunner(std::function<OpenedSet()> read, std::function<void(OpenedSet&)> show);
    // The keyboard whose sample memory the page's gauge shows: the chosen model where this page writes its sets,
    // else the page's own model.
    const formats::KeyboardProfile& memoryProfile() const;
    std::int64_t capacityBytes() const;
    MergePageKind m_page;
    merge::MergeWorkspace& m_workspace;
    shell::PageContext& m_context;
    MergePanes m_panes{[this](bool leftSide) { return static_cast<int>(elementsOfKind(leftSide).size()); },
                       [this] { notify(); }};
    bool m_busy = false;
    std::optional<std::string> m_status;
    bool m_shown = true;
    PendingEdits m_pending;
    KstSides m_ksts;
    MergePageServices m_services;
    QuickPlayChoice m_quickPlay{[this] { notify(); }};
    std::set<std::filesystem::path> m_unreadTold; // folders whose unread files a message has named
    SaveAccounting m_accounting{isPa4xPage(), m_context, m_ksts, m_pending, pageLinks()};
    CrossModelSource m_cross;
    SoundUsages m_usages{isPa4xPage(), m_workspace, m_cross,
                         [this](bool leftSide) { return resourceIndexFor(leftSide); }};
    RenameActions m_renames{isPa4xPage(), m_workspace, m_context, m_panes, m_pending, m_services, pageLinks()};
    BankActions m_banks{isPa4xPage(), m_workspace, m_context, m_panes, m_pending, m_services, pageLinks()};
    CopyQueue m_queue{m_context, m_panes, m_pending, pageLinks()};
    EntryMoves m_moves{isPa4xPage(), m_workspace, m_context, m_panes, m_pending, m_services, pageLinks()};
    SetSaving m_saving{
        isPa4xPage(), m_workspace, m_context, m_ksts, m_pending, m_queue, {pageLinks(), [this] {
                                                                               notify(MergePageChange::busy);
                                                                           }}};
    ResourceActions m_resources{isPa4xPage(), m_workspace, m_context,  m_panes,
                                m_pending,    m_ksts,      m_services, pageLinks()};
    CopyActions m_copies{m_page, m_workspace, m_context,  m_panes, m_pending,
                         m_ksts, m_cross,     m_services, m_queue, copyLinks()};
    SampleActions m_samples{m_workspace, m_context, m_pending, m_services, m_renames, sampleLinks()};
    std::unique_ptr<RowActions> m_rowActions;
    ElementMenu m_menu{isPa4xPage(),
                       m_workspace,
                       m_context,
                       m_panes,
                       m_pending,
                       m_services,
                       {*m_rowActions, m_copies, m_renames, m_resources, m_moves},
                       pageLinks()};

    // Memo of the lists: the key names the sets, indexes and pending edits it was built from, and holds them so that
    // no address in the key can be reused while it stands.
    std::string m_listKey;
    std::vector<std::shared_ptr<const void>> m_listHeld;
    std::map<std::pair<SetElementKind, bool>, std::shared_ptr<const std::vector<SoundListItem>>> m_lists;
    std::optional<std::map<SetElementKind, std::pair<int, int>>> m_counts;
    // The gauges of each side, summed again only for another index or capacity.
    struct MemoryMemo {
        merge::ResourceIndexPtr index;
        std::int64_t capacity = -1;
        MemoryExtra extra;
        MemorySummary summary;
    };
    MemoryMemo m_memory[2];
    // Memo of rightIndexWithPending.
    merge::ResourceIndexPtr m_rightIndexCache;
    std::string m_rightIndexKey;

    shell::Subscription m_workspaceSubscription;
    shell::Listeners<MergePageChange> m_changes;
};

// "Kjo dosje ka disa SET. Cilin të hap?": one choice per candidate, labelled with its base name; none when dismissed.
std::optional<std::filesystem::path> chooseSetFolderDialog(shell::Interaction& interaction,
                                                           const std::vector<std::filesystem::path>& candidates);

// A new set whose USER01.STY is a compact bank holding the built-in empty compact style in slot 1.
formats::SetDocument newSetDocumentWithBlankStyle();

} // namespace brovane::merge_screens
