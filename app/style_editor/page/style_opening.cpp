// Opening and choosing: a set or KST folder read on a worker and opened for editing, and the style picker of SET B
// and KST B and what its choice opens.
#include "app/style_editor/page/style_opening.h"

#include "app/formats/korf_record.h"
#include "app/formats/set_folder.h"
#include "app/merge/resource_index.h"
#include "app/merge_screens/unsaved_right_set.h"
#include "app/midi_editor/midi_editor_context.h"
#include "app/shell/text_helpers.h"
#include "app/shell/user_error.h"

#include <algorithm>

namespace brovane::style_editor {
namespace fs = std::filesystem;

namespace {

// Brings folders and styles onto the page: a folder is read on a worker, put into the workspace,
// and the page's choice is pointed at a style in it. Both ways of opening share one loader, which
// installs a KST as KST A itself but hands a Pa4X set to its callback. A callback that gets no
// document therefore has to look at KST A to tell an opened KST from a failure or a refusal.
// Picking a style from a B side leads on to reading that folder again as the A side, where it can
// be edited. Each change of the choice ends by raising its generation.
constexpr const char* kOpenedForEditing = "Stili u hap për redaktim. Origjinali nuk preket: ruhet si set i ri.";

// The name comes from the style's first entry; a style without entries gets an empty name instead
// of reading past the list.
std::string styleName(const formats::KorfItem& item)
{
    return item.entries.empty() ? std::string() : formats::korfRecordName(item.entries.front().record.view());
}

// A missing path matches nothing, not even another missing path.
bool samePath(const std::optional<fs::path>& a, const std::optional<fs::path>& b)
{
    if (!a || !b)
        return false;
    // The error code keeps a path that no longer exists from throwing. The file system is asked
    // first, which also sees through links; only then are the normalised spellings compared.
    std::error_code ec;
    if (fs::equivalent(*a, *b, ec))
        return true;
    return fs::weakly_canonical(*a, ec).lexically_normal() == fs::weakly_canonical(*b, ec).lexically_normal();
}

// Joins the small text beside a picker entry and skips empty pieces: "120 BPM" with an edited mark
// gives both with a dot between, and "120 BPM" with an empty mark gives just "120 BPM".
std::string joinDetail(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        if (!out.empty())
            out += "  ·  ";
        out += part;
    }
    return out;
}

// What a worker read of a chosen folder: a Pa4X set or a Pa5X KST, with the USER resources when they read.
struct OpenedFolder {
    // One of `set` and `kst` is filled, depending on the folder's kind. Both empty means that the
    // read itself failed.
    std::optional<formats::SetDocument> set;
    std::shared_ptr<const formats::KstDocument> kst;
    merge::ResourceIndexPtr index;
    // Set only when the document was read but its resources were not; `index` is then null.
    std::optional<std::string> indexError;
};

} // namespace

// Finds and classifies the folder on the calling thread, asks about unsaved work if needed, then
// reads on a worker and installs or hands over the result. The early exits call `done` with
// nothing, so a caller waiting on it can carry on.
void StyleOpening::loadFolder(const fs::path& picked, bool askBeforeReplacing, FolderOpened done)
{
    fs::path folder;
    bool isKst = false;
    try {
        folder = formats::findSetFolder(picked);
        isKst = formats::detectSetFolderKind(folder) == formats::SetFolderKind::pa5xKst;
    }
    catch (const std::exception& e) {
        m_links.page.setMessage("Gabim: {e}", {{"e", shell::userErrorText(e)}});
        m_links.page.rebuild();
        done(std::nullopt, nullptr);
        return;
    }
    // What the folder replaces: KST A with its staged files, or SET A with its unsaved steps.
    const bool loses = isKst ? !m_links.workspace.kstEdits().empty() || m_links.workspace.pendingKstCopies() >= 1
                             : m_links.workspace.revision() >= 1;
    // The question comes only when the caller wants it and there is work to lose. It comes before
    // the read, so a refusal leaves the workspace as it was.
    if (askBeforeReplacing && loses &&
        !shell::confirm(m_links.context.interaction, merge_screens::unsavedRightSetQuestion(),
                        std::string(merge_screens::kDiscardChoice))) {
        done(std::nullopt, nullptr);
        return;
    }
    // A set of thousands of files reads on a worker; the page stays as it is meanwhile.
    shell::runTask<OpenedFolder>(
        m_links.context.tasks,
        [folder, isKst](const shell::ProgressReport&) {
            // The worker uses only its own copies of the folder and the kind, and builds
            // everything in this local. The workspace and the page are not touched until the
            // completion callback.
            OpenedFolder read;
            try {
                if (isKst) {
                    // The document has to be read before its resources: the catch below tells a
                    // failed set from missing resources by whether the document is already there.
                    read.kst = std::make_shared<const formats::KstDocument>(formats::readKstDocument(folder));
                    read.index = merge::readResourceIndexOfFolder(folder);
                }
                else {
                    read.set.emplace(formats::readSetDocument(folder));
                    // Built from the document just read, while the KST branch above reads its
                    // index from the folder.
                    read.index = merge::resourceIndexOfDocument(*read.set);
                }
            }
            catch (const std::exception& e) {
                // Without the set itself the read failed; without its resources it opens all the same.
                if (!read.set && !read.kst)
                    throw;
                read.indexError = shell::userErrorText(e);
            }
            return read;
        },
        {},
        [this, alive = m_links.alive, folder, isKst, done](shell::TaskResult<OpenedFolder> result) {
            // The page may have gone while the worker ran. Nothing of `this` may be used then, and
            // `done` is not called either, since the callbacks here use the page too.
            if (!*alive)
                return;
            if (result.failed()) {
                try {
                    // Rethrown to turn the stored exception back into one whose text can be shown.
                    std::rethrow_exception(result.error());
                }
                catch (const std::exception& e) {
                    // Only a failed Pa4X read goes to the workspace log; the page message comes
                    // for both kinds.
                    if (!isKst)
                        m_links.workspace.logSetReadFailure(shell::userErrorText(e));
                    m_links.page.setMessage("Gabim: {e}", {{"e", shell::userErrorText(e)}});
                }
                m_links.page.rebuild();
                done(std::nullopt, nullptr);
                return;
            }
            OpenedFolder& read = result.get();
            if (isKst) {
                if (read.indexError)
                    m_links.workspace.log(m_links.context.translate("Gabim: {e}", {{"e", *read.indexError}}));
                // Opened here as KST A, the page stays where it is; KST B stays as it was.
                m_links.workspace.clearKstEdits();
                // The pair is set as a whole, so KST B's present document and index are passed
                // back in to keep that side.
                m_links.workspace.setKstPair(std::move(read.kst), std::move(read.index),
                                             m_links.workspace.kstB().document, m_links.workspace.kstB().index);
                // Called with nothing although the KST did open. Callers find out by comparing KST
                // A's document or path.
                done(std::nullopt, nullptr);
                return;
            }
            m_links.workspace.logSetRead(*read.set);
            // Both conditions are needed: a folder recognised as a set still opens when it holds
            // no styles, and one of unknown kind opens when styles were found.
            if (read.set->styleCount() == 0 &&
                formats::detectSetFolderKind(folder) == formats::SetFolderKind::unknown) {
                // A folder without a single style is no set to edit: the page keeps what it shows.
                if (!m_links.workspace.logLines().empty())
                    m_links.choice.message = m_links.workspace.logLines().back();
                m_links.page.rebuild();
                done(std::nullopt, nullptr);
                return;
            }
            if (read.indexError)
                m_links.workspace.logResourceIndexFailure(*read.set, *read.indexError);
            else
                m_links.workspace.logResourceIndex(*read.set, read.index);
            // The document is moved out last, after the log calls that still read it. The index is
            // null when the resources failed, and the set goes on without it.
            done(std::move(read.set), std::move(read.index));
        });
}

// Asks for a folder and opens it as the A side of its model, with its first style chosen. `then`
// also runs after a cancelled dialog, so it must check for itself whether something opened.
void StyleOpening::openSetForEditing(std::function<void()> then)
{
    const auto picked = m_links.context.fileDialogs.pickFolder(m_links.context.translate("Hap setin ku do të punosh"));
    if (!picked) {
        if (then)
            then();
        return;
    }
    // Keeping the old document allows the callback to see a newly opened KST. Reading the same
    // folder again makes a new document, so that counts as a change too.
    const auto kstBefore = m_links.workspace.kstA().document;
    loadFolder(fs::path(*picked), true,
               [this, kstBefore, then](std::optional<formats::SetDocument> document, merge::ResourceIndexPtr index) {
                   if (document) {
                       // The ticket from opening the set is handed on with its index, so the set
                       // has to be opened first.
                       const std::uint64_t ticket = m_links.workspace.openSetA(std::move(*document));
                       m_links.workspace.finishIndexA(ticket, std::move(index));
                       // `document` has been moved from by now, so the set is read from the
                       // workspace from here on.
                       const auto& opened = *m_links.workspace.setA().document;
                       m_links.choice.source = kSourceSetA;
                       m_links.choice.bankIndex = 0;
                       // Stays empty when no bank holds a style; the bank then remains 0.
                       m_links.choice.slot.reset();
                       // The first style of the set, in its bank.
                       for (std::size_t b = 0; b < opened.banks.size(); ++b)
                           if (!opened.banks[b].file.items.empty()) {
                               // Empty banks are passed over: if banks 0 and 1 are empty and bank
                               // 2 is not, the choice is bank 2 and the slot of its first item,
                               // which need not be slot 0.
                               m_links.choice.bankIndex = static_cast<int>(b);
                               m_links.choice.slot = opened.banks[b].file.items.front().slot();
                               break;
                           }
                       m_links.choice.elementIndex = 0;
                       m_links.choice.chordVariation = 0;
                       m_links.choice.trackIndex.reset();
                       // Raised after the fields above are set, so the new generation goes with a
                       // complete choice.
                       ++m_links.choice.generation;
                       m_links.publishSoundSource();
                   }
                   else if (const auto& kstNow = m_links.workspace.kstA().document; kstNow && kstNow != kstBefore) {
                       m_links.choice.source = kSourceKstA;
                       // A KST without styles clears the file name, so no name from the KST before
                       // it stays chosen.
                       m_links.choice.kstStyleFile =
                           kstNow->styles.empty() ? std::nullopt : std::optional(kstNow->styles.front().fileName);
                       m_links.choice.elementIndex = 0;
                       m_links.choice.trackIndex.reset();
                       ++m_links.choice.generation;
                       m_links.publishSoundSource();
                   }
                   // Runs whether or not something opened, and before `then`, which may go on to
                   // show a picker.
                   m_links.page.rebuild();
                   if (then)
                       then();
               });
}

// Builds the picker's folders and entries from one side of one model. With no document on that
// side the model has a title and no folders.
StylePickerModel StyleOpening::pickerModel(bool kstSide, bool useB) const
{
    StylePickerModel model;
    model.title = kstSide ? "KST B" : "SET B";
    if (kstSide) {
        const formats::KstDocument* kst =
            useB ? m_links.workspace.kstB().document.get() : m_links.workspace.kstA().document.get();
        if (kst == nullptr)
            return model;
        for (const formats::KstStyle& style : kst->styles) {
            // Styles are grouped by the last folder of their path, so "A/B/c" goes under "B". A
            // file without a folder goes under an empty name, and equal last names under different
            // parents share one group.
            const std::string folderName = fs::path(style.fileName).parent_path().filename().string();
            // A linear search keeps the groups in the order in which their first style appears.
            auto folder = std::find_if(model.folders.begin(), model.folders.end(),
                                       [&](const StylePickerFolder& f) { return f.name == folderName; });
            if (folder == model.folders.end())
                folder = model.folders.insert(model.folders.end(), StylePickerFolder{folderName, {}});
            // Staged KST edits belong to the A side, so a B entry is never marked, even when its
            // file name is the same.
            const bool edited = !useB && m_links.workspace.kstEdits().contains(style.fileName);
            // The entry's value is the file name, a string; `pickAndOpen` tells a KST choice from
            // a set choice by that type.
            folder->entries.push_back({style.name,
                                       joinDetail({style.tempo ? std::to_string(*style.tempo) + " BPM" : "",
                                                   edited ? m_links.context.translate("i redaktuar") : ""}),
                                       style.fileName});
        }
        return model;
    }
    const formats::SetDocument* set =
        useB ? m_links.workspace.setB().document.get() : m_links.workspace.setA().document.get();
    if (set == nullptr)
        return model;
    auto& marks = const_cast<merge::MergeWorkspace&>(m_links.workspace).styleMarks();
    for (std::size_t b = 0; b < set->banks.size(); ++b) {
        const formats::StyleBank& bank = set->banks[b];
        const std::string name = shell::upperAscii(fs::path(bank.key).stem().string());
        StylePickerFolder folder{name, {}};
        for (const formats::KorfItem& item : bank.file.items) {
            const int at = item.slot();
            // Slots count from 0 and are shown from 1 with at least two digits: slot 0 reads "01",
            // slot 9 "10" and slot 99 "100".
            std::string number = std::to_string(at + 1);
            if (number.size() < 2)
                number = "0" + number;
            const auto fingerprint = marks.fingerprint(item);
            std::optional<int> tempo;
            // The tempo is an extra. A style without a fingerprint, or whose tempo cannot be read,
            // is still listed, only without its BPM.
            if (fingerprint && fingerprint->style) {
                try {
                    tempo = fingerprint->style->tempo();
                }
                catch (const std::exception&) {
                    tempo.reset();
                }
            }
            // The value is the bank's index and the item's slot, the two numbers `pickAndOpen`
            // writes into the choice.
            folder.entries.push_back(
                {number + "  " + styleName(item),
                 joinDetail({tempo ? std::to_string(*tempo) + " BPM" : "",
                             marks.isEdited(item) ? m_links.context.translate("i redaktuar") : ""}),
                 std::pair{static_cast<int>(b), at}});
        }
        // A bank without styles is added too, as an empty folder.
        model.folders.push_back(std::move(folder));
    }
    return model;
}

// Lets the user pick a style of the given model, or opens a folder first when neither of its sides
// is open.
void StyleOpening::chooseStyle(bool kstSide)
{
    // Open notes go into the style before a picker or a folder can move the selection away from
    // it.
    m_links.link.runCommitHook();
    const auto& ws = m_links.workspace;
    const auto anyOpen = [&](bool kst) {
        return kst ? (ws.kstA().document || ws.kstB().document) : (ws.setA().document || ws.setB().document);
    };
    if (!anyOpen(kstSide)) {
        // Held to compare after the dialog: `openSetForEditing` calls back even when cancelled,
        // and only a changed document may lead on to the picker.
        const auto setBefore = ws.setA().document;
        const auto kstBefore = ws.kstA().document;
        openSetForEditing([this, setBefore, kstBefore, alive = m_links.alive] {
            // The kind of set just opened decides which picker comes.
            if (*alive &&
                (m_links.workspace.setA().document != setBefore || m_links.workspace.kstA().document != kstBefore))
                pickAndOpen(m_links.choice.source == kSourceKstA || m_links.choice.source == kSourceKstB);
        });
        return;
    }
    pickAndOpen(kstSide);
}

// Shows the picker for one side, moves the selection to what was picked and, for a B side, starts
// opening that folder for editing.
void StyleOpening::pickAndOpen(bool kstSide)
{
    const auto& ws = m_links.workspace;
    // B is offered when it is open and is not the same folder as A. With both on one folder A is
    // offered, so its edited styles show; with only A open, or neither, this stays false.
    bool useB = false;
    if (kstSide)
        useB =
            ws.kstB().document && !(ws.kstA().document && samePath(ws.kstA().document->path, ws.kstB().document->path));
    else
        useB =
            ws.setB().document && !(ws.setA().document && samePath(ws.setA().document->path, ws.setB().document->path));
    const StylePickerModel model = pickerModel(kstSide, useB);
    if (!m_links.dialogs.pickStyle)
        return;
    const auto value = m_links.dialogs.pickStyle(model);
    if (!value)
        return;
    // The choice changes inside this call, so the editor's open edits are dealt with while the old
    // style is still selected.
    m_links.closeAndRefresh([&] {
        m_links.choice.source = kstSide ? (useB ? kSourceKstB : kSourceKstA) : (useB ? kSourceSetB : kSourceSetA);
        // The picked value carries its own kind: a string is a KST file name, a pair is bank and
        // slot. Only the fields of that kind are set, and the other model's keep their values.
        if (const auto* file = std::get_if<std::string>(&*value))
            m_links.choice.kstStyleFile = *file;
        else {
            const auto& [bank, at] = std::get<std::pair<int, int>>(*value);
            m_links.choice.bankIndex = bank;
            m_links.choice.slot = at;
        }
        // Element, variation and track belonged to the previous style, so they start over.
        m_links.choice.elementIndex = 0;
        m_links.choice.chordVariation = 0;
        m_links.choice.trackIndex.reset();
        ++m_links.choice.generation;
    });
    // A style of the A side can be edited as it is, so selecting it is enough.
    if (!useB)
        return;
    const bool aOpen = kstSide ? ws.kstA().document != nullptr : ws.setA().document != nullptr;
    // Opening would replace the A side. With unsaved changes the page stops at a message and
    // leaves the picked B style selected for viewing, instead of going on to the question in
    // `loadFolder`.
    if (aOpen && ws.hasUnsavedChanges()) {
        m_links.page.setMessage(
            "Seti në të djathtë te Merge ka punë të paruajtur. Ruaje ose shtyp \"Hape për redaktim\" për ta "
            "zëvendësuar.");
        m_links.page.rebuild();
        return;
    }
    m_links.page.setMessage("Duke hapur stilin për redaktim...");
    openSourceForEditing();
}

// Reads the folder of the selected B side again as the A side and moves the selection to the same
// style there. Does nothing when an A side is selected or the B document is not open.
void StyleOpening::openSourceForEditing()
{
    std::optional<fs::path> folder;
    if (m_links.choice.source == kSourceSetB && m_links.workspace.setB().document)
        folder = m_links.workspace.setB().document->path;
    else if (m_links.choice.source == kSourceKstB && m_links.workspace.kstB().document)
        folder = m_links.workspace.kstB().document->path;
    if (!folder || !isReadOnlySource(m_links.choice.source))
        return;
    // Copied now because the folder is read on a worker: the selection can move before the
    // callback runs, and the style to show is the one chosen at the start.
    const auto rememberedFile = m_links.choice.kstStyleFile;
    const int rememberedBank = m_links.choice.bankIndex;
    const auto rememberedSlot = m_links.choice.slot;
    const int side = m_links.choice.source;
    const fs::path from = *folder;
    // The fresh copy replaces the A side of that model: its unsaved work goes only when the user says so.
    loadFolder(from, true, [=, this](std::optional<formats::SetDocument> document, merge::ResourceIndexPtr index) {
        if (side == kSourceKstB) {
            const auto& kstA = m_links.workspace.kstA().document;
            // A KST never arrives as `document`. That it opened shows in KST A now standing at the
            // folder that was asked for.
            if (!document && kstA && samePath(kstA->path, from)) {
                m_links.choice.source = kSourceKstA;
                m_links.choice.kstStyleFile = rememberedFile;
                ++m_links.choice.generation;
                m_links.page.setMessage(kOpenedForEditing);
            }
        }
        else if (document) {
            // Same order as in `openSetForEditing`: the set first, then its index with the ticket.
            const std::uint64_t ticket = m_links.workspace.openSetA(std::move(*document));
            m_links.workspace.finishIndexA(ticket, std::move(index));
            m_links.choice.source = kSourceSetA;
            // Bank and slot carry over because the A side was read from the very folder the B side
            // shows.
            m_links.choice.bankIndex = rememberedBank;
            m_links.choice.slot = rememberedSlot;
            ++m_links.choice.generation;
            m_links.page.setMessage(kOpenedForEditing);
        }
        // Runs after a failure or a refusal as well, so the message set last replaces what the
        // page showed.
        m_links.page.rebuild();
    });
}

} // namespace brovane::style_editor
