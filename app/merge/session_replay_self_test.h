// The self-test's check of the crash-recovery road: edits of SET A journalled as the program journals them, then the
// journal replayed in a fresh workspace, which must arrive at the digest the journal recorded last.
#pragma once

#include "app/shell/self_test.h"

namespace brovane::merge {

void addJournalReplayCheck(const shell::SelfTestSets& sets, shell::SelfTestRun& run);

} // namespace brovane::merge
