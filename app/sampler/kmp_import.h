#pragma once
// Korg multisamples as sampler zones: the key ranges a .KMP's zones cover (each zone runs from where the previous
// one ended to its own top key) and the zones they become.
#include "app/formats/standalone_kmp.h"
#include "app/sampler/sampler_multisample.h"
#include "app/synth_model/kmp_library.h"

#include <vector>

namespace brovane::sampler {

using synth_model::KmpZoneRange;
inline std::vector<KmpZoneRange> kmpZoneRanges(const formats::StandaloneKmp& kmp)
{
    return synth_model::kmpZoneKeyRanges(kmp);
}
// One zone per range; a fixed-pitch zone becomes one single-key zone per key, each sounding unshifted.
std::vector<SamplerZone> samplerZonesOfKmp(const formats::StandaloneKmp& kmp);

} // namespace brovane::sampler
