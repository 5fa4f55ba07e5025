#pragma once
// The SF2 and WAV subset the synth plug-in plays. Both readers report failure by a false result and then append
// nothing.

#include "plugins/synth/library.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace brovane::plugins::synth {

// The generators of one SF2 zone, by generator number: raw 16-bit amounts and whether each was given.
struct GeneratorSet {
    std::array<std::uint32_t, 64> amounts{};
    std::array<bool, 64> set{};
};

// One set per bag from `first` up to `end` (exclusive), as far as the bag and generator chunks reach.
std::vector<GeneratorSet> readZoneGenerators(const std::uint8_t* bags, std::size_t bagLength,
                                             const std::uint8_t* generators, std::size_t generatorLength,
                                             std::uint32_t first, std::uint32_t end);
// Copies every generator given in `source` into `target`.
void overlayGenerators(GeneratorSet& target, const GeneratorSet& source);

// Appends one sound per preset that yields zones, then the file's samples.
bool loadSoundFontFile(const std::filesystem::path& path, std::vector<LibrarySound>& sounds,
                       std::vector<std::shared_ptr<SampleBuffer>>& sampleData);
// Appends one sound (bank 16000, program = waveIndex) and its samples; wave indexes above 127 are refused.
bool loadWaveFile(const std::filesystem::path& path, std::vector<LibrarySound>& sounds,
                  std::vector<std::shared_ptr<SampleBuffer>>& sampleData, unsigned waveIndex);

} // namespace brovane::plugins::synth
