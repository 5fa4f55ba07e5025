// Copying the chosen rows of the left side into the right-hand set on the Merge pages.
#include "app/merge_screens/merge_page_copy.h"
#include "app/merge_screens/merge_screen_state.h"

#include "app/formats/hashing.h"
#include "app/merge/style_sound_usage.h"
#include "app/merge_screens/file_copy_action.h"
#include "app/merge_screens/pad_copy_action.h"
#include "app/shell/task_runner.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <span>
#include <utility>

namespace brovane::merge_screens {

namespace {

// copyEntries holds back a Pa5X copy while a staged or removed file has one of these endings. The
// upper-case endings are compared with the key formats::pathKey makes, not with the path as
// spelled.
bool touchesResources(const std::string& path)
{
    const std::string key = formats::pathKey(path);
    return key.ends_with(".PCG") || key.ends_with(".KMP") || key.ends_with(".PCM");
}

} // namespace

// Makes one request per source bank, in the order the banks first appear in the rows, all with the
// same target bank and start slot. Rows USER01 slot 5, USER02 slot 0, USER01 slot 2 give USER01
// with slots 2 and 5, then USER02 with slot 0.
std::vector<merge::StyleCopyRequest> styleCopyRequests(const std::vector<ElementListItem>& rows,
                                                       const std::string& targetBank, std::optional<int> startSlot)
{
    std::vector<merge::StyleCopyRequest> requests;
    for (const ElementListItem& row : rows) {
        auto request = std::find_if(requests.begin(), requests.end(),
                                    [&row](const merge::StyleCopyRequest& r) { return r.sourceBank == row.group; });
        if (request == requests.end()) {
            merge::StyleCopyRequest added;
            added.sourceBank = row.group;
            added.targetBank = targetBank;
            added.startSlot = startSlot;
            added.skip = true;
            requests.push_back(std::move(added));
            // push_back may move the vector's storage, so the iterator found before it can't be
            // used any more.
            request = requests.end() - 1;
        }
        request->slots.push_back(row.slot);
    }
    // The order in which the rows were picked has no effect on the slots within a bank.
    for (merge::StyleCopyRequest& request : requests)
        std::sort(request.slots.begin(), request.slots.end());
    return requests;
}

// Apart from the page kind and the links, everything handed in is held by reference and must
// outlive this object.
CopyActions::CopyActions(MergePageKind page, merge::MergeWorkspace& workspace, shell::PageContext& context,
                         MergePanes& panes, PendingEdits& pending, KstSides& ksts, CrossModelSource& cross,
                         const MergePageServices& services, CopyQueue& queue, Links links)
    : m_page(page), m_workspace(workspace), m_context(context), m_panes(panes), m_pending(pending), m_ksts(ksts),
      m_cross(cross), m_services(services), m_queue(queue), m_links(std::move(links))
{
}

// Destruction releases m_alive, and that expires the weak pointer by which a style copy still on
// the worker learns that its owner is gone.
CopyActions::~CopyActions() = default;

void CopyActions::copySelected()
{
    const PaneView view = m_links.page.pane(true);
    copyEntries(m_panes.kind(), view.chosen);
}

// The checks run from the cheapest refusal to the kind's own; only then does the work go to the
// cross-model copy, the Pa5X queue or the Pa4X busy runner. Rows and target are taken by value
// because the copy may end long after this call returns.
void CopyActions::copyEntries(SetElementKind kind, std::vector<ElementListItem> rows,
                              std::optional<std::string> targetBank, std::optional<int> startSlot)
{
    // An empty choice or a running action is ignored without touching the status line, which may
    // still belong to that action.
    if (rows.empty() || m_links.page.busy())
        return;
    // The status line is shown on the next redraw only, so each refusal also asks for one.
    auto stop = [this](std::string_view text) {
        m_links.page.setStatus(m_context.translate(text));
        m_links.page.refresh();
    };
    if (!m_links.rightSideOpen())
        return stop("Hap ose krijo setin në të djathtë.");
    // Pending sound or sample files, staged as well as removed, must be saved before new elements
    // are copied. One pending .PCM is enough to refuse, while a pending .STY alone is not.
    if (!isPa4xPage()) {
        bool resources = false;
        for (const auto& [path, bytes] : m_pending.pending().stagedFiles)
            resources = resources || touchesResources(path);
        for (const std::string& path : m_pending.pending().removedNames)
            resources = resources || touchesResources(path);
        if (resources)
            return stop("Ruaj fillimisht setin pas fshirjes (Save Set As), pastaj kopjo elementë të rinj.");
    }
    // Until SET B has finished loading, its sounds and samples are still being read, so a copy
    // could not carry all that an element uses.
    if (isPa4xPage() && m_workspace.setB().loading)
        return stop("Prit pak: tingujt dhe samples e setit majtas ende po lexohen.");
    if (isSampleKind(kind))
        return stop("Multisamples dhe samples kopjohen vetë kur kopjon tingullin ose stilin që i përdor.");
    // Copies from a set of the other model are their own action.
    if (m_cross.path())
        return crossModelCopy(kind, rows, targetBank, startSlot);
    // On the Pa5X page the rows are only queued here; the new KST is written by the save. Without
    // a left KST nothing happens and no status is set.
    if (!isPa4xPage()) {
        if (m_ksts.b()) {
            m_queue.queueElementsForCopy(m_ksts.b()->path, kind, rows, std::move(targetBank), startSlot);
            m_panes.pane(true).selection.clear();
        }
        return;
    }
    // A style copy takes `done` along and ends the busy state later, from its task's result; the
    // other kinds finish within this call and report `done` below.
    m_links.page.runBusy([this, kind, rows, targetBank, startSlot](std::function<void(std::exception_ptr)> done) {
        if (kind == SetElementKind::style)
            return copyStylesFromB(rows, targetBank, startSlot, done);
        const auto status = copyFromB(kind, rows, targetBank, startSlot);
        // When the page is no longer shown, its status and selection are left alone, but `done`
        // must still run to end the busy state.
        if (m_links.page.shown()) {
            if (status)
                m_links.page.setStatus(*status);
            m_panes.pane(true).selection.clear();
        }
        done(nullptr);
    });
}

// Handles the kinds copied in one go; styles go to copyStylesFromB instead. Only sounds heed the
// drop's bank and slot, pads and whole files ignore both. Rows lacking the sound or file their
// kind needs are skipped.
std::optional<std::string> CopyActions::copyFromB(SetElementKind kind, const std::vector<ElementListItem>& rows,
                                                  const std::optional<std::string>& targetBank,
                                                  std::optional<int> startSlot)
{
    switch (kind) {
    case SetElementKind::sound: {
        std::vector<ChosenSound> chosen;
        for (const ElementListItem& row : rows)
            if (row.sound)
                chosen.push_back({row.sound->bank(), row.sound->slot(), row.group});
        return copySoundsIntoBank(m_workspace, std::move(chosen), targetBank, startSlot);
    }
    case SetElementKind::pad: {
        std::vector<merge::PadPick> picks;
        for (const ElementListItem& row : rows)
            if (row.file)
                picks.push_back({*row.file, row.slot});
        return copyPadsFromB(m_workspace, picks);
    }
    default:
        return copyFilesFromB(m_workspace, kind, rows);
    }
}

// Runs in two phases: a worker computes the missing fingerprints, then the result callback adopts
// them, asks the preview and copies. Each way out of the callback calls `done` once, except when
// these actions no longer exist.
void CopyActions::copyStylesFromB(const std::vector<ElementListItem>& rows,
                                  const std::optional<std::string>& targetBank, std::optional<int> startSlot,
                                  const std::function<void(std::exception_ptr)>& done, bool converted)
{
    // Without a drop target the right side's current bank is taken, its index clamped to the list:
    // with 3 banks, index 7 gives the last one and -1 the first. This name stays only when the
    // right side lists no bank.
    std::string target = "USER01.STY";
    if (targetBank) {
        target = *targetBank;
    }
    else {
        const auto& banks = *m_links.page.groups(SetElementKind::style, false);
        if (!banks.empty())
            target = banks[static_cast<std::size_t>(
                               std::clamp(m_panes.pane(false).bankIndex, 0, static_cast<int>(banks.size()) - 1))]
                         .label;
    }
    std::vector<merge::StyleCopyRequest> requests = styleCopyRequests(rows, target, startSlot);

    // Planning compares every style of both sets by its fingerprint: computed once, off the UI thread, the plans and
    // the preview are quick. The styles are values that share their bytes, so the worker's copies cost little.
    std::vector<formats::KorfItem> styles;
    // Only styles without a cached fingerprint are gathered, so a second copy between unchanged
    // sets has little or nothing to compute.
    for (const auto* slot : {&m_workspace.setA(), &m_workspace.setB()})
        if (slot->document)
            for (formats::KorfItem& style : merge::stylesOfSet(*slot->document))
                if (!m_workspace.styleMarks().cachedFingerprint(style))
                    styles.push_back(std::move(style));
    using Computed = std::vector<std::pair<formats::KorfItem, formats::StyleFingerprint>>;
    const std::weak_ptr<bool> weak = m_alive;
    shell::runTask<Computed>(
        m_context.tasks,
        [styles = std::move(styles)](const shell::ProgressReport& report) {
            // The worker hands the styles to the worker pool a batch at a time, reporting after each.
            constexpr std::size_t kBatch = 64;
            Computed computed;
            computed.reserve(styles.size());
            // With 150 styles the batches are 64, 64 and 22, reported as 64, 128 and 150 of 150.
            for (std::size_t first = 0; first < styles.size(); first += kBatch) {
                const std::span<const formats::KorfItem> batch =
                    std::span(styles).subspan(first, std::min(kBatch, styles.size() - first));
                std::vector<formats::StyleFingerprint> prints = formats::StyleFingerprint::computeAll(batch);
                for (std::size_t i = 0; i < batch.size(); ++i)
                    computed.emplace_back(batch[i], std::move(prints[i]));
                report({static_cast<int>(computed.size()), static_cast<int>(styles.size()), {}});
            }
            return computed;
        },
        {},
        [this, weak, requests = std::move(requests), done, converted](shell::TaskResult<Computed> result) mutable {
            // This test must come first, since everything after it reads members of this object.
            if (weak.expired())
                return;
            // A closed page or a failed computation ends the copy before either set is changed.
            if (!m_links.page.shown() || result.failed())
                return done(result.error());
            try {
                // Adopted before the preview and the plans, which then find the fingerprints
                // cached instead of computing them on the UI thread.
                for (auto& [style, fingerprint] : result.get())
                    m_workspace.styleMarks().adopt(style, std::move(fingerprint));
                // Without a preview service the requests are carried out as they stand; otherwise
                // the list the preview returns replaces them.
                if (m_services.stylePreview) {
                    auto chosen = m_services.stylePreview(requests);
                    if (!chosen || !m_links.page.shown()) {
                        // True for a Cancel only, not when the page was closed while the preview
                        // was open.
                        m_styleCopyCancelled = !chosen;
                        return done(nullptr);
                    }
                    requests = std::move(*chosen);
                }
                // A copy over several banks lands whole or not at all, so it runs as one step; a single bank is one
                // step by itself and keeps its own journal op.
                const std::string status = converted || requests.size() > 1
                                               ? applyStyleRequestsAsOneStep(std::move(requests), converted)
                                               : applyStyleRequests(m_workspace, std::move(requests));
                if (m_links.page.shown()) {
                    m_links.page.setStatus(status);
                    m_panes.pane(true).selection.clear();
                }
            }
            catch (...) {
                // An error in the preview, a plan or a copy goes to the busy runner through
                // `done`, so the busy state ends with it.
                return done(std::current_exception());
            }
            done(nullptr);
        });
}

// Plans and executes the requests one after another on the workspace passed in, which may be a
// scratch one. Each plan has to see SET A as the earlier copies left it, so the plans can't all be
// made up front. The first plan with problems ends the loop; requests before it stay executed in
// that workspace.
std::string CopyActions::applyStyleRequests(merge::MergeWorkspace& workspace,
                                            std::vector<merge::StyleCopyRequest> requests, bool* stopped)
{
    const merge::MergeResourceSettings settings = merge::mergeResourceSettings(&m_context.settings);
    int styles = 0, sounds = 0, drumSamples = 0, multisamples = 0, samples = 0;
    m_copiedSampleIds.clear();
    for (const merge::StyleCopyRequest& request : requests) {
        const auto& a = workspace.setA();
        const auto& b = workspace.setB();
        if (!a.document || !b.document)
            return m_context.translate("Hap ose krijo setin në të djathtë.");
        const merge::StyleCopyPlan plan =
            request.plan(*a.document, *b.document, workspace.styleMarks(), a.index, b.index, settings);
        // Problems of the style placement and of the sounds and samples it needs count alike: a
        // single one of either stops the request before it is executed.
        std::vector<std::string> problems = plan.problems;
        if (plan.resources)
            problems.insert(problems.end(), plan.resources->problems.begin(), plan.resources->problems.end());
        if (!problems.empty()) {
            if (stopped != nullptr)
                *stopped = true;
            m_copiedSampleIds.clear();
            // At most three problems are spelled out while {n} gives them all: 5 problems show the
            // number 5 and the first three texts.
            const std::vector<std::string> first(problems.begin(),
                                                 problems.begin() + std::min<std::size_t>(3, problems.size()));
            // The bank the copy stopped at leads, so a copy over several banks says where it stopped.
            const std::string where = request.sourceBank + " → " + request.targetBank + ": ";
            return m_context.translate(
                "Kopjimi u ndal, asgjë s'ndryshoi ({n} probleme): {x}",
                {{"n", std::to_string(problems.size())}, {"x", clipLongText(where + shell::joined(first, "; "))}});
        }
        workspace.executeStyleCopy(plan, request);
        styles += plan.copiedCount();
        if (plan.resources) {
            sounds += static_cast<int>(plan.resources->soundsToCopy().size());
            drumSamples += static_cast<int>(plan.resources->drumSamplesToCopy().size());
            multisamples += static_cast<int>(plan.resources->multisamplesToCopy().size());
            // Counted and remembered in the same loop, so the list of ids holds as many entries as
            // the status line reports samples.
            for (const merge::SampleCopyItem* sample : plan.resources->samplesToCopy()) {
                ++samples;
                m_copiedSampleIds.push_back(formats::hexOfBytes(sample->sample->idBytes()));
            }
        }
    }
    // The numbers are totals over all requests, so two banks of 3 and 4 copied styles read as 7.
    return m_context.translate("Stile të kopjuara: {n}. Kaluan edhe: {s} Sounds/Drum Kits, {d} drum samples, {m} "
                               "multisamples, {p} samples.",
                               {{"n", std::to_string(styles)},
                                {"s", std::to_string(sounds)},
                                {"d", std::to_string(drumSamples)},
                                {"m", std::to_string(multisamples)},
                                {"p", std::to_string(samples)}});
}

} // namespace brovane::merge_screens
