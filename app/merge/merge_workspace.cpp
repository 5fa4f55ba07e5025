/*
 * Keeps the working state of a merge: SET A with its undo journal, SET B to copy from, a pair of
 * KST folders with staged files, and the log. An edit of SET A runs as a step on the undo journal;
 * recordOp then raises the revision, writes the operation to the session journal, rebuilds the
 * index of USER resources and tells the subscribers. Opening has two halves, joined by a ticket:
 * the document goes in first, its index later. Saving has three: a snapshot, the disk work on it,
 * and the result applied here. Staged KST files bypass both journals.
 */
#include "app/merge/merge_workspace.h"

#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/set_folder.h"
#include "app/merge/element_copy.h"
#include "app/merge/merge_report.h"
#include "app/merge/resource_apply.h"
#include "app/merge/set_relative_path.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/data_folder.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"
#include "app/shell/work_log.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <stdexcept>

namespace brovane::merge {

using formats::SetDocument;
using shell::translate;

MergeWorkspace::MergeWorkspace(std::filesystem::path journalFile, bool journalEnabled)
    : m_journalEnabled(journalEnabled), m_session(std::move(journalFile))
{
}

// Uses the journal file in the program's data folder; the other constructor lets a caller name its
// own file.
MergeWorkspace::MergeWorkspace(bool journalEnabled)
    : MergeWorkspace(shell::dataFilePath("sesioni.json"), journalEnabled)
{
}

MergeWorkspace::~MergeWorkspace() = default;

void MergeWorkspace::publish(WorkspaceEvent event)
{
    m_subscribers.notify(event);
}

void MergeWorkspace::announceLeaving()
{
    publish(WorkspaceEvent::leaving);
}

// Gives the first USER Sound found at the address, searching SET B before SET A when `preferB` is
// set and the other way round otherwise. The second set is still asked when the first has no such
// Sound, so the label can come from the set that was not preferred.
std::optional<std::string> MergeWorkspace::userSoundLabel(int msb, int lsb, int program, bool preferB) const
{
    const formats::SoundAddress address{msb, lsb, program};
    // A slot whose index is still loading, or could not be read, is passed over like one that
    // lacks the Sound.
    for (const SetSlot* slot : preferB ? std::array{&m_b, &m_a} : std::array{&m_a, &m_b}) {
        if (!slot->index)
            continue;
        const auto& sounds = slot->index->userSoundsByAddress();
        const auto found = sounds.find(address);
        if (found != sounds.end())
            return found->second->name() + (found->second->isUserDrumKit() ? " (Drum Kit USER)" : " (Sound USER)");
    }
    return std::nullopt;
}

// Puts the line on top, so m_logLines runs from newest to oldest: logging "x" and then "y" leaves
// "y", "x". Every call also publishes `changed`, so subscribers run in the middle of any method
// that logs.
void MergeWorkspace::log(const std::string& text)
{
    m_logLines.insert(m_logLines.begin(), text);
    if (m_journalEnabled)
        shell::appendLog(text);
    publish(WorkspaceEvent::changed);
}

void MergeWorkspace::registerTimeSliceMultisample(const std::string& idHex)
{
    m_timeSliceMultisamples.insert(idHex);
}

// True when a registered multisample id is present in SET A, or in KST A together with its staged
// files. SET B is not asked.
bool MergeWorkspace::hasUntestedTimeSlice()
{
    if (m_timeSliceMultisamples.empty())
        return false;
    const auto holdsOne = [this](const ResourceIndexPtr& index) {
        if (!index)
            return false;
        for (const std::string& id : m_timeSliceMultisamples)
            if (index->multisamplesById.count(id) != 0)
                return true;
        return false;
    };
    if (holdsOne(m_a.index))
        return true;
    // Without a staged resource file KST A is not searched at all, which also spares building the
    // overlay index.
    const bool stagedResources =
        std::any_of(m_kstEdits.begin(), m_kstEdits.end(), [](const auto& edit) { return isResourcePath(edit.first); });
    return stagedResources && holdsOne(kstIndexWithEdits());
}

// Begins the session journal with the SET A just opened, or with a "new" operation when it has no
// folder.
void MergeWorkspace::startJournal()
{
    if (!m_journalEnabled)
        return;
    const SetDocument& a = *m_a.document;
    m_session.start(a.path ? ops::openA(a.path->string()) : ops::newA());
    // SET B may have been opened before SET A. Its operation is written again after the start, so
    // that a replay has both sets; a SET B without a folder has no path to record and is left out.
    if (m_b.document && m_b.document->path)
        m_session.append(ops::openB(m_b.document->path->string()));
}

// Puts a new document into the slot and marks its index as loading. The returned ticket must come
// back with the index through finishSlot. Both slots draw from the same counter, so no two
// openings share a number.
std::uint64_t MergeWorkspace::openSlot(SetSlot& slot, SetDocument document)
{
    slot.document = std::make_shared<SetDocument>(std::move(document));
    // The old index describes the replaced document; leaving it here would mix its Sounds with the
    // new set until the load ends.
    slot.index = nullptr;
    slot.loading = true;
    slot.ticket = m_nextTicket++;
    // Runs after the slot holds the new document, so that the marks kept are those of the two sets
    // now open.
    m_marks.retainOnly({m_a.document.get(), m_b.document.get()});
    return slot.ticket;
}

// Accepts an index only for the opening that asked for it. If a set opened with ticket 4 is
// replaced by one with ticket 5, the late index for 4 is dropped and the slot goes on loading. A
// null index is accepted too: it ends the loading with nothing read.
bool MergeWorkspace::finishSlot(SetSlot& slot, std::uint64_t ticket, std::shared_ptr<const ResourceIndex> index)
{
    if (ticket != slot.ticket)
        return false; // a later opening of the set wins
    slot.index = std::move(index);
    slot.loading = false;
    return true;
}

// Starts a new piece of work: revision 0, a fresh undo journal and a fresh session. The slot must
// be filled first, because both the undo journal and startJournal take the document from m_a.
std::uint64_t MergeWorkspace::openSetA(SetDocument document)
{
    const std::uint64_t ticket = openSlot(m_a, std::move(document));
    m_revision = 0;
    m_undo = std::make_unique<UndoJournal>(m_a.document, m_marks);
    startJournal();
    publish(WorkspaceEvent::changed);
    return ticket;
}

void MergeWorkspace::finishIndexA(std::uint64_t ticket, std::shared_ptr<const ResourceIndex> index)
{
    if (!finishSlot(m_a, ticket, std::move(index)))
        return;
    // SET A can be edited while its index loads. The index just read knows the files on disk, so
    // the staged files are laid over it now.
    refreshIndexA();
    publish(WorkspaceEvent::changed);
}

// Opening SET B leaves the revision and the undo history of SET A alone; a journal entry is
// written only when the set has a folder.
std::uint64_t MergeWorkspace::openSetB(SetDocument document)
{
    const std::uint64_t ticket = openSlot(m_b, std::move(document));
    if (m_journalEnabled && m_b.document->path)
        m_session.append(ops::openB(m_b.document->path->string()));
    publish(WorkspaceEvent::changed);
    return ticket;
}

void MergeWorkspace::finishIndexB(std::uint64_t ticket, std::shared_ptr<const ResourceIndex> index)
{
    if (finishSlot(m_b, ticket, std::move(index)))
        publish(WorkspaceEvent::changed);
}

// Turns a failed read into a log line and a null index, so a set with unreadable USER resources
// still opens. requireResourcesRead is what later stops a style copy into such a set.
std::shared_ptr<const ResourceIndex> MergeWorkspace::loadResourceIndex(const SetDocument& document)
{
    try {
        auto index = resourceIndexOfDocument(document);
        logResourceIndex(document, index);
        return index;
    }
    catch (const std::exception& e) {
        logResourceIndexFailure(document, e.what());
        return nullptr;
    }
}

void MergeWorkspace::logResourceIndex(const SetDocument& document, const ResourceIndexPtr& index)
{
    // A set without USER Sounds and samples adds no line to the log.
    if (index && (index->soundCount() > 0 || index->sampleCount() > 0)) {
        // In the language of the screens when it is logged, as one message.
        log(shell::translate(index->hasMultisampleFile()
                                 ? "{d}: {s} {s|Sound USER|Sounds USER}, {p} samples PCM, multisamples (KMP)"
                                 : "{d}: {s} {s|Sound USER|Sounds USER}, {p} samples PCM",
                             {{"d", document.name},
                              {"s", std::to_string(index->soundCount())},
                              {"p", std::to_string(index->sampleCount())}}));
    }
}

void MergeWorkspace::logResourceIndexFailure(const SetDocument& document, const std::string& error)
{
    log(shell::translate("KUJDES {d}: burimet USER nuk u lexuan: {e}", {{"d", document.name}, {"e", error}}));
}

// Publishes the event only for a new path. Choosing the same path again does nothing, and clearing
// it is silent.
void MergeWorkspace::setKstPathToOpen(std::optional<std::filesystem::path> path)
{
    if (path == m_kstPathToOpen)
        return;
    m_kstPathToOpen = std::move(path);
    if (m_kstPathToOpen)
        publish(WorkspaceEvent::kstFolderChosen);
}

// Returns the document, or nothing in two cases: the folder is a Pa5X KST, which is handed over to
// its own page, or reading failed, which is logged. Finding the folder and detecting its kind
// happen outside the try block, so their exceptions reach the caller.
std::optional<SetDocument> MergeWorkspace::loadSetFolder(const std::filesystem::path& path,
                                                         const formats::SetFolderChooser& chooser)
{
    const std::filesystem::path folder = formats::findSetFolder(path, chooser);
    if (formats::detectSetFolderKind(folder) == formats::SetFolderKind::pa5xKst) {
        if (m_kstOpener) {
            // A copy: the opener may register another one while it runs.
            const KstOpener opener = m_kstOpener;
            opener(folder);
            if (m_showPa5xPage)
                m_showPa5xPage();
            return std::nullopt;
        }
        // With no opener registered the path waits here to be picked up. It is assigned directly
        // and not through setKstPathToOpen, so choosing the same folder twice still publishes the
        // event.
        m_kstPathToOpen = folder;
        log(translate("{n} është KST e Pa5X: u hap te faqja Pa5X.", {{"n", folder.filename().string()}}));
        publish(WorkspaceEvent::kstFolderChosen);
        return std::nullopt;
    }
    std::optional<SetDocument> document;
    try {
        document.emplace(formats::readSetDocument(folder));
    }
    catch (const std::exception& e) {
        logSetReadFailure(e.what());
        return std::nullopt;
    }
    logSetRead(*document);
    return document;
}

void MergeWorkspace::logSetReadFailure(const std::string& error)
{
    log(translate("Gabim: {e}", {{"e", error}}));
}

void MergeWorkspace::logSetRead(const SetDocument& document)
{
    log(translate("U ngarkua {n}: {s} {s|stil|stile} në {b} {b|bankë|banka}",
                  {{"n", document.name},
                   {"s", std::to_string(document.styleCount())},
                   {"b", std::to_string(document.banks.size())}}));
    // A set without styles is still returned and opened; the user only gets a warning.
    if (document.styleCount() == 0)
        log(translate("KUJDES: në këtë dosje s'u gjet asnjë stil Korg (.STY). Zgjidh dosjen .SET, dosjen STYLE ose "
                      "një dosje me skedarë .STY."));
    for (const std::string& warning : document.warnings)
        log(translate("KUJDES") + " " + document.name + ": " + warning);
}

std::int64_t MergeWorkspace::digestOfA()
{
    requireSetA();
    return contentDigest(*m_a.document, m_marks, m_fileDigests);
}

// The road that edits of SET A share. If the step throws, nothing is recorded: no revision, no
// journal entry, no event. The operation is an argument and so is built before the step runs; it
// must not depend on what the step produces.
void MergeWorkspace::change(const std::function<void(UndoJournal&)>& step, EditOp op)
{
    requireSetA();
    step(*m_undo);
    recordOp(std::move(op));
}

// Must run after the document has changed, since both the digest and the refreshed index are taken
// from its present state.
void MergeWorkspace::recordOp(EditOp op)
{
    // Undo and redo count upwards as well: after a save at 0, an undo gives 1 and a redo gives 2,
    // although the content is the saved one again. An equal revision therefore means that no
    // operation came in between.
    ++m_revision;
    if (m_journalEnabled && m_a.document) {
        // The digest describes the set after the operation.
        op["digest"] = digestOfA();
        m_session.append(std::move(op));
    }
    refreshIndexA();
    publish(WorkspaceEvent::changed);
}

// Makes the index of SET A follow the document: staged files replace what was read from disk, and
// files the set no longer has lose their entries.
void MergeWorkspace::refreshIndexA()
{
    if (!m_a.document)
        return;
    // Without an index (a new set, or one still loading) an empty one serves as the base, but only
    // once a resource file is staged. Otherwise the index stays null.
    std::shared_ptr<const ResourceIndex> base = m_a.index;
    if (!base) {
        const bool anyResource = std::any_of(m_a.document->fileBytes.begin(), m_a.document->fileBytes.end(),
                                             [](const auto& file) { return isResourcePath(file.first); });
        if (!anyResource)
            return;
        base = std::make_shared<ResourceIndex>();
    }
    // m_a.index may itself be an overlay from an earlier edit. The list of indexed paths has to
    // come from the index underneath it, the one built from the files.
    const ResourceIndex& built = base->base ? *base->base : *base;
    // Holds comparison keys and not paths, so that two spellings of one file count as the same
    // file.
    std::set<std::string> present;
    for (const formats::SetFileRef& file : m_a.document->files)
        present.insert(formats::pathKey(file.relativePath));
    for (const auto& [path, bytes] : m_a.document->fileBytes)
        present.insert(formats::pathKey(path));
    // A file that was indexed but is gone from the set is replaced by an empty bank, which takes
    // its Sounds and samples out of the overlay. Merely leaving it out of the map would keep its
    // old entries.
    std::map<std::string, formats::SharedBytes> replaced;
    for (const std::string& path : built.indexedPaths())
        if (!present.contains(formats::pathKey(path)))
            replaced[path] = formats::SharedBytes(formats::newKorfBank({}));
    for (const auto& [path, bytes] : m_a.document->fileBytes)
        replaced[path] = bytes;
    // With no resource file staged any more (an undo took the last one back) the index is the one read from disk: an
    // overlay would keep listing the Sounds that were undone.
    const bool anyResource =
        std::any_of(replaced.begin(), replaced.end(), [](const auto& file) { return isResourcePath(file.first); });
    m_a.index = anyResource ? base->withReplacedFiles(replaced) : (base->base ? base->base : base);
}

void MergeWorkspace::requireSetA() const
{
    if (!m_a.document)
        throw std::logic_error("SET A nuk është hapur");
}

// An undo is an operation of its own in the session journal, so a replay walks the same road. When
// the undo journal reports that it did nothing, nothing is recorded.
bool MergeWorkspace::undo()
{
    if (!m_undo || !m_undo->undo())
        return false;
    recordOp(ops::undo());
    return true;
}

bool MergeWorkspace::redo()
{
    if (!m_undo || !m_undo->redo())
        return false;
    recordOp(ops::redo());
    return true;
}

void MergeWorkspace::moveStyle(const std::string& bank, int slot, const std::string& targetBank, int targetSlot)
{
    change([&](UndoJournal& journal) { journal.moveStyle(bank, slot, targetBank, targetSlot); },
           ops::move(bank, slot, targetBank, targetSlot));
}

void MergeWorkspace::removeStyle(const std::string& bank, int slot)
{
    change([&](UndoJournal& journal) { journal.removeStyle(bank, slot); }, ops::remove(bank, slot));
}

void MergeWorkspace::renameStyle(const std::string& bank, int slot, const std::string& name)
{
    change([&](UndoJournal& journal) { journal.renameStyle(bank, slot, name); }, ops::rename(bank, slot, name));
}

// The operation carries the style itself, not only where it came from, so the journal entry does
// not depend on the source set. The label travels as source text and parameters, which lets it be
// translated later.
void MergeWorkspace::addStyle(const std::string& bank, int slot, const formats::KorfItem& style, const StepLabel& label)
{
    change([&](UndoJournal& journal) { journal.addStyle(bank, slot, style, label); },
           ops::add(bank, slot, label.source, style, label.params));
}

// Does not go through change(), because the journal answers whether it made an edit; when it
// answers false, no operation is recorded and the revision stays.
void MergeWorkspace::editTrackSettings(const std::string& bank, int slot, const style_ops::TrackSettings& settings,
                                       std::optional<int> element, int track)
{
    requireSetA();
    if (m_undo->editTrackSettings(bank, slot, settings, element, track))
        recordOp(ops::edit(bank, slot, element, track, settings));
}

void MergeWorkspace::commitStyleEdit(const std::string& bank, int slot, const formats::KorfItem& style,
                                     const StepLabel& label)
{
    change([&](UndoJournal& journal) { journal.replaceStyle(bank, slot, style, label); },
           ops::style(bank, slot, label.source, style, label.params));
}

void MergeWorkspace::commitPatternEdit(const std::string& bank, int slot, int number, const formats::PatternData& data)
{
    change([&](UndoJournal& journal) { journal.replaceStylePattern(bank, slot, number, data); },
           ops::pattern(bank, slot, number, data.length, formats::encodePatternEvents(data)));
}

void MergeWorkspace::commitMeterChange(const std::string& bank, int slot, int element, int numerator, int denominator)
{
    change([&](UndoJournal& journal) { journal.setMeter(bank, slot, element, numerator, denominator); },
           ops::meter(bank, slot, element, numerator, denominator));
}

void MergeWorkspace::commitFiles(const StepLabel& label, const std::map<std::string, formats::SharedBytes>& files)
{
    commitFiles(label, files, std::nullopt);
}

// Stages whole files in SET A as one undo step. A caller may pass its own operation for the
// journal; without one, the files themselves are recorded.
void MergeWorkspace::commitFiles(const StepLabel& label, const std::map<std::string, formats::SharedBytes>& files,
                                 std::optional<EditOp> op)
{
    requireSetA();
    // The checked paths are collected apart from the document. A path that leads outside the set
    // throws here, before any file has been staged.
    std::map<std::string, formats::SharedBytes> placed;
    for (const auto& [path, bytes] : files) {
        const auto confined = formats::confinedRelativePath(path);
        if (!confined)
            throw stagedPathOutsideError(path);
        // A file the set already has (on disk or staged) keeps its own spelling.
        std::string key = *confined;
        const std::string wanted = formats::pathKey(key);
        for (const formats::SetFileRef& file : m_a.document->files)
            if (formats::pathKey(file.relativePath) == wanted)
                key = file.relativePath;
        // Comes after the search of the files on disk, so when both know the file the staged
        // spelling wins. A second key for one file would leave two versions of it staged.
        for (const auto& staged : m_a.document->fileBytes)
            if (formats::pathKey(staged.first) == wanted)
                key = staged.first;
        placed[key] = bytes;
    }
    // The default operation is built from `placed`, with the settled spellings, and not from the
    // paths the caller gave.
    change([&](UndoJournal& journal) { performWithFiles(journal, label, placed); },
           op ? std::move(*op) : ops::files(label.source, placed, label.params));
}

void MergeWorkspace::setPendingStyleSelection(PendingStyleOpen selection)
{
    pendingStyleOpen = std::move(selection);
    publish(WorkspaceEvent::changed);
}

void MergeWorkspace::addStyleBank(const std::string& name)
{
    // The name is checked before the step begins, so asking for an existing bank leaves no empty
    // step in the undo history and no entry in the journal.
    requireSetA();
    if (findBank(*m_a.document, name))
        throw std::logic_error("Banka ekziston: " + name);
    change(
        [&](UndoJournal& journal) {
            journal.perform(StepLabel("Bankë e re {a}", {{"a", name}}),
                            [&name](SetDocument& document) { bankFor(document, name); });
        },
        ops::newBank(name));
}

// Places the styles and files of a finished copy as a single undo step, so one undo takes back
// both. An empty copy returns early and leaves no step behind.
void MergeWorkspace::placeCopy(const PlacedCopy& placed, const std::vector<StepLabel>& history)
{
    requireSetA();
    if (placed.empty())
        return;
    // All paths are checked before the first style is placed, so a bad one cannot leave half a
    // copy.
    for (const auto& [path, bytes] : placed.files)
        if (!formats::confinedRelativePath(path))
            throw stagedPathOutsideError(path);
    change(
        [&](UndoJournal& journal) {
            // The session journal keeps the label as its line; a copy's own forms are told by it, so that the step is
            // said in the chosen language also after a replay.
            StepLabel label(placed.label);
            // Both known forms are filled with the number of styles and compared with the stored
            // label. With 3 styles, "Kopjim 3 stilesh" matches the second form and becomes that
            // form with n = 3, which can be translated. A label that matches neither is kept as
            // plain text.
            const shell::TextParams count{{"n", std::to_string(placed.styles.size())}};
            for (const char* form : {"Kopjim {n} stilesh nga Pa5X", "Kopjim {n} stilesh"})
                if (placed.label == shell::fillPlaceholders(form, count)) {
                    label = StepLabel(form, count);
                    break;
                }
            journal.perform(label, [&placed](SetDocument& document) {
                for (const PlacedStyle& style : placed.styles) {
                    formats::StyleBank& bank = bankFor(document, style.bank);
                    putStyleAtSlot(bank.file, style.style, style.slot);
                    // Marks the bank as differing from the folder on disk until markSaved clears
                    // it.
                    bank.changed = true;
                }
                for (const auto& [path, bytes] : placed.files)
                    document.fileBytes[path] = bytes;
            });
            for (const StepLabel& line : history)
                journal.addHistory(line);
        },
        ops::crossCopy(placed));
}

// Swaps SET B for the given slot and returns the previous one, so the caller can put it back
// later. The ticket travels with its slot: an index still loading for the set taken out is
// accepted only while that slot is in place. The session journal is not told.
SetSlot MergeWorkspace::exchangeSetB(SetSlot slot)
{
    std::swap(slot, m_b);
    publish(WorkspaceEvent::changed);
    return slot;
}

// Saves, reads the folder back and compares it with the document. An empty result means that the
// work now counts as saved; otherwise the differences are returned and logged, and the revision is
// left as it was.
std::vector<std::string> MergeWorkspace::saveSetA(const std::filesystem::path& target,
                                                  const formats::SaveFaultHook& hook)
{
    requireSetA();
    formats::WrittenFiles written;
    m_a.document->saveTo(target, hook, &written);
    std::vector<std::string> differences = formats::verifySavedSet(target, *m_a.document, written);
    if (differences.empty()) {
        markSaved(target);
        return differences;
    }
    // Only memory holds the right state now: keep the work unsaved and the journal open for a replay.
    log(translate("KUJDES: seti i ruajtur nuk u rilexua njësoj; puna mbetet e paruajtur."));
    for (const std::string& difference : differences)
        log(difference);
    return differences;
}

// Call it only after the folder has been verified against the document, because from here on the
// document reads its files from that folder.
void MergeWorkspace::markSaved(const std::filesystem::path& folder)
{
    m_revision = 0;
    // The work goes on in the folder just written (it verified equal to the document): every view names that set and
    // reads its files there, and no bank differs from it any more. Undo snapshots keep their own marks.
    if (m_a.document) {
        m_a.document->path = folder;
        m_a.document->name = savedSetName(folder);
        for (formats::StyleBank& bank : m_a.document->banks)
            bank.changed = false;
    }
    if (m_journalEnabled)
        m_session.append(ops::saved(folder.string()));
    publish(WorkspaceEvent::changed);
}

// Remembers where the undo history, the session journal and the revision stand, so that several
// operations can be dropped together. With 12 operations in the journal now and 2 added later,
// rollBackStep cuts it back to 12.
MergeWorkspace::StepCheckpoint MergeWorkspace::checkpointStep()
{
    StepCheckpoint checkpoint;
    if (m_undo)
        checkpoint.undo = m_undo->checkpoint();
    checkpoint.opCount = m_session.ops().size();
    checkpoint.revision = m_revision;
    return checkpoint;
}

// Log lines and staged KST files are not part of a checkpoint and stay as they are.
void MergeWorkspace::rollBackStep(const StepCheckpoint& checkpoint)
{
    if (m_undo && checkpoint.undo)
        m_undo->rollBack(*checkpoint.undo);
    m_session.truncate(checkpoint.opCount);
    m_revision = checkpoint.revision;
    // Needs the document already rolled back, since the overlay is rebuilt from its staged files.
    refreshIndexA();
    publish(WorkspaceEvent::changed);
}

void MergeWorkspace::markSessionClean()
{
    if (m_journalEnabled)
        m_session.markClean();
}

// Bytes stage a file, and an empty optional drops its staged version. The whole batch publishes
// one event, so subscribers do not see it half applied.
void MergeWorkspace::applyPendingKstFiles(
    const std::vector<std::pair<std::string, std::optional<formats::SharedBytes>>>& files)
{
    for (const auto& [path, bytes] : files) {
        if (bytes)
            m_kstEdits[path] = *bytes;
        else
            m_kstEdits.erase(path);
    }
    publish(WorkspaceEvent::changed);
}

void MergeWorkspace::stageKstFile(const std::string& relativePath, formats::SharedBytes bytes)
{
    if (!formats::confinedRelativePath(relativePath))
        throw stagedPathOutsideError(relativePath);
    applyPendingKstFiles({{relativePath, std::move(bytes)}});
}

// Stages a style archive and shows it in the style list of KST A; an entry with the same path is
// replaced, so the list does not grow when a style is staged twice.
void MergeWorkspace::addKstStyle(const std::string& relativePath, formats::SharedBytes bytes)
{
    if (!m_kstA.document)
        throw std::logic_error("KST A is not open");
    if (!formats::confinedRelativePath(relativePath))
        throw stagedPathOutsideError(relativePath);
    // The list is changed in a copy, because views may still hold the shared document. As
    // readKstFile and latestKstStyle recognise KST A by its address, a reference to the earlier
    // document no longer gets staged files after this.
    auto document = std::make_shared<formats::KstDocument>(*m_kstA.document);
    // Read before any member changes: an archive that does not read throws and leaves both the
    // list and the staged files untouched.
    formats::KstStyle style = formats::readKstStyle(relativePath, bytes);
    const auto listed = std::find_if(document->styles.begin(), document->styles.end(),
                                     [&](const formats::KstStyle& s) { return s.fileName == relativePath; });
    if (listed != document->styles.end())
        *listed = std::move(style);
    else
        document->styles.push_back(std::move(style));
    m_kstA.document = std::move(document);
    m_kstEdits[relativePath] = std::move(bytes);
    publish(WorkspaceEvent::changed);
}

// Removes both the list entry and the staged bytes. The entry is erased, not read again from disk.
void MergeWorkspace::dropStagedKstStyle(const std::string& relativePath)
{
    if (!m_kstA.document)
        return;
    auto document = std::make_shared<formats::KstDocument>(*m_kstA.document);
    std::erase_if(document->styles, [&](const formats::KstStyle& s) { return s.fileName == relativePath; });
    m_kstA.document = std::move(document);
    m_kstEdits.erase(relativePath);
    publish(WorkspaceEvent::changed);
}

// For callers that cannot go on without the file: where readKstFile returns nothing, this throws
// an error meant for the user.
formats::SharedBytes MergeWorkspace::readKstBytes(const formats::KstDocument& kst,
                                                  const std::string& relativePath) const
{
    if (auto bytes = readKstFile(kst, relativePath))
        return std::move(*bytes);
    throw shell::UserError("Skedari s'u gjet te KST: {p}", {{"p", relativePath}});
}

// A style listed in KST A may be older than its staged archive, so the staged bytes are read
// again. Styles of any other document, and those without staged bytes, come back unchanged.
formats::KstStyle MergeWorkspace::latestKstStyle(const formats::KstDocument& kst, const formats::KstStyle& style) const
{
    if (&kst != m_kstA.document.get())
        return style;
    const auto staged = m_kstEdits.find(style.fileName);
    if (staged == m_kstEdits.end())
        return style;
    return formats::readKstStyle(style.fileName, staged->second);
}

// Replaces both KST sides at once with a single event, so no subscriber sees a new A beside an old
// B. Files already staged stay staged and apply to the new KST A.
void MergeWorkspace::setKstPair(std::shared_ptr<const formats::KstDocument> a, ResourceIndexPtr indexOfA,
                                std::shared_ptr<const formats::KstDocument> b, ResourceIndexPtr indexOfB)
{
    m_kstA.document = std::move(a);
    m_kstA.index = std::move(indexOfA);
    m_kstB.document = std::move(b);
    m_kstB.index = std::move(indexOfB);
    publish(WorkspaceEvent::changed);
}

// Gives the index of KST A with the staged resource files laid over it, and keeps the last overlay
// so that repeated calls do not rebuild it. Null when KST A has no index; the plain index when no
// resource file is staged.
ResourceIndexPtr MergeWorkspace::kstIndexWithEdits()
{
    if (!m_kstA.index)
        return nullptr;
    ResourceFiles taken;
    for (const auto& [path, bytes] : m_kstEdits)
        if (isResourcePath(path))
            taken.emplace(path, bytes);
    if (taken.empty())
        return m_kstA.index;
    const auto address = [](const void* object) { return std::to_string(reinterpret_cast<std::uintptr_t>(object)); };
    // The key names the base index and each staged file by memory address and size, so comparing
    // it does not read the file contents. Staging other bytes under the same path changes the key.
    std::string key = address(m_kstA.index.get());
    for (const auto& [path, bytes] : taken)
        key += "|" + path + ":" + address(bytes.data()) + "+" + std::to_string(bytes.size());
    if (key != m_kstIndexCacheKey || !m_kstIndexCache) {
        m_kstIndexCache = m_kstA.index->withReplacedFiles(taken);
        m_kstIndexCacheKey = std::move(key);
        // The base and the files are held for as long as the key is in use. If they were freed,
        // new data could land at the same address and pass for the old.
        m_kstIndexCacheBase = m_kstA.index;
        m_kstIndexCacheFiles = std::move(taken);
    }
    return m_kstIndexCache;
}

// Looks among the staged files first, when the document is KST A, and then on disk. Returns
// nothing when the file is in neither place, and throws for a path that leads outside the folder.
std::optional<formats::SharedBytes> MergeWorkspace::readKstFile(const formats::KstDocument& kst,
                                                                const std::string& relativePath) const
{
    const std::optional<std::string> confined = formats::confinedRelativePath(relativePath);
    if (!confined)
        throw stagedPathOutsideError(relativePath);
    if (&kst == m_kstA.document.get()) {
        // A staged key may be in the spelling its caller used or in the confined one, so both are
        // tried.
        for (const std::string& key : {relativePath, *confined})
            if (const auto staged = m_kstEdits.find(key); staged != m_kstEdits.end())
                return staged->second;
    }
    const std::filesystem::path file = kst.path / std::filesystem::path(*confined);
    // With the error code, a failing file query counts as a missing file instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    return formats::readFileBytes(file);
}

// Computes the fingerprints not yet known, in batches, calling `afterEach` after each batch. With
// 150 unknown styles the batches are 64, 64 and 22, so it runs three times; with none it does not
// run. Returns how many were computed.
std::size_t MergeWorkspace::precomputeFingerprints(std::vector<formats::KorfItem> styles,
                                                   const std::function<void()>& afterEach)
{
    // Small enough that the screen's event loop runs often, large enough to keep every core busy.
    constexpr std::size_t kBatch = 64;
    std::size_t computed = 0;
    std::vector<formats::KorfItem> batch;
    const auto flush = [&] {
        if (batch.empty())
            return;
        // The count comes from the marks themselves and not from the batch size, so it tells what
        // was really computed.
        const std::size_t before = m_marks.computedCount();
        m_marks.fingerprintAll(batch);
        computed += m_marks.computedCount() - before;
        batch.clear();
        if (afterEach)
            afterEach();
    };
    for (formats::KorfItem& style : styles) {
        if (m_marks.cachedFingerprint(style))
            continue;
        batch.push_back(std::move(style));
        if (batch.size() == kBatch)
            flush();
    }
    // Handles the last batch, which is usually not full.
    flush();
    return computed;
}

std::vector<formats::KorfItem> stylesOfSet(const SetDocument& document)
{
    std::vector<formats::KorfItem> styles;
    for (const formats::StyleBank& bank : document.banks)
        styles.insert(styles.end(), bank.file.items.begin(), bank.file.items.end());
    return styles;
}

// Throws when SET A has resource files on disk but no index, because it is still loading or failed
// to read. A copy made then would not know which Sounds the set already holds. A set without a
// folder, or without resource files, passes.
void MergeWorkspace::requireResourcesRead() const
{
    if (!m_a.document || !m_a.document->path || m_a.index)
        return;
    if (setHasResourceFiles(*m_a.document))
        throw std::logic_error(std::string(kResourcesNotReadText));
}

void MergeWorkspace::executeStyleCopy(const StyleCopyPlan& plan, const StyleCopyRequest& request)
{
    requireSetA();
    requireResourcesRead();
    // USER resources travel only when the plan has Sounds to copy and SET B has both an index and
    // a folder to read from. Otherwise the plan is applied to the styles alone.
    const bool withResources =
        plan.resources && !plan.resources->soundsToCopy().empty() && m_b.index && m_b.document && m_b.document->path;
    change(
        [&](UndoJournal& journal) {
            if (!withResources) {
                journal.applyStyleCopy(plan);
                return;
            }
            // Local owners keep both indexes alive for the whole step, whatever the slots hold
            // meanwhile.
            const ResourceIndexPtr b = m_b.index;
            const ResourceIndexPtr a = m_a.index;
            const SetFileReader readA = readerOfIndex(a);
            const SetFileReader readB = readerOfFolder(*m_b.document->path);
            journal.applyStyleCopy(
                plan, [&](SetDocument& document) { applyCopyWithResources(document, plan, *b, readA, readB, a); });
        },
        request.toJson());
    // Logged after the step, so a copy that throws reports no carried resources.
    if (withResources)
        for (const std::string& line : plan.resources->carried)
            log(line);
}

// Runs the three phases of a save in a row. They are separate because runSave works on the job
// alone, while the other two use the workspace.
MergeWorkspace::SaveOutcome MergeWorkspace::saveVerifyAndReport(const std::filesystem::path& target,
                                                                const formats::SaveFaultHook& hook)
{
    SaveJob job = prepareSave(target);
    const SaveOutcome outcome = runSave(job, hook);
    applySave(job, outcome);
    return outcome;
}

// Takes a snapshot: a working copy of the document, the marks and the report text. The source
// document and the revision go along so that applySave can tell whether the work has changed
// since.
MergeWorkspace::SaveJob MergeWorkspace::prepareSave(const std::filesystem::path& target) const
{
    requireSetA();
    return SaveJob{
        m_a.document->workingCopy(), m_marks, m_undo->operationReport(target), target, m_a.document, m_revision};
}

// Fills the outcome as it goes, so after an exception it shows how far the save came. If writing
// the report fails, `written` and `verified` are true, `report` is empty and `error` holds the
// reason. Exceptions do not leave this method.
MergeWorkspace::SaveOutcome MergeWorkspace::runSave(SaveJob& job, const formats::SaveFaultHook& hook)
{
    SaveOutcome outcome;
    try {
        formats::WrittenFiles written;
        outcome.backup = job.document.saveTo(job.target, hook, &written);
        outcome.written = true;
        outcome.differences = formats::verifySavedSet(job.target, job.document, written);
        outcome.verified = true;
        const std::filesystem::path report = mergeReportPath(job.target);
        // The report describes the set now on disk at the target, not the folder the work was read from.
        const std::string text = job.operationReport + "\n\n" + setReportText(job.document, job.marks, job.target);
        formats::writeFileBytes(report,
                                formats::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        outcome.report = report;
    }
    catch (const std::exception& e) {
        outcome.error = shell::userErrorText(e);
    }
    return outcome;
}

// Logs the outcome and marks the work as saved only when the report was written, the check found
// no difference and SET A is as it was at the snapshot.
void MergeWorkspace::applySave(const SaveJob& job, const SaveOutcome& outcome)
{
    if (outcome.written) {
        log(translate("U ruajt: {p}", {{"p", job.target.string()}}));
        if (outcome.backup)
            log(translate("Destinacioni ekzistues u ruajt si kopje rezervë: {p}", {{"p", outcome.backup->string()}}));
    }
    if (outcome.verified) {
        if (outcome.differences.empty())
            log(translate("Verifikimi OK: SET-i u rihap dhe çdo stil përputhet"));
        else
            log(translate("Verifikimi gjeti probleme: {x}", {{"x", shell::joined(outcome.differences, "; ")}}));
    }
    if (outcome.report) {
        // The log shows the newest line first: what keeps the work unsaved goes after the report's path, on top.
        log(translate("Raporti: {p}", {{"p", outcome.report->string()}}));
        // A job prepared at revision 5 finds revision 6 if a style was moved meanwhile. The saved
        // folder then lacks that move, so the work must stay unsaved. The document is compared
        // too, because another SET A could have reached the same revision.
        const bool unchanged = job.source.lock() == m_a.document && m_revision == job.revision;
        if (outcome.differences.empty() && unchanged)
            markSaved(job.target);
        else if (!outcome.differences.empty())
            log(translate("KUJDES: seti i ruajtur nuk u rilexua njësoj; puna mbetet e paruajtur."));
        else
            log(translate("Ndryshimet e bëra gjatë ruajtjes nuk janë në setin e ruajtur; puna mbetet e paruajtur."));
    }
    // Logged last, so the error stands on top of the log, above the line saying that the set was
    // written.
    if (outcome.error)
        log(translate("Gabim gjatë ruajtjes: {e}", {{"e", *outcome.error}}));
}

} // namespace brovane::merge
