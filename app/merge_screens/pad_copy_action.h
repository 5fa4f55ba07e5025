// The Merge page's Pad copy from SET B into SET A.
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/merge/pad_copy.h"

#include <vector>

namespace brovane::merge_screens {

// Plans the copy on the Pad banks of both sets (SET A's unreadable .PAD files are never rewritten), refuses a plan
// with problems (std::logic_error with the problems joined by "; "), else applies it as one undo step and journals
// "pads" with the picks. Nothing changes when it throws.
void copyPads(merge::MergeWorkspace& workspace, const std::vector<merge::PadPick>& picks);

} // namespace brovane::merge_screens
