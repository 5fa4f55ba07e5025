/*
 * Turns a multisample's zones into decoded mono samples with the key range each one plays. The key
 * map decides which zone owns a key, and a zone that fails any step is left out while the rest go
 * on.
 */
#include "app/synth_model/set_multisample_zones.h"

#include "app/formats/kmp_file.h"
#include "app/formats/sample_readers.h"
#include "app/synth_engine/synth_zone.h"

namespace brovane::synth_model {

std::vector<SetMultisampleZone> multisampleZones(const merge::ResourceIndex& index, const std::string& multisampleIdHex)
{
    std::vector<SetMultisampleZone> zones;
    const formats::Multisample* multisample = index.multisampleById(multisampleIdHex);
    if (multisample == nullptr || multisample->layout == nullptr) {
        return zones;
    }
    // Gives for each of the 128 keys the position of the zone that plays it, compared with z
    // below.
    const std::array<std::uint8_t, 128> keyMap = formats::multisampleKeyMap(*multisample);
    for (std::size_t z = 0; z < multisample->zones.size(); ++z) {
        const formats::KmpZone& zone = multisample->zones[z];
        if (!zone.sampleIndex || formats::zoneIsFactory(zone)) {
            continue;
        }
        // Start values outside the key range: the first match replaces both, and a zone no key
        // plays leaves high at -1. Keys 36 to 47 give low 36 and high 47.
        int low = 128;
        int high = -1;
        for (int key = 0; key < 128; ++key) {
            if (keyMap[static_cast<std::size_t>(key)] == z) {
                low = std::min(low, key);
                high = std::max(high, key);
            }
        }
        // Checked before the sample is looked up, so no bank file is read for a zone that cannot
        // sound.
        if (high < 0) {
            continue;
        }
        const formats::PcmSampleRef* sample =
            index.sampleById(formats::kmpSampleRowIdHex(*multisample->layout, zone.sample));
        if (sample == nullptr) {
            continue;
        }
        const std::optional<formats::SharedBytes> file = index.readFile(sample->path);
        if (!file) {
            continue;
        }
        std::optional<std::vector<std::int16_t>> mono = formats::pcmMonoSamples(
            *sample, *file, formats::kmpSampleRowCoefficients(*multisample->layout, zone.sample));
        if (!mono || mono->empty()) {
            continue;
        }
        SetMultisampleZone entry;
        entry.name = sample->name;
        // The decoded data is moved into shared, constant storage, so copies of the entry share
        // one buffer instead of duplicating the samples.
        entry.samples = std::make_shared<const std::vector<std::int16_t>>(std::move(*mono));
        entry.sampleRate = static_cast<int>(formats::pcmSampleRate(*sample));
        entry.rootKey = zone.rootKey();
        entry.lowKey = low;
        entry.highKey = high;
        zones.push_back(std::move(entry));
    }
    return zones;
}

} // namespace brovane::synth_model
