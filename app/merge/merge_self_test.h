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

struct SetStructure {
    // The faults the self-test refuses: reader warnings (damaged or repeated banks, skipped links), styles of one bank
    // sharing a slot or not decoding, directory records whose check word does not match, bank files on disk that do
    // not tile into chunks, and every file where the set reader expects a bank (style banks in the style folder,
    // SOUND/*.PCG, MULTISMP/*.KMP, PCM/*.PCM) that does not read as a Korg container; each names the file.
    std::vector<std::string> problems;
    // What it lists without failing: records whose bank number is not that of the rest of their bank file
    // (bankNumberDisagreements), which keyboards do write; the program keeps them as they are.
    std::vector<std::string> warnings;
};
SetStructure setStructure(const formats::SetDocument& document);

// The records of the bank files that the edits of `document` wrote, as saved in `saved`, that do not carry the
// number of their bank (misnumberedRecords against the same file of the folder the document was read from, when it
// had one): changed style banks and staged Korg files.
std::vector<std::string> misnumberedWrittenRecords(const formats::SetDocument& document,
                                                   const std::filesystem::path& saved);

// A workspace without journal files over the two sets, SET B opened first, both indexed.
std::unique_ptr<MergeWorkspace> openSelfTestPair(const shell::SelfTestSets& sets);

// "open", "save" and "verify" of one set ("SET A" or "SET B"), saved into the work folder.
void addSetRoundTripChecks(const std::string& label, const std::filesystem::path& set,
                           const std::filesystem::path& workFolder, shell::SelfTestRun& run);

// The merge road: the first style bank of SET B that holds styles, planned into the bank of SET A with its name
// through StyleCopyRequest, applied, undone and redone to the exact states before and after, planned again (every
// style now found in SET A), saved with its report, reopened and verified, and every copied style found at its slot
// with every record of the written banks carrying their bank's number and no two style banks sharing a number that
// did not share it in SET A (those SET A or SET B already shares are WARN lines of their structure checks). A check
// that fails ends the road there; when SET B has no style the copy checks are skipped and the set is still saved and
// verified.
void addMergeRoadChecks(const shell::SelfTestSets& sets, shell::SelfTestRun& run);

// "save the merged set" (saveVerifyAndReport with its report, no difference) and "reopen and verify the merged set"
// (verifySavedSet again, no structure problem in the folder read back, no two style banks sharing a number other
// than the sharing listed in inputClashes, styleBankNumberClashes of SET A as opened): true when both passed.
bool saveAndReopen(MergeWorkspace& workspace, const std::filesystem::path& saved, shell::SelfTestRun& run,
                   const std::vector<std::string>& inputClashes = {});

} // namespace brovane::merge
