/*
 * Drives a two-pane merge: sets are opened into a source or a destination pane, items are copied
 * from source to destination, and the destination is renamed, trimmed, undone, saved or handed to
 * the synth. User actions change a pane or its document, then notify listeners through changes_,
 * with results posted as untranslated messages that renderMessage turns into text. Opening, saving
 * and sending go through runBusy, which blocks further actions until its done callback is called.
 * Both panes share one current section, and a selection is a set of bare names that means
 * something only within that section. Edits reach the destination document alone.
 */
#include "app/synth_panels/synth_set_merge_state.h"

#include "app/shell/text_helpers.h"
#include "app/shell/unsaved_work.h"
#include "app/synth_model/factory_performances.h"
#include "app/synth_model/synth_set_folder.h"
#include "platform/safe_file.h"
#include "platform/temporary_folders.h"
#include "platform/text.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace brovane::synth_panels {

namespace fs = std::filesystem;

namespace {

std::string counted(std::size_t n)
{
    return std::to_string(n);
}

std::vector<std::uint8_t> readWholeFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw fs::filesystem_error("cannot read", path, std::make_error_code(std::errc::no_such_file_or_directory));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw fs::filesystem_error("cannot read", path, std::make_error_code(std::errc::io_error));
    return bytes;
}

// Gives the last part of a path even when it ends in a separator: "/sets/A.VEXSYNTH/" has no
// filename, so its parent "/sets/A.VEXSYNTH" is used and the result is "A.VEXSYNTH".
std::string lastComponent(const std::string& path)
{
    fs::path p(path);
    if (!p.has_filename())
        p = p.parent_path();
    return p.filename().string();
}

} // namespace

// Translates the message and then, recursively, its follow-ups, joined by single spaces. A copy of
// 3 items with 1 identical one gives the sentence with n=3 followed by the sentence with n=1. The
// templates stay untranslated until here, so the stored message can be rendered again.
std::string renderMessage(const shell::PageContext& context, const SynthSetMergeMessage& message)
{
    std::string text = context.translate(message.text, message.params);
    for (const SynthSetMergeMessage& next : message.then)
        text += " " + renderMessage(context, next);
    return text;
}

// Performance and LIVE names pass through shownPerformanceName, so the text on screen can differ
// from the key the set holds. Use the result for display and keep the raw name for lookups,
// selections and edits.
std::string synthSetItemName(const shell::PageContext& context, SynthSetSection section, const std::string& name)
{
    const bool performanceName = section == SynthSetSection::performances || section == SynthSetSection::live;
    return platform::escapedName(performanceName ? synth_model::shownPerformanceName(name, context.translator) : name);
}

// With a null sizes the line carries no size.
std::string synthSetItemLine(const shell::PageContext& context, const SynthSetItem& item, const SynthSetDocument* sizes)
{
    std::string line =
        context.translate(sectionLabel(item.first)) + ": " + synthSetItemName(context, item.first, item.second);
    // The count check keeps at() from throwing for a library that the given document does not
    // hold, such as a missing one.
    if (sizes && item.first == SynthSetSection::libraries && sizes->libraries.count(item.second) > 0)
        line += " (" + shell::formatMemorySize(sizes->libraries.at(item.second)->size) + ")";
    return line;
}

// The dialog callbacks and openInSynth may be empty. Each is tested before it is called, and
// without its dialog a copy, rename or delete does nothing.
SynthSetMergeState::SynthSetMergeState(shell::PageContext& context, SynthSetMergeDialogs dialogs,
                                       std::function<void(const std::string&)> openInSynth)
    : context_(context), m_dialogs(std::move(dialogs)), m_openInSynth(std::move(openInSynth))
{
}

SynthSetMergeState::~SynthSetMergeState()
{
    *alive_ = false;
    // The folder exists only after a first send. The error code overload is used because an
    // exception must not leave a destructor.
    if (m_sendFolder) {
        std::error_code ignored;
        fs::remove_all(*m_sendFolder, ignored);
    }
}

// Replaces the previous message. Several sentences for one action therefore have to travel in the
// message's follow-up list, not in separate calls.
void SynthSetMergeState::setMessage(SynthSetMergeMessage message)
{
    m_message = std::move(message);
    changes_.notify(Change::message);
}

// Search and selection are cleared in both panes because the selected names belong to the old
// section; kept, they could match unrelated items of the same name in the new one.
void SynthSetMergeState::setSection(SynthSetSection section)
{
    m_section = section;
    for (SynthSetPane* pane : {&m_source, &m_dest}) {
        pane->search.clear();
        pane->selection.clear();
    }
    changes_.notify(Change::section);
}

std::vector<std::string> SynthSetMergeState::visibleNames(SynthSetPaneSide side) const
{
    const SynthSetPane& p = pane(side);
    if (!p.model)
        return {};
    // Names are copied out of the model, so the filter below removes entries from the copy and not
    // from the set.
    std::vector<std::string> names = p.model->names(m_section);
    // The search is trimmed and lowered once here, and each candidate is lowered in turn, so ASCII
    // case does not matter. A search of blanks alone becomes empty and filters nothing.
    const std::string search = shell::lowerAscii(shell::trimmed(p.search));
    // A name is found by what the list shows as well as by what the set holds.
    const auto matches = [&](const std::string& n) {
        return shell::lowerAscii(n).find(search) != std::string::npos ||
               shell::lowerAscii(synthSetItemName(context_, m_section, n)).find(search) != std::string::npos;
    };
    if (!search.empty())
        std::erase_if(names, [&](const std::string& n) { return !matches(n); });
    return names;
}

// The selection is left as it is, so names that the new filter hides stay selected and still take
// part in a copy or delete.
void SynthSetMergeState::setSearch(SynthSetPaneSide side, const std::string& text)
{
    paneOf(side).search = text;
    changes_.notify(Change::panes);
}

void SynthSetMergeState::toggleSelected(SynthSetPaneSide side, const std::string& name)
{
    auto& selection = paneOf(side).selection;
    // erase returns 0 when the name was not selected, and only then is it inserted, which makes
    // the call a toggle.
    if (!selection.erase(name))
        selection.insert(name);
    changes_.notify(Change::panes);
}

// Adds the names that pass the current filter to what is already selected. With A selected and a
// filter showing B and C, the selection becomes A, B and C.
void SynthSetMergeState::selectAll(SynthSetPaneSide side)
{
    for (std::string& name : visibleNames(side))
        paneOf(side).selection.insert(std::move(name));
    changes_.notify(Change::panes);
}

void SynthSetMergeState::clearSelection(SynthSetPaneSide side)
{
    paneOf(side).selection.clear();
    changes_.notify(Change::panes);
}

// Number of steps a discard would lose. It is 0 without a destination set, and also when
// hasPendingChanges is false, even if undo steps remain.
std::size_t SynthSetMergeState::pendingCount() const
{
    return m_dest.model && m_dest.model->hasPendingChanges() ? m_dest.model->pendingSteps.size() : 0;
}

// The can... checks serve as guards too: the matching actions return at once when they are false,
// which is what allows those actions to dereference the models without testing them again.
bool SynthSetMergeState::canCopy() const
{
    return !m_busy && !m_source.selection.empty() && m_source.model && m_dest.model;
}
bool SynthSetMergeState::canRename() const
{
    // Exactly one selected item is required, since renameSelected takes the first name of the
    // selection as the one to change.
    return !m_busy && m_dest.model && m_dest.selection.size() == 1;
}
bool SynthSetMergeState::canDelete() const
{
    return !m_busy && m_dest.model && !m_dest.selection.empty();
}
bool SynthSetMergeState::canUndo() const
{
    return !m_busy && m_dest.model && m_dest.model->canUndo();
}
bool SynthSetMergeState::canRedo() const
{
    return !m_busy && m_dest.model && m_dest.model->canRedo();
}

// Runs one action at a time; a call made while another is running is dropped, not queued. The
// action may call done before it returns or keep a copy and call it later from a task's callback,
// and the state stays busy until then. An action that never calls done and does not throw would
// leave it busy for good.
void SynthSetMergeState::runBusy(std::function<void(BusyDone done)> action)
{
    if (m_busy)
        return;
    m_busy = true;
    changes_.notify(Change::busy);
    // A weak pointer lets a late callback find out that this object is gone without keeping
    // anything alive.
    const std::weak_ptr<bool> alive = alive_;
    // Ends once, whether the action ends in its callback or throws before it.
    auto ended = std::make_shared<bool>(false);
    // Copies of done share the same ended flag, so the first call wins and later ones are ignored.
    // Busy is cleared before the message is set, so a listener reacting to the message already
    // sees the state as free.
    BusyDone done = [this, alive, ended](SynthSetMergeMessage message) {
        if (*ended || alive.expired() || !*alive.lock())
            return;
        *ended = true;
        m_busy = false;
        changes_.notify(Change::busy);
        setMessage(std::move(message));
    };
    try {
        action(done);
    }
    catch (const std::exception& error) {
        // Reached when the action throws before handing over to a task. If done was already
        // called, this call has no effect and the first message stands.
        done({"Gabim: {e}", {{"e", context_.translate(error.what())}}, {}});
    }
}

namespace {

// Turns a caught exception into a message for the task callbacks. They run after runBusy's own try
// block has been left, so they must catch and report errors themselves.
SynthSetMergeMessage errorMessage(const shell::PageContext& context, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    }
    catch (const synth_model::SynthSetFolderError& e) {
        return {"Gabim: {e}", {{"e", context.translate(e.source(), e.params())}}, {}};
    }
    catch (const std::exception& e) {
        return {"Gabim: {e}", {{"e", context.translate(e.what())}}, {}};
    }
    catch (...) {
        return {"Gabim: {e}", {{"e", "?"}}, {}};
    }
}

} // namespace

// Replaces the pane's whole set, undo history included, and clears the selection because its names
// belonged to the previous set. The search text stays. It asks nothing, so callers replacing the
// destination must call confirmDiscard first.
void SynthSetMergeState::putSet(SynthSetPaneSide side, SynthSetDocument document)
{
    SynthSetPane& p = paneOf(side);
    p.model = std::move(document);
    p.selection.clear();
    changes_.notify(Change::panes);
}

SynthSetMergeMessage SynthSetMergeState::openedMessage(const std::string& path, const SynthSetDocument& doc) const
{
    return {"U hap \"{f}\": {p} performanca, {t} tinguj Tone Generator, {l} biblioteka.",
            {{"f", lastComponent(path)},
             {"p", counted(doc.countOf(SynthSetSection::performances))},
             {"t", counted(doc.countOf(SynthSetSection::patches))},
             {"l", counted(doc.countOf(SynthSetSection::libraries))}},
            {}};
}

// True means go ahead. With nothing pending no question is shown.
bool SynthSetMergeState::confirmDiscard()
{
    const std::size_t pending = pendingCount();
    if (pending == 0)
        return true;
    return shell::unsavedWorkQuestion(
               "mergeSynthDiscard", "Seti i destinacionit ka {n} ndryshime të paruajtura. Të hidhen?",
               {{"n", counted(pending)}}, {{"mergeSynthKeep", "Anulo"}, {"mergeSynthDiscardYes", "Hidhi"}, {}})
        .confirmDiscard(context_.interaction);
}

void SynthSetMergeState::pickAndOpenSet(SynthSetPaneSide side, bool archive)
{
    // The question comes before the file picker, and only for the destination: the source is never
    // edited here, so replacing it loses no work.
    if (m_busy || (side == SynthSetPaneSide::destination && !confirmDiscard()))
        return;
    const auto path = archive ? context_.fileDialogs.pickFile("Hap një set Vex Synth (.vexsynth)")
                              : context_.fileDialogs.pickFolder("Zgjidh setin e Vex Synth (dosja .VEXSYNTH)");
    if (path)
        openPicked(side, *path, archive);
}

// Both branches end in a callback that fills the pane and then calls done. When the chosen item is
// no set or cannot be read, putSet is not reached and the pane keeps the set it had.
void SynthSetMergeState::openPicked(SynthSetPaneSide side, const std::string& path, bool archive)
{
    runBusy([this, side, path, archive](const BusyDone& done) {
        if (archive) {
            // Read and decoded on a worker: an archive may be large, or made to be slow.
            const std::weak_ptr<bool> alive = alive_;
            shell::runTask<std::optional<SynthSetDocument>>(
                context_.tasks,
                [path](const shell::ProgressReport&) {
                    return SynthSetDocument::fromArchiveBytes(readWholeFile(path), fs::path(path).stem().string());
                },
                {},
                [this, alive, side, path, done](shell::TaskResult<std::optional<SynthSetDocument>> result) {
                    // Tested before anything else because the code below uses this object's
                    // members, which are gone if the screen was closed during the read.
                    if (alive.expired())
                        return;
                    try {
                        // Kept inside the try so that an exception thrown on getting the result
                        // becomes a message. An empty optional is the separate case of bytes that
                        // are no archive.
                        auto& document = result.get();
                        if (!document) {
                            done({"Ky skedar nuk është set Vex Synth.", {}, {}});
                            return;
                        }
                        // Built before putSet, because the document is moved away there and its
                        // counts could no longer be read.
                        const auto message = openedMessage(path, *document);
                        putSet(side, std::move(*document));
                        done(message);
                    }
                    catch (...) {
                        done(errorMessage(context_, std::current_exception()));
                    }
                });
            return;
        }
        if (!synth_model::isSynthSetFolder(path)) {
            done({"Kjo dosje nuk është set i Vex Synth. Zgjidh dosjen që mbaron me .VEXSYNTH (ka brenda SET.json).",
                  {},
                  {}});
            return;
        }
        const std::weak_ptr<bool> alive = alive_;
        synth_model::readSynthSetFolderAsync(
            context_.tasks, path,
            [this, alive, side, path, done](shell::TaskResult<synth_model::SynthSetFolderContent> result) {
                if (alive.expired())
                    return;
                try {
                    const auto& content = result.get();
                    SynthSetLibraries libraries;
                    // The libraries are added in the order the folder content lists them, and
                    // SynthSetLibraries keeps that order for later writes. Each entry refers to
                    // the file on disk.
                    for (const auto& [fileName, file] : content.libraries)
                        libraries[fileName] = libraryFileAt(file);
                    auto document =
                        SynthSetDocument::fromSetJson(content.set, libraries, synth_model::vexSynthSetName(path));
                    const auto message = openedMessage(path, document);
                    putSet(side, std::move(document));
                    done(message);
                }
                catch (...) {
                    done(errorMessage(context_, std::current_exception()));
                }
            });
    });
}

void SynthSetMergeState::openLocalSynth()
{
    // fromCurrentSynth is called directly, without a task, so done is called before runBusy
    // returns, and an exception it throws is reported by runBusy.
    runBusy([this](const BusyDone& done) {
        SynthSetDocument document = SynthSetDocument::fromCurrentSynth(context_.settings);
        document.name = context_.translate("Vex Synth i këtij kompjuteri");
        const SynthSetMergeMessage message{
            "U lexua Vex Synth i këtij kompjuteri (vetëm për lexim): {p} performanca, {t} tinguj, {l} biblioteka.",
            {{"p", counted(document.countOf(SynthSetSection::performances))},
             {"t", counted(document.countOf(SynthSetSection::patches))},
             {"l", counted(document.countOf(SynthSetSection::libraries))}},
            {}};
        putSet(SynthSetPaneSide::source, std::move(document));
        done(message);
    });
}

void SynthSetMergeState::newSet()
{
    // The busy test comes first so that no discard question appears while another action is
    // running.
    if (m_busy || !confirmDiscard())
        return;
    putSet(SynthSetPaneSide::destination, SynthSetDocument::empty(context_.translate("Set i ri Vex Synth")));
    setMessage({"U krijua një set bosh. Kopjo nga e majta dhe ruaje me Save Set As.", {}, {}});
}

// Shows what a copy would bring and overwrite, then performs it with the policy the user chose.
// The work on names and dependencies up to the dialog changes nothing, so cancelling needs no
// clean-up.
void SynthSetMergeState::copySelected()
{
    if (!canCopy())
        return;
    const SynthSetDocument& source = *m_source.model;
    SynthSetDocument& dest = *m_dest.model;
    const std::vector<std::string> picked(m_source.selection.begin(), m_source.selection.end());
    const SynthSetSelection selection{{m_section, picked}};
    const SynthSetDependencies closed = source.withDependencies(selection);
    SynthSetCopyPreview preview;
    preview.selected = picked.size();
    preview.source = &source;
    preview.missing.assign(closed.missing.begin(), closed.missing.end());
    // Walks the selected items together with all they need. If performance P is picked, it uses
    // tone T and library A.sf2, and the destination already has an A.sf2, then extras are T and
    // A.sf2, and the one clash is A.sf2. Clashes go by name alone, so an identical item is listed
    // as well.
    for (const auto& [section, names] : closed.closed)
        for (const std::string& n : names) {
            if (section != m_section || !m_source.selection.contains(n))
                preview.extras.emplace_back(section, n);
            if (dest.contains(section, n))
                preview.clashes.emplace_back(section, n);
        }
    // An unset dialog counts as a cancel, so nothing is copied without an answer.
    const auto policy = m_dialogs.confirmCopy ? m_dialogs.confirmCopy(preview) : std::nullopt;
    if (!policy)
        return;
    // Gets the original selection and not the closed one, since copyFrom brings the dependencies
    // along itself.
    const SynthSetCopyReport report = dest.copyFrom(source, selection, *policy);
    m_source.selection.clear();
    changes_.notify(Change::panes);
    // A total of 0 gets its own message, so the counts of renamed, replaced and skipped items are
    // not built for it.
    if (report.total() == 0) {
        setMessage({"Asgjë e re: elementët janë njësoj te destinacioni.", {}, {}});
        return;
    }
    SynthSetMergeMessage message{"U kopjuan {n} elementë.", {{"n", counted(report.total())}}, {}};
    if (!report.renamed.empty()) {
        std::vector<std::string> pairs;
        for (const auto& [section, from, to] : report.renamed)
            pairs.push_back(from + " → " + to);
        message.then.push_back({"Me emër të ri: {s}.", {{"s", shell::joined(pairs, ", ")}}, {}});
    }
    if (!report.replaced.empty())
        message.then.push_back({"U zëvendësuan: {n}.", {{"n", counted(report.replaced.size())}}, {}});
    if (report.skipped > 0)
        message.then.push_back({"{n} ishin njësoj.", {{"n", std::to_string(report.skipped)}}, {}});
    setMessage(std::move(message));
}

void SynthSetMergeState::renameSelected()
{
    if (!canRename() || !m_dialogs.askRename)
        return;
    const std::string old = *m_dest.selection.begin();
    std::string initial = old;
    // For a library the dialog offers the name without its ending: "Piano.sf2" is shown as
    // "Piano". The test for point > 0 keeps a name such as ".sf2" whole, where cutting would leave
    // an empty text.
    if (m_section == SynthSetSection::libraries) {
        const std::size_t point = old.find_last_of('.');
        if (point != std::string::npos && point > 0)
            initial = old.substr(0, point);
    }
    const auto typed = m_dialogs.askRename(initial);
    if (!typed)
        return;
    const auto stored = m_dest.model->rename(m_section, old, *typed);
    if (!stored) {
        setMessage({"Emri \"{n}\" nuk lejohet ose ekziston.", {{"n", shell::trimmed(*typed)}}, {}});
        return;
    }
    // The selection follows the name that rename returned, not the typed text, so it still points
    // at the item if the two differ.
    m_dest.selection = {*stored};
    changes_.notify(Change::panes);
    setMessage({"\"{a}\" u riemërtua \"{b}\"; u përditësuan edhe performancat dhe dosjet që e përdorin.",
                {{"a", old}, {"b", *stored}},
                {}});
}

// Lists the items to delete and those that use them, so the user sees what else is affected before
// confirming.
void SynthSetMergeState::deleteSelected()
{
    if (!canDelete() || !m_dialogs.confirmDelete)
        return;
    const SynthSetDocument& dest = *m_dest.model;
    SynthSetDeletePreview preview;
    for (const std::string& n : m_dest.selection) { // a std::set: sorted by name
        preview.selected.emplace_back(m_section, n);
        for (SynthSetItem& user : dest.dependantsOf(m_section, n)) {
            // A user that is itself being deleted is not worth a warning. The search in the list
            // keeps a shared one from appearing twice: deleting tones T1 and T2, both used by
            // performance P, lists P once.
            const bool selectedHere = user.first == m_section && m_dest.selection.contains(user.second);
            if (!selectedHere && std::find(preview.users.begin(), preview.users.end(), user) == preview.users.end())
                preview.users.push_back(std::move(user));
        }
    }
    if (!m_dialogs.confirmDelete(preview))
        return;
    const std::size_t deleted = m_dest.model->deleteItems(
        m_section, std::vector<std::string>(m_dest.selection.begin(), m_dest.selection.end()));
    m_dest.selection.clear();
    changes_.notify(Change::panes);
    setMessage({"U fshinë {n} elementë.", {{"n", counted(deleted)}}, {}});
}

// Gives the folder to write for whatever was typed: "Live", "Live/" and "Live.vexsynth" all become
// "Live.VEXSYNTH". The size test in the loop keeps a lone "/" from being emptied.
fs::path SynthSetMergeState::saveFolderFor(const std::string& chosen)
{
    std::string path = chosen;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // A typed archive ending gives way to the folder's; what is left keeps a folder ending of any case.
    constexpr std::string_view archiveEnding = ".VEXSYNTH";
    // Removes one ending at most. "Live.VexSynth.vexsynth" becomes "Live.VexSynth", which the next
    // test accepts as it is, so the inner ending keeps its case.
    if (shell::upperAscii(path).ends_with(archiveEnding))
        path.resize(path.size() - archiveEnding.size());
    if (!shell::upperAscii(path).ends_with(archiveEnding))
        path += archiveEnding;
    return path;
}

// Replaces the characters that Windows refuses in file names: "A/B: live" becomes "A_B_
// live.vexsynth". An empty name never sets kept and so gets the default name as well.
std::string SynthSetMergeState::archiveFileName(const std::string& setName)
{
    constexpr std::string_view refused = "\\/:*?\"<>|";
    std::string name = setName;
    bool kept = false;
    for (char& c : name) {
        if (refused.find(c) != std::string_view::npos)
            c = '_';
        else
            kept = true;
    }
    // A name made only of refused characters would leave a file of underscores nobody recognises.
    if (!kept)
        name = "Vex Synth Set";
    return name + ".vexsynth";
}

void SynthSetMergeState::saveSetAs()
{
    if (!canSave())
        return;
    const auto chosen = context_.fileDialogs.saveFile("Ruaj setin Vex Synth (krijohet dosja .VEXSYNTH)",
                                                      synth_model::safeFileName(m_dest.model->name) + ".VEXSYNTH");
    if (chosen)
        saveTo(*chosen);
}

// First finds or creates a file on disk for every library, then writes the folder from those
// paths. If a step throws, runBusy reports it, and the document keeps its name and its pending
// steps because both change only after the write.
void SynthSetMergeState::saveTo(const std::string& chosen)
{
    runBusy([this, chosen](const BusyDone& done) {
        SynthSetDocument& doc = *m_dest.model;
        const fs::path folder = saveFolderFor(chosen);
        std::map<std::string, fs::path> sources;
        // Files held only in memory go through a private folder of this save, removed on every way out.
        std::optional<platform::OwnTemporaryFolder> held;
        for (const auto& [fileName, file] : doc.libraries) {
            std::error_code error;
            // The error code overload makes an unreadable path count as no file instead of
            // throwing. A library from an archive, held as bytes, takes the route below.
            if (file->path && fs::is_regular_file(*file->path, error)) {
                sources[fileName] = *file->path;
                continue;
            }
            // Created on first need, so a set whose libraries all lie on disk makes no temporary
            // folder.
            if (!held)
                held.emplace("brovane_merge_libs_", fs::temp_directory_path());
            const fs::path written = held->path() / fileName;
            const std::vector<std::uint8_t> bytes = file->readBytes();
            platform::writeFileSafely(written, bytes);
            sources[fileName] = written;
        }
        synth_model::writeSynthSetFolder(folder, doc.toSetJson(), sources);
        // Must come after the write, which reads the library files out of this folder.
        held.reset();
        doc.name = synth_model::vexSynthSetName(folder);
        // Called only once the folder is written; earlier, a failed save would make pendingCount
        // report 0 and the edits could be discarded without a question.
        doc.markSaved();
        changes_.notify(Change::panes);
        done({"U ruajt {f}: {p} performanca, {t} tinguj Tone Generator, {l} biblioteka ({b}).",
              {{"f", folder.filename().string()},
               {"p", counted(doc.countOf(SynthSetSection::performances))},
               {"t", counted(doc.countOf(SynthSetSection::patches))},
               {"l", counted(doc.countOf(SynthSetSection::libraries))},
               {"b", shell::formatMemorySize(doc.librarySize())}},
              {}});
    });
}

// Writes the destination as an archive and passes its path on. The document is not marked saved,
// so its steps still count as pending and a later discard still asks.
void SynthSetMergeState::sendToSynth()
{
    if (!canSave())
        return;
    runBusy([this](const BusyDone& done) {
        const SynthSetDocument& doc = *m_dest.model;
        // Made once and reused by later sends; it lives until the destructor because the receiver
        // is given a path into it. Sending a set again under the same name writes to the same
        // file.
        if (!m_sendFolder)
            m_sendFolder = platform::makeOwnTemporaryFolder("brovane_merge_synth_", fs::temp_directory_path());
        const fs::path file = *m_sendFolder / archiveFileName(doc.name);
        doc.writeArchive(file);
        const SynthSetMergeMessage message{
            "Seti \"{n}\" u dërgua te Vex Synth: u shtua pa fshirë asgjë nga ato që ke.", {{"n", doc.name}}, {}};
        // Ends the busy state before the receiver runs, so the callback finds this object free for
        // a new action.
        done(message);
        if (m_openInSynth)
            m_openInSynth(file.string());
    });
}

// Steps the destination back through its own history; the source has no undo here. The pane
// notification makes views read the restored names again.
void SynthSetMergeState::undo()
{
    if (!canUndo())
        return;
    m_dest.model->undo();
    changes_.notify(Change::panes);
}

void SynthSetMergeState::redo()
{
    if (!canRedo())
        return;
    m_dest.model->redo();
    changes_.notify(Change::panes);
}

} // namespace brovane::synth_panels
