// Copying a whole bank of the left side, and the whole left KST, into the right-hand set.
#include "app/convert/file_name_rules.h"
#include "app/convert/pad_conversion.h"
#include "app/formats/hashing.h"
#include "app/formats/unread_files.h"
#include "app/merge_screens/merge_page_copy.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <algorithm>

namespace brovane::merge_screens {

namespace {

// Shown by both the bank copy and the whole-set copy when m_pending.hasResourceChanges() is true.
// Either copy then stops before queueing anything.
inline constexpr std::string_view kSaveFirstText =
    "Ruaj fillimisht setin pas fshirjes (Save Set As), pastaj kopjo elementë të rinj.";

// Reduces a path or file name to its base name without the last extension: "FAV.STY" gives "FAV",
// and "A.B.STY" gives "A.B".
std::string stemOf(const std::string& name)
{
    std::string base = merge::pathBaseName(name);
    // A dot at position 0 is not taken as the start of an extension, so ".STY" stays whole instead
    // of becoming an empty name.
    if (const auto dot = base.find_last_of('.'); dot != std::string::npos && dot > 0)
        base.erase(dot);
    return base;
}

} // namespace

// Runs its checks first, then settles the destination name, creates that bank or folder if the
// right side lacks it, and last hands the rows to copyEntries. Each refusal returns before
// anything is created, so a refused copy leaves no empty bank behind.
void CopyActions::copyBank(const SoundListItem& bank, std::optional<std::string> target)
{
    if (m_links.page.busy())
        return;
    // Returns void so that callers can write "return stop(...)": the status text is set, the page
    // refreshed and the copy left in one statement.
    auto stop = [this](std::string_view text) {
        m_links.page.setStatus(m_context.translate(text));
        m_links.page.refresh();
    };
    const bool pa4x = isPa4xPage();
    if (!pa4x && m_pending.hasResourceChanges())
        return stop(kSaveFirstText);
    if (bank.items.empty())
        return stop("Kjo bankë është bosh.");
    if (!m_links.rightSideOpen())
        return stop("Hap ose krijo setin në të djathtë.");
    // Kinds whose group name is a real bank or folder. On a Pa4X page that is styles only;
    // otherwise styles, Keyboard Sets and Pads. For other kinds the name is neither converted nor
    // checked, and nothing is created.
    const bool bankKind = pa4x ? m_panes.kind() == SetElementKind::style
                               : m_panes.kind() == SetElementKind::style ||
                                     m_panes.kind() == SetElementKind::keyboardSet ||
                                     m_panes.kind() == SetElementKind::pad;
    // The name is chosen in this order: an explicit target, then a converted name when m_cross has
    // a path and the kind has banks, then the label as it stands. An explicit target is not
    // converted, but it still passes the checks below.
    std::string name = bank.label;
    if (target)
        name = *target;
    else if (m_cross.path() && bankKind)
        name = pa4x ? convert::bankFileName(bank.label, ".STY") : convert::bankDisplayName(stemOf(bank.label));

    if (bankKind) {
        // The list is held in its own variable because the reference on the next line points into
        // it and must stay valid through both searches.
        const auto groupList = m_links.page.groups(m_panes.kind(), false);
        const auto& groups = *groupList;
        // An exact match means the rows join a bank that is already there, so the name rules are
        // skipped and nothing is created.
        const bool exists = std::any_of(groups.begin(), groups.end(),
                                        [&name](const SoundListItem& group) { return group.label == name; });
        if (!exists) {
            // A new bank or folder becomes a file or folder name on the keyboard's media.
            const bool taken = std::any_of(groups.begin(), groups.end(), [&name](const SoundListItem& group) {
                // Compared by path key, which ignores case: with "Rock" on the right, the name
                // "ROCK" is not an exact match, yet it would clash as a file name, so it is
                // refused.
                return formats::pathKey(group.label) == formats::pathKey(name);
            });
            if (shell::trimmed(name).empty() || convert::isUnsafeFileName(name) || taken ||
                name.find_first_of("/\\") != std::string::npos)
                return stop("Ky emër banke nuk vlen ose ekziston.");
            if (pa4x) {
                // The bank has to exist before the rows are copied into it. If adding it throws,
                // the error is shown in the status line and the copy ends here.
                try {
                    m_workspace.addStyleBank(name);
                }
                catch (const std::exception& e) {
                    m_links.page.setStatus(m_context.translate(
                        "Gabim: {e}", {{"e", clipLongText(shell::translatedUserError(m_context.translator, e))}}));
                    return m_links.page.refresh();
                }
            }
            else {
                // The undo step is pushed before the folder is added, so that undoing returns to
                // the state without it.
                m_pending.pushUndo();
                m_pending.edit().createdFolders.insert(pendingItemKey(m_panes.kind(), name));
            }
        }
    }
    copyEntries(m_panes.kind(), bank.items, name);
}

// Passes no target, so copyBank derives the name from the bank's label. With no group selected
// nothing happens and the status stays as it was.
void CopyActions::copySelectedBank()
{
    const PaneView view = m_links.page.pane(true);
    if (const SoundListItem* bank = view.selectedGroup())
        copyBank(*bank);
}

void CopyActions::copyWholeSet()
{
    // Leaves silently when the page is busy, on a Pa4X page, when no left KST is open, or when
    // m_cross has a path.
    if (m_links.page.busy() || isPa4xPage() || !m_ksts.b() || m_cross.path())
        return;
    if (m_pending.hasResourceChanges()) {
        m_links.page.setStatus(m_context.translate(kSaveFirstText));
        return m_links.page.refresh();
    }
    // With no right-hand set open or newly made and no pending changes, there is nothing to merge
    // with. The left KST is then opened on the right side instead of being queued row by row, and
    // no undo step is made.
    if (!m_ksts.a() && m_pending.changeCount() == 0 && !m_ksts.newA()) {
        return m_links.openKstOnSide(m_ksts.b()->path, false, [this] {
            m_links.page.setStatus(
                m_context.translate("Seti i plotë u vendos te destinacioni. Save Set As krijon një kopje të re me "
                                    "gjithçka, edhe me samples."));
        });
    }

    // One page undo step for the whole set. The right side's saved rows do not change while rows are queued, so its
    // groups are listed once, before the queue grows.
    m_pending.pushUndo();
    // Taken before the loop; comparing with it afterwards tells both whether anything was queued
    // and how many rows were added.
    const std::size_t copiesBefore = m_pending.pending().pendingCopies.size();
    const std::filesystem::path source = m_ksts.b()->path;
    std::vector<std::pair<SetElementKind, std::shared_ptr<const std::vector<SoundListItem>>>> rightGroups;
    for (const SetElementKind kind : elementKinds(m_page))
        if (!isSampleKind(kind))
            rightGroups.emplace_back(kind, m_links.page.groups(kind, false));
    // One record of queued identities is passed to every queueRows call, so it spans all the kinds
    // and banks of this copy instead of starting afresh for each.
    CopyQueue::QueuedIdentities seen;
    for (const auto& [kind, groups] : rightGroups) {
        const bool bankKind =
            kind == SetElementKind::style || kind == SetElementKind::keyboardSet || kind == SetElementKind::pad;
        const auto leftGroups = m_links.page.groups(kind, true);
        for (const SoundListItem& bank : *leftGroups)
            m_queue.queueRows(*groups, source, kind, bank.items, bankKind ? std::optional(bank.label) : std::nullopt,
                              std::nullopt, seen);
    }
    // The undo step had to be pushed before the outcome was known. If the queue did not grow it is
    // taken back, or the next undo would appear to do nothing.
    if (m_pending.pending().pendingCopies.size() == copiesBefore)
        m_pending.dropLastUndo(); // nothing was queued: no step
    const std::size_t added = m_pending.pending().pendingCopies.size() - copiesBefore;
    m_links.page.setStatus(m_context.translate(
        "{n} elementë në pritje nga seti i plotë, me Sounds dhe samples që përdorin.", {{"n", std::to_string(added)}}));
    m_links.page.refresh();
    m_queue.offerDamagedQueuedOut();
}

} // namespace brovane::merge_screens
