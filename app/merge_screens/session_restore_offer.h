// The offer, after the home screen's first frame, to redo the unsaved merge work of a run that ended without saving.
#pragma once

#include "app/merge/session_replay.h"
#include "app/shell/page_context.h"

#include <functional>

namespace brovane::merge {
class MergeWorkspace;
}

namespace brovane::merge_screens {

// The replay runners of the kinds whose operations live on the Merge pages (the pads copy and the delete with
// resources), and the merge settings the style copies are planned again with.
merge::ReplayOptions mergeReplayOptions(const shell::AppSettings* settings);

// Nothing without a journal or with nothing to replay. Else the user is asked; declining marks the journal clean so
// it is not offered again; confirming replays it, reading the sets it opens on a worker, and logs the result text or
// "Rikthimi dështoi: {e}". `settled` runs once the offer is settled.
void offerSessionRestore(merge::MergeWorkspace& workspace, shell::PageContext& context,
                         std::function<void()> settled = {});

} // namespace brovane::merge_screens
