/*
 * Turns each key range of a KMP multisample into sampler zones that share the sample data of the
 * KSF sample behind it. An ordinary range gives one zone, a fixed-pitch range one zone per key.
 */
#include "app/sampler/kmp_import.h"

#include <algorithm>

namespace brovane::sampler {

std::vector<SamplerZone> samplerZonesOfKmp(const formats::StandaloneKmp& kmp)
{
    std::vector<SamplerZone> zones;
    for (const KmpZoneRange& range : kmpZoneRanges(kmp)) {
        const formats::KsfSample& sample = *range.zone->sample;
        const auto make = [&](int low, int high, int root) {
            SamplerZone zone;
            zone.name = sample.path.stem().string() + ".ksf";
            // A sample without data gets an empty object, so the zone's pointer is not null.
            zone.samples = sample.samples ? sample.samples : std::make_shared<const synth_engine::SampleFrames>();
            zone.sampleRate = sample.sampleRate;
            zone.loop = sample.loop;
            zone.loopStart = sample.loopStart;
            zone.loopEnd = sample.loopEnd;
            zone.rootKey = root;
            zone.tuneCents = range.zone->tune;
            zone.lowKey = low;
            zone.highKey = high;
            zone.rootSource = "kmp";
            zones.push_back(std::move(zone));
        };
        if (range.zone->fixedPitch) {
            // Root and key are equal, so nothing is transposed: keys 60 to 62 give three zones
            // with roots 60, 61 and 62.
            for (int key = range.lowKey; key <= range.highKey; ++key) {
                make(key, key, key);
            }
        }
        else {
            make(range.lowKey, range.highKey, range.zone->originalKey);
        }
    }
    return zones;
}

} // namespace brovane::sampler
