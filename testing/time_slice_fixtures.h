// Time Slice template Sounds for tests: slice samples, their multisamples (an empty zone, then one key per slice) and
// the Sound that plays them, added to a resource set in either layout.
#pragma once

#include "testing/merge_resource_fixtures.h"

#include <cstdint>
#include <string>

namespace brovane::testing {

struct TimeSliceTemplateOptions {
    ResourceLayout layout = ResourceLayout::Pa4X;
    bool stereo = false; // two multisamples, left and right
    int firstKey = 49;
    int slices = 3;
    std::uint8_t bank = 9;
    std::uint8_t slot = 0;
    std::string name = "Loop";
    std::uint8_t idTag = 0x70; // sets the ids of this template's samples and multisamples apart
};

// Appends the template's samples (PCM file 0, slots after those present), multisamples and Sound to the set
// description.
void addTimeSliceTemplate(ResourceSetSpec& spec, const TimeSliceTemplateOptions& options);

} // namespace brovane::testing
