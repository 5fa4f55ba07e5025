// The self-test's checks of the merge over the copies of two sets: each set opened, saved, read back and compared;
// then the road of a merge, a whole style bank of SET B copied into SET A, undone, redone, planned again, saved,
// reopened and verified. What the inputs held before the merge (a damaged file, records of another bank number) is
// listed in WARN lines under the check naming the input; only what the merge made fails.
#pragma once

#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/shell/self_test.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brovane::merge {

// What the structure check of a set found, in the self-test's terms.
struct SetStructure {
    // The faults that fail the check, each naming its file or style.
    std::vector<std::string> problems;
    // What it lists without failing (records of another bank number, which keyboards do write).
    std::vector<std::string> warnings;
};
// The one structure check of a set lives with the set analysis above this library: the self-test hands it in.
using StructureCheck = std::function<SetStructure(const formats::SetDocument&)>;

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
void addMergeRoadChecks(const shell::SelfTestSets& sets, shell::SelfTestRun& run, const StructureCheck& structure);

// What the merged set is checked against: the two inputs as opened.
struct MergeInputs {
    std::vector<std::string> clashes;                      // styleBankNumberClashes of SET A
    std::map<int, std::vector<std::string>> banksByNumber; // styleBanksByNumber of SET A
    std::vector<std::string> problemsOfA;                  // structure problems, without the set's name in front
    std::vector<std::string> problemsOfB;
};

// "save the merged set" (saveVerifyAndReport with its report, no difference) and "reopen and verify the merged set"
// (verifySavedSet again; no structure problem in the folder read back other than SET A's, or SET B's, which are
// listed as SET B's faults; no two style banks sharing a number other than the sharing SET A had, or a table bank at
// its own number held also by a bank SET A already numbered so, which is listed): true when both passed.
bool saveAndReopen(MergeWorkspace& workspace, const std::filesystem::path& saved, shell::SelfTestRun& run,
                   const StructureCheck& structure, const MergeInputs& inputs = {});

} // namespace brovane::merge
