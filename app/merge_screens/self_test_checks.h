// Every check the self-test runs over the copies of two sets, in the order the report lists them.
#pragma once

#include "app/shell/self_test.h"

namespace brovane::merge_screens {

// Both sets' round trips, the merge road of a style bank, the Pad and Sound copies of the Merge page, the preview and
// simulation of a style copy, the page's lists of both sets by kind, then the Pa4X ⇄ Pa1000 round trip of SET A.
void runSelfTestChecks(const shell::SelfTestSets& sets, shell::SelfTestRun& run);

} // namespace brovane::merge_screens
