#pragma once
// Korg multisamples as sampler zones: the key ranges a .KMP's zones cover (each zone runs from where the previous
// one ended to its own top key) and the zones they become.
#include "app/formats/standalone_kmp.h"
#include "app/sampler/sampler_multisample.h"

#include <vector>

namespace brovane::sampler {

struct KmpZoneRange {
    const formats::StandaloneKmpZone* zone = nullptr;
    int lowKey = 0;
    int highKey = 127;
};

// Zones without a sample leave their keys empty; a zone whose top lies below the keys already covered is left out.
std::vector<KmpZoneRange> kmpZoneRanges(const formats::StandaloneKmp& kmp);
// One zone per range; a fixed-pitch zone becomes one single-key zone per key, each sounding unshifted.
std::vector<SamplerZone> samplerZonesOfKmp(const formats::StandaloneKmp& kmp);

} // namespace brovane::sampler
