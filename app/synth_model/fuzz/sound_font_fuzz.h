#pragma once
// The fuzz case of the SF2 reader, shared by the libFuzzer entry and the tests that replay the seeds: any bytes
// either fail with the reader's own error or give a bank whose every zone stays inside the samples.
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/sound_font_bank.h"

#include <cstddef>
#include <cstdint>

namespace brovane::synth_model {

inline bool zoneInside(const SoundFontZone& z, long long length)
{
    return z.start >= 0 && z.start <= z.end && z.end <= length && z.loopStart >= z.start && z.loopStart <= z.end &&
           z.loopEnd >= z.start && z.loopEnd <= z.end && z.sampleRate > 0;
}

inline bool soundFontFuzzCase(const std::uint8_t* data, std::size_t size)
{
    std::shared_ptr<const SoundFontBank> bank;
    try {
        bank = parseSoundFont("fuzz.sf2", std::span<const std::uint8_t>(data, size));
    }
    catch (const SoundFontError&) {
        return true;
    }
    const auto length = static_cast<long long>(bank->sampleData().size());
    for (const SoundFontPreset& preset : bank->presets()) {
        for (const SoundFontZone& z : preset.zones) {
            if (!zoneInside(z, length)) {
                return false;
            }
        }
        for (const auto& zone : bank->zonesOfPreset(&preset, 60, 100)) {
            if (zone->end > length || zone->start > zone->end) {
                return false;
            }
        }
    }
    return !bank->presets().empty();
}

} // namespace brovane::synth_model
