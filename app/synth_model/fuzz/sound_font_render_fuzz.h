#pragma once
// The fuzz case of a bank played: any bytes the SF2 reader takes give a bank whose first sound, played for one
// note at the key and velocity the last bytes choose, renders a bounded number of blocks, held and released,
// without reading outside its samples (which the sanitizers show) and with every level it meters a finite number.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/sound_font_bank.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brovane::synth_model {

inline bool soundFontRenderFuzzCase(const std::uint8_t* data, std::size_t size)
{
    std::shared_ptr<const SoundFontBank> bank;
    try {
        bank = parseSoundFont("fuzz.sf2", std::span<const std::uint8_t>(data, size));
    }
    catch (const SoundFontError&) {
        return true;
    }
    const SoundFontPreset& first = bank->presets().front();
    const auto key = static_cast<std::uint8_t>(size > 0 ? data[size - 1] & 0x7F : 60);
    const auto velocity = static_cast<std::uint8_t>(size > 1 ? (data[size - 2] & 0x7F) | 1 : 100);
    synth_engine::SynthEngine engine(synth_engine::SoundSourceList{bank}, 48000);
    engine.masterVolume = 1;
    const auto channel = static_cast<std::uint8_t>(first.bank == 128 ? 9 : 0);
    engine.handleMidi({static_cast<std::uint8_t>(0xB0 | channel), 0, static_cast<std::uint8_t>(first.bank & 0x7F)});
    engine.handleMidi({static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(first.program & 0x7F)});
    engine.handleMidi({static_cast<std::uint8_t>(0x90 | channel), key, velocity});
    std::vector<std::int16_t> block(1024);
    const auto levelsFinite = [&] {
        return std::isfinite(engine.outputPeak) &&
               std::ranges::all_of(engine.partPeaks, [](double peak) { return std::isfinite(peak); });
    };
    bool finite = true;
    for (int b = 0; b < 8; ++b) {
        if (b == 4) {
            engine.handleMidi({static_cast<std::uint8_t>(0x80 | channel), key, 0});
        }
        engine.render(block.data(), block.size());
        finite = finite && levelsFinite();
    }
    return finite;
}

} // namespace brovane::synth_model
