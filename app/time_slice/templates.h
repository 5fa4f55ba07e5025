// Time Slice templates: USER Sounds of a set whose multisamples have the Time Slice shape (an empty zone below, then
// one key per slice, each playing a mono 16-bit sample looped whole). A new kit is cloned from one.
#pragma once

#include "app/formats/kmp_types.h"
#include "app/formats/pcg_sounds.h"
#include "app/formats/pcm_bank.h"
#include "app/merge/resource_index.h"

#include <vector>

namespace brovane::style_ops {

struct TimeSliceTemplate {
    formats::SoundEntry sound;
    // One (mono) or two (left, right), in the order the Sound first names them.
    std::vector<formats::Multisample> multisamples;
    // The sample of zone 1 of the first multisample.
    formats::PcmSampleRef sample;

    bool isStereo() const { return multisamples.size() == 2; }
};

bool isTimeSliceMultisample(const formats::Multisample& multisample, const merge::ResourceIndex& index);
// The templates among the index's Sounds, in the index's order.
std::vector<TimeSliceTemplate> findTimeSliceTemplates(const merge::ResourceIndex& index);

} // namespace brovane::style_ops

namespace brovane::merge {
class MergeWorkspace;
}

namespace brovane::style_ops {

// The templates of the workspace's set A: of KST A with its staged resource files when `fromKst`, else of SET A's
// index; none without that index.
std::vector<TimeSliceTemplate> timeSliceTemplates(merge::MergeWorkspace& workspace, bool fromKst = false);

} // namespace brovane::style_ops
