// The Time Slice part of a style's Time Slice import: the kit built from the request in a folder of its own, read
// back and brought into SET A through the ordinary resource plan. The caller (the style editor) stages the files it
// returns as one undoable step and writes the track that plays the new Sound.
#pragma once

#include "app/formats/sound_address.h"
#include "app/merge/resource_index.h"
#include "app/time_slice/templates.h"
#include "app/time_slice/time_slice_state.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brovane::style_ops {

// The first template of the set whose Sound answers at that address.
std::optional<TimeSliceTemplate> timeSliceTemplateAt(const merge::ResourceIndex& index,
                                                     const formats::SoundAddress& address);

// A seed drawn from what the user gave (the WAV file's bytes, the kit name and the cut points), so that repeating an
// import repeats its ids.
std::uint32_t timeSliceSeed(std::span<const std::uint8_t> wavBytes, const std::string& name,
                            std::span<const std::int64_t> points);

struct TimeSliceKitImport {
    merge::ResourceFiles files; // SET A's new or changed resource files, by relative path
    int bank = 0;               // where the plan put the new Sound in SET A
    int program = 0;
    std::vector<std::string> multisampleIds; // of the kit, lower-case hex
};

// Builds the kit of the request in a new "brovane_ts_" folder of the system's temporary folder, plans its Sound into
// SET A and applies the plan in memory; the folder is removed in every case. TimeSliceBuildError with the user's
// text: no such template, the builder's failures, or the plan's problems joined by "; ". SET A is not changed.
TimeSliceKitImport importTimeSliceKit(const merge::ResourceIndexPtr& indexA, const TimeSliceRequest& request,
                                      std::span<const std::uint8_t> wavBytes);

inline constexpr const char* kTimeSliceTemplateMissing = "Tingulli shabllon Time Slice nuk u gjet te SET-i.";

} // namespace brovane::style_ops
