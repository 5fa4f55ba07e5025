// The self-test's check of the copy preview: a whole style bank of SET B previewed into SET A and the result
// simulated, with SET A left as it was.
#pragma once

#include "app/shell/self_test.h"

namespace brovane::merge_screens {

// Adds "preview and simulate a style copy": the first style bank of SET B planned into the first bank of SET A with
// room for it, every plan free of problems, the preview's result holding the copies, the simulation verified byte
// for byte, and SET A unchanged. Skipped when SET B has no style or SET A no bank with room.
void addPreviewSelfTest(const shell::SelfTestSets& sets, shell::SelfTestRun& run);

} // namespace brovane::merge_screens
