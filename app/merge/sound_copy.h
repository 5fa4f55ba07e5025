// Copying USER Sounds and Drum Kits of SET B into SET A directly, with every multisample, drum sample and PCM sample
// they need, as one undoable, journalled step.
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/merge/resource_plan.h"
#include "app/shell/user_error.h"

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brovane::merge {

inline constexpr std::string_view kSetAResourcesUnreadText =
    "Tingujt dhe samples e setit në të djathtë s'u lexuan. Rihape setin.";
inline constexpr std::string_view kNoSoundChosenText = "Asnjë Sound i zgjedhur.";

// (bank, slot) of a Sound of SET B -> its wanted place in SET A.
using SoundPlacementMap = std::map<std::pair<int, int>, SoundPlacement>;

struct SoundCopyPlan {
    ResourcePlan resources;
    int soundCount = 0; // the Sounds of SET B the addresses found
};

// The Sounds of SET B that the addresses name, planned into SET A; or the text that stops the copy (no set, SET A's
// resources not read, no Sound found, the plan's problems joined by "; "). A Sound named twice is planned once.
std::variant<SoundCopyPlan, std::string> planSoundCopyFromB(const MergeWorkspace& workspace,
                                                            const std::vector<std::array<int, 2>>& addresses,
                                                            const SoundPlacementMap& placement = {});

// A copy that would not land where it can be found: SET A is left as it was.
class SoundCopyRefused : public shell::UserError {
  public:
    using shell::UserError::UserError;
};
// Followed by the index's line for the bank ("<path>: <reason>; u anashkalua"), the reason read as a source text.
inline constexpr std::string_view kSoundCopyUnreadBankText =
    "Kopjimi nuk u bë, SET A mbeti si ishte: një bankë ku do të shkonte kopja nuk lexohet: ";
// Followed by the Sound's name.
inline constexpr std::string_view kSoundCopyNotFoundText =
    "Kopjimi nuk u bë, SET A mbeti si ishte: kopja nuk do të gjendej në SET A: ";

// The files of SET A that a plan of planSoundCopyFromB writes, built without changing anything. Read back first:
// SoundCopyRefused when a bank they go into is one SET A's index could not read, or a Sound of the plan would not be
// found at its place afterwards.
std::map<std::string, formats::SharedBytes> buildSoundCopyFiles(const MergeWorkspace& workspace,
                                                                const SoundCopyPlan& plan);
// Puts built files into SET A as the step of applySoundCopy and journals it.
void commitSoundCopy(MergeWorkspace& workspace, const SoundCopyPlan& plan,
                     const std::map<std::string, formats::SharedBytes>& files,
                     const std::vector<std::array<int, 2>>& addresses, const SoundPlacementMap& placement = {});

// Carries out a plan of planSoundCopyFromB as one step "Kopjo N Sounds / Drum Kits" and journals "sounds" with the
// addresses and, when given, the placement. Errors while building the files leave SET A unchanged.
void applySoundCopy(MergeWorkspace& workspace, const SoundCopyPlan& plan,
                    const std::vector<std::array<int, 2>>& addresses, const SoundPlacementMap& placement = {});

// Both of the above: none when the copy was made, else the text for the user.
std::optional<std::string> copySoundsFromB(MergeWorkspace& workspace, const std::vector<std::array<int, 2>>& addresses,
                                           const SoundPlacementMap& placement = {});

// Address of a Sound of SET B -> the address it answers at in SET A after the plan, for each Sound the plan copies to
// another place or reuses under another address.
std::map<formats::SoundAddress, formats::SoundAddress> soundAddressChanges(const ResourcePlan& plan);

} // namespace brovane::merge
