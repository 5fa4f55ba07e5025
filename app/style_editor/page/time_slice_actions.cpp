// "Time Slice" of the Import/Export tab: the maker, then the kit into set A, then the pattern that plays it.
#include "app/style_editor/page/time_slice_actions.h"

#include "app/midi_editor/midi_editor_context.h"
#include "app/style_editor/time_slice_pattern.h"
#include "app/time_slice/workspace_time_slice.h"

#include "app/formats/set_folder.h"
#include "app/shell/task_runner.h"
#include "app/shell/user_error.h"

#include <atomic>
#include <tuple>

namespace brovane::style_editor {

namespace {

constexpr const char* kChooseStyle = "Zgjidh një stil nga lista.";
constexpr const char* kSetBSource = "B është SET-i burim dhe nuk ndryshohet. Për ta redaktuar këtë stil, kopjoje te A "
                                    "dhe hape aty me Redakto.";
constexpr const char* kKstBSource = "Stilin e KST B kopjoje te faqja Merge Pa5X me Copy.";

// Length of a bar in quarter notes: 6/8 gives 6 * 4.0 / 8 = 3.0 and 7/8 gives 3.5. The 4.0 keeps
// the whole sum in floating point, so odd meters are not cut to whole beats. A denominator of zero
// or less counts as a 4.0 beat bar instead of being divided by.
double beatsPerBarOf(const std::pair<int, int>& meter)
{
    return meter.second > 0 ? meter.first * 4.0 / meter.second : 4.0;
}

} // namespace

void TimeSliceActions::runTimeSlice()
{
    // Comes before the generation is noted further down, so what the hook changes cannot pass for
    // a change made while the kit was being built.
    m_links.link.runCommitHook();
    if (m_links.selection.source == kSourceKstA || m_links.selection.source == kSourceKstB) {
        runKstTimeSlice();
        return;
    }
    if (m_links.onScreen.currentStyle() == nullptr || m_links.onScreen.currentBank() == nullptr) {
        m_links.page.say(kChooseStyle);
        return;
    }
    if (m_links.selection.source == kSourceSetB) {
        m_links.page.say(kSetBSource);
        return;
    }
    if (!m_links.dialogs.makeTimeSlice)
        return;
    // One build at a time: there is a single cancel flag member, and a second build would replace
    // it, leaving the first one out of Cancel's reach.
    if (m_timeSliceBuilding)
        return;
    const double beatsPerBar = beatsPerBarOf(m_links.pa4xView().meter);
    const int element = m_links.selection.elementIndex;
    // `at` throws on an index outside the table; a negative one becomes huge in the cast and
    // throws too.
    const std::string elementName = kElementNames.at(static_cast<std::size_t>(element));
    std::optional<style_ops::TimeSliceRequest> request =
        m_links.dialogs.makeTimeSlice({elementName, style_ops::timeSliceTemplates(m_links.workspace), beatsPerBar});
    // No request means the maker was cancelled. The page can also go while the maker is open,
    // hence the second test.
    if (!request || pageGone(m_links.alive))
        return;
    const merge::ResourceIndexPtr index = m_links.workspace.setA().index;
    // The journal is needed as much as the document and the index: a kit whose pattern cannot be
    // placed is taken back with undo().
    if (!m_links.workspace.undoJournal() || !m_links.workspace.setA().document || !index) {
        showRefusal(std::string(style_ops::kTimeSliceOpenSetA));
        return;
    }
    // The kit is built on the worker from set A's immutable index and the request alone; the step into the
    // workspace comes back here, and only onto the same set, style and element: a page changed meanwhile gets the
    // refusal instead of a kit in the wrong place.
    const int startedAt = m_links.status.generation;
    // make_tuple copies the values. bankIndex and slot are references to the page's own state, so
    // a tuple of references would follow the page and compare equal whatever had changed.
    const auto place = std::make_tuple(m_links.selection.source, m_links.bankIndex, m_links.slot, element);
    // Raised before the task starts and lowered in the finishing step of buildTimeSliceKitThen,
    // whether the build succeeded, threw or was cancelled.
    m_timeSliceBuilding = true;
    m_links.page.say("Po krijohet Time Slice...");
    buildTimeSliceKitThen(
        index, *request,
        [this, index, request = *request, startedAt, place, element, beatsPerBar](style_ops::TimeSliceKit kit) {
            // Two different changes are caught here: the generation shows an edit that left the
            // selection where it was, the tuple shows a move to another source, bank, slot or
            // element.
            if (m_links.status.generation != startedAt ||
                place != std::make_tuple(m_links.selection.source, m_links.bankIndex, m_links.slot,
                                         m_links.selection.elementIndex) ||
                m_links.onScreen.currentStyle() == nullptr) {
                showRefusal(std::string(style_ops::kTimeSliceSetAChanged));
                return;
            }
            const style_ops::TimeSliceResult made = style_ops::commitTimeSliceKit(
                m_links.workspace, index, std::move(kit), request.wavPath, request.name, request.templateAddress);
            if (made.errorText) {
                showRefusal(*made.errorText);
                return;
            }
            // A result with no error text but no address is refused as well, since the pattern
            // cannot be written without the kit's address.
            if (made.error || !made.address) {
                showRefusal(made.error.value_or("Gabim"));
                return;
            }
            const formats::SoundAddress kitAddress = *made.address;
            // The lambda borrows this block's locals by reference, so it must be run within this
            // call and not kept.
            const bool placed = m_links.page.editCurrentStyle(
                style_ops::timeSliceLabel(request.name), [&](const formats::KorfItem& style) {
                    return withTimeSlicePattern(style, element, request, kitAddress, beatsPerBar);
                });
            if (placed)
                return;
            // A kit that no style plays is not left behind: its step goes too (journalled, as any undo), and the
            // style edit's own message stays.
            const std::optional<std::string> kept = m_links.status.message;
            m_links.workspace.undo();
            m_links.status.message = kept;
            ++m_links.status.generation;
            m_links.page.rebuild();
        });
}

// Runs one task with three callbacks: the build, which uses only what it captured and not `this`;
// the progress line; and the finishing step, which clears the building state, reports an error or
// a cancel, and otherwise hands the kit to `use`.
void TimeSliceActions::buildTimeSliceKitThen(const merge::ResourceIndexPtr& index,
                                             const style_ops::TimeSliceRequest& request,
                                             std::function<void(style_ops::TimeSliceKit)> use)
{
    // The later callbacks can outlive the page, so they hold this weakly and test it before
    // touching `this`. Both tests count: the pointer may have expired, or still exist and hold
    // false.
    std::weak_ptr<bool> alive = m_links.alive;
    // Shared by the member, for cancelTimeSlice, and by the callbacks. The callbacks keep their
    // own copy, so resetting the member does not take the flag from them.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_timeSliceCancel = cancel;
    shell::runTask<style_ops::TimeSliceKit>(
        m_links.context.tasks,
        [index, request, cancel](const shell::ProgressReport& report) {
            style_ops::TimeSliceBuildControl control;
            // `report` is borrowed by reference, which holds because `control` lives no longer
            // than this call of the build.
            control.progress = [&report](int done, int total) {
                if (report)
                    report({done, total, {}});
            };
            // Relaxed order is enough: the flag stands alone and no other data is read on the
            // strength of it.
            control.stopRequested = [cancel] { return cancel->load(std::memory_order_relaxed); };
            return style_ops::buildTimeSliceKit(index, request.wavPath, request.sliced.starts, request.name,
                                                request.templateAddress, control);
        },
        [this, alive, cancel](const shell::TaskProgress& progress) {
            const auto still = alive.lock();
            // Progress is silent after Cancel so that it does not overwrite the cancelling
            // message. A total of zero or less is skipped because it is the divisor below.
            if (!still || !*still || cancel->load(std::memory_order_relaxed) || progress.total <= 0)
                return;
            m_links.page.say("Po krijohet Time Slice... {p}%",
                             {{"p", std::to_string(progress.done * 100 / progress.total)}});
        },
        [this, alive, cancel, use = std::move(use)](shell::TaskResult<style_ops::TimeSliceKit> result) {
            const auto still = alive.lock();
            if (!still || !*still)
                return;
            // Cleared before the result is looked at, so a failed, cancelled or refused kit still
            // leaves the next Time Slice free to start.
            m_timeSliceBuilding = false;
            m_timeSliceCancel.reset();
            style_ops::TimeSliceKit kit;
            try {
                // get() rethrows here what the build threw on the worker.
                kit = std::move(result.get());
            }
            catch (const std::exception& e) {
                m_links.page.setMessage("Gabim: {e}", {{"e", shell::userErrorText(e)}});
                m_links.page.rebuild();
                return;
            }
            // Cancel pressed after the last step: the kit is dropped here, before anything of it is placed.
            if (cancel->load(std::memory_order_relaxed)) {
                showRefusal(std::string(style_ops::kTimeSliceCancelled));
                return;
            }
            // Outside the try on purpose of scope: only errors of the build itself become the
            // message above, not those thrown while the kit is placed.
            use(std::move(kit));
        });
}

// Only raises the flag. m_timeSliceBuilding stays true until the task's finishing step has run, so
// no new build can start in between; a second press finds the flag already raised and does
// nothing.
void TimeSliceActions::cancelTimeSlice()
{
    if (!m_timeSliceBuilding || !m_timeSliceCancel || m_timeSliceCancel->load(std::memory_order_relaxed))
        return;
    m_timeSliceCancel->store(true, std::memory_order_relaxed);
    m_links.page.say("Po anulohet Time Slice...");
}

void TimeSliceActions::showRefusal(const std::optional<std::string>& refusal)
{
    // Cancelled or the page gone: nothing to say.
    if (!refusal || pageGone(m_links.alive))
        return;
    m_links.status.message = m_links.context.translate(*refusal);
    m_links.page.rebuild();
}

// For a refusal that carries values: the source text is translated first-hand together with its
// parameters, not as a finished sentence.
void TimeSliceActions::showRefusal(const shell::FailureText& refusal)
{
    if (pageGone(m_links.alive))
        return;
    m_links.status.message = m_links.context.translate(refusal.source, refusal.params);
    m_links.page.rebuild();
}

// The KST counterpart of the set A path. The target is known by style file and element name
// instead of bank, slot and element number, and the kit is staged as files instead of being a
// journal step.
void TimeSliceActions::runKstTimeSlice()
{
    const formats::KstDocument* kst = m_links.onScreen.kstDocument();
    const Pa5xView view = m_links.pa5xView();
    if (kst == nullptr || !m_links.kstStyleFile || view.element == nullptr) {
        m_links.page.say(kChooseStyle);
        return;
    }
    if (m_links.selection.source == kSourceKstB) {
        m_links.page.say(kKstBSource);
        return;
    }
    if (!m_links.dialogs.makeTimeSlice)
        return;
    if (m_timeSliceBuilding)
        return;
    const double beatsPerBar = beatsPerBarOf(view.meter);
    // Name and file are copied as strings, since the view's element pointer and the page's current
    // file may be different by the time the kit is ready.
    const std::string elementName = view.element->name;
    const std::string styleFile = *m_links.kstStyleFile;
    std::optional<style_ops::TimeSliceRequest> request = m_links.dialogs.makeTimeSlice(
        {elementName, style_ops::timeSliceTemplates(m_links.workspace, true), beatsPerBar});
    if (!request || pageGone(m_links.alive))
        return;
    // Asked after the maker closes, so it judges the workspace as it is when the build starts.
    if (const auto refusal = style_ops::kstTimeSliceRefusal(m_links.workspace)) {
        showRefusal(*refusal);
        return;
    }
    // As for set A: the kit is built on the worker from KST A's immutable index with its staged edits and the
    // request alone, and staged back here only onto the same index, style and element.
    const merge::ResourceIndexPtr index = m_links.workspace.kstIndexWithEdits();
    const int startedAt = m_links.status.generation;
    const auto place = std::make_tuple(m_links.selection.source, styleFile, elementName);
    m_timeSliceBuilding = true;
    m_links.page.say("Po krijohet Time Slice...");
    buildTimeSliceKitThen(
        index, *request, [this, index, request = *request, startedAt, place, beatsPerBar](style_ops::TimeSliceKit kit) {
            const Pa5xView now = m_links.pa5xView();
            // The order matters: the file and the element are tested before the last comparison
            // dereferences them.
            if (m_links.status.generation != startedAt || m_links.onScreen.kstDocument() == nullptr ||
                !m_links.kstStyleFile || now.element == nullptr ||
                place != std::make_tuple(m_links.selection.source, *m_links.kstStyleFile, now.element->name)) {
                showRefusal(std::string(style_ops::kTimeSliceKstAChanged));
                return;
            }
            const style_ops::KstTimeSliceResult made =
                style_ops::commitKstTimeSliceKit(m_links.workspace, index, std::move(kit));
            if (made.error || !made.address) {
                showRefusal(made.error.value_or("Gabim"));
                return;
            }
            stageKstTimeSlicePattern(request, made, std::get<1>(place), std::get<2>(place), beatsPerBar);
        });
}

// Finishes what commitKstTimeSliceKit began. Either the pattern is staged and one undo group
// covers it and the kit, or an exception puts the kit's files back to made.previous.
void TimeSliceActions::stageKstTimeSlicePattern(const style_ops::TimeSliceRequest& request,
                                                const style_ops::KstTimeSliceResult& made, const std::string& styleFile,
                                                const std::string& elementName, double beatsPerBar)
{
    const formats::KstDocument* target = m_links.onScreen.kstDocument();
    if (target == nullptr) {
        // KST A went meanwhile: its staged files went with it.
        m_links.page.say(style_ops::kTimeSliceOpenKstA);
        return;
    }
    try {
        const formats::SharedBytes before = m_links.workspace.readKstBytes(*target, styleFile);
        // Worked out before the style file is staged, so if it throws, only the kit's files have
        // to be put back.
        formats::SharedBytes after = withKstTimeSlicePattern(before, elementName, request, *made.address, beatsPerBar);
        KstGroup group = made.previous;
        // The style file's earlier staged state has to be read before stageKstFile replaces it;
        // read afterwards, Undo would restore the new pattern.
        group.emplace_back(styleFile, m_links.kstEdits.stagedBytes(styleFile));
        m_links.workspace.stageKstFile(styleFile, std::move(after));
        // One Undo takes the pattern and the kit's files back together.
        m_links.kstEdits.pushUndo(std::move(group));
        ++m_links.status.generation;
        m_links.page.setMessage("U krye: {x}. Zhbëj me butonin Undo.",
                                {{"x", style_ops::timeSliceLabel(request.name)}});
    }
    catch (const std::exception& e) {
        m_links.workspace.applyPendingKstFiles(made.previous);
        m_links.page.setMessage("Gabim: {e}", {{"e", shell::userErrorText(e)}});
    }
    m_links.page.rebuild();
}

} // namespace brovane::style_editor
