// The self-test's checks of the Merge page copies: a Pad and a Sound of SET B copied into SET A, undone and redone.
#pragma once

#include "app/shell/self_test.h"

namespace brovane::merge_screens {

// Adds "copy a Pad of SET B into SET A" when SET B holds a Pad, and "copy a Sound of SET B into SET A" when SET B
// holds a USER Sound; each copies into a fresh workspace over the copies, checks what landed, undoes back to the
// state before and redoes to the state after.
void addCopySelfTests(const shell::SelfTestSets& sets, shell::SelfTestRun& run);

} // namespace brovane::merge_screens
