// The Pad banks of a set as the Pad copy reads them, and the copy of SET B's Pads into SET A as one undo step: the
// one copy that the Merge page, the sounds page and the replay of a journalled session all call.
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/merge/pad_copy.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::merge {

// The bank the bytes hold; none for no bytes or bytes that do not parse.
std::optional<formats::KorfContainer> korfContainerOrNone(const std::optional<formats::SharedBytes>& bytes);

struct PadBankScan {
    PadBanks banks;
    std::set<std::string> unreadable; // path keys of .PAD files that cannot be read or parsed
};

// Every .PAD file of the set: the staged files first, then the files on disk without a staged version. A file that
// cannot be read or parsed is left out of the banks and named in `unreadable`.
PadBankScan scanPadBanks(const formats::SetDocument& document);
PadBanks padBanks(const formats::SetDocument& document);
// The same banks, but a staged .PAD file that does not parse is the error it gives (KorgFormatException): such a
// file is the user's own unsaved work, not a file of the set to pass over.
PadBanks padBanksChecked(const formats::SetDocument& document);

// Plans the copy on the Pad banks of both sets (SET A's unreadable .PAD files are never rewritten), refuses a plan
// with problems (std::logic_error with the problems joined by "; "), else applies it as one undo step and journals
// "pads" with the picks. Nothing changes when it throws. `banksB` replaces SET B's own Pad banks when given.
void copyPads(MergeWorkspace& workspace, const std::vector<PadPick>& picks, const PadBanks* banksB = nullptr);
// The same copy, with the problems of a plan that does not hold (joined by "; ") returned instead of thrown.
std::optional<std::string> copyPadsUnlessProblems(MergeWorkspace& workspace, const std::vector<PadPick>& picks,
                                                  const PadBanks* banksB = nullptr);

// The plan of a copy as the user is shown it before it runs, on the Pad banks of both sets; changes nothing.
// std::logic_error when SET A or SET B is not open; KorgFormatException when a staged Pad bank does not parse.
PadCopyPlan previewPadCopy(const MergeWorkspace& workspace, const std::vector<PadPick>& picks);

} // namespace brovane::merge
