// The self-test's check of the Merge page model over the two sets.
#pragma once

#include "app/shell/self_test.h"

namespace brovane::merge_screens {

// "list SET A and SET B by kind": every kind of the Merge Pa4X page listed on both sides through the page model.
void addPageListingCheck(const shell::SelfTestSets& sets, shell::SelfTestRun& run);

} // namespace brovane::merge_screens
