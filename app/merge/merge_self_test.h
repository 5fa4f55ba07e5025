// The self-test's checks of the merge over the copies of two sets: each set opened, saved, read back and compared;
// then the road of a merge, a whole style bank of SET B copied into SET A, undone, redone, planned again, saved,
// reopened and verified.
#pragma once

#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/shell/self_test.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brovane::merge {

// The structural faults the self-test refuses in a set: reader warnings (damaged or repeated banks, skipped links),
// styles of one bank sharing a slot or not decoding, directory records whose check word does not match, and bank
// files on disk that do not tile into chunks.
std::vector<std::string> setStructureProblems(const formats::SetDocument& document);

// A workspace without journal files over the two sets, SET B opened first, both indexed.
std::unique_ptr<MergeWorkspace> openSelfTestPair(const shell::SelfTestSets& sets);

// "open", "save" and "verify" of one set ("SET A" or "SET B"), saved into the work folder.
void addSetRoundTripChecks(const std::string& label, const std::filesystem::path& set,
                           const std::filesystem::path& workFolder, shell::SelfTestRun& run);

// The merge road: the first style bank of SET B that holds styles, planned into the bank of SET A with its name
// through StyleCopyRequest, applied, undone and redone to the exact states before and after, planned again (every
// style now found in SET A), saved with its report, reopened and verified. A check that fails ends the road there.
void addMergeRoadChecks(const shell::SelfTestSets& sets, shell::SelfTestRun& run);

} // namespace brovane::merge
