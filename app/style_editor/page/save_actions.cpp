// The Save menu of the style editor: a style placed under a bank, slot and name, moved into the Merge set, written
// to the computer, or written as a set of its own with the Sounds it plays. The sets the styles were read from are
// never written: SET A reaches the disk only as a new set, Pa5X styles as staged files of KST A or new files.
#include "app/style_editor/page/save_actions.h"

#include "app/formats/korf_record.h"
#include "app/formats/set_document.h"
#include "app/merge/pa4x_style_name.h"
#include "app/merge_screens/kst_element_copy.h"
#include "app/midi_editor/midi_editor_context.h"
#include "app/shell/safe_write.h"
#include "app/shell/text_helpers.h"
#include "app/shell/user_error.h"
#include "app/style_ops/style_names.h"

#include <algorithm>
#include <stdexcept>

namespace brovane::style_editor {
namespace fs = std::filesystem;

namespace {

// Stores the selected style by one of several routes, picked by the save target and the side on
// screen. A route first commits the embedded editor's edits, then reads the style, bank or KST
// file, asks a dialog where it needs a place, and tests the shared alive flag before it touches
// the page again. Placing or bundling a Pa4X style ends in runSetSave, which starts the flow for a
// new set; Pa5X routes stage a file in KST A, write a single file or fill a folder of its own.
// When the selection moves, generation is raised as well.
constexpr const char* kChooseStyle = "Zgjidh një stil nga lista.";
constexpr const char* kKstBCopy = "Stilin e KST B kopjoje te faqja Merge Pa5X me Copy.";
constexpr const char* kOpenSetA = "Hap ose krijo setin në të djathtë te Merge.";
constexpr const char* kPlaced = "Stili \"{n}\" u vendos te {b}/{s}.";
constexpr const char* kOldFileKept = "Skedari i vjetër mbetet te dosja e KST-së: stili tani është në të dy vendet.";
constexpr const char* kCopyStopped = "Kopjimi u ndal: {x}";
constexpr const char* kOpenSetPlace = "Ky vend është vetë një nga setet e hapura. Zgjidh një dosje tjetër.";
constexpr const char* kSetBReadOnly = "B është SET-i burim dhe nuk ndryshohet. Për ta redaktuar këtë stil, kopjoje te "
                                      "A dhe hape aty me Redakto.";

// The name comes from the record of the item's first entry. An item without entries gives an empty
// name, as front() on an empty list is undefined.
std::string itemName(const formats::KorfItem& item)
{
    return item.entries.empty() ? std::string() : formats::korfRecordName(item.entries.front().record.view());
}

// The separator goes in only once out holds text: "a" and "b" give "a; b", a single part stands
// alone, and no parts give an empty text.
std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : "; ") + part;
    return out;
}

// ASCII case does not count, so "USER01.STY" and "user01.sty" are one bank. saveStyleAs uses this
// to see whether a move is needed and to find the bank afterwards.
bool sameKey(const std::string& a, const std::string& b)
{
    return shell::lowerAscii(a) == shell::lowerAscii(b);
}

} // namespace

void SaveActions::save(SaveTarget target)
{
    switch (target) {
    // This target has a routine for each kind of side, so the side is chosen here; the other
    // routines test source themselves.
    case SaveTarget::as:
        if (m_links.choice.source == kSourceKstA || m_links.choice.source == kSourceKstB)
            saveKstStyleAs();
        else
            saveStyleAs();
        return;
    case SaveTarget::merge:
        saveToMergeSet();
        return;
    case SaveTarget::pc:
        saveToPc();
        return;
    case SaveTarget::bundle:
        saveStyleWithElements();
        return;
    }
}

void SaveActions::runSetSave(std::shared_ptr<merge::MergeWorkspace> owned, merge::MergeWorkspace& workspace)
{
    // Without the merge dialogs the flow cannot be built and the call ends silently; changes
    // already made in the workspace stay there.
    if (!m_links.dialogs.mergeDialogs)
        return;
    // Without a busy runner the action is run directly, with an end callback that does nothing.
    const merge_screens::BusyRunner runner =
        m_links.dialogs.busy ? m_links.dialogs.busy
                             : [](const merge_screens::BusyAction& action) { action([](std::exception_ptr) {}); };
    // The flow gets the alive flag as a callable, so it can ask again at any later moment. The end
    // callback holds its own copy, because `this` may be gone by then, and has to test it before
    // it uses m_links.
    merge_screens::saveSetAAsNew(merge_screens::SaveFlow{m_links.context, *m_links.dialogs.mergeDialogs, workspace,
                                                         runner, [alive = m_links.alive] { return *alive; }},
                                 // The bundle's own workspace and the dialogs live until the flow has ended.
                                 [this, alive = m_links.alive, owned,
                                  dialogsKept = m_links.dialogs.mergeDialogs](const merge_screens::SaveEnd& ended) {
                                     if (!*alive)
                                         return;
                                     // An end with neither a saved path nor a failure leaves the
                                     // message line and the page as they are.
                                     if (ended.saved)
                                         m_links.page.say("U ruajt {f}", {{"f", ended.saved->string()}});
                                     else if (ended.failure) {
                                         // The placement's line would read as done while the set stays unsaved.
                                         m_links.choice.message = *ended.failure;
                                         m_links.page.rebuild();
                                     }
                                 });
}

// Places the selected Pa4X style at the bank, slot and name chosen in the dialog, by a move and a
// rename in SET A, and then opens the save as a new set. A style of SET B gets the read-only
// notice instead. Cancelling the dialog leaves SET A as the commit hook left it.
void SaveActions::saveStyleAs()
{
    // The commit comes before the pointers are taken, so that they are read from the state that
    // includes the editor's last edits.
    m_links.link.runCommitHook();
    const formats::KorfItem* style = m_links.onScreen.currentStyle();
    const formats::StyleBank* bank = m_links.onScreen.currentBank();
    const formats::SetDocument* setA = m_links.workspace.setA().document.get();
    if (style == nullptr || bank == nullptr || setA == nullptr || !m_links.choice.slot)
        return m_links.page.say(kChooseStyle);

    if (m_links.choice.source == kSourceSetB)
        return m_links.page.say(kSetBReadOnly);

    // Key, slot and name are copied because the pointers above are not used again once the dialog
    // has run.
    const std::string currentBankKey = bank->key;
    const int currentSlot = *m_links.choice.slot;
    const std::string currentName = itemName(*style);
    SaveStyleDialog request;
    request.initialName = currentName;
    request.banks = pa4xSaveBanks(*setA, currentBankKey);
    request.initialBank = currentBankKey;
    request.initialSlot = currentSlot;
    request.maxNameLength = pa4xMaxNameLength(*setA);
    if (!m_links.dialogs.saveStyle)
        return;
    // The flag is copied before the dialog because m_links goes with this object; pageGone then
    // works on the copy, before any member is touched.
    const auto alive = m_links.alive;
    const std::optional<SaveStyleResult> chosen = m_links.dialogs.saveStyle(request);
    if (!chosen || pageGone(alive))
        return;
    // The limit picks the rule: with a limit of 28 the name is checked by
    // style_ops::validateStyleName, with another limit by merge::pa4xStyleNameError.
    const std::optional<std::string> refused = request.maxNameLength == 28 ? style_ops::validateStyleName(chosen->name)
                                                                           : merge::pa4xStyleNameError(chosen->name);
    if (refused)
        return m_links.page.say(*refused);

    try {
        // The move has to come first, because the rename addresses the style at its chosen place.
        // With bank and slot unchanged only the rename can run; with the name unchanged too,
        // neither call is made, yet the save flow still follows.
        if (!sameKey(chosen->bank, currentBankKey) || chosen->slot != currentSlot)
            m_links.workspace.moveStyle(currentBankKey, currentSlot, chosen->bank, chosen->slot);
        if (chosen->name != currentName)
            m_links.workspace.renameStyle(chosen->bank, chosen->slot, chosen->name);
        // The banks are read from the workspace again, so that bankIndex counts in the document as
        // it stands after the move.
        const auto& banks = m_links.workspace.setA().document->banks;
        const auto found = std::find_if(banks.begin(), banks.end(),
                                        [&](const formats::StyleBank& b) { return sameKey(b.key, chosen->bank); });
        m_links.choice.source = kSourceSetA;
        if (found != banks.end())
            m_links.choice.bankIndex = static_cast<int>(found - banks.begin());
        // Slots count from 0 in the code and from 1 in the message: slot 4 is shown as 5.
        m_links.choice.slot = chosen->slot;
        ++m_links.choice.generation;
        m_links.page.setMessage(
            kPlaced,
            {{"n", chosen->name}, {"b", styleBankLabel(chosen->bank)}, {"s", std::to_string(chosen->slot + 1)}});
    }
    catch (const std::exception& e) {
        // An error ends the save here, before the flow for the new set is opened; say already
        // rebuilds the page.
        return m_links.page.say("Gabim: {e}", {{"e", shell::userErrorText(e)}});
    }

    m_links.page.rebuild();
    // No owner is passed, because this workspace is the page's own; a bundle's workspace has to be
    // kept alive by the flow.
    runSetSave(nullptr, m_links.workspace);
}

// Renames a KST A style in place, or adds it as a file under another folder or slot. In place the
// new bytes go through recordEdit as one page edit; at a new place the selection follows the added
// file. A style of KST B gets the notice that points to the copy instead.
void SaveActions::saveKstStyleAs()
{
    m_links.link.runCommitHook();
    const formats::KstDocument* kst = m_links.onScreen.kstDocument();
    const std::optional<formats::KstStyle> style = m_links.onScreen.currentKstStyle();
    if (kst == nullptr || !m_links.choice.kstStyleFile || !style)
        return m_links.page.say(kChooseStyle);

    if (m_links.choice.source == kSourceKstB)
        return m_links.page.say(kKstBCopy);

    const bool isKstA = kst == m_links.workspace.kstA().document.get();
    const std::string currentFile = *m_links.choice.kstStyleFile;
    const std::string currentFolder = kstFolderOf(currentFile);
    // A file name that yields no slot number gives -1. The dialog then starts at slot 0, but
    // accepting that still counts as a new place, since 0 differs from -1.
    const int current = kstSlotNumber(fs::path(currentFile).filename().string()).value_or(-1);
    SaveStyleDialog request;
    request.initialName = style->name;
    request.banks = kstSaveBanks(*kst, [&](const formats::KstStyle& s) {
        return isKstA ? m_links.workspace.latestKstStyle(*kst, s).name : s.name;
    });
    request.initialBank = currentFolder;
    request.initialSlot = std::max(current, 0);
    request.maxNameLength = 28;
    request.allowSwap = false;
    if (!m_links.dialogs.saveStyle)
        return;
    const auto alive = m_links.alive;
    const std::optional<SaveStyleResult> chosen = m_links.dialogs.saveStyle(request);
    if (!chosen || pageGone(alive))
        return;
    if (const auto refused = style_ops::validateStyleName(chosen->name))
        return m_links.page.say(*refused);

    try {
        // The document is fetched again after the dialog, as the one seen before it may no longer
        // be on screen. Without one the error reaches showError through the catch.
        const formats::KstDocument* now = m_links.onScreen.kstDocument();
        if (now == nullptr)
            throw shell::UserError(kChooseStyle);
        const formats::SharedBytes old = m_links.workspace.readKstBytes(*now, currentFile);
        // An unchanged name keeps the very same slice; the isSameSliceAs test below relies on this
        // to record no edit.
        const formats::SharedBytes next =
            chosen->name == style->name ? old : formats::SharedBytes(formats::renameKstStyle(old, chosen->name));
        if (chosen->bank != currentFolder || chosen->slot != current) {
            const std::string folder = chosen->bank;
            // An empty folder gives a bare file name; a folder "A" gives "A/" followed by the name
            // built from slot and style name.
            const std::string file =
                (folder.empty() ? "" : folder + "/") + kstStyleFileName(chosen->slot, chosen->name);
            // With the error_code overload a failed lookup counts as not on disk instead of
            // throwing.
            std::error_code ec;
            const bool onDisk = fs::is_regular_file(now->path / fs::path(currentFile), ec);
            // Both steps run as one change of the page's own, so its undo stacks stay. A style
            // that was only staged is moved, as its old entry is dropped; one that is on disk is
            // copied. The path test keeps the file just added from being dropped when both paths
            // are equal.
            m_links.changeKstAKeepingUndo([&] {
                m_links.workspace.addKstStyle(file, next);
                if (!onDisk && file != currentFile)
                    m_links.workspace.dropStagedKstStyle(currentFile);
            });
            m_links.choice.kstStyleFile = file;
            ++m_links.choice.generation;
            m_links.page.setMessage(kPlaced, {{"n", chosen->name},
                                              {"b", styleBankLabel(fs::path(folder).filename().string())},
                                              {"s", std::to_string(chosen->slot + 1)}});
            // The file read from the folder stays where it was: the style is now in both places.
            if (onDisk)
                *m_links.choice.message += " " + m_links.context.translate(kOldFileKept);
        }
        else {
            // The previous staged bytes are what an undo goes back to, and they are empty when
            // only the disk held the file. A rename in place keeps the file's path, although a new
            // place builds its file name from the style's name.
            if (!next.isSameSliceAs(old))
                m_links.kstEdits.recordEdit(currentFile, m_links.kstEdits.stagedBytes(currentFile), next);
            ++m_links.choice.generation;
            m_links.page.setMessage(kPlaced, {{"n", chosen->name},
                                              {"b", styleBankLabel(fs::path(chosen->bank).filename().string())},
                                              {"s", std::to_string(chosen->slot + 1)}});
        }
    }
    catch (const std::exception& e) {
        m_links.showError(e);
    }
    m_links.page.rebuild();
}

// Copies the selected SET B style into SET A by a copy plan. On SET A and KST A the edits are in
// the merge set already, so only a notice is shown, and KST B is pointed to its own copy page.
void SaveActions::saveToMergeSet()
{
    m_links.link.runCommitHook();
    if (m_links.choice.source == kSourceSetA || m_links.choice.source == kSourceKstA)
        return m_links.page.say("Ndryshimet janë te seti i Merge. Mund të vazhdosh atje, puna s'humbet.");

    if (m_links.choice.source == kSourceKstB)
        return m_links.page.say(kKstBCopy);

    const formats::KorfItem* style = m_links.onScreen.currentStyle();
    const formats::StyleBank* bank = m_links.onScreen.currentBank();
    if (style == nullptr || bank == nullptr || !m_links.choice.slot)
        return;
    const formats::SetDocument* setA = m_links.workspace.setA().document.get();
    const formats::SetDocument* setB = m_links.workspace.setB().document.get();
    if (setA == nullptr || setB == nullptr)
        return m_links.page.say(kOpenSetA);

    const std::string name = itemName(*style);
    try {
        merge::StyleCopyRequest request;
        request.sourceBank = bank->key;
        request.slots = {*m_links.choice.slot};
        // The first bank of SET A is the target. A set without banks gets USER01.STY named
        // instead, because front() on an empty list is undefined.
        request.targetBank = setA->banks.empty() ? std::string("USER01.STY") : setA->banks.front().key;
        request.skip = false;
        // The plan is built first and executed only when it has no problems, so a refused copy
        // leaves SET A unchanged and the message line gives the reasons, joined by semicolons.
        const merge::StyleCopyPlan plan = request.plan(*setA, *setB, m_links.workspace.styleMarks(),
                                                       m_links.workspace.setA().index, m_links.workspace.setB().index);
        if (!plan.problems.empty())
            m_links.page.setMessage(kCopyStopped, {{"x", joined(plan.problems)}});
        else {
            m_links.workspace.executeStyleCopy(plan, request);
            m_links.page.setMessage("\"{n}\" kaloi te seti i Merge me tingujt dhe samples e tij.", {{"n", name}});
        }
    }
    catch (const std::exception& e) {
        m_links.showError(e);
    }
    m_links.page.rebuild();
}

bool SaveActions::insideOpenSet(const fs::path& target) const
{
    // The sets on screen are read from their folders and written only as new sets: a file saved into one of them
    // would replace what they were read from.
    std::vector<fs::path> open;
    // A Pa4X document may have no path at all, so its optional is tested; a KST's path is a plain
    // value that can be empty, which the test in the lambda below covers.
    for (const auto* doc : {m_links.workspace.setA().document.get(), m_links.workspace.setB().document.get()})
        if (doc != nullptr && doc->path)
            open.push_back(*doc->path);
    for (const auto* doc : {m_links.workspace.kstA().document.get(), m_links.workspace.kstB().document.get()})
        if (doc != nullptr)
            open.push_back(doc->path);
    return std::any_of(open.begin(), open.end(), [&](const fs::path& folder) {
        return !folder.empty() && merge_screens::isSameOrInside(target, folder);
    });
}

// On a Pa4X side this starts the save of SET A as a new set; on a Pa5X side it writes the selected
// style file alone to the path the user picks.
void SaveActions::saveToPc()
{
    m_links.link.runCommitHook();
    if (m_links.choice.source == kSourceSetA || m_links.choice.source == kSourceSetB) {
        if (!m_links.workspace.setA().document)
            return m_links.page.say(kOpenSetA);
        runSetSave(nullptr, m_links.workspace);
        return;
    }
    const formats::KstDocument* kst = m_links.onScreen.kstDocument();
    if (kst == nullptr || !m_links.choice.kstStyleFile)
        return m_links.page.say(kChooseStyle);

    const std::string file = *m_links.choice.kstStyleFile;
    const auto alive = m_links.alive;
    // Only the last part of the path is proposed as the name: "A/B" offers "B".
    const std::optional<std::string> picked =
        m_links.context.fileDialogs.saveFile("Ruaj stilin në PC", fs::path(file).filename().string());
    if (!picked || pageGone(alive))
        return;
    try {
        const fs::path target(*picked);
        // The target is tested before anything is read or written, so a refused place leaves the
        // disk untouched.
        if (insideOpenSet(target))
            return m_links.page.say(kOpenSetPlace);

        const formats::KstDocument* now = m_links.onScreen.kstDocument();
        if (now == nullptr)
            throw shell::UserError(kChooseStyle);
        const formats::SharedBytes bytes = m_links.workspace.readKstBytes(*now, file);
        // The view and the string_view built on it own nothing, so bytes has to stay in scope
        // until the write has ended.
        const formats::ByteView view = bytes.view();
        shell::writeFileSafely(target, std::string_view(reinterpret_cast<const char*>(view.data()), view.size()));
        m_links.page.setMessage("U ruajt {f}", {{"f", target.string()}});
    }
    catch (const std::exception& e) {
        m_links.showError(e);
    }
    m_links.page.rebuild();
}

// Saves the selected style together with the elements it needs, apart from the open sets. A Pa4X
// style is copied into an empty set in a temporary workspace, which then goes through the same
// flow as any new set. A Pa5X style is copied with its elements into a folder made from the picked
// one and the style's name.
void SaveActions::saveStyleWithElements()
{
    m_links.link.runCommitHook();
    if (m_links.choice.source == kSourceSetA || m_links.choice.source == kSourceSetB) {
        const formats::KorfItem* style = m_links.onScreen.currentStyle();
        const formats::StyleBank* bank = m_links.onScreen.currentBank();
        const formats::SetDocument* set = m_links.onScreen.currentSet();
        if (style == nullptr || bank == nullptr || set == nullptr || !m_links.choice.slot)
            return m_links.page.say(kChooseStyle);

        // The index has to belong to the side the style is read from; it is handed to the bundle
        // along with that set.
        const merge::ResourceIndexPtr index =
            m_links.choice.source == kSourceSetA ? m_links.workspace.setA().index : m_links.workspace.setB().index;
        try {
            // The set on screen becomes side B of the bundle, even when it is the page's SET A,
            // and a new empty set becomes side A. The copy thus runs from B to A as in
            // saveToMergeSet, while the page's own workspace is not the one written to.
            auto bundle = std::make_shared<merge::MergeWorkspace>(false);
            bundle->finishIndexA(bundle->openSetA(formats::newEmptySetDocument()), nullptr);
            bundle->finishIndexB(bundle->openSetB(*set), index);
            merge::StyleCopyRequest request;
            request.sourceBank = bank->key;
            request.slots = {*m_links.choice.slot};
            // Side A is empty, so the place needs no search: the copy starts at slot 0 of
            // USER01.STY.
            request.targetBank = "USER01.STY";
            request.startSlot = 0;
            request.skip = false;
            const merge::StyleCopyPlan plan =
                request.plan(*bundle->setA().document, *bundle->setB().document, bundle->styleMarks(),
                             bundle->setA().index, bundle->setB().index);
            if (!plan.problems.empty()) {
                m_links.page.setMessage(kCopyStopped, {{"x", joined(plan.problems)}});
            }
            else {
                bundle->executeStyleCopy(plan, request);
                // The shared pointer goes along as owner, so the bundle outlives this function for
                // as long as the flow holds its end callback.
                runSetSave(bundle, *bundle);
            }
        }
        catch (const std::exception& e) {
            m_links.page.setMessage("Gabim: {e}", {{"e", shell::userErrorText(e)}});
        }
        // The save flow may have shown dialogs during which the page went, so the flag is read
        // before the link and the page are used.
        if (*m_links.alive) {
            if (m_links.link.soundSourceLink)
                m_links.link.soundSourceLink();
            m_links.page.rebuild();
        }
        return;
    }
    const formats::KstDocument* kst = m_links.onScreen.kstDocument();
    const std::optional<formats::KstStyle> style = m_links.onScreen.currentKstStyle();
    if (kst == nullptr || !m_links.choice.kstStyleFile || !style)
        return m_links.page.say(kChooseStyle);

    // File and name are copied before the folder dialog, so that nothing after it depends on the
    // KST pointer taken above.
    const std::string file = *m_links.choice.kstStyleFile;
    const std::string name = style->name;
    const auto alive = m_links.alive;
    const std::optional<std::string> picked =
        m_links.context.fileDialogs.pickFolder("Zgjidh dosjen ku ruhet stili me elementët");
    if (!picked || pageGone(alive))
        return;
    try {
        const formats::KstDocument* now = m_links.onScreen.kstDocument();
        if (now == nullptr)
            throw shell::UserError(kChooseStyle);
        merge_screens::KstCopyRequest request;
        request.source = now->path;
        request.target = freeKstFolder(fs::path(*picked), name);
        request.stylePaths = {file};
        // The bytes are read through the workspace and stored under the same path as in
        // stylePaths; the two have to agree for the request to mean one file.
        request.styleBytes[file] = m_links.workspace.readKstBytes(*now, file);
        const merge::KstCopyReport report = merge_screens::copyElementsIntoKst(request);
        if (!report.problems.empty())
            m_links.page.setMessage(kCopyStopped, {{"x", joined(report.problems)}});
        else {
            // A report without a plan counts as zero elements, as an empty plan must not be
            // dereferenced.
            const std::size_t sounds = report.plan ? report.plan->sounds.size() : 0;
            const std::size_t multisamples = report.plan ? report.plan->multisamples.size() : 0;
            const std::size_t samples = report.plan ? report.plan->samples.size() : 0;
            m_links.page.setMessage("U ruajt {f}, me {s} Sounds/Drum Kits, {m} multisamples dhe {p} samples.",
                                    {{"f", request.target.string()},
                                     {"s", std::to_string(sounds)},
                                     {"m", std::to_string(multisamples)},
                                     {"p", std::to_string(samples)}});
        }
    }
    catch (const std::exception& e) {
        m_links.showError(e);
    }
    m_links.page.rebuild();
}

} // namespace brovane::style_editor
