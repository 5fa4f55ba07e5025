// The Time Slice kit brought into the workspace's set A: SET A as one undo step with a journalled "timeSlice" op that
// a restart can replay, or KST A as staged files the caller can put back. The kit is built from the WAV file read
// again, so the same file, cut points, name and template give the same bytes on every run.
#pragma once

#include "app/formats/sound_address.h"
#include "app/merge/resource_index.h"
#include "app/merge/session_replay.h"
#include "app/shell/failure_text.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::merge {
class MergeWorkspace;
}

namespace brovane::style_ops {

inline constexpr const char* kTimeSliceOpenSetA = "Hap SET-in te Merge.";
inline constexpr const char* kTimeSliceOpenKstA = "Hap KST-në te Merge Pa5X.";
inline constexpr const char* kTimeSliceCopiesPending =
    "Ruaj më parë kopjimet në pritje te Merge Pa5X, pastaj krijo Time Slice.";
inline constexpr const char* kTimeSliceUnknownBank = "Banka e tingullit të ri nuk njihet.";

// One build: the error text, or the new kit's address and the target's new or changed files by relative path.
// The error reads in the program-wide language; errorText is the same as a source text with its values, for a screen
// that reads it in its own language.
struct TimeSliceBuild {
    std::optional<std::string> error;
    std::optional<formats::SoundAddress> address;
    merge::ResourceFiles files;
    std::optional<shell::FailureText> errorText;
};

struct TimeSliceResult {
    std::optional<std::string> error;
    std::optional<formats::SoundAddress> address;
    std::optional<shell::FailureText> errorText;
};

// The kit planned into the index's set; the multisamples it brings are registered with the workspace as untested.
// A WAV that cannot be read or decoded, a template missing from the index, a full set or a plan that is not possible
// come back as the error; nothing of the workspace's sets changes.
TimeSliceBuild buildTimeSlice(merge::MergeWorkspace& workspace, const merge::ResourceIndexPtr& index,
                              const std::string& wavPath, const std::vector<std::int64_t>& starts,
                              const std::string& name, const formats::SoundAddress& templateAddress);

// The kit of a Time Slice planned into the index's set from the index alone, nothing of the workspace touched: what a
// worker runs. The multisamples it brings and the cut points normalised against the loop come with it, for
// commitTimeSliceKit on the workspace's thread. Errors as buildTimeSlice's.
struct TimeSliceKit {
    TimeSliceBuild build;
    std::vector<std::string> multisampleIds;
    std::vector<std::int64_t> normalizedStarts;
};
// What a worker's build reports and asks between its steps: reading the loop, then building and planning the kit.
struct TimeSliceBuildControl {
    std::function<void(int done, int total)> progress;
    // True: the build stops at its next step with kTimeSliceCancelled as its error.
    std::function<bool()> stopRequested;
};
inline constexpr int kTimeSliceBuildSteps = 2;
inline constexpr const char* kTimeSliceCancelled = "Time Slice u anulua; asgjë nuk ndryshoi.";
TimeSliceKit buildTimeSliceKit(const merge::ResourceIndexPtr& index, const std::string& wavPath,
                               const std::vector<std::int64_t>& starts, const std::string& name,
                               const formats::SoundAddress& templateAddress, const TimeSliceBuildControl& control = {});
// Into SET A as createTimeSlice does, for a kit built against `index`: refused with kTimeSliceSetAChanged when SET A's
// index is no longer that one (the set changed while the kit was built).
TimeSliceResult commitTimeSliceKit(merge::MergeWorkspace& workspace, const merge::ResourceIndexPtr& index,
                                   TimeSliceKit kit, const std::string& wavPath, const std::string& name,
                                   const formats::SoundAddress& templateAddress);
inline constexpr const char* kTimeSliceSetAChanged = "SET A ndryshoi ndërkohë; krijo Time Slice edhe një herë.";

// The undo label of a kit's step: Time Slice "name".
std::string timeSliceLabel(const std::string& name);

// Into SET A: one undo step writing the kit's files, journalled as "timeSlice" with the cut points normalised
// against the loop. "Hap SET-in te Merge." without SET A or its index.
TimeSliceResult createTimeSlice(merge::MergeWorkspace& workspace, const std::string& wavPath,
                                const std::vector<std::int64_t>& starts, const std::string& name,
                                const formats::SoundAddress& templateAddress);

// The files a KST kit staged, each with what was staged before (none when only the disk, or nothing, held it).
using StagedFilesBefore = std::vector<std::pair<std::string, std::optional<formats::SharedBytes>>>;

struct KstTimeSliceResult {
    std::optional<std::string> error;
    std::optional<formats::SoundAddress> address;
    StagedFilesBefore previous;
};

// Into KST A (its index with the staged edits): the kit's files staged, neither journalled nor an undo step of SET
// A. Refused while the Merge Pa5X page holds copies waiting for their save, and without KST A.
KstTimeSliceResult createKstTimeSlice(merge::MergeWorkspace& workspace, const std::string& wavPath,
                                      const std::vector<std::int64_t>& starts, const std::string& name,
                                      const formats::SoundAddress& templateAddress);

// Why a KST kit cannot go into KST A now (no KST A, or copies waiting for their save); none when it can. What the
// caller asks before it builds a kit on a worker with kstIndexWithEdits.
std::optional<std::string> kstTimeSliceRefusal(merge::MergeWorkspace& workspace);
// Into KST A as createKstTimeSlice does, for a kit built against `index`: refused with kTimeSliceKstAChanged when
// KST A's index with its staged edits is no longer that one (something was staged or opened while the kit was built).
KstTimeSliceResult commitKstTimeSliceKit(merge::MergeWorkspace& workspace, const merge::ResourceIndexPtr& index,
                                         TimeSliceKit kit);
inline constexpr const char* kTimeSliceKstAChanged = "KST A ndryshoi ndërkohë; krijo Time Slice edhe një herë.";

// The replay of a journalled "timeSlice" op through createTimeSlice.
merge::ReplayRunner timeSliceReplayRunner();

} // namespace brovane::style_ops
