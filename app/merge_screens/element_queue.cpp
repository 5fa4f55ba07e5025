// The Merge Pa5X page's queue of copies into the right-hand KST: every copy from the left waits there, with its target
// folder and slot, until "Save Set As".
#include "app/merge_screens/element_queue.h"

#include "app/formats/bank_tables.h"
#include "app/formats/hashing.h"
#include "app/shell/interaction.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace brovane::merge_screens {

namespace {

// The lowest free slot from a slot on, among slots taken one by one: each taken slot points past itself and the
// pointers are shortened as they are followed, so a queue of thousands of rows into one folder stays near linear.
class FreeSlots {
  public:
    // Taking a slot twice does no harm: its pointer falls back to the next slot, and the walk in
    // `from` goes on from there.
    void take(int slot) { m_next[slot] = slot + 1; }
    // Finds a slot without claiming it: the caller has to `take` the result before asking again,
    // or the same slot comes back.
    int from(int slot)
    {
        int free = slot;
        for (auto found = m_next.find(free); found != m_next.end(); found = m_next.find(free))
            free = found->second;
        // A second walk over the same chain points each link straight at the answer. With 3, 4 and
        // 5 taken, `from(3)` gives 6 and leaves 3 and 4 pointing at 6; 5 already did, which ends
        // the loop.
        for (auto found = m_next.find(slot); found != m_next.end() && found->second != free;) {
            const int next = found->second;
            found->second = free;
            found = m_next.find(next);
        }
        return free;
    }

  private:
    std::unordered_map<int, int> m_next;
};

} // namespace

CopyQueue::CopyQueue(shell::PageContext& context, MergePanes& panes, PendingEdits& pending, Links links)
    : m_context(context), m_panes(panes), m_pending(pending), m_links(std::move(links))
{
}

// The row's own `slot` is not part of the key, so a queued row still matches its source after
// queueRows has given it a new slot. The leading "f" keeps a row with a file apart from one
// without.
std::string CopyQueue::QueuedIdentities::keyOf(const merge::ElementListItem& row)
{
    // What isSameElement compares.
    std::string key = row.file ? "f" + *row.file : std::string("-");
    key += '\x1f' + row.name + '\x1f';
    if (row.sound)
        key += std::to_string(row.sound->bank()) + "." + std::to_string(row.sound->slot());
    return key;
}

void CopyQueue::queueElementsForCopy(const std::filesystem::path& sourceFolder, merge::SetElementKind kind,
                                     const std::vector<merge::ElementListItem>& rows,
                                     std::optional<std::string> targetBank, std::optional<int> startSlot)
{
    // A style whose archive does not read has nothing to copy: it stays out of the queue, named in the status.
    std::vector<ElementListItem> readable;
    std::vector<std::string> damaged;
    for (const merge::ElementListItem& row : rows) {
        if (row.kstStyle && row.kstStyle->error)
            damaged.push_back(row.name);
        else
            readable.push_back(row);
    }
    // Recorded before queueRows edits the pending copies, so that undo returns to the queue
    // without them.
    m_pending.pushUndo();
    // Starts empty, so queueRows fills it from the queue as it stands now.
    QueuedIdentities seen;
    const Counts counts =
        queueRows(*m_links.groups(kind, false), sourceFolder, kind, readable, targetBank, startSlot, seen);
    if (counts.queued == 0)
        m_pending.dropLastUndo(); // nothing was queued: no step

    std::vector<std::string> sentences;
    if (!damaged.empty())
        sentences.push_back(
            m_context.translate("{n} stile të dëmtuara s'u shtuan: {l}.",
                                {{"n", std::to_string(damaged.size())}, {"l", shell::joined(damaged, ", ")}}));
    // With nothing queued and nothing refused for space, the readable rows can only have been
    // skipped as duplicates. The size test drops the sentence when every row was damaged or none
    // was given.
    if (counts.queued == 0 && counts.full == 0 && damaged.size() < rows.size())
        sentences.push_back(m_context.translate("Këta elementë janë kopjuar tashmë te seti në të djathtë."));
    if (counts.queued > 0)
        sentences.push_back(
            m_context.translate("{n} elementë në pritje: shtohen me gjithë burimet kur shtyp Save Set As.",
                                {{"n", std::to_string(counts.queued)}}));
    // These Sounds are also counted as queued or full: of 5 queued Sounds with 2 kept at home, the
    // status says 5 and 2, not 3 and 2.
    if (counts.stayed > 0)
        sentences.push_back(m_context.translate(
            "{n} mbetën te banka e vet: Drum Kit-et shkojnë vetëm te USERDK dhe Sounds vetëm te USER.",
            {{"n", std::to_string(counts.stayed)}}));
    if (counts.full > 0)
        sentences.push_back(
            m_context.translate("{n} s'u shtuan sepse banka është plot.", {{"n", std::to_string(counts.full)}}));
    std::string status;
    for (const std::string& sentence : sentences)
        status += (status.empty() ? "" : " ") + sentence;
    m_links.setStatus(status);
    m_links.refresh();
}

bool CopyQueue::offerDamagedQueuedOut()
{
    // One test picks both the names in the question and the copies erased, so what goes is what
    // the user was asked about.
    const auto isDamaged = [](const PendingElementCopy& copy) { return copy.row.kstStyle && copy.row.kstStyle->error; };
    std::vector<std::string> names;
    for (const PendingElementCopy& copy : m_pending.pending().pendingCopies)
        if (isDamaged(copy))
            names.push_back(copy.row.name);
    if (names.empty())
        return true;
    const shell::TextParams params{{"n", std::to_string(names.size())},
                                   {"l", clipLongText(shell::joined(names, ", "))}};
    shell::Question question;
    question.key = "damagedQueued";
    question.kind = shell::MessageKind::warning;
    question.title = "Stile të dëmtuara në kopje";
    question.text = "Kopja në pritje mban {n} stile që nuk lexohen: {l}. S'kanë çfarë të kopjohet dhe ruajtja nuk "
                    "i merr. T'i heq nga kopja?";
    question.params = params;
    question.choices = {{"takeOut", "Hiqi nga kopja"}, {"keep", "Lëri"}};
    question.defaultChoice = "takeOut";
    question.escapeChoice = "keep";
    if (!shell::confirm(m_context.interaction, question, "takeOut"))
        return false;
    // Pushed only after the answer, so keeping the styles adds no undo step.
    m_pending.pushUndo();
    std::erase_if(m_pending.edit().pendingCopies, isDamaged);
    m_links.setStatus(m_context.translate("{n} stile të dëmtuara u hoqën nga kopja: {l}.", params));
    m_links.refresh();
    return true;
}

// Takes each row through the same path: skip it if known, choose its folder, find a free slot
// there, append the copy. It edits the pending copies directly, so the caller pushes the undo step
// first.
CopyQueue::Counts CopyQueue::queueRows(const std::vector<merge::SoundListItem>& groups,
                                       const std::filesystem::path& sourceFolder, merge::SetElementKind kind,
                                       const std::vector<merge::ElementListItem>& rows,
                                       const std::optional<std::string>& targetBank, std::optional<int> startSlot,
                                       QueuedIdentities& seen)
{
    // Without a target bank the right pane's bank is used, its index pulled into range: with 3
    // groups, 5 becomes 2 and -1 becomes 0. The fixed name serves only when there are no groups.
    std::string shown = "User 01";
    if (targetBank)
        shown = *targetBank;
    else if (!groups.empty())
        shown = groups[static_cast<std::size_t>(
                           std::clamp(m_panes.pane(false).bankIndex, 0, static_cast<int>(groups.size()) - 1))]
                    .label;
    const std::string realTarget = m_pending.realFolderName(kind, shown);

    // Free slots per target folder: the queue's own copies of this kind and the saved rows of the group shown.
    std::map<std::string, FreeSlots> freeIn;
    // Each folder's slots are collected on first use; later the row loop keeps them current
    // through `take`. Rows shown as pending are passed over because the queue itself is read for
    // those. References stay valid while folders are added, as std::map does not move its
    // elements.
    auto slotsOf = [&](const std::string& folder, const std::string& shownGroup) -> FreeSlots& {
        auto [found, made] = freeIn.try_emplace(folder);
        if (made) {
            for (const PendingElementCopy& copy : m_pending.pending().pendingCopies)
                if (copy.kind == kind && copy.targetFolder == folder)
                    found->second.take(copy.slot);
            for (const merge::SoundListItem& group : groups)
                if (group.label == shownGroup)
                    for (const merge::ElementListItem& held : group.items)
                        if (!held.pending)
                            found->second.take(held.slot);
        }
        return found->second;
    };
    const std::vector<std::string> soundBanks = userPcgFileNames(MergePageKind::pa5x);
    // Stays empty unless the target names one of the user sound bank files; Sounds then remain in
    // their own bank.
    const std::optional<int> targetSoundBank =
        targetBank && std::find(soundBanks.begin(), soundBanks.end(),
                                formats::pathKey(merge::pathBaseName(*targetBank))) != soundBanks.end()
            ? formats::userPcgBank(*targetBank)
            : std::nullopt;

    // Only copies from the same source folder count as duplicates, so one `seen` must not be
    // shared between sources.
    if (!seen.built) {
        for (const PendingElementCopy& copy : m_pending.pending().pendingCopies)
            if (copy.sourceFolder == sourceFolder)
                seen.keys.insert(QueuedIdentities::keyOf(copy.row));
        seen.built = true;
    }

    Counts counts;
    for (const merge::ElementListItem& row : rows) {
        // Looks up and records in one step, so a row listed twice is queued once. The key stays
        // even if the row then finds no slot.
        if (!seen.keys.insert(QueuedIdentities::keyOf(row)).second)
            continue;
        const bool isSound = kind == merge::SetElementKind::sound;
        bool soundAllowed = false;
        // Drum kits may go only to a drum kit bank, and other Sounds only to a bank that is not
        // one.
        if (isSound && targetSoundBank && row.sound)
            soundAllowed = formats::isDrumKitBank(*targetSoundBank) == formats::isDrumKitBank(row.sound->bank());
        const bool keptInOwnBank = isSound && !soundAllowed;
        if (isSound && targetBank && *targetBank != row.group && !soundAllowed)
            ++counts.stayed;

        std::string folder = realTarget;
        if (isSound)
            folder = soundAllowed ? *targetBank : row.group;
        else if (merge::isFolderKind(kind))
            folder = row.group;
        const std::string shownGroup = isSound ? folder : shown;

        // The start slot is the same for every row; FreeSlots spreads them, so three rows from 10
        // on get 10, 11 and 12 when those are free. A Sound kept in its own bank ignores the start
        // slot and tries its own.
        const int first = keptInOwnBank ? row.slot : startSlot.value_or(row.slot);
        FreeSlots& free = slotsOf(folder, shownGroup);
        std::optional<int> slot;
        if (isSound) {
            // Sounds have slots 0 to 127 and wrap round once. Starting at 126 with 126 and 127
            // taken, the first search gives 128, so the second starts at 0 and accepts only a slot
            // below 126.
            const int clamped = std::clamp(first, 0, 128);
            if (const int found = free.from(clamped); found <= 127)
                slot = found;
            else if (const int wrapped = free.from(0); wrapped < clamped)
                slot = wrapped;
        }
        else if (const int found = free.from(std::max(first, 0)); found <= std::max(first, 0) + 511) {
            // Other kinds search 512 slots from the wanted one on and do not wrap.
            slot = found;
        }
        if (!slot) {
            ++counts.full;
            continue;
        }
        // Claimed at once, so the next row into this folder cannot get the same slot.
        free.take(*slot);
        PendingElementCopy copy;
        copy.kind = kind;
        copy.sourceFolder = sourceFolder;
        copy.row = row;
        copy.row.slot = *slot;
        copy.row.pending = false;
        copy.targetFolder = folder;
        copy.slot = *slot;
        m_pending.edit().pendingCopies.push_back(std::move(copy));
        ++counts.queued;
    }
    if (counts.queued > 0 && kind == merge::SetElementKind::style) {
        // The right pane shows the bank the styles went to.
        for (std::size_t i = 0; i < groups.size(); ++i)
            if (groups[i].label == shown)
                m_panes.pane(false).bankIndex = static_cast<int>(i);
    }
    return counts;
}

} // namespace brovane::merge_screens
