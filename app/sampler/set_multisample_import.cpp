/*
 * Lists the multisamples of the open sets that have playable zones, narrows that list by a search
 * text, and turns zone records into sampler zones. The search hands out pointers into the picker's
 * own list, so they hold only while that picker state stays alive and in place.
 */
#include "app/sampler/set_multisample_import.h"

#include "app/shell/text_helpers.h"

namespace brovane::sampler {

std::vector<SetMultisampleChoice> setMultisampleChoices(const std::vector<OpenSet>& sets)
{
    std::vector<SetMultisampleChoice> choices;
    for (const OpenSet& set : sets) {
        if (!set.index || !set.index->kmpFile) {
            continue;
        }
        for (const formats::Multisample& multisample : set.index->kmpFile->multisamples) {
            int zones = 0;
            for (const formats::KmpZone& zone : multisample.zones) {
                // Zones without a sample index are not counted: three zones of which two have one
                // give 2, and a count of 0 drops the multisample.
                zones += zone.sampleIndex ? 1 : 0;
            }
            if (zones == 0) {
                continue;
            }
            const std::string key = multisample.idHex();
            std::string name = shell::trimmed(multisample.name());
            choices.push_back({set.name, set.index, key, name.empty() ? key : name, zones});
        }
    }
    return choices;
}

std::vector<const SetMultisampleChoice*> SetMultisamplePickerState::shown() const
{
    const std::string wanted = shell::lowerAscii(shell::trimmed(m_search));
    std::vector<const SetMultisampleChoice*> out;
    for (const SetMultisampleChoice& choice : m_choices) {
        if (wanted.empty() || shell::lowerAscii(choice.name).find(wanted) != std::string::npos) {
            out.push_back(&choice);
        }
    }
    return out;
}

std::vector<SamplerZone> samplerZonesOfSet(const std::vector<synth_model::SetMultisampleZone>& records)
{
    std::vector<SamplerZone> zones;
    for (const synth_model::SetMultisampleZone& record : records) {
        SamplerZone zone;
        zone.name = record.name + ".kmp";
        // A record without samples gets an empty buffer, so the zone's pointer is never null.
        zone.samples = record.samples ? record.samples : std::make_shared<const synth_engine::SampleFrames>();
        zone.sampleRate = record.sampleRate;
        zone.rootKey = record.rootKey;
        zone.lowKey = record.lowKey;
        zone.highKey = record.highKey;
        // Taken after the samples are set, because the length is asked of the zone itself.
        zone.loopEnd = zone.frameCount();
        zone.rootSource = "kmp";
        zones.push_back(std::move(zone));
    }
    return zones;
}

} // namespace brovane::sampler
