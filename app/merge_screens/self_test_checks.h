// Every check the self-test runs over the copies of two sets, in the order the report lists them.
#pragma once

#include "app/formats/set_document.h"
#include "app/merge/merge_self_test.h"
#include "app/shell/self_test.h"

namespace brovane::merge_screens {

// Both sets' round trips, the merge road of a style bank, the Pad and Sound copies of the Merge page, the preview and
// simulation of a style copy, the page's lists of both sets by kind, then the Pa4X ⇄ Pa1000 round trip of SET A.
void runSelfTestChecks(const shell::SelfTestSets& sets, shell::SelfTestRun& run);

// The structure check of the self-test ("structure SET A", "structure SET B" and the merged set read back): the set
// analysis' own check (checkSetStructure) in the self-test's form. Further checks of a set's structure join here.
merge::SetStructure selfTestStructure(const formats::SetDocument& document);

} // namespace brovane::merge_screens
