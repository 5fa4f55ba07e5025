/*
 * Works out what a list of style copies would do to SET A and turns the outcome into counters,
 * rows and button states for a dialog. Requests are planned one after another against a single
 * working copy, so a later request sees the slots that earlier ones filled. The dialog state keeps
 * the latest preview and rebuilds it whole after each changed answer, which keeps its counts,
 * sections and accepted requests in step. A generation number ties a simulation's text to the
 * answers it was started with.
 */
#include "app/merge_screens/copy_preview.h"

#include "app/formats/bank_tables.h"
#include "app/formats/pcg_sounds.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace brovane::merge_screens {

using merge::StyleCopyAction;
using merge::StyleCopyPlan;
using merge::StyleCopyRequest;

// A source without a stored answer counts as overwrite, which is why set() need not store that
// choice.
OverwriteChoice OverwriteChoices::of(const std::string& sourceBank, int slot) const
{
    for (const auto& [key, choice] : m_entries)
        if (key.first == sourceBank && key.second == slot)
            return choice;
    return OverwriteChoice::overwrite;
}

// Keeps at most one entry for each bank and slot, so the first match in of() is the only one.
void OverwriteChoices::set(const std::string& sourceBank, int slot, OverwriteChoice choice)
{
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& entry) {
        return entry.first.first == sourceBank && entry.first.second == slot;
    });
    // Going back to overwrite erases the entry; if there was none, nothing changes.
    if (choice == OverwriteChoice::overwrite) {
        if (found != m_entries.end())
            m_entries.erase(found);
    }
    else if (found != m_entries.end()) {
        // Changing an existing answer keeps its place in the list, so its row in the dialog does
        // not jump to the end.
        found->second = choice;
    }
    else {
        m_entries.push_back({{sourceBank, slot}, choice});
    }
}

namespace {

// Plans against the given working copy instead of the workspace's own SET A, while the style marks
// and both resource indexes still come from the workspace. SET B's document is dereferenced
// unchecked, so the caller must have made sure that it is open.
StyleCopyPlan planOn(const formats::SetDocument& work, merge::MergeWorkspace& workspace,
                     const StyleCopyRequest& request, const merge::MergeResourceSettings& settings)
{
    return request.plan(work, *workspace.setB().document, workspace.styleMarks(), workspace.setA().index,
                        workspace.setB().index, settings);
}

} // namespace

CopyPreview computeCopyPreview(merge::MergeWorkspace& workspace, const std::vector<StyleCopyRequest>& requests,
                               const OverwriteChoices& choices, const merge::MergeResourceSettings& settings)
{
    if (!workspace.setA().document || !workspace.setB().document)
        throw std::logic_error("Parashikimi do SET A dhe SET B të hapur");
    CopyPreview preview{{}, workspace.setA().document->workingCopy()};
    // A reference into the preview, so every plan applied through it also changes the document
    // that is returned.
    formats::SetDocument& work = preview.result;
    for (const StyleCopyRequest& asked : requests) {
        // The filtering is done on a copy of the request; the caller's list keeps its full slots,
        // so a skipped style can come back when the answer changes.
        StyleCopyRequest request = asked;
        request.slots.clear();
        for (const int slot : asked.slots)
            if (choices.of(asked.sourceBank, slot) != OverwriteChoice::skip)
                request.slots.push_back(slot);
        // This first plan shows which styles would really overwrite something. A free-slot answer
        // matters only for those; if the target is empty by now, the style stays where it was
        // planned.
        StyleCopyPlan plan = planOn(work, workspace, request, settings);

        // These point into plan.items and stay valid only until plan is assigned again below.
        std::vector<const merge::StyleCopyItem*> diverted;
        for (const merge::StyleCopyItem& item : plan.items)
            if (item.action == StyleCopyAction::overwrite &&
                choices.of(asked.sourceBank, item.source.slot) == OverwriteChoice::freeSlot)
                diverted.push_back(&item);
        if (!diverted.empty()) {
            // Collects the slots that may not be handed out: those filled in the target bank,
            // including by earlier requests, and then those this plan writes to. With slots 0, 1
            // and 3 filled and another style planned for slot 2, the first free slot is 4.
            std::set<int> taken;
            if (const formats::StyleBank* bank = merge::findBank(work, asked.targetBank))
                for (const formats::KorfItem& item : bank->file.items)
                    taken.insert(item.slot());
            std::map<int, int> slotMap;
            // Every style to be written starts out mapped to its planned target, and only the
            // diverted ones are changed afterwards. The second plan is thus told to keep the
            // others in place. Duplicates write nothing, so they claim no slot.
            for (const merge::StyleCopyItem& item : plan.items)
                if (item.action != StyleCopyAction::skipDuplicate) {
                    taken.insert(item.target.slot);
                    slotMap[item.source.slot] = item.target.slot;
                }
            std::vector<int> free;
            for (int slot = 0; slot < merge::kStyleSlotsPerBank; ++slot)
                if (!taken.contains(slot))
                    free.push_back(slot);
            // Pairs diverted styles, in plan order, with free slots in rising order until either
            // list runs out. Those left over keep their original target in the map.
            for (std::size_t k = 0; k < diverted.size() && k < free.size(); ++k)
                slotMap[diverted[k]->source.slot] = free[k];
            // The sizes are unsigned, so the comparison comes before the subtraction to avoid
            // wrapping. Three diverted styles and one free slot leave 2 unplaced; five free slots
            // leave 0.
            const std::size_t unplaced = diverted.size() > free.size() ? diverted.size() - free.size() : 0;
            request.slotMap = std::move(slotMap);
            plan = planOn(work, workspace, request, settings);
            // Must follow the second planning, because that assignment replaces the plan along
            // with its problems. The added problem also keeps the plan from being applied below,
            // where the unplaced styles would still overwrite their original targets.
            if (unplaced > 0)
                plan.problems.push_back(shell::translate(
                    kTooFewFreeSlotsText, {{"bank", asked.targetBank}, {"n", std::to_string(unplaced)}}));
        }
        // A plan with problems leaves the working copy untouched, so the next request is planned
        // as if this one did not exist.
        if (plan.problems.empty())
            merge::applyStyleCopyPlan(work, plan, workspace.styleMarks());
        // The stored request has the skipped slots removed and any slot map filled in, so carrying
        // it out needs no further look at the answers.
        preview.entries.push_back({std::move(request), std::move(plan)});
    }
    return preview;
}

// Members are initialized in the order of their declaration, so m_preview must stay declared after
// the requests, settings and choices it is computed from. The parameter has been moved from by
// then, hence m_requests in the call. The workspace is held by reference and must outlive this
// state.
CopyPreviewDialogState::CopyPreviewDialogState(merge::MergeWorkspace& workspace, std::vector<StyleCopyRequest> requests,
                                               merge::MergeResourceSettings settings)
    : m_workspace(workspace), m_requests(std::move(requests)), m_settings(settings),
      m_preview(computeCopyPreview(workspace, m_requests, m_choices, settings))
{
}

// Plans all the requests again, not just the one whose answer changed, since moving or dropping
// one style can free or fill slots that later requests depend on.
void CopyPreviewDialogState::recompute()
{
    m_preview = computeCopyPreview(m_workspace, m_requests, m_choices, m_settings);
    m_simulationText.reset();
    // Lets finishSimulation recognize a simulation that started from the preceding preview.
    ++m_generation;
}

void CopyPreviewDialogState::choose(const std::string& sourceBank, int slot, OverwriteChoice choice)
{
    m_choices.set(sourceBank, slot, choice);
    recompute();
}

// Counts mostly from the plans, but takes the skipped styles from the answers: their slots were
// removed before planning, so no plan item exists for them.
CopyPreviewCounts CopyPreviewDialogState::counts() const
{
    CopyPreviewCounts counts;
    for (const CopyPreviewEntry& entry : m_preview.entries) {
        for (const merge::StyleCopyItem& item : entry.plan.items) {
            if (item.action == StyleCopyAction::copy)
                ++counts.copies;
            else if (item.action == StyleCopyAction::skipDuplicate)
                ++counts.duplicates;
            else if (m_choices.of(entry.request.sourceBank, item.source.slot) != OverwriteChoice::freeSlot)
                ++counts.overwrites;
        }
        counts.conflicts += static_cast<int>(entry.plan.warnings.size());
        counts.errors += static_cast<int>(entry.plan.problems.size());
    }
    for (const auto& [key, choice] : m_choices.entries())
        if (choice == OverwriteChoice::skip)
            ++counts.skipped;
    return counts;
}

namespace {

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The SET B addresses of the Sounds the copy brings into SET A: read from the resource plan that the copy applies,
// so that no figure of the preview can say other than what the copy then does.
std::set<formats::SoundAddress> copiedSoundAddresses(const merge::StyleCopyPlan& plan)
{
    // A set, so a Sound address that occurs more than once counts once. Items without a Sound, or
    // whose Sound has no user address, are left out.
    std::set<formats::SoundAddress> addresses;
    if (plan.resources)
        for (const merge::SoundCopyItem* item : plan.resources->soundsToCopy())
            if (item->sound != nullptr)
                if (const auto address = formats::userSoundAddress(*item->sound))
                    addresses.insert(*address);
    return addresses;
}

} // namespace

// Gathers rows from all the plans into fixed sections, adds a row for each stored answer, and then
// drops the sections with nothing to show.
std::vector<CopyPreviewSection> CopyPreviewDialogState::sections() const
{
    using Row = CopyPreviewRow;
    // Errors and overwrites start open because they call for a decision; the remaining sections
    // start folded.
    CopyPreviewSection errors{"errors", "Gabime: duhen zgjidhur", 0, true, {}};
    CopyPreviewSection overwrites{"overwrites", "Do të mbishkruhen: zgjidh për secilin", 0, true, {}};
    CopyPreviewSection conflicts{"conflicts", "Konflikte dhe paralajmërime", 0, false, {}};
    CopyPreviewSection copies{"copies", "Do të kopjohen", 0, false, {}};
    CopyPreviewSection duplicates{"duplicates", "Dublikata: ekzistojnë identike te A", 0, false, {}};
    CopyPreviewSection resources{"resources", "Burimet USER", 0, false, {}};
    CopyPreviewSection notes{"notes", "Shënime teknike", 0, false, {}};
    bool anyUsage = false;
    for (const CopyPreviewEntry& entry : m_preview.entries) {
        const StyleCopyPlan& plan = entry.plan;
        // Built once per plan and used twice: for the new Sounds of each copied style and for the
        // total in the resources row.
        const std::set<formats::SoundAddress> copied = copiedSoundAddresses(plan);
        for (const std::string& text : plan.problems)
            errors.rows.push_back({Row::Kind::text, text});
        for (const std::string& text : plan.warnings)
            conflicts.rows.push_back({Row::Kind::text, text});
        for (const std::string& text : plan.notes)
            notes.rows.push_back({Row::Kind::text, text});
        for (const merge::StyleCopyItem& item : plan.items) {
            const std::string name = quoted(merge::styleName(item.style));
            const std::string place = name + "  " + item.source.text() + " → " + item.target.text();
            // The row carries the source bank and slot, so that a pick in it can be passed to
            // choose(), and the current answer, so that the drop-down can show it.
            if (item.action == StyleCopyAction::overwrite) {
                overwrites.rows.push_back(
                    {Row::Kind::overwrite, place,
                     shell::translate("Te A ndodhet ") + quoted(item.overwrittenName.value_or("")),
                     entry.request.sourceBank, item.source.slot,
                     m_choices.of(entry.request.sourceBank, item.source.slot)});
            }
            else if (item.action == StyleCopyAction::copy) {
                // The Sounds of this style that the copy brings: without a resource plan it brings none.
                const auto newToA = static_cast<std::size_t>(
                    std::count_if(item.referencedSounds.begin(), item.referencedSounds.end(),
                                  [&](const formats::SoundAddress& a) { return copied.contains(a); }));
                copies.rows.push_back({Row::Kind::text, place,
                                       shell::translate("tinguj: {n}, të rinj për A: {m}",
                                                        {{"n", std::to_string(item.referencedSounds.size())},
                                                         {"m", std::to_string(newToA)}})});
            }
            else {
                // Names the identical style of SET A if the plan recorded one, otherwise the
                // planned target.
                duplicates.rows.push_back({Row::Kind::text, name + "  " + item.source.text() + " = A " +
                                                                item.identicalWith.value_or(item.target).text()});
            }
        }
        if (plan.usage) {
            anyUsage = true;
            const auto used = plan.usage->usedSounds().size();
            // What exists in A and what is missing: as the resource plan the copy applies reuses and copies them.
            std::size_t matched = plan.usage->soundsWithMatch().size();
            // The figures from the usage analysis serve only when there is no resource plan; with
            // one, both are replaced by what that plan reuses and copies.
            std::size_t toCopy = plan.usage->soundsToCopy().size();
            if (plan.resources) {
                toCopy = copied.size();
                matched = static_cast<std::size_t>(std::count_if(
                    plan.resources->sounds.begin(), plan.resources->sounds.end(),
                    [](const merge::SoundCopyItem& s) { return s.action == merge::ResourceCopyAction::reuse; }));
            }
            // Adds up needed Sounds, not rows: two requests needing 3 and 4 Sounds give a count of
            // 7 over two rows. A Sound needed by both is counted twice.
            resources.count += static_cast<int>(used);
            resources.rows.push_back(
                {Row::Kind::text,
                 shell::translate(
                     "{n} Sounds të nevojshme, {r} ekzistojnë identike te A, {c} mungojnë te A",
                     {{"n", std::to_string(used)}, {"r", std::to_string(matched)}, {"c", std::to_string(toCopy)}}),
                 shell::translate("Te B: {u} Sounds USER nuk përdoren nga asnjë stil (nuk kopjohen).",
                                  {{"u", std::to_string(plan.usage->unusedSounds.size())}})});
        }
    }
    // A skipped style has no plan item, and one sent to a free slot no longer overwrites, so
    // neither would otherwise offer a way to take the answer back. Slots are counted from 0 but
    // shown from 1: slot 4 of bank "X" reads "X/5".
    for (const auto& [key, choice] : m_choices.entries()) {
        const std::string loc = key.first + "/" + std::to_string(key.second + 1);
        overwrites.rows.push_back(
            {Row::Kind::choice,
             shell::translate(choice == OverwriteChoice::freeSlot ? "{loc} shkon në një slot të lirë"
                                                                  : "{loc} u hoq nga kopjimi",
                              {{"loc", loc}}),
             "", key.first, key.second, choice});
    }
    // Set only after the answer rows have been added, so that these count too. The resources
    // section is absent here because it keeps its own sum.
    errors.count = static_cast<int>(errors.rows.size());
    overwrites.count = static_cast<int>(overwrites.rows.size());
    conflicts.count = static_cast<int>(conflicts.rows.size());
    copies.count = static_cast<int>(copies.rows.size());
    duplicates.count = static_cast<int>(duplicates.rows.size());
    notes.count = static_cast<int>(notes.rows.size());
    std::vector<CopyPreviewSection> shown;
    // The order of this list is the order on screen. It holds pointers so that each section's rows
    // can be moved out instead of copied.
    for (CopyPreviewSection* section : {&errors, &overwrites, &conflicts, &copies, &duplicates, &resources, &notes}) {
        if (section == &resources && !anyUsage)
            continue;
        if (section->count > 0)
            shown.push_back(std::move(*section));
    }
    return shown;
}

// Example: a plan with two copies, one overwrite and three duplicates gives 3.
int CopyPreviewDialogState::writtenCount() const
{
    int n = 0;
    for (const CopyPreviewEntry& entry : m_preview.entries)
        n += static_cast<int>(std::count_if(entry.plan.items.begin(), entry.plan.items.end(), [](const auto& item) {
            return item.action != StyleCopyAction::skipDuplicate;
        }));
    return n;
}

bool CopyPreviewDialogState::hasProblems() const
{
    return std::any_of(m_preview.entries.begin(), m_preview.entries.end(),
                       [](const CopyPreviewEntry& entry) { return !entry.plan.problems.empty(); });
}

// Stricter than canSimulate: problems within a resource plan also block applying, even when the
// style plan itself reports none.
bool CopyPreviewDialogState::canApply() const
{
    const bool resourceProblem =
        std::any_of(m_preview.entries.begin(), m_preview.entries.end(), [](const CopyPreviewEntry& entry) {
            return entry.plan.resources && !entry.plan.resources->problems.empty();
        });
    return !hasProblems() && !resourceProblem && writtenCount() >= 1;
}

// One simulation at a time: this stays false from startSimulation until finishSimulation is
// called.
bool CopyPreviewDialogState::canSimulate() const
{
    return !m_simulating && !hasProblems() && writtenCount() >= 1;
}

// Returns the requests as planned, not as first asked, so skipped styles are absent and diverted
// ones carry their slot map.
std::vector<StyleCopyRequest> CopyPreviewDialogState::acceptedRequests() const
{
    std::vector<StyleCopyRequest> requests;
    for (const CopyPreviewEntry& entry : m_preview.entries)
        requests.push_back(entry.request);
    return requests;
}

// Hands out a separate working copy, leaving the preview's own document in place for the dialog.
// The caller should note generation() at this point and must call finishSimulation in the end, or
// no further simulation can start.
std::optional<formats::SetDocument> CopyPreviewDialogState::startSimulation()
{
    if (!canSimulate())
        return std::nullopt;
    m_simulating = true;
    return m_preview.result.workingCopy();
}

// The running flag is cleared even for an outdated result, otherwise a changed answer would block
// simulating for good. A run started at generation 3 and finished at 4 therefore ends normally,
// but its text is dropped.
void CopyPreviewDialogState::finishSimulation(std::uint64_t generation, std::string text)
{
    m_simulating = false;
    if (generation == m_generation)
        m_simulationText = std::move(text);
}

} // namespace brovane::merge_screens
