/*
 * Runs the self-test's checks by handing the sets and the one run object to a check function after
 * another. The merge checks also take the structure check as a function argument, so the merge
 * code needs no call into the set analysis by name.
 */
#include "app/merge_screens/self_test_checks.h"

#include "app/analysis/set_structure_check.h"
#include "app/convert/pa1000_self_test.h"
#include "app/merge/merge_self_test.h"
#include "app/merge/session_replay_self_test.h"
#include "app/merge_screens/copy_self_test.h"
#include "app/merge_screens/page_self_test.h"
#include "app/merge_screens/preview_self_test.h"

namespace brovane::merge_screens {

merge::SetStructure selfTestStructure(const formats::SetDocument& document)
{
    return analysis::setStructureForSelfTest(document);
}

void runSelfTestChecks(const shell::SelfTestSets& sets, shell::SelfTestRun& run)
{
    // The calls stand in report order, so moving one moves its lines in the report.
    merge::addSetRoundTripChecks("SET A", sets.setA, sets.workFolder, run);
    merge::addSetRoundTripChecks("SET B", sets.setB, sets.workFolder, run);
    merge::addMergeRoadChecks(sets, run, selfTestStructure);
    merge::addJournalReplayCheck(sets, run);
    addCopySelfTests(sets, run);
    addPreviewSelfTest(sets, run);
    addPageListingCheck(sets, run);
    convert::addPa1000RoundTripCheck(sets, run);
}

} // namespace brovane::merge_screens
