#pragma once
// An SF2 bank of a set's USER Sounds and Drum Kits in the synth library folder: every key and velocity band of each
// Sound asked of a set sound source, neighbouring keys of one sample merged into one zone, each sample stored once.
// A player that selects a Sound's Bank Select and program in the bank finds it under its own name.
#include "app/formats/pcg_sounds.h"
#include "app/merge/resource_index.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_model {

struct SoundFontBuildResult {
    int presetCount = 0;  // presets written
    int skippedCount = 0; // Sounds that gave no zone (samples missing or undecodable)
    int sampleCount = 0;  // samples written
};

// The presets of the bank built from the index: the Sounds in `sounds` only when given (matched by bank file and
// slot), each as name, bank MSB x 128 + LSB and program; a Drum Kit in the velocity bands 0-31, 32-63, 64-95 and
// 96-127, any other Sound in one band. `yield` runs after the 1st, 9th, 17th ... Sound built, so a caller on the UI
// thread can let other work run. Writes nothing.
struct SetSoundFont {
    std::vector<std::uint8_t> bytes; // empty when no preset has samples
    SoundFontBuildResult counts;
};
SetSoundFont buildSetSoundFontBytes(const merge::ResourceIndexPtr& index, const std::string& bankName,
                                    const std::optional<std::vector<formats::SoundEntry>>& sounds,
                                    const std::function<void()>& yield = {});

// Builds the bank and, when at least one preset has samples, writes it as `fileName` into the synth library folder
// (created when missing), replacing a file of that name through a temporary file so a failed write leaves nothing
// half-written. The file name must be one plain name (as soundFontFileName makes it): anything else, a separator
// or "..", is refused with std::invalid_argument before anything is built. File-system errors reach the caller;
// counts of presets and samples are 0 when nothing was written.
SoundFontBuildResult buildSoundFontFromSet(const merge::ResourceIndexPtr& index, const std::string& fileName,
                                           const std::optional<std::vector<formats::SoundEntry>>& sounds = std::nullopt,
                                           const std::function<void()>& yield = {});

} // namespace brovane::synth_model
