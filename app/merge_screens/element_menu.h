// The menu a secondary click opens on a row of the Merge page: which entries a row of a side offers, in their fixed
// order, whether each can run now, and what each one does.
#pragma once

#include "app/merge/element_listing.h"
#include "app/merge_screens/merge_panes.h"
#include "app/merge_screens/pending_edits.h"

#include <memory>
#include <string>
#include <vector>

namespace brovane::merge_screens {

class MergeScreenState;
struct RowActionHooks;

struct ElementMenuEntry {
    std::string label; // the Albanian source text
    std::string value; // what the entry runs; the action's objectName
    bool enabled = true;
};

// The entries for a row of the left pane (the source) or of the right pane, from the page's model, the shown kind,
// the queue and the screens the page has hooks for. An entry whose screen the page has no hook for stays in the
// list, disabled; so does every entry while the page is busy.
std::vector<ElementMenuEntry> elementMenuEntries(bool pa4xPage, bool busy, const MergePanes& panes,
                                                 const PendingEdits& pending,
                                                 const std::shared_ptr<RowActionHooks>& hooks, bool leftPane,
                                                 const merge::ElementListItem& row);

// Runs the chosen entry on the row.
void runElementMenuAction(MergeScreenState& page, bool leftPane, const merge::ElementListItem& row,
                          const std::string& value);

} // namespace brovane::merge_screens
