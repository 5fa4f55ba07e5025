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
#include "app/merge_screens/entry_move_dialog.h"
#include "app/merge_screens/kst_resource_accounting.h"
#include "app/merge_screens/name_prompt.h"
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

enum class MergePageKind { pa4x, pa5x };

class ResourceDialogs;
class SoundUsageMemo;
struct RowActionHooks;
struct CrossConversionResult;
class MergeDialogs;
struct KstSaveJob;

// The most samples a Pa4X SET holds.
inline constexpr int kPa4xSampleLimit = 15048;
inline constexpr std::size_t kLongTextLimit = 400;

// The text itself up to 400 characters, else its words that fit in 400 characters and " …" (the first 400 characters
// when a single word is longer). Characters, not bytes: a cut never splits one, nor a word.
std::string clipLongText(std::string_view text);

// The USER Sound bank files of a model, in the order of the bank table.
std::vector<std::string> userPcgFileNames(MergePageKind model);
bool isSampleKind(SetElementKind kind);
// The kinds of the contents rail, in rail order.
const std::vector<SetElementKind>& elementKinds(MergePageKind page);
std::set<SetElementKind> copyableKinds(MergePageKind page);

// One side's view state.
struct MergePaneState {
    int bankIndex = 0;
    int slotPage = 0; // -1: the first page that holds a row, on the next build
    int organBankPage = 0;
    std::string search;
    std::set<std::string> selection; // row keys (entryRefKey)
};

// An element queued on the Merge Pa5X page for the right KST.
struct PendingElementCopy {
    SetElementKind kind = SetElementKind::style;
    std::filesystem::path sourceFolder;
    ElementListItem row;      // the copied row as the left side listed it
    std::string targetFolder; // the right group it goes to
    int slot = 0;
};

// True when a queued row and a row name one element: the same file, the same Sound record bank and slot bytes (both
// without file or Sound counting as the same) and the same name.
bool isSameElement(const ElementListItem& queued, const ElementListItem& row);
// The queued Sounds as the KST copy's remap takes them (rows of other kinds give an entry without a Sound).
std::vector<merge::QueuedSoundCopy> queuedSoundCopies(const std::vector<PendingElementCopy>& copies);

// A pending move of a file of the right KST into a folder and slot.
struct PendingMove {
    std::string file;
    std::string folder;
    int slot = 0;
};

// The pending edits of the right KST of the Merge Pa5X page. Only read here: the actions that fill them come later.
struct Pa5xPending {
    std::vector<PendingElementCopy> pendingCopies;
    std::set<std::string> createdFolders;             // kind name + "|" + folder
    std::map<std::string, std::string> folderRenames; // kind name + "|" + label -> new label
    std::set<std::string> removedNames;
    std::map<std::string, std::string> elementRenames; // file -> name
    std::vector<PendingMove> pendingMoves;             // in the order made; a later move of a file replaces it
    std::map<std::string, formats::SharedBytes> stagedFiles;

    int changeCount() const;
};

// One step of the Merge Pa5X page's own undo: copies of the seven pending collections. Staged bytes are shared, not
// copied.
using MergePageSnapshot = Pa5xPending;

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

// The memory gauge under one side.
struct MemorySummary {
    std::int64_t usedBytes = 0;
    std::int64_t capacityBytes = 0;
    std::int64_t freeBytes = 0;
    double fraction = 0; // used / capacity in 0..1
    bool over = false;   // capacity >= 1 and used > capacity
    int samples = 0;
    int multisamples = 0;
    bool showSampleLimit = false; // Merge Pa4X page: "/ 15048" and its bar
    double sampleFraction = 0;
    bool sampleOver = false;
    std::string model; // "Pa4X" or "Pa5X"
};
// What the right side of the Merge Pa5X page will add on saving is counted with the copies that need it.
struct MemoryExtra {
    std::int64_t bytes = 0;
    int samples = 0;
    int multisamples = 0;
    friend bool operator==(const MemoryExtra&, const MemoryExtra&) = default;
};
MemorySummary memorySummaryOf(MergePageKind page, const merge::ResourceIndexPtr& index, std::int64_t capacityBytes,
                              const MemoryExtra& extra = {});

// A control of a side or of the title bar: its key, its Albanian text, whether its rule enables it now, and whether
// this page carries out its action yet (a control whose action is not built stays disabled).
struct ControlState {
    std::string key;
    std::string text;
    shell::TextParams params;
    bool rule = false;
    bool wired = false;
    bool enabled() const { return rule && wired; }
};

// A side as one build shows it.
struct PaneView {
    bool leftSide = true;
    // The side's groups, shared with the page's memo: a rebuild with nothing changed copies no row.
    std::shared_ptr<const std::vector<SoundListItem>> groupList;
    int selected = -1; // index into groups, -1 with none
    int perPage = 8;
    int pageCount = 1;
    bool pa4xSide = true;
    std::optional<std::vector<ElementListItem>> filtered; // rows matching the search; none: every row
    std::vector<ElementListItem> chosen;                  // selected rows of the selected group
    std::optional<std::string> title;                     // the set's name; none without a set
    std::string platform;                                 // "KORG Pa4X · SET" ...
    std::string emptyText;                                // shown instead of the banks when there are none
    std::vector<ControlState> buttons;
    MemorySummary memory;
    const std::vector<SoundListItem>& groups() const { return *groupList; }
    const SoundListItem* selectedGroup() const { return selected >= 0 ? &(*groupList)[selected] : nullptr; }
};

// Kinds of changes the view hears about.
enum class MergePageChange { everything, busy };

class MergeScreenState : public std::enable_shared_from_this<MergeScreenState> {
  public:
    using SetReader = std::function<formats::SetDocument(const std::filesystem::path&)>;

    MergeScreenState(MergePageKind page, merge::MergeWorkspace& workspace, shell::PageContext& context);
    ~MergeScreenState();
    MergeScreenState(const MergeScreenState&) = delete;
    MergeScreenState& operator=(const MergeScreenState&) = delete;

    MergePageKind page() const { return m_page; }
    bool isPa4xPage() const { return m_page == MergePageKind::pa4x; }
    merge::MergeWorkspace& workspace() { return m_workspace; }
    shell::PageContext& context() { return m_context; }

    // View state.
    SetElementKind kind() const { return m_kind; }
    MergePaneState& pane(bool leftSide) { return leftSide ? m_left : m_right; }
    const MergePaneState& pane(bool leftSide) const { return leftSide ? m_left : m_right; }
    bool busy() const { return m_busy; }
    const std::optional<std::string>& status() const { return m_status; }
    bool newKst() const { return m_newKst; }
    const Pa5xPending& pending() const { return m_pending; }
    Pa5xPending& pendingForTests() { return m_pending; }
    int pendingChangeCount() const { return m_pending.changeCount(); }

    // Lists and questions about a side.
    bool isPa4xSide(bool leftSide) const;
    std::optional<std::string> sideTitle(bool leftSide) const;
    merge::ResourceIndexPtr resourceIndexFor(bool leftSide);
    merge::ResourceIndexPtr rightIndexWithPending();
    const std::vector<SoundListItem>& elementsOfKind(bool leftSide) { return *sharedElementsOf(m_kind, leftSide); }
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

    // The page bar's organ-like view (organ_view_model.h); off when the page is made.
    bool organView() const { return m_organView; }
    void toggleOrganView()
    {
        m_organView = !m_organView;
        notify();
    }

    // Navigation.
    void selectKind(SetElementKind kind);
    // Shows the style of that file (as the side lists it) on the side: its kind, its group, its page, selected.
    // False when the side lists no such style.
    bool showStyle(bool leftSide, const std::string& file);
    void selectBank(bool leftSide, int index); // clamped; organ page follows; automatic slot page
    void tapBank(bool leftSide, int index);    // the bank column: no clamping
    void setSlotPage(bool leftSide, int page);
    void setSearch(bool leftSide, std::string text);
    // "Select all" (also called selectAllOnSide): the shown group's rows join the selection, on the left those the
    // search matches, on the right those not pending.
    void selectAllInBank(bool leftSide);

    // Commands.
    void openSide(bool leftSide);
    void newRightSet(bool pa1000);
    // True when the right side may be replaced: nothing unsaved, or the user chose "Hidhi".
    bool confirmDropUnsaved();
    void undo();
    void redo();
    // Busy on and status cleared, the action started; it calls `done` (with the error, if any) on the UI thread when
    // it ends, and busy goes off then.
    void runBusy(const std::function<void(std::function<void(std::exception_ptr)>)>& action);

    // Shows a status line (cut by clipLongText) for an action carried out outside the page state.
    void reportStatus(const std::string& text);
    // The dialogs of the resource actions (delete with resources, replace a Sound); without them those stay off.
    void setResourceDialogs(std::shared_ptr<ResourceDialogs> dialogs) { m_resourceDialogs = std::move(dialogs); }
    // "Fshi me burimet" on the right pane's chosen rows, and "Zëvendëso Sound-in kudo" (`row` preselects its Sound).
    void deleteChosenWithResources();
    void deleteWithResources(const std::vector<ElementListItem>& rows);
    void replaceSoundEverywhere(const std::optional<ElementListItem>& row = std::nullopt);
    // The usage graphs built for this page (soundUsageFor).
    SoundUsageMemo& usageMemo() { return *m_usageMemo; }

    // The pending edits of the right KST and the page's own undo and redo of them (Merge Pa5X page). Every edit of the
    // pending state takes its snapshot with pushUndo first.
    MergePageSnapshot snapshot() const { return m_pending; }
    void pushUndo();
    void restoreSnapshot(const MergePageSnapshot& snapshot);
    // The pending state for an edit of it; the edit takes pushUndo first and the page is told with refresh().
    Pa5xPending& editPending() { return m_pending; }
    void refresh() { notify(); }
    // Empties the pending state and both stacks: a new right-hand KST starts a new history.
    void clearPending();
    void undoPage();
    void redoPage();
    bool canUndoPage() const { return m_pageUndo.canUndo(); }
    bool canRedoPage() const { return m_pageUndo.canRedo(); }
    // The key of a folder in the pending state: the kind's own name, "|", the name.
    static std::string itemKey(SetElementKind kind, std::string_view name);

    // Opening sets. A set of the other model chosen for the left side opens there as the source of copies with
    // conversion (the cross-model source); SET B, or the left KST, stays meanwhile.
    std::optional<std::filesystem::path> crossModelSourcePath(const std::filesystem::path& folder) const;
    void openCrossModelSource(const std::filesystem::path& path);
    void clearCrossModelSource();
    const std::optional<std::filesystem::path>& crossSourcePath() const { return m_crossSourcePath; }
    const std::shared_ptr<const formats::KstDocument>& crossSourceKst() const { return m_crossSourceKst; }
    const std::shared_ptr<const formats::SetDocument>& crossSourceSet() const { return m_crossSourceSet; }
    const merge::ResourceIndexPtr& crossSourceIndex() const { return m_crossSourceIndex; }
    // Merge Pa5X page: the KST folder a chosen folder means (itself, its one KST, or the one the user picks among
    // several); none, with the status saying why, for a folder that is no KST and holds none.
    std::optional<std::filesystem::path> resolveKstFolder(const std::filesystem::path& folder);
    // Merge Pa5X page: reads the KST and its index on the task runner and shows it on that side.
    // `afterShown` runs once it is shown.
    void openKstOnSide(const std::filesystem::path& path, bool leftSide, std::function<void()> afterShown = {});
    const std::shared_ptr<const formats::KstDocument>& kstA() const { return m_kstA; }
    const std::shared_ptr<const formats::KstDocument>& kstB() const { return m_kstB; }
    const std::map<std::string, merge::ResourceIndexPtr>& sourceIndexes() const { return m_sourceIndexes; }

    // Copying the chosen rows of the left side into the right-hand set: the checks, then on the Merge Pa4X page the
    // copy by kind under the busy runner, with its outcome in the status line. `targetBank` is the right-hand bank the
    // rows were dropped on, `startSlot` the slot of the drop.
    void copyEntries(SetElementKind kind, std::vector<ElementListItem> rows,
                     std::optional<std::string> targetBank = std::nullopt, std::optional<int> startSlot = std::nullopt);
    // "Copy ({n})": the chosen rows of the left side's shown bank.
    void copySelected();
    // The copy preview of a style copy, which the screen installs: the requests to carry out, or none when the user
    // dismissed it. Without one the requests are carried out as planned.
    using StyleCopyPreview =
        std::function<std::optional<std::vector<merge::StyleCopyRequest>>(const std::vector<merge::StyleCopyRequest>&)>;
    void setStyleCopyPreview(StyleCopyPreview preview) { m_stylePreview = std::move(preview); }

    // The queue of the Merge Pa5X page (element_queue.cpp): rows of the left side queued for the right KST with their
    // target folder and a free slot, as one page undo step; the outcome is the status line.
    void queueElementsForCopy(const std::filesystem::path& sourceFolder, SetElementKind kind,
                              const std::vector<ElementListItem>& rows, std::optional<std::string> targetBank,
                              std::optional<int> startSlot);
    // The folder a shown folder name stands for: the folder renamed to it on this page, else the name itself.
    std::string realFolderName(SetElementKind kind, const std::string& shown) const;
    // True while the pending edits stage a file or delete a Sound, multisample or sample file: copies wait for a save.
    bool hasResourceChanges() const;

    // Moving entries of the right-hand set (entry_move_action.cpp). moveEntries records pending moves on the Merge
    // Pa5X page and returns the target folder as shown afterwards; std::logic_error with the refusal's text.
    std::string moveEntries(const std::vector<ElementListItem>& rows, const std::string& target, int slot);
    // The move action over the right side's chosen rows: its checks, the move dialog, then the move; the outcome is
    // the status line.
    void moveSelected();
    void setMoveDialog(std::shared_ptr<MoveDialog> dialog) { m_moveDialog = std::move(dialog); }
    // The same on given rows of the right side (a row's menu: the chosen rows it belongs to, or itself).
    void moveRows(const std::vector<ElementListItem>& rows);
    // The screens the row actions open (row_actions.h); an empty hook leaves its action off.
    void setRowActionHooks(std::shared_ptr<RowActionHooks> hooks) { m_rowHooks = std::move(hooks); }
    const std::shared_ptr<RowActionHooks>& rowActionHooks() const { return m_rowHooks; }

    // Whole banks and sets (bank_copy_action.cpp). "Copy Bank": the left bank's rows into the right bank of that
    // name (`target`, for a drop, the right bank dropped on), made first when missing. "Copy Set i plotë": every
    // element of the left KST queued as one page undo step, or the left KST opened on the right when there is no
    // right-hand set and nothing pending.
    void copyBank(const SoundListItem& bank, std::optional<std::string> target = std::nullopt);
    void copyWholeSet();
    // Queued styles whose archive does not read (a whole-set copy takes its rows as they are, an undo brings back
    // what was queued before): the question "damagedQueued" names them and offers to take them out, as one page undo
    // step. True when none stays in the queue.
    bool offerDamagedQueuedOut();
    // "Copy Bank": copyBank of the left side's shown bank.
    void copySelectedBank();

    // Renaming and new banks (rename_actions.cpp, bank_actions.cpp). Each runs under the busy runner and ends in the
    // status line; refusals of the workspace show as "Gabim: {e}" and change nothing.
    void setNamePrompt(std::shared_ptr<NamePrompt> prompt) { m_namePrompt = std::move(prompt); }
    // The prompt's answer without surrounding blanks; none when cancelled or when the page has no prompt.
    std::optional<std::string> promptName(const std::string& title, const std::string& initial);
    // One changed file of the right-hand set: on Merge Pa4X one undo step of SET A (journalled "files"); on Merge
    // Pa5X a staged write of the right KST: while the page's own staged files hold resource changes, one more of them
    // as a page undo step; else the workspace's (no page step). The right index then reads it.
    void stageFile(const std::string& path, const formats::SharedBytes& bytes, const std::string& label);
    // The same for several files as one step.
    void stageFiles(const std::map<std::string, formats::SharedBytes>& files, const std::string& label);
    // "Riemërto" on a USER Sound row of the right pane: the name written into its bank file, verified, staged. Queued
    // rows are not renamed.
    void renameSound(const ElementListItem& row);
    // "Riemërto" on an element row of the right pane: a Pa4X style in SET A, a Pa5X style, Keyboard Set or Pad as a
    // pending rename. Pending rows are not renamed.
    void renameElement(const ElementListItem& row);
    // "Riemërto bankën" / "Riemërto dosjen" on a group of the right pane, and the same on the group shown there.
    void renameBankOrFolder(const SoundListItem& bank);
    void renameShownBank();
    // "Bankë e re" / "Dosje e re" for the current kind of the right pane.
    void addBankOrFolder();
    // Keyboard Set bank files added on the Merge Pa4X page and not filled yet (relative paths), shown as empty banks
    // until a move fills them; forgotten when the workspace holds another SET A.
    const std::set<std::string>& newKeyboardSetBanks();
    // "Save Set As..." (kst_save.cpp): on the Merge Pa4X page the SET A save flow with the page's dialogs; on the Merge
    // Pa5X page a new KST folder, in the folder the user picks, made of KST A, the queued copies and the pending
    // edits. A Pa5X save that fails removes its new folder and keeps the pending state.
    void saveSetAs(MergeDialogs* dialogs = nullptr);
    // "Compress / Decompress samples" (set_sample_copy.cpp): a copy of SET A as it lies on disk with its samples
    // compressed or made linear, in a new SET folder beside it; SET A stays open and unchanged.
    void convertSamplesOfSetA();
    // "Skano setin" (sample_removal.cpp): the right-hand set scanned for samples nothing plays, the chosen ones removed
    // from its banks, its multisample file and its Drum Kits; one undo step of SET A on the Merge Pa4X page, staged
    // until the save on the Merge Pa5X page.
    void scanAndDeleteSamples();
    // What the Pa5X save will add besides the queued elements (kst_resource_accounting.cpp). Each build schedules the
    // accounting for the end of the frame when its key changed; the accounting plans each source as the save does.
    const ResourceAccounting& accounting() const { return m_accounting; }
    std::string accountingKeyOf() const;
    void scheduleResourceAccounting();
    void updateResourceAccounting();
    // "Me Save Set As shtohen edhe: ..." while copies are queued on the Merge Pa5X page.
    std::optional<std::pair<std::string, shell::TextParams>> accountingLine() const;
    // The scan dialog: the sample ids the user chose to delete over the side's usage graph, or none when closed.
    using SetScanDialogRunner =
        std::function<std::optional<std::set<std::string>>(std::shared_ptr<const merge::SoundUsageGraph> graph)>;
    void setScanDialog(SetScanDialogRunner dialog) { m_scanDialog = std::move(dialog); }

    // Copies from a set of the other model (cross_copy_action.cpp): the rows converted into a set of the page's model
    // in a temporary folder of the page's own, then copied into SET A (Merge Pa4X) or queued (Merge Pa5X); the outcome
    // is the status line and the notes dialog.
    void crossModelCopy(SetElementKind kind, const std::vector<ElementListItem>& rows,
                        const std::optional<std::string>& targetBank, std::optional<int> startSlot);
    // The KST a Pa4X set is converted on: the right-hand KST, else the first KST whose index the page read that is
    // none of its temporary folders and has a "STYLE" folder. std::filesystem::filesystem_error when that cannot be
    // tested.
    std::optional<std::filesystem::path> findKstTemplateFolder() const;
    // The page's temporary conversion folders, removed with their contents when the page goes.
    const std::vector<std::filesystem::path>& crossFolders() const { return m_crossFolders; }
    // Where they are made: the system's temporary folder unless set.
    void setCrossWorkPlace(std::filesystem::path place) { m_crossWorkPlace = std::move(place); }
    // The notes dialog of a cross copy ("Shënimet e konvertimit"), which the screen installs; without one the notes
    // are not shown.
    using ConversionNotesDialog = std::function<void(const std::vector<std::string>& lines)>;
    void setConversionNotesDialog(ConversionNotesDialog dialog) { m_notesDialog = std::move(dialog); }

    // The quick play panel under the panes (quick_play_toggle.cpp): the style it shows, none while it is closed; a
    // new style starts a new panel. A row's play button closes the panel that shows that row, else shows the row's
    // style with the built-in synth playing the USER Sounds of the set the row comes from.
    // The row looks playing only while the panel's music sounds: a panel that could not start or was stopped leaves
    // the row's ▶, and pressing it starts that style anew.
    const std::shared_ptr<const players::QuickPlayStyle>& quickPlay() const { return m_quickPlay; }
    void toggleQuickPlay(bool fromSource, const ElementListItem& row);
    void closeQuickPlay();
    // What the screen hears from its panel: whether the quick play sounds now.
    void setQuickPlaySounding(bool sounding);
    // True for the row on that side whose button started the sounding panel: a row of the same name on the other
    // side is another style.
    bool quickPlaySounds(bool leftSide, const ElementListItem& row) const
    {
        return m_quickPlaySounding && m_quickPlay &&
               m_quickPlayOrigin == std::pair(leftSide, merge::entryRefKey(row)) && m_quickPlay->title == row.name;
    }

    // The page's reader of set folders (tests hold it on a latch).
    void setSetReader(SetReader reader) { m_readSet = std::move(reader); }
    void setShown(bool shown) { m_shown = shown; }
    bool shown() const { return m_shown; }

    [[nodiscard]] shell::Subscription subscribe(std::function<void(MergePageChange)> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    void notify(MergePageChange change = MergePageChange::everything) { m_changes.notify(change); }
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
    // The Merge Pa4X page's copy into SET A by kind; the status text, or none to leave the status as it is.
    std::optional<std::string> copyFromB(SetElementKind kind, const std::vector<ElementListItem>& rows,
                                         const std::optional<std::string>& targetBank, std::optional<int> startSlot);
    // The style copy: the fingerprints of both sets computed on the task runner first, then the preview, the plans
    // and the copies on the UI thread; `done` ends the busy runner (m_styleCopyCancelled tells a Cancel of the
    // preview). `converted`: SET B holds a set converted from the other model for the time of the copy. A converted
    // copy, and one over several banks, is placed and journalled as what it placed (applyStyleRequestsAsOneStep).
    void copyStylesFromB(const std::vector<ElementListItem>& rows, const std::optional<std::string>& targetBank,
                         std::optional<int> startSlot, const std::function<void(std::exception_ptr)>& done,
                         bool converted = false);
    // `stopped`, when given, tells whether a plan with problems ended the copies.
    std::string applyStyleRequests(merge::MergeWorkspace& workspace, std::vector<merge::StyleCopyRequest> requests,
                                   bool* stopped = nullptr);
    // Every request on a scratch copy of both sets, then what they placed into SET A as one undo step and one journal
    // op; a stop at any request leaves SET A as it was.
    std::string applyStyleRequestsAsOneStep(std::vector<merge::StyleCopyRequest> requests, bool converted);
    struct CrossRead;
    struct CrossCopyRun;
    // The busy task of one cross copy: the conversion on the task runner, the converted set read, the hand-over.
    void convertForCrossCopy(const CrossCopyRun& run, std::function<void(std::exception_ptr)> done);
    void handOverCross(SetElementKind kind, CrossRead& read, const std::optional<std::string>& targetBank,
                       std::optional<int> startSlot, const std::function<void(std::exception_ptr)>& done);
    void finishCross(int strippedPadLinks, const CrossConversionResult& result);
    void rememberSourceIndex(const std::string& path, merge::ResourceIndexPtr index);
    // The queue's work without its undo step and status: `groups` are the right side's groups of the kind.
    struct QueueCounts {
        int queued = 0;
        int stayed = 0; // Sounds kept in their own bank
        int full = 0;
    };
    // The rows queued from one source so far, as isSameElement tells them apart; kept across the calls of one action
    // so that a whole set is looked up once, not once per bank.
    struct QueuedIdentities {
        std::unordered_set<std::string> keys;
        bool built = false;
        static std::string keyOf(const ElementListItem& row);
    };
    QueueCounts queueRows(const std::vector<SoundListItem>& groups, const std::filesystem::path& sourceFolder,
                          SetElementKind kind, const std::vector<ElementListItem>& rows,
                          const std::optional<std::string>& targetBank, std::optional<int> startSlot,
                          QueuedIdentities& seen);
    // The keyboard whose sample memory the page's gauge shows: the chosen model where this page writes its sets,
    // else the page's own model.
    const formats::KeyboardProfile& memoryProfile() const;
    std::int64_t capacityBytes() const;
    // The Pa5X save's steps: each source's copy on a worker in turn, then the pending edits and the read-back.
    void writeNewKst(const std::shared_ptr<KstSaveJob>& job, const std::function<void(std::exception_ptr)>& done);
    void copyNextKstSource(const std::shared_ptr<KstSaveJob>& job, const std::function<void(std::exception_ptr)>& done);
    void finishNewKst(const std::shared_ptr<KstSaveJob>& job, const std::function<void(std::exception_ptr)>& done);

    MergePageKind m_page;
    merge::MergeWorkspace& m_workspace;
    shell::PageContext& m_context;
    SetElementKind m_kind = SetElementKind::style;
    MergePaneState m_left;
    MergePaneState m_right;
    bool m_busy = false;
    std::optional<std::string> m_status;
    bool m_shown = true;
    bool m_newKst = false;
    bool m_organView = false;
    Pa5xPending m_pending;
    std::shared_ptr<const formats::KstDocument> m_kstA;
    std::shared_ptr<const formats::KstDocument> m_kstB;
    merge::ResourceIndexPtr m_kstIndexA;
    merge::ResourceIndexPtr m_kstIndexB;
    SetReader m_readSet;
    std::shared_ptr<ResourceDialogs> m_resourceDialogs;
    std::unique_ptr<SoundUsageMemo> m_usageMemo;
    StyleCopyPreview m_stylePreview;
    std::shared_ptr<MoveDialog> m_moveDialog;
    std::shared_ptr<const players::QuickPlayStyle> m_quickPlay;
    bool m_quickPlaySounding = false;
    std::pair<bool, std::string> m_quickPlayOrigin; // the side and row key whose button made the panel
    std::shared_ptr<NamePrompt> m_namePrompt;
    std::set<std::string> m_newKeyboardSetBanks;
    std::set<std::filesystem::path> m_unreadTold; // folders whose unread files a message has named
    std::weak_ptr<const formats::SetDocument> m_newKeyboardSetBanksOf;
    std::shared_ptr<RowActionHooks> m_rowHooks;
    SetScanDialogRunner m_scanDialog;
    ResourceAccounting m_accounting;
    shell::SnapshotUndo<MergePageSnapshot> m_pageUndo; // every step is kept
    std::optional<std::filesystem::path> m_crossSourcePath;
    std::shared_ptr<const formats::KstDocument> m_crossSourceKst;
    std::shared_ptr<const formats::SetDocument> m_crossSourceSet;
    merge::ResourceIndexPtr m_crossSourceIndex;
    std::map<std::string, merge::ResourceIndexPtr> m_sourceIndexes;
    std::vector<std::string> m_sourceIndexOrder; // the keys of m_sourceIndexes in the order first read
    std::vector<std::filesystem::path> m_crossFolders;
    std::filesystem::path m_crossWorkPlace;
    ConversionNotesDialog m_notesDialog;
    std::shared_ptr<void> m_setBSwap;  // SET B swapped for a converted set while its copy runs; put back when released
    bool m_styleCopyCancelled = false; // the last style copy ended at its preview's Cancel: nothing to tell of it
    // The samples (ids, hex) the last style copy carried into SET A, as its status counts them.
    std::vector<std::string> m_copiedSampleIds;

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
shell::Question unsavedRightSetQuestion();
inline constexpr std::string_view kDiscardChoice = "discardRight";
inline constexpr std::string_view kKeepChoice = "keepRight";

// A new set whose USER01.STY is a compact bank holding the built-in empty compact style in slot 1.
formats::SetDocument newSetDocumentWithBlankStyle();

} // namespace brovane::merge_screens
