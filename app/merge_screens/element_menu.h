// The menu a secondary click opens on a row of the Merge page: which entries a row of a side offers, in their fixed
// order, whether each can run now, and what each one does.
#pragma once

#include "app/merge/element_listing.h"

#include <string>
#include <vector>

namespace brovane::merge_screens {

class MergeScreenState;

struct ElementMenuEntry {
    std::string label; // the Albanian source text
    std::string value; // what the entry runs; the action's objectName
    bool enabled = true;
};

// The entries for a row of the left pane (the source) or of the right pane. An entry whose screen the page has no
// hook for stays in the list, disabled; so does every entry while the page is busy.
std::vector<ElementMenuEntry> elementMenuEntries(MergeScreenState& page, bool leftPane,
                                                 const merge::ElementListItem& row);

// Runs the chosen entry on the row.
void runElementMenuAction(MergeScreenState& page, bool leftPane, const merge::ElementListItem& row,
                          const std::string& value);

} // namespace brovane::merge_screens
