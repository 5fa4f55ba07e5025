// "Ruaj SET A si...": the checks and questions before SET A is saved as a new set, the folder and name, the refusal of
// a place that is one of the open sets, then the save itself on a worker while the caller shows that it is busy.
// The Merge SET window and the Merge Pa4X page run the same flow with their own busy display.
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/merge_screens/merge_dialogs.h"
#include "app/shell/interaction.h"
#include "app/shell/page_context.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace brovane::merge_screens {

// Work that ends by calling `done` with its error, or null; the runner shows the caller's busy display until then
// (MergeScreenState::runBusy is one).
using BusyAction = std::function<void(std::function<void(std::exception_ptr)>)>;
using BusyRunner = std::function<void(const BusyAction&)>;

struct SaveFlow {
    shell::PageContext& context;
    MergeDialogs& dialogs;
    merge::MergeWorkspace& workspace;
    BusyRunner runner;
    // Whether the page that started the flow is still shown; after every dialog the flow ends when it is not.
    std::function<bool()> shown;
};

// The questions of the flow, by key: "timeSliceSaveBlock" (one button "close"), "sampleCapacityWarning" and
// "untestedEditsWarning" ("cancel" or "saveAnyway" / "continue").
shell::Question timeSliceSaveBlockQuestion();
shell::Question sampleCapacityWarningQuestion(std::int64_t usedBytes, const std::string& model,
                                              std::int64_t capacityBytes);
shell::Question untestedEditsWarningQuestion();
inline constexpr std::string_view kSaveAnywayChoice = "saveAnyway";
inline constexpr std::string_view kContinueChoice = "continue";

// SET A's name without its extension, blanks as "_", then "_Brovane".
std::string setNameProposal(const std::string& setName);
// The folder joined with the name and ".SET" when that is one folder directly inside it; none for a name that holds a
// separator, "..", a colon or nothing.
std::optional<std::filesystem::path> newSetTarget(const std::filesystem::path& folder, const std::string& name);
// True when the target is the folder of SET A or SET B, or holds one of them.
bool isOpenSetPlace(const merge::MergeWorkspace& workspace, const std::filesystem::path& target);
// True when inner is outer or lies below it, compared as absolute normalised paths with links resolved.
bool isSameOrInside(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The line a page shows for a save that ran and left no verified set: the save's error, or the read-back's
// differences with the work kept unsaved; none for a save that verified.
std::optional<std::string> failedSaveLine(const shell::PageContext& context,
                                          const merge::MergeWorkspace::SaveOutcome& outcome);

// How the flow ended: the folder written when the save verified; failedSaveLine when a save ran and did not verify;
// neither when the flow stopped before saving.
struct SaveEnd {
    std::optional<std::filesystem::path> saved;
    std::optional<std::string> failure;
};

// The flow. `finished` runs on the UI thread once the flow ended, whether it saved, failed or stopped (it may be
// empty).
using SaveFinished = std::function<void(const SaveEnd& end)>;
void saveSetAAsNew(const SaveFlow& flow, const SaveFinished& finished = {});

} // namespace brovane::merge_screens
