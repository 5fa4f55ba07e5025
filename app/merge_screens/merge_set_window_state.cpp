/*
 * Runs the window that copies styles from SET B into SET A: which bank and slots are picked on
 * each side, what each button may do, and the opening, copying, moving, renaming, playing and
 * saving that follow. Both sets live in the shared workspace; this class keeps the view choices
 * and looks banks and styles up again on demand by index, key and slot. A copy goes from the
 * selection or a drop to requests, then through analysis and the plan dialog to the workspace, and
 * is logged at the end. Modal dialogs and background reads can outlast the window, so steps after
 * them test m_shown or lock a weak pointer first. Failures in these steps end as a translated line
 * in the workspace log.
 */
#include "app/merge_screens/merge_set_window_state.h"

#include "app/formats/set_folder.h"
#include "app/formats/unread_files.h"
#include "app/merge/pa4x_style_name.h"
#include "app/merge/set_sound_index.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/style_sound_usage.h"
#include "app/merge_screens/set_folder_read.h"
#include "app/merge_screens/style_user_sounds.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <algorithm>

namespace brovane::merge_screens {

namespace fs = std::filesystem;
using formats::KorfItem;
using formats::SetDocument;
using formats::StyleBank;

namespace {

// Gives an empty name for a side with no set open, so callers need no check of their own.
std::string setNameOf(const merge::SetSlot& slot)
{
    return slot.document ? slot.document->name : std::string();
}

// The very item, not an equal copy: items share their entries' buffers only with themselves and their snapshots.
bool sameItem(const KorfItem& a, const KorfItem& b)
{
    return a.entries.size() == b.entries.size() &&
           std::equal(a.entries.begin(), a.entries.end(), b.entries.begin(), [](const auto& x, const auto& y) {
               return x.record.isSameSliceAs(y.record) && x.chunk.isSameSliceAs(y.chunk);
           });
}

// Compares keys without regard to ASCII case and gives the first match. The pointer leads into the
// document, so it must not be kept across a change of the set.
const StyleBank* bankByKey(const SetDocument* document, const std::string& key)
{
    if (!document)
        return nullptr;
    const std::string wanted = shell::upperAscii(key);
    for (const StyleBank& bank : document->banks)
        if (shell::upperAscii(bank.key) == wanted)
            return &bank;
    return nullptr;
}

// "USER01/5" for USER01.STY and slot 4.
std::string shortSlotText(const std::string& bankKey, int slot)
{
    return shell::upperAscii(fs::path(bankKey).stem().string()) + "/" + std::to_string(slot + 1);
}

} // namespace

// Starts with the ordinary folder reader, held as a member so that another can stand in for it.
// Workspace changes are passed on to the view while the window is shown; the callback holds a bare
// this, which the destructor accounts for.
MergeSetWindowState::MergeSetWindowState(merge::MergeWorkspace& workspace, shell::PageContext& context,
                                         std::shared_ptr<MergeSetWindowDialogs> dialogs)
    : m_workspace(workspace), m_context(context), m_dialogs(std::move(dialogs)),
      m_readSet([](const fs::path& folder) { return formats::readSetDocument(folder); })
{
    m_workspaceSubscription = m_workspace.subscribe([this](merge::WorkspaceEvent event) {
        if (event == merge::WorkspaceEvent::changed && m_shown)
            notify();
    });
}

MergeSetWindowState::~MergeSetWindowState()
{
    // Dropped first, while the members are still whole, because the callback uses this object.
    m_workspaceSubscription.reset();
}

// ---- derived values

const StyleBank* MergeSetWindowState::selectedTargetBank() const
{
    return shownBank(m_workspace.setA().document.get(), m_targetBankIndex);
}

const StyleBank* MergeSetWindowState::selectedSourceBank() const
{
    return shownBank(m_workspace.setB().document.get(), m_sourceBankIndex);
}

// Gives a copy of the shown source bank's slots, ascending. Selections of other banks stay in
// m_selected and are not part of the answer.
std::set<int> MergeSetWindowState::selectedSlotsOfSourceBank() const
{
    const StyleBank* bank = selectedSourceBank();
    const std::string key = bank ? bank->key : std::string();
    for (const auto& [each, slots] : m_selected)
        if (each == key)
            return slots;
    return {};
}

// Finds the bank's entry or appends an empty one, so m_selected keeps its banks in the order they
// were first touched. Entries stay after their last slot is taken out, which is why readers of
// m_selected skip empty sets. Use the reference at once, before another bank can be appended.
std::set<int>& MergeSetWindowState::selectionOf(const std::string& bank)
{
    for (auto& [each, slots] : m_selected)
        if (each == bank)
            return slots;
    return m_selected.emplace_back(bank, std::set<int>{}).second;
}

// Counts over all source banks, not just the shown one: 3 slots in one bank and 2 in another give
// 5.
int MergeSetWindowState::selectedCount() const
{
    int count = 0;
    for (const auto& entry : m_selected)
        count += static_cast<int>(entry.second.size());
    return count;
}

// Null also when the chosen slot is empty. An empty slot is a valid choice, since it can be the
// place where a copy starts, but it holds no style to play, rename or remove.
const KorfItem* MergeSetWindowState::chosenTargetItem() const
{
    const StyleBank* bank = selectedTargetBank();
    return bank && m_chosenTargetSlot ? bank->file.itemAtSlot(*m_chosenTargetSlot) : nullptr;
}

// Null when SET B is closed, has no such bank or holds nothing in that slot, so a selection that
// no longer matches the set does no harm here.
const KorfItem* MergeSetWindowState::sourceItem(const std::string& bank, int slot) const
{
    const StyleBank* found = bankByKey(m_workspace.setB().document.get(), bank);
    return found ? found->file.itemAtSlot(slot) : nullptr;
}

// The one style that the player, the MIDI export and the organ act on. A single selected source
// style wins over the slot chosen in SET A; with none selected the chosen slot counts; with two or
// more there is no single style, so null.
const KorfItem* MergeSetWindowState::focusedStyle() const
{
    const int count = selectedCount();
    if (count == 1) {
        for (const auto& [bank, slots] : m_selected)
            if (!slots.empty())
                return sourceItem(bank, *slots.begin());
    }
    if (count == 0)
        return chosenTargetItem();
    return nullptr;
}

// Null both when no single style is in focus and when its data could not be parsed; the organ
// button is enabled from this, while the player button needs just a focused style.
std::shared_ptr<const formats::SetStyle> MergeSetWindowState::focusedParsedStyle() const
{
    const KorfItem* style = focusedStyle();
    if (!style)
        return nullptr;
    const auto print = m_workspace.styleMarks().fingerprint(*style);
    return print ? print->style : nullptr;
}

// Here SET A's chosen style comes first and a single selected source style second, the reverse of
// focusedStyle. A target in SET A is given by bank and slot alone; one in SET B carries a copy of
// the style itself.
std::optional<StyleEditorTarget> MergeSetWindowState::editTarget() const
{
    if (chosenTargetItem())
        return StyleEditorTarget{selectedTargetBank()->key, *m_chosenTargetSlot, std::nullopt};
    if (selectedCount() == 1)
        for (const auto& [bank, slots] : m_selected)
            if (!slots.empty())
                if (const KorfItem* style = sourceItem(bank, *slots.begin()))
                    return StyleEditorTarget{bank, *slots.begin(), *style};
    return std::nullopt;
}

std::set<std::int64_t> MergeSetWindowState::contentHashesOfA() const
{
    const SetDocument* a = m_workspace.setA().document.get();
    return a ? styleContentHashes(*a, m_workspace.styleMarks()) : std::set<std::int64_t>{};
}

// No value means that no filter applies and each slot is visible, which is how selectAll reads it;
// an empty set means that nothing matches.
std::optional<std::set<int>> MergeSetWindowState::sourceFilter() const
{
    return matchingStyleSlots(m_workspace.setB().document.get(), selectedSourceBank(), m_sourceQuery,
                              m_workspace.styleMarks());
}

std::optional<std::set<int>> MergeSetWindowState::targetFilter() const
{
    return matchingStyleSlots(m_workspace.setA().document.get(), selectedTargetBank(), m_targetQuery,
                              m_workspace.styleMarks());
}

// Dragging a selected row takes the whole selection of the shown bank along, in ascending order;
// dragging another row takes that row alone. With slots 2, 5 and 7 selected, a drag from 5 carries
// 2, 5, 7 and a drag from 3 carries just 3.
StyleDragData MergeSetWindowState::sourceDragData(int slot) const
{
    const StyleBank* bank = selectedSourceBank();
    StyleDragData data{true, bank ? bank->key : std::string(), {slot}};
    const std::set<int> selected = selectedSlotsOfSourceBank();
    if (selected.count(slot))
        data.slots.assign(selected.begin(), selected.end());
    return data;
}

// One slot at a time: handleStyleDrop moves a single style within SET A.
StyleDragData MergeSetWindowState::targetDragData(int slot) const
{
    const StyleBank* bank = selectedTargetBank();
    return {false, bank ? bank->key : std::string(), {slot}};
}

// Maps a button's key to its source text, the text's parameters and the conditions it depends on.
// Texts are left untranslated here. Actions carried out by the dialogs object also depend on
// whether that object offers them; the rest pass true for that. Nothing is cached, so the answer
// fits the state at the time of the call.
ControlState MergeSetWindowState::control(std::string_view key) const
{
    namespace k = window_keys;
    const merge::UndoJournal* journal = m_workspace.undoJournal();
    const bool setAOpen = m_workspace.setA().document != nullptr;
    const bool focused = focusedStyle() != nullptr;
    const bool chosenHoldsStyle = chosenTargetItem() != nullptr;
    const auto offered = [this](std::string_view action) { return m_dialogs && m_dialogs->offers(action); };
    if (key == k::undo)
        return {std::string(key), "Zhbëj", {}, journal && journal->canUndo(), true};
    if (key == k::redo)
        return {std::string(key), "Ribëj", {}, journal && journal->canRedo(), true};
    if (key == k::checkIntegrity)
        return {std::string(key),
                "Kontrollo integritetin e A dhe B",
                {},
                setAOpen || m_workspace.setB().document != nullptr,
                offered(key)};
    if (key == k::setReport)
        return {std::string(key), "Raporti i SET A", {}, setAOpen, offered(key)};
    if (key == k::stylePlayer)
        return {std::string(key), "Style Player (1 stil i zgjedhur)  (Space)", {}, focused, true};
    if (key == k::exportMidi)
        return {std::string(key), "Eksporto MIDI (1 stil i zgjedhur)", {}, focused, offered(key)};
    if (key == k::saveSetA)
        return {std::string(key), "Ruaj SET A si...", {}, setAOpen, offered(key)};
    // Needs a selection and a bank to copy into. The count covers all source banks, just as the
    // copy does.
    if (key == k::copy)
        return {std::string(key),
                "Kopjo ({n})",
                {{"n", std::to_string(selectedCount())}},
                selectedCount() > 0 && selectedTargetBank() != nullptr,
                true};
    if (key == k::player)
        return {std::string(key), "Player", {}, focused, true};
    if (key == k::virtualOrgan)
        return {std::string(key), "Organo virtuale", {}, focusedParsedStyle() != nullptr, true};
    if (key == k::rename)
        return {std::string(key), "Riemërto", {}, chosenHoldsStyle, true};
    if (key == k::edit)
        return {std::string(key), "Redakto", {}, editTarget().has_value(), true};
    if (key == k::remove)
        return {std::string(key), "Hiq nga A", {}, chosenHoldsStyle, true};
    // An unknown key gets an empty text and both conditions false.
    return {std::string(key), {}, {}, false, false};
}

// Names the step that an undo would take back, or falls back to the bare word when there is no
// journal or no step.
std::string MergeSetWindowState::undoTooltip() const
{
    const merge::UndoJournal* journal = m_workspace.undoJournal();
    const auto label = journal ? journal->undoStep() : std::nullopt;
    return label ? m_context.translate("Zhbëj: {l}  (Ctrl+Z)", {{"l", label->in(m_context.translator)}})
                 : m_context.translate("Zhbëj");
}

std::string MergeSetWindowState::redoTooltip() const
{
    const merge::UndoJournal* journal = m_workspace.undoJournal();
    const auto label = journal ? journal->redoStep() : std::nullopt;
    return label ? m_context.translate("Ribëj: {l}  (Ctrl+Y)", {{"l", label->in(m_context.translator)}})
                 : m_context.translate("Ribëj");
}

// True until both sets are open and at least one of them holds a style. One empty set beside a
// filled one is enough to go on, as when copying into a new SET A.
bool MergeSetWindowState::showSteps() const
{
    const SetDocument* a = m_workspace.setA().document.get();
    const SetDocument* b = m_workspace.setB().document.get();
    return !a || !b || (a->styleCount() == 0 && b->styleCount() == 0);
}

// Slots count from 0 inside and from 1 on screen, so a chosen slot 4 reads as 5. Without a choice
// the copy goes to free slots.
std::string MergeSetWindowState::copyTargetText() const
{
    if (!m_chosenTargetSlot)
        return m_context.translate("te slot-et e lira");
    return m_context.translate("duke filluar te slot {n}", {{"n", std::to_string(*m_chosenTargetSlot + 1)}});
}

// ---- view choices

void MergeSetWindowState::chooseTargetBank(int index)
{
    // A negative index becomes 0. The chosen slot is dropped because it belonged to the bank shown
    // before; keeping it would aim the next copy or removal at the same number in another bank.
    m_targetBankIndex = std::max(0, index);
    m_chosenTargetSlot.reset();
    notify();
}

void MergeSetWindowState::chooseSourceBank(int index)
{
    // Unlike the target side, nothing is dropped here: selections are stored per bank key, so
    // styles from several banks can be gathered for one copy.
    m_sourceBankIndex = std::max(0, index);
    notify();
}

// A second tap on the same slot takes the choice back. Empty slots are accepted, as they can be
// the start of a copy.
void MergeSetWindowState::tapTargetSlot(int slot)
{
    if (m_chosenTargetSlot == slot)
        m_chosenTargetSlot.reset();
    else
        m_chosenTargetSlot = slot;
    notify();
}

void MergeSetWindowState::tapSourceSlot(int slot)
{
    const StyleBank* bank = selectedSourceBank();
    // An empty source slot has nothing to copy, so it cannot enter the selection.
    if (!bank || !bank->file.itemAtSlot(slot))
        return;
    std::set<int>& slots = selectionOf(bank->key);
    // erase gives 0 when the slot was not in the set, and then it is added; together the two lines
    // toggle it.
    if (!slots.erase(slot))
        slots.insert(slot);
    notify();
}

// Selects the rows of the shown bank that the search lets through, or clears the bank when all of
// those are selected already. With rows 1 and 4 visible, a selection of 1 and 9 becomes 1, 4, 9; a
// second call then clears all three, the hidden 9 too.
void MergeSetWindowState::selectAll()
{
    const StyleBank* bank = selectedSourceBank();
    if (!bank)
        return;
    const auto filter = sourceFilter();
    std::set<int> visible;
    // Items with a negative slot are passed over, as they have no row to select.
    for (const KorfItem& item : bank->file.items)
        if (item.slot() >= 0 && (!filter || filter->count(item.slot())))
            visible.insert(item.slot());
    std::set<int>& slots = selectionOf(bank->key);
    // std::includes needs both ranges sorted, which std::set gives. It is also true for an empty
    // visible set, so a search without matches clears the bank's selection.
    if (std::includes(slots.begin(), slots.end(), visible.begin(), visible.end()))
        slots.clear();
    else
        slots.insert(visible.begin(), visible.end());
    notify();
}

// Takes effect on the next copy, where it becomes the skip setting of each request.
void MergeSetWindowState::setNoDuplicates(bool on)
{
    m_noDuplicates = on;
    notify();
}

void MergeSetWindowState::setSourceQuery(std::string text)
{
    m_sourceQuery = std::move(text);
    notify();
}

void MergeSetWindowState::setTargetQuery(std::string text)
{
    m_targetQuery = std::move(text);
    notify();
}

// ---- sets

void MergeSetWindowState::log(const std::string& source, const shell::TextParams& params)
{
    m_workspace.log(m_context.translate(source, params));
}

// Logs the newest undo step as the text of the edit just made, so it must be called right after
// the edit, before another step is recorded.
void MergeSetWindowState::logUndoLabel()
{
    const merge::UndoJournal* journal = m_workspace.undoJournal();
    const auto label = journal ? journal->undoStep() : std::nullopt;
    m_workspace.log(label ? label->in(m_context.translator) : std::string());
}

void MergeSetWindowState::openSetA()
{
    openSet(true);
}

void MergeSetWindowState::openSetB()
{
    openSet(false);
}

// Picks a folder, resolves it to one set, asks about unsaved edits and then reads in the
// background. The questions come before the read, so a refusal costs nothing and leaves the open
// set in place.
void MergeSetWindowState::openSet(bool setA)
{
    // The picker is modal and the window can be closed behind it, hence the look at m_shown as
    // well as at the result.
    const auto picked = m_context.fileDialogs.pickFolder(setA ? "Zgjidh SET A" : "Zgjidh SET B");
    if (!picked || !m_shown)
        return;
    fs::path folder;
    try {
        // findSetFolder hands back a folder, not whether the user closed the chooser, so the
        // callback notes that on the side.
        bool dismissed = false;
        folder = formats::findSetFolder(fs::path(*picked), [&](const std::vector<fs::path>& candidates) {
            auto chosen = chooseSetFolderDialog(m_context.interaction, candidates);
            dismissed = !chosen.has_value();
            return chosen;
        });
        // A dismissed chooser keeps the folder the user picked.
        if (dismissed)
            folder = fs::path(*picked);
        if (!m_shown)
            return;
        // A KST folder is no set for this window. It is handed over before the question about SET
        // A, because SET A is not replaced in that case.
        if (formats::detectSetFolderKind(folder) == formats::SetFolderKind::pa5xKst) {
            m_workspace.loadSetFolder(folder); // logged and handed on to the Merge Pa5X page
            return;
        }
        if (setA && !confirmReplaceSetA())
            return;
    }
    catch (const std::exception& e) {
        log("Gabim: {e}", {{"e", shell::translatedUserError(m_context.translator, e)}});
        return;
    }
    std::weak_ptr<MergeSetWindowState> weak = weak_from_this();
    // The reading task gets its own copies of the folder and the reader, so it does not touch this
    // object from another thread. The result is taken up through the weak pointer, since the
    // window can be gone by then.
    SetReader reader = m_readSet;
    runWithBusyOverlayAsync("Duke lexuar SET-in...", [this, weak, folder, reader, setA](std::function<void()> done) {
        shell::runTask<SetFolderRead>(
            m_context.tasks,
            [folder, reader](const shell::ProgressReport&) { return readSetFolderWithIndex(folder, reader); }, {},
            [weak, setA, done](shell::TaskResult<SetFolderRead> result) {
                auto self = weak.lock();
                if (!self)
                    return;
                // Called before the check of m_shown and before the result is looked at, so the
                // busy text goes on success and failure alike.
                done();
                if (!self->m_shown)
                    return; // the window went while the set was read: the workspace stays as it was
                try {
                    // A failed read comes back as readError with its text still to be translated,
                    // and the document is used just when there is no such error. Exceptions thrown
                    // here go to the catch below.
                    SetFolderRead& read = result.get();
                    if (read.readError)
                        self->log("Gabim: {e}",
                                  {{"e", self->m_context.translate(read.readError->source, read.readError->params)}});
                    else
                        self->installSet(setA, std::move(*read.document), read.index, read.indexError);
                }
                catch (const std::exception& e) {
                    self->log("Gabim: {e}", {{"e", shell::translatedUserError(self->m_context.translator, e)}});
                }
            });
    });
}

void MergeSetWindowState::installSet(bool setA, SetDocument document, merge::ResourceIndexPtr index,
                                     std::optional<std::string> indexError)
{
    // The choices that point into the old set go before the new one is installed, so a redraw
    // caused by the workspace's change cannot pair an old slot or selection with the new set. The
    // other side's choices stay as they are.
    if (setA) {
        m_targetBankIndex = 0;
        m_chosenTargetSlot.reset();
    }
    else {
        m_sourceBankIndex = 0;
        m_selected.clear();
    }
    installSetFolderRead(m_workspace, setA, std::move(document), std::move(index), indexError);
    notify();
}

bool MergeSetWindowState::confirmReplaceSetA()
{
    // The Merge pages' question: SET A's unsaved edits go only when the user says so.
    if (m_workspace.revision() < 1)
        return true;
    // m_shown is read after the dialog has closed, thanks to the order of &&. A yes given while
    // the window went away therefore counts as no.
    return shell::confirm(m_context.interaction, unsavedRightSetQuestion(), std::string(kDiscardChoice)) && m_shown;
}

void MergeSetWindowState::startNewSet()
{
    if (!confirmReplaceSetA())
        return;
    m_targetBankIndex = 0;
    m_chosenTargetSlot.reset();
    // openSetA gives a ticket for this opening, and finishIndexA takes it back with the index,
    // which ties the index to the document it was built from.
    const std::uint64_t ticket = m_workspace.openSetA(formats::newEmptySetDocument());
    m_workspace.finishIndexA(ticket, m_workspace.loadResourceIndex(*m_workspace.setA().document));
    log("U krijua SET i ri bosh");
}

// ---- copies and moves

void MergeSetWindowState::copySelectedStyles(const std::optional<std::map<std::string, int>>& startSlots)
{
    const StyleBank* target = selectedTargetBank();
    if (!target || !m_workspace.setB().document || selectedCount() == 0)
        return;
    std::vector<merge::StyleCopyRequest> requests;
    for (const auto& [bank, slots] : m_selected) {
        if (slots.empty())
            continue;
        merge::StyleCopyRequest request;
        request.sourceBank = bank;
        request.slots.assign(slots.begin(), slots.end());
        request.targetBank = target->key;
        // The empty iterator just fills the branch without a map; the next statement tests
        // startSlots first, so it is not compared.
        const auto given = startSlots ? startSlots->find(bank) : std::map<std::string, int>::const_iterator{};
        // A bank's own start slot wins over the slot chosen in SET A. With 8 given for one bank
        // and slot 3 chosen, that bank starts at 8 and the others at 3. With neither, the request
        // has no start slot and free slots are used.
        request.startSlot =
            startSlots && given != startSlots->end() ? std::optional<int>(given->second) : m_chosenTargetSlot;
        request.skip = m_noDuplicates;
        requests.push_back(std::move(request));
    }
    runStyleCopies(requests);
}

void MergeSetWindowState::copySourceRow(int slot)
{
    const StyleBank* bank = selectedSourceBank();
    if (!bank || !bank->file.itemAtSlot(slot))
        return;
    // The row joins the selection and then the whole selection is copied, so styles selected
    // earlier, in other banks too, go along with it.
    selectionOf(bank->key).insert(slot);
    notify();
    copySelectedStyles();
}

void MergeSetWindowState::handleStyleDrop(const StyleDragData& data, int dropSlot)
{
    const StyleBank* target = selectedTargetBank();
    if (!target || data.slots.empty())
        return;
    // A drop from SET B takes the same path as the copy button, with analysis and plan dialog, but
    // starts at the slot it was dropped on. A drop from SET A is a move and happens at once.
    if (data.fromSource) {
        merge::StyleCopyRequest request;
        request.sourceBank = data.bank;
        request.slots = data.slots;
        request.targetBank = target->key;
        request.startSlot = dropSlot;
        request.skip = m_noDuplicates;
        runStyleCopies({request});
        return;
    }
    try {
        m_workspace.moveStyle(data.bank, data.slots.front(), target->key, dropSlot);
        logUndoLabel();
        // The choice follows the moved style. A move that throws skips this line, so the old
        // choice stands.
        m_chosenTargetSlot = dropSlot;
        notify();
    }
    catch (const std::exception& e) {
        log("Gabim: {e}", {{"e", shell::translatedUserError(m_context.translator, e)}});
    }
}

// Analyses both sets, lets the user settle the plan and then carries it out. Nothing in SET A
// changes before the dialog returns its requests.
void MergeSetWindowState::runStyleCopies(const std::vector<merge::StyleCopyRequest>& requests)
{
    // The analysis yields and the dialog is modal, so another copy command can arrive in the
    // middle of a run; the flag turns it away.
    if (requests.empty() || m_copyRunning || !m_dialogs)
        return;
    // The window's widget may go while a dialog of the run is open: the state stays until the run ends.
    const auto keep = shared_from_this();
    m_copyRunning = true;
    // Resets the flag on each way out: early return, exception or normal end. It is declared after
    // keep, so it is destroyed first, while the object that owns the flag is still alive.
    struct RunEnd {
        bool& running;
        ~RunEnd() { running = false; }
    } runEnd{m_copyRunning};
    try {
        // Computes the fingerprints of both sets' styles up front, so that the plans can find
        // identical styles without parsing them then. An exception passes through the busy helper,
        // which clears its text, to the catch below.
        runWithBusyOverlay("Duke analizuar...", [this] {
            const SetDocument* a = m_workspace.setA().document.get();
            const SetDocument* b = m_workspace.setB().document.get();
            if (!a || !b)
                throw std::logic_error(m_context.translate("Hap SET A dhe SET B para kopjimit."));
            std::vector<KorfItem> styles = merge::stylesOfSet(*a);
            std::vector<KorfItem> more = merge::stylesOfSet(*b);
            styles.insert(styles.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            m_workspace.precomputeFingerprints(std::move(styles), m_yield);
        });
        if (!m_shown)
            return;
        // The dialog returns the requests to carry out, which take the place of the ones passed
        // in; no value means that the user dismissed it.
        const auto chosen = m_dialogs->showCopyPlanDialog(requests);
        if (!chosen || !m_shown)
            return;
        carryOut(*chosen);
    }
    catch (const std::exception& e) {
        // The analysis or a copy failed: say so, rather than end the run without a word.
        if (m_shown)
            log("Gabim: {e}", {{"e", shell::translatedUserError(m_context.translator, e)}});
    }
}

// Plans and executes the requests one after the other, then logs them together.
void MergeSetWindowState::carryOut(const std::vector<merge::StyleCopyRequest>& requests)
{
    const merge::MergeResourceSettings settings = merge::mergeResourceSettings(&m_context.settings);
    // A copy over several banks lands whole or not at all: a stop at a later bank takes the earlier ones back, and
    // their lines are logged only once every bank went through.
    const merge::MergeWorkspace::StepCheckpoint before = m_workspace.checkpointStep();
    std::vector<merge::StyleCopyPlan> done;
    for (const merge::StyleCopyRequest& request : requests) {
        // Read again in each round, because the previous round changed SET A. Each plan must see
        // what the earlier ones wrote: if the first bank filled slots 3 and 4, the second has to
        // find them taken.
        const SetDocument* a = m_workspace.setA().document.get();
        const SetDocument* b = m_workspace.setB().document.get();
        if (!a || !b)
            return;
        merge::StyleCopyPlan plan = request.plan(*a, *b, m_workspace.styleMarks(), m_workspace.setA().index,
                                                 m_workspace.setB().index, settings);
        // Problems are known before this request is executed, so just the earlier ones have to be
        // taken back. For the first request there is nothing to undo.
        if (!plan.problems.empty()) {
            if (!done.empty())
                m_workspace.rollBackStep(before);
            log("Kopjimi u ndal: {x}",
                {{"x", request.sourceBank + " → " + request.targetBank + ": " + shell::joined(plan.problems, "; ")}});
            return;
        }
        try {
            m_workspace.executeStyleCopy(plan, request);
        }
        catch (...) {
            // Takes back the banks that went through before this one, then passes the exception on
            // to runStyleCopies, which logs it.
            if (!done.empty())
                m_workspace.rollBackStep(before);
            throw;
        }
        done.push_back(std::move(plan));
    }
    for (const merge::StyleCopyPlan& plan : done)
        for (const merge::StyleCopyItem& item : plan.items) {
            const std::string name = merge::styleName(item.style);
            // A skipped style is logged with the place of its twin in SET A, or with its planned
            // target when no twin is recorded.
            if (item.action == merge::StyleCopyAction::skipDuplicate) {
                const formats::SlotRef same = item.identicalWith.value_or(item.target);
                log("\"{n}\" ekziston te A {d}, u anashkalua", {{"n", name}, {"d", same.text()}});
                continue;
            }
            shell::TextParams params{
                {"s", item.source.text()}, {"n", shell::inQuotes(name)}, {"t", item.target.text()}};
            // The name of the overwritten style is added just when there is one, matching the
            // choice of text below, which has a place for it in that case alone.
            if (item.overwrittenName)
                params.push_back({"o", shell::inQuotes(*item.overwrittenName)});
            m_workspace.log(
                m_context.translate(item.overwrittenName ? "{s} {n} → {t} (mbishkroi {o})" : "{s} {n} → {t}", params));
        }
    // Reached when each request went through; a stopped or failed copy keeps the selection for
    // another try.
    m_selected.clear();
    notify();
}

// ---- SET A's chosen style

void MergeSetWindowState::removeChosenStyle()
{
    const StyleBank* bank = selectedTargetBank();
    const KorfItem* style = chosenTargetItem();
    if (!bank || !style)
        return;
    // Key, slot and name are copied out first, because the removal changes the bank and the item
    // that the pointers lead to.
    const std::string key = bank->key;
    const int slot = *m_chosenTargetSlot;
    const std::string name = merge::styleName(*style);
    try {
        m_workspace.removeStyle(key, slot);
        log("U hoq {loc} \"{n}\"", {{"loc", shortSlotText(key, slot)}, {"n", name}});
    }
    catch (const std::exception& e) {
        log("Gabim: {e}", {{"e", shell::translatedUserError(m_context.translator, e)}});
    }
}

void MergeSetWindowState::renameSelectedStyle()
{
    // Holds the object for the length of the modal dialog, since the code after it still reads
    // members.
    const auto keep = shared_from_this();
    const StyleBank* bank = selectedTargetBank();
    const KorfItem* style = chosenTargetItem();
    if (!bank || !style || !m_dialogs)
        return;
    // The set can change while the dialog is open, so bank and style are not used after it; the
    // rename goes by these copies of key and slot.
    const std::string key = bank->key;
    const int slot = *m_chosenTargetSlot;
    const auto name = m_dialogs->showStyleRenameDialog(merge::styleName(*style));
    if (!name || !m_shown)
        return;
    // The dialog refuses such names; a name that comes another way is refused here the same.
    if (const auto error = merge::pa4xStyleNameError(*name))
        return log("Gabim: {e}", {{"e", m_context.translate(*error)}});
    try {
        m_workspace.renameStyle(key, slot, *name);
        logUndoLabel();
    }
    catch (const std::exception& e) {
        log("Gabim: {e}", {{"e", shell::translatedUserError(m_context.translator, e)}});
    }
}

void MergeSetWindowState::undo()
{
    const merge::UndoJournal* journal = m_workspace.undoJournal();
    // The label is read before the undo. Afterwards undoStep would name the next older step, not
    // the one just taken back. Nothing is logged when the undo does not happen.
    const auto label = journal ? journal->undoStep() : std::nullopt;
    if (label && m_workspace.undo())
        m_workspace.log(m_context.translate("Zhbëj: {l}", {{"l", label->in(m_context.translator)}}));
}

void MergeSetWindowState::redo()
{
    const merge::UndoJournal* journal = m_workspace.undoJournal();
    // Read before the redo for the same reason as in undo.
    const auto label = journal ? journal->redoStep() : std::nullopt;
    if (label && m_workspace.redo())
        m_workspace.log(m_context.translate("Ribëj: {l}", {{"l", label->in(m_context.translator)}}));
}

// ---- playing and looking

bool MergeSetWindowState::isShownTargetItem(const KorfItem& style) const
{
    const StyleBank* bank = selectedTargetBank();
    const KorfItem* there = bank ? bank->file.itemAtSlot(style.slot()) : nullptr;
    return there && sameItem(*there, style);
}

// Gathers what a player needs: name, parsed style, the lines on its user sounds, and the index and
// name of the set it is played from. preferB picks SET B for all of the side-dependent parts. The
// parsed style is null when the data cannot be read.
StyleAudition MergeSetWindowState::auditionOf(const KorfItem& style, bool preferB)
{
    const auto print = m_workspace.styleMarks().fingerprint(style);
    return {merge::styleName(style), print ? print->style : nullptr, styleUserSoundLines(m_workspace, style, preferB),
            preferB ? m_workspace.setB().index : m_workspace.setA().index,
            setNameOf(preferB ? m_workspace.setB() : m_workspace.setA())};
}

// The common end of all play commands: an unreadable style gets a log line with the parser's
// reason, a readable one opens the style player.
void MergeSetWindowState::reportUnreadableStyle(const KorfItem& style)
{
    const auto keep = shared_from_this();
    const auto print = m_workspace.styleMarks().fingerprint(style);
    if (!print || !print->style) {
        log("\"{n}\" nuk lexohet: {e}", {{"n", merge::styleName(style)}, {"e", print ? print->error : std::string()}});
        return;
    }
    if (!m_dialogs)
        return;
    const bool fromA = isShownTargetItem(style);
    const StyleAudition audition = auditionOf(style, !fromA);
    // Published before the player opens, so that it finds the sounds of the style's own set. When
    // that set has no index, any index the workspace has takes its place.
    merge::publishSetSoundIndex(audition.soundIndex ? audition.soundIndex : merge::anyResourceIndex(m_workspace));
    m_dialogs->showStylePlayer(audition);
    merge::anyResourceIndex(m_workspace);
}

void MergeSetWindowState::openSelectedStyle()
{
    if (const KorfItem* style = focusedStyle()) {
        const KorfItem copy = *style; // the set may change while the player is open
        reportUnreadableStyle(copy);
    }
}

void MergeSetWindowState::playRow(bool fromSource, int slot)
{
    const StyleBank* bank = fromSource ? selectedSourceBank() : selectedTargetBank();
    const KorfItem* style = bank ? bank->file.itemAtSlot(slot) : nullptr;
    if (style) {
        // Copied for the same reason as in openSelectedStyle: the pointer leads into a set that
        // can change while the player is open.
        const KorfItem copy = *style;
        reportUnreadableStyle(copy);
    }
}

void MergeSetWindowState::editStyle()
{
    const auto target = editTarget();
    if (!target || !m_dialogs)
        return;
    // The editor keeps this callback for its play button and can outlive the window, so it holds a
    // weak pointer and does nothing once the window is gone or hidden.
    std::weak_ptr<MergeSetWindowState> weak = weak_from_this();
    m_dialogs->openStyleEditorDialog(*target, [weak](const KorfItem& style) {
        if (auto self = weak.lock(); self && self->m_shown)
            self->reportUnreadableStyle(style);
    });
}

void MergeSetWindowState::editRow(bool fromSource, int slot)
{
    // A source row is opened directly, with a copy of its style, and leaves the selection as it
    // is.
    if (fromSource) {
        const StyleBank* bank = selectedSourceBank();
        const KorfItem* style = bank ? bank->file.itemAtSlot(slot) : nullptr;
        if (!style || !m_dialogs)
            return;
        std::weak_ptr<MergeSetWindowState> weak = weak_from_this();
        m_dialogs->openStyleEditorDialog({bank->key, slot, *style}, [weak](const KorfItem& played) {
            if (auto self = weak.lock(); self && self->m_shown)
                self->reportUnreadableStyle(played);
        });
        return;
    }
    const StyleBank* bank = selectedTargetBank();
    if (!bank || !bank->file.itemAtSlot(slot))
        return;
    // The row becomes the chosen slot so that editTarget picks it, as SET A's choice comes first
    // there. This is a plain assignment, not the toggle of tapTargetSlot, which would drop the
    // choice on a second call.
    m_chosenTargetSlot = slot;
    notify();
    editStyle();
}

void MergeSetWindowState::openVirtualOrgan()
{
    const auto keep = shared_from_this();
    const KorfItem* style = focusedStyle();
    if (!style || !m_dialogs)
        return;
    const StyleAudition audition = auditionOf(*style, false);
    // A style that could not be parsed ends here without a log line; the button is disabled for it
    // through focusedParsedStyle.
    if (!audition.style)
        return;
    m_dialogs->openVirtualOrganForStyle(audition);
}

// ---- the title bar's other actions

void MergeSetWindowState::showSetReport()
{
    // The conditions are tested again here because a command can arrive by another way than its
    // button. The report also needs the undo journal.
    if (m_workspace.setA().document && m_workspace.undoJournal() && m_dialogs &&
        m_dialogs->offers(window_keys::setReport))
        m_dialogs->showSetReport();
}

void MergeSetWindowState::checkIntegrity()
{
    // Asks for the button's own state, so the two cannot drift apart; one open set is enough.
    if (!control(window_keys::checkIntegrity).enabled())
        return;
    std::weak_ptr<MergeSetWindowState> weak = weak_from_this();
    runWithBusyOverlayAsync("Duke kontrolluar...", [this, weak](std::function<void()> done) {
        m_dialogs->checkIntegrityOfBoth(*this, [weak, done] {
            if (weak.lock())
                done();
        });
    });
}

void MergeSetWindowState::saveSetA()
{
    if (!m_workspace.setA().document || !m_dialogs || !m_dialogs->offers(window_keys::saveSetA))
        return;
    m_dialogs->saveSetAAsNew(*this);
}

void MergeSetWindowState::exportMidi()
{
    const KorfItem* style = focusedStyle();
    if (!style || !m_dialogs || !m_dialogs->offers(window_keys::exportMidi))
        return;
    // The export gets its own copy, so a change of the set in the meantime does not reach it.
    const KorfItem copy = *style;
    m_dialogs->exportStyleMidi(*this, copy);
}

// ---- busy text

void MergeSetWindowState::runWithBusyOverlay(const std::string& text, const std::function<void()>& action)
{
    std::weak_ptr<MergeSetWindowState> weak = weak_from_this();
    m_busyText = m_context.translate(text);
    notify();
    const auto clear = [&weak] {
        auto self = weak.lock();
        if (self && self->m_shown) {
            self->m_busyText.reset();
            self->notify();
        }
    };
    try {
        action();
    }
    catch (...) {
        clear();
        throw;
    }
    clear();
}

// For work that ends later: the text stays until the action calls the function it is given, so
// each path through the action must call it, failures included. Calling it after the window has
// gone does nothing.
void MergeSetWindowState::runWithBusyOverlayAsync(const std::string& text,
                                                  const std::function<void(std::function<void()>)>& action)
{
    std::weak_ptr<MergeSetWindowState> weak = weak_from_this();
    m_busyText = m_context.translate(text);
    notify();
    action([weak] {
        auto self = weak.lock();
        if (self && self->m_shown) {
            self->m_busyText.reset();
            self->notify();
        }
    });
}

// Packs the busy text and the error text into a runner that other code can keep and call later. It
// holds no claim on this object, and a call after the window is gone does not start the action.
BusyRunner MergeSetWindowState::busyRunner(std::string text, std::string errorText)
{
    std::weak_ptr<MergeSetWindowState> weak = weak_from_this();
    return [weak, text, errorText](const BusyAction& action) {
        auto self = weak.lock();
        if (!self)
            return;
        self->runWithBusyOverlayAsync(text, [weak, action, errorText](std::function<void()> clear) {
            action([weak, clear, errorText](std::exception_ptr error) {
                // The busy text goes first, then the failure is logged, so the view is already
                // free when the line appears.
                clear();
                if (auto state = weak.lock())
                    state->logFailure(error, errorText);
            });
        });
    };
}

// A null pointer means that the action succeeded. Otherwise the exception is thrown again here to
// get at its message, which fills {e} in the given text.
void MergeSetWindowState::logFailure(std::exception_ptr error, const std::string& errorText)
{
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    }
    catch (const std::exception& e) {
        log(errorText, {{"e", shell::translatedUserError(m_context.translator, e)}});
    }
}

} // namespace brovane::merge_screens
