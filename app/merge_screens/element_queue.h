// The Merge Pa5X page's queue of copies into the right-hand KST: every copy from the left waits in the pending edits,
// with its target folder and a free slot, until "Save Set As".
#pragma once

#include "app/merge/element_listing.h"
#include "app/merge_screens/merge_page_links.h"
#include "app/merge_screens/merge_panes.h"
#include "app/merge_screens/pending_edits.h"
#include "app/shell/page_context.h"

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace brovane::merge_screens {

class CopyQueue {
  public:
    using Links = MergePageLinks;
    CopyQueue(shell::PageContext& context, MergePanes& panes, PendingEdits& pending, Links links);

    // Rows of the left side queued for the right KST with their target folder and a free slot, as one page undo step;
    // the outcome is the status line. Styles whose archive does not read stay out, named in the status.
    void queueElementsForCopy(const std::filesystem::path& sourceFolder, merge::SetElementKind kind,
                              const std::vector<merge::ElementListItem>& rows, std::optional<std::string> targetBank,
                              std::optional<int> startSlot);
    // Queued styles whose archive does not read (a whole-set copy takes its rows as they are, an undo brings back
    // what was queued before): the question "damagedQueued" names them and offers to take them out, as one page undo
    // step. True when none stays in the queue.
    bool offerDamagedQueuedOut();

    // What one queueing did.
    struct Counts {
        int queued = 0;
        int stayed = 0; // Sounds kept in their own bank
        int full = 0;
    };
    // The rows queued from one source so far, as isSameElement tells them apart; kept across the calls of one action
    // so that a whole set is looked up once, not once per bank.
    struct QueuedIdentities {
        std::unordered_set<std::string> keys;
        bool built = false;
        static std::string keyOf(const merge::ElementListItem& row);
    };
    // The queue's work without its undo step and status: `groups` are the right side's groups of the kind.
    Counts queueRows(const std::vector<merge::SoundListItem>& groups, const std::filesystem::path& sourceFolder,
                     merge::SetElementKind kind, const std::vector<merge::ElementListItem>& rows,
                     const std::optional<std::string>& targetBank, std::optional<int> startSlot,
                     QueuedIdentities& seen);

  private:
    shell::PageContext& m_context;
    MergePanes& m_panes;
    PendingEdits& m_pending;
    Links m_links;
};

} // namespace brovane::merge_screens
