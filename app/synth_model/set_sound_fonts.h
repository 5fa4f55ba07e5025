#pragma once
// The USER Sounds and Drum Kits of an open set rendered into an SF2 bank of the synth library: each sound asked for
// its zones key by key in its velocity bands, neighbouring keys over one sample merged into one zone, each decoded
// sample stored once. A preset keeps the sound's name and its Bank Select (MSB x 128 + LSB) and program.
#include "app/merge/resource_index.h"
#include "app/synth_model/sound_font_writer.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_model {

struct SoundFontBuildResult {
    int presetCount = 0;  // 0 when no file was written
    int skippedCount = 0; // sounds that gave no zone
    int sampleCount = 0;  // 0 when no file was written
};

// What the bank holds: samples with their rates, and one preset per sound that gave zones.
struct SetSoundFontContent {
    std::vector<std::vector<std::int16_t>> samples;
    std::vector<int> sampleRates;
    std::vector<SoundFontPresetSpec> presets;
    int skipped = 0;
};

// The index's USER sounds in address order, only those of `sounds` when given. `yield` runs after the first sound
// and then after every eighth, so that a caller on the UI thread can let its event loop run.
SetSoundFontContent setSoundFontContent(const merge::ResourceIndexPtr& index,
                                        const std::optional<std::vector<formats::SoundEntry>>& sounds = std::nullopt,
                                        const std::function<void()>& yield = {});

// Writes the bank under `fileName` into the synth library folder (created when missing, a file of that name
// replaced through the safe writer) when at least one sound gave zones; nothing otherwise. File-system and writer
// errors pass to the caller.
SoundFontBuildResult buildSoundFontFromSet(const merge::ResourceIndexPtr& index, const std::string& fileName,
                                           const std::optional<std::vector<formats::SoundEntry>>& sounds = std::nullopt,
                                           const std::function<void()>& yield = {});

// A zone's gain in centibels of attenuation: 0 from a gain of 1 up, the writer's largest (1440) for a gain of 0 or
// less or not a number, which has no finite attenuation.
int soundFontAttenuationCb(double gain);

// "Brovane Set.sf2" for the first set, "Brovane Set 2.sf2" for the second.
std::string setSoundFontFileName(std::size_t setNumber);

} // namespace brovane::synth_model
