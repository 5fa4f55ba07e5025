// "Save Set As..." of both Merge pages: on the Merge Pa4X page the SET A save flow; on the Merge Pa5X page a new KST
// folder made of KST A, the elements queued from source KSTs with the Sounds they call, and the pending edits. A
// failed Pa5X save removes its new folder and keeps the pending state, so the user loses nothing and finds nothing
// half-written.
#include "app/merge_screens/kst_save.h"
#include "app/convert/file_name_rules.h"
#include "app/formats/hashing.h"
#include "app/formats/kst_document.h"
#include "app/formats/safe_folder_save.h"
#include "app/merge_screens/kst_element_copy.h"
#include "app/merge_screens/kst_folder_paths.h"
#include "app/merge_screens/kst_pending_apply.h"
#include "app/merge_screens/merge_dialogs.h"

#include "app/formats/unread_files.h"
#include "app/merge_screens/save_set_flow.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>

namespace brovane::merge_screens {

namespace fs = std::filesystem;

namespace {

// The relative path of a queued element in its source KST.
std::string pathOf(const PendingElementCopy& copy)
{
    // A row without a file gives an empty path.
    return copy.row.file.value_or(std::string());
}

// The separator depends on whether any text is there yet, so leading empty parts leave no trace:
// "", "a" gives "a", while "a", "", "b" with "; " gives "a; ; b".
std::string joinedWith(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : std::string(separator)) + part;
    return text;
}

} // namespace

// What one Pa5X save carries between its steps on the workers and the UI thread.
struct KstSaveJob {
    // A name that was free when the save began. cleanUp removes this folder with all its contents
    // unless success is set.
    fs::path target;
    // Distinct source folders in the order the queue first names them.
    std::vector<fs::path> sources;
    // Index of the next source to copy, raised before that source's task starts.
    std::size_t next = 0;
    // Notes from all steps, added to the final status only when the save succeeds.
    std::vector<std::string> messages;
    // Becomes true once the finished folder has been read back, and not before.
    bool success = false;
    std::shared_ptr<const formats::KstDocument> document;
    merge::ResourceIndexPtr index;
};

SetSaving::SetSaving(bool pa4xPage, merge::MergeWorkspace& workspace, shell::PageContext& context, KstSides& ksts,
                     PendingEdits& pending, CopyQueue& queue, Links links)
    : m_pa4xPage(pa4xPage), m_workspace(workspace), m_context(context), m_ksts(ksts), m_pending(pending),
      m_queue(queue), m_links(std::move(links))
{
}

void SetSaving::reportStatus(const std::string& text)
{
    m_links.page.setStatus(clipLongText(text));
    m_links.page.refresh();
}

// Runs the checks and dialogs that can end a save before anything is written, cheapest first, then
// hands over to writeNewKst(). Each dialog may outlast the page, so shown() is asked again after
// it returns.
void SetSaving::saveSetAs(MergeDialogs* dialogs)
{
    if (m_links.page.busy())
        return;
    const std::weak_ptr<bool> alive = m_alive;
    if (m_pa4xPage) {
        // The Pa4X flow cannot run without dialogs, whereas the Pa5X path below goes on with the
        // proposed name.
        if (dialogs == nullptr)
            return;
        // Remembered so that the end of the save can tell its own log lines from older ones.
        const std::size_t before = m_workspace.logLines().size();
        const BusyRunner runner = [this, alive](const BusyAction& action) {
            if (!alive.expired())
                m_links.page.runBusy(action);
        };
        saveSetAAsNew(SaveFlow{m_context, *dialogs, m_workspace, runner,
                               [this, alive] { return !alive.expired() && m_links.page.shown(); }},
                      [this, alive, before](const SaveEnd& ended) {
                          if (alive.expired() || !m_links.page.shown())
                              return;
                          // A save that wrote the folder but did not verify must not show its "U ruajt" line.
                          if (ended.failure) {
                              m_links.page.setStatus(clipLongText(*ended.failure));
                              m_links.page.refresh();
                              return;
                          }
                          // The log keeps the newest first: the save's first line is the oldest new one.
                          const std::vector<std::string>& lines = m_workspace.logLines();
                          // With 5 lines before and 8 after, the index is 8 - 5 - 1 = 2, the
                          // oldest of the three new lines at 0 to 2. An unchanged size means the
                          // save logged nothing, and the status stays.
                          if (lines.size() > before) {
                              m_links.page.setStatus(clipLongText(lines[lines.size() - before - 1]));
                              m_links.page.refresh();
                          }
                      });
        return;
    }

    if (m_workspace.hasUntestedTimeSlice()) {
        reportStatus(m_context.translate(
            "KST-ja ka Time Slice të krijuar këtu, ende pa u provuar në organo, prandaj ruajtja është e mbyllur. Me "
            "Undo te Style Editor e heq."));
        return;
    }
    // A style that does not read would reach the new KST as the damaged bytes it is: it leaves the queue or the save
    // waits.
    if (!m_queue.offerDamagedQueuedOut()) {
        reportStatus(m_context.translate(
            "Ruajtja nuk u bë: kopja në pritje mban stile që nuk lexohen. Hiqi nga kopja dhe ruaje përsëri."));
        return;
    }
    const std::optional<std::string> picked = m_context.fileDialogs.pickFolder("Ku të ruhet KST-ja e re?");
    if (!picked || !m_links.page.shown())
        return;
    std::string base = m_ksts.a() ? setNameProposal(m_ksts.a()->path.filename().string()) : "KST_i_ri";
    // The new folder's name, asked as on the Merge Pa4X page when the screen gives its dialogs.
    if (dialogs != nullptr) {
        const std::optional<std::string> typed = dialogs->showKstNameDialog(base);
        if (!typed || !m_links.page.shown())
            return;
        const std::optional<std::string> folderName = convert::normalizeSetFolderName(*typed, ".KST");
        if (!folderName) {
            reportStatus(m_context.translate("Gabim gjatë ruajtjes: {e}",
                                             {{"e", m_context.translate("Emri i SET-it duhet të jetë një emër dosjeje, "
                                                                        "pa ndarës dhe pa \"..\".")}}));
            return;
        }
        // The extension comes off again because newKstFolderPath() adds it after any number:
        // "Live.KST" becomes "Live", which yields "Live.KST" or, when that is taken, "Live_2.KST".
        base = folderName->substr(0, folderName->size() - std::string_view(".KST").size());
    }
    // Reached after the folder and the name are settled, so a cancelled dialog does not announce
    // anything.
    m_workspace.announceLeaving();
    fs::path target;
    try {
        target = newKstFolderPath(fs::path(*picked), base);
    }
    catch (const std::exception& error) {
        reportStatus(m_context.translate(
            "Gabim: {e}", {{"e", clipLongText(shell::translatedUserError(m_context.translator, error))}}));
        return;
    }
    // Nothing is written below an open set: not into KST A, not into a source the copies come from.
    std::vector<fs::path> openSets;
    if (m_ksts.a())
        openSets.push_back(m_ksts.a()->path);
    if (m_ksts.b())
        openSets.push_back(m_ksts.b()->path);
    // The queue is asked as well as side B, because it can hold copies from sources other than the
    // one now open there.
    for (const PendingElementCopy& copy : m_pending.pending().pendingCopies)
        openSets.push_back(copy.sourceFolder);
    // The final path is tested, not just the picked folder: picking KST A at "D:/Live.KST" gives a
    // target such as "D:/Live.KST/New.KST", which lies inside it and is refused.
    for (const fs::path& open : openSets) {
        if (isSameOrInside(target, open)) {
            reportStatus(m_context.translate(formats::kSaveOntoSourceText));
            return;
        }
    }
    // Shared, because the job passes through a chain of callbacks that outlives this call.
    auto job = std::make_shared<KstSaveJob>();
    job->target = target;
    m_links.page.runBusy([this, alive, job](std::function<void(std::exception_ptr)> done) {
        if (alive.expired())
            return;
        // A save that did not finish leaves nothing behind: not a copy of KST A, not half the elements.
        auto cleanUp = [job, done = std::move(done)](std::exception_ptr error) {
            if (!job->success) {
                std::error_code ignored;
                fs::remove_all(job->target, ignored);
            }
            done(error);
        };
        writeNewKst(job, cleanUp);
    });
}

// Reduces the queue to its source folders, so copies from X, Y and X again give the two steps X
// and Y, then starts the first step.
void SetSaving::writeNewKst(const std::shared_ptr<KstSaveJob>& job, const Done& done)
{
    for (const PendingElementCopy& copy : m_pending.pending().pendingCopies)
        if (std::find(job->sources.begin(), job->sources.end(), copy.sourceFolder) == job->sources.end())
            job->sources.push_back(copy.sourceFolder);
    copyNextKstSource(job, done);
}

// Copies one source and calls itself from the task's callback, so the sources go one after another
// into the same folder. With two sources, the first call makes the folder from KST A and source 0,
// the second appends source 1, and the third finds next at 2 and goes on to finishNewKst().
void SetSaving::copyNextKstSource(const std::shared_ptr<KstSaveJob>& job, const Done& done)
{
    const std::weak_ptr<bool> alive = m_alive;
    const std::optional<fs::path> kstAPath = m_ksts.a() ? std::optional<fs::path>(m_ksts.a()->path) : std::nullopt;
    const std::vector<std::string> removed(m_pending.pending().removedNames.begin(),
                                           m_pending.pending().removedNames.end());

    if (job->sources.empty() || job->next >= job->sources.size()) {
        if (job->sources.empty() && job->next == 0) {
            // Nothing queued: the new folder is KST A without the removed paths, or an empty KST.
            ++job->next;
            KstCopyRequest request;
            request.kstA = kstAPath;
            // An empty queue names no source, so KST A takes that place, or the target itself when
            // no KST A is open.
            request.source = kstAPath.value_or(job->target);
            request.target = job->target;
            request.removedPaths = removed;
            copyStylesToKstInBackground(
                m_context.tasks, std::move(request),
                [this, alive, job, done](shell::TaskResult<KstCopyOutcome> result) {
                    if (alive.expired())
                        return;
                    try {
                        KstCopyOutcome& outcome = result.get();
                        // Problems and notes both become messages here and the save goes on,
                        // unlike the copy of a queued source below, where a problem ends it.
                        job->messages.insert(job->messages.end(), outcome.first.begin(), outcome.first.end());
                        job->messages.insert(job->messages.end(), outcome.second.begin(), outcome.second.end());
                    }
                    catch (...) {
                        // cleanUp sees success still false and removes the folder before the error
                        // is passed on.
                        return done(std::current_exception());
                    }
                    finishNewKst(job, done);
                });
            return;
        }
        finishNewKst(job, done);
        return;
    }

    const std::size_t index = job->next++;
    const fs::path source = job->sources[index];
    KstCopyRequest request;
    // Only the first request carries KST A and the removed paths. Later ones set append, because
    // the folder already holds KST A and the sources before them.
    const bool first = index == 0;
    request.kstA = first ? kstAPath : std::nullopt;
    request.append = !first;
    if (first)
        request.removedPaths = removed;
    request.source = source;
    request.target = job->target;
    std::vector<PendingElementCopy> ofSource;
    std::vector<std::string> padPaths;
    for (const PendingElementCopy& copy : m_pending.pending().pendingCopies) {
        if (copy.sourceFolder != source)
            continue;
        // Collected for the Sound remap below, which must see this source's copies alone: bank and
        // slot are addresses within one KST, and two sources can use the same pair for different
        // Sounds.
        ofSource.push_back(copy);
        const std::string path = pathOf(copy);
        switch (copy.kind) {
        case merge::SetElementKind::style:
            // The relative path is the key that ties a style to its target folder and its wanted
            // slot.
            request.stylePaths.push_back(path);
            request.targetFolders[path] = copy.targetFolder;
            request.preferredSlots[path] = copy.slot;
            break;
        case merge::SetElementKind::sound:
            // A Sound is requested by bank and slot instead of by path; a row without a Sound
            // entry adds nothing.
            if (copy.row.sound)
                request.soundSlots.emplace_back(copy.row.sound->bank(), copy.row.sound->slot());
            break;
        case merge::SetElementKind::keyboardSet:
        case merge::SetElementKind::pad:
            request.otherPaths.push_back(path);
            request.targetFolders[path] = copy.targetFolder;
            // Pads are listed a second time so that the worker can look up the Sounds they call.
            if (copy.kind == merge::SetElementKind::pad)
                padPaths.push_back(path);
            break;
        default:
            break;
        }
    }
    request.soundRemap = merge::userSoundRemap(queuedSoundCopies(ofSource));
    // The same two options the accounting plans with, read here on the UI thread and carried to
    // the worker in the request.
    request.playedOnly = m_context.settings.getBool("mergePlayedOnly");
    request.usedDrumSamplesOnly = m_context.settings.getBool("mergeUsedDrumSamplesOnly");
    const auto known = m_ksts.sourceIndexes().find(source.string());
    // Null when this source has no index; the worker then leaves the Sound list as queued.
    const merge::ResourceIndexPtr sourceIndex = known != m_ksts.sourceIndexes().end() ? known->second : nullptr;

    // The number shown counts from 1: the first of three sources reads "(1 / 3)".
    m_links.page.setStatus(m_context.translate("Duke ruajtur KST-në e re: {s} ({i} / {n})...",
                                               {{"s", source.filename().string()},
                                                {"i", std::to_string(index + 1)},
                                                {"n", std::to_string(job->sources.size())}}));
    m_links.busyChanged();
    // The worker uses nothing but its captured values and never this object, so the page may go
    // while it runs. The closure is mutable because the request still gains the Pads' Sounds
    // before the copy.
    shell::runTask<KstCopyOutcome>(
        m_context.tasks,
        [request = std::move(request), padPaths, sourceIndex](const shell::ProgressReport&) mutable {
            if (sourceIndex && !padPaths.empty())
                for (const auto& pair : soundsCalledByPads(request.source, padPaths, *sourceIndex))
                    request.soundSlots.push_back(pair);
            merge::KstCopyReport report = copyElementsIntoKst(request);
            return KstCopyOutcome{std::move(report.problems), std::move(report.notes)};
        },
        {},
        [this, alive, job, done](shell::TaskResult<KstCopyOutcome> result) {
            if (alive.expired())
                return;
            try {
                KstCopyOutcome& outcome = result.get();
                // Reported problems end the whole save, even when earlier sources were copied:
                // done(nullptr) with success false removes the folder with all it holds. No
                // exception is passed on, so the reason is put in the status here, after done. The
                // pending queue is not cleared on this path.
                if (!outcome.first.empty()) {
                    // The copy wrote nothing; the folder goes and the queue stays for the user to mend.
                    done(nullptr);
                    if (m_links.page.shown()) {
                        m_links.page.setStatus(clipLongText(
                            m_context.translate("Stilet s'u kopjuan: {e}", {{"e", joinedWith(outcome.first, "; ")}})));
                        m_links.page.refresh();
                    }
                    return;
                }
                job->messages.insert(job->messages.end(), outcome.second.begin(), outcome.second.end());
            }
            catch (...) {
                return done(std::current_exception());
            }
            // Back on the UI thread: takes the next source, or finishes when none is left.
            copyNextKstSource(job, done);
        });
}

// The last step: a worker applies the pending edits and reads the folder back, then the UI thread
// makes the result the new KST A. A folder that cannot be read back counts as a failed save.
void SetSaving::finishNewKst(const std::shared_ptr<KstSaveJob>& job, const Done& done)
{
    const std::weak_ptr<bool> alive = m_alive;
    struct ReadBack {
        std::vector<std::string> notes;
        std::shared_ptr<const formats::KstDocument> document;
        merge::ResourceIndexPtr index;
    };
    // Copies taken on the UI thread, so the worker does not read the page's or the workspace's
    // state while it runs.
    const Pa5xPending pending = m_pending.pending();
    const std::map<std::string, formats::SharedBytes> kstEdits = m_workspace.kstEdits();
    const bool kstAOpen = m_ksts.a() != nullptr;
    const fs::path target = job->target;
    m_links.page.setStatus(m_context.translate("Duke rilexuar KST-në e re..."));
    m_links.busyChanged();
    shell::runTask<ReadBack>(
        m_context.tasks,
        [pending, kstEdits, kstAOpen, target](const shell::ProgressReport&) {
            ReadBack read;
            // The edits come before both reads, so the document and the index describe the folder
            // under its final names. An exception from any of the three goes to the callback's
            // catch and so to cleanUp.
            read.notes = applyPendingKstEdits(target, pending, kstEdits, kstAOpen);
            read.document = std::make_shared<const formats::KstDocument>(formats::readKstDocument(target));
            read.index = merge::readResourceIndexOfFolder(target);
            return read;
        },
        {},
        [this, alive, job, done](shell::TaskResult<ReadBack> result) {
            if (alive.expired())
                return;
            ReadBack read;
            try {
                read = std::move(result.get());
            }
            catch (...) {
                return done(std::current_exception());
            }
            // Must be set before done is called, or cleanUp would delete the finished folder.
            job->success = true;
            job->messages.insert(job->messages.end(), read.notes.begin(), read.notes.end());
            merge::MergeWorkspace& workspace = m_workspace;
            workspace.log(m_context.translate("KST i ri u ruajt: {f}", {{"f", job->target.string()}}));
            // The workspace is updated before the shown() test, so it gets the new KST even when
            // the page is hidden. The staged writes are dropped because the new folder now
            // contains them; side B stays as it was.
            workspace.clearKstEdits();
            workspace.setKstPair(read.document, read.index, m_ksts.b(), m_ksts.indexB());
            done(nullptr);
            if (!m_links.page.shown())
                return;
            m_ksts.setA(read.document, read.index);
            // The queued copies and edits are part of the new KST A now; left in place, the next
            // save would apply them a second time.
            m_pending.clear();
            std::string status =
                m_context.translate("U ruajt {f}: {n} stile. Provoje me këtë kopje në organo; origjinali nuk u prek.",
                                    {{"f", job->target.string()}, {"n", std::to_string(read.document->styles.size())}});
            // Each note its own sentence: a plan's summary ends without a full stop.
            for (const std::string& message : job->messages) {
                if (message.empty())
                    continue;
                // A note "3 Sounds" is added as " 3 Sounds.", while "Gati!" keeps its own mark.
                // Empty messages are skipped above, so they leave no stray full stop.
                status += " " + message;
                if (std::string_view(".!?").find(status.back()) == std::string_view::npos)
                    status += ".";
            }
            // The status may be cut short, but the log line written above holds the full path.
            m_links.page.setStatus(clipLongText(status));
            m_links.page.refresh();
        });
}

} // namespace brovane::merge_screens
