#pragma once
// The WAV writer of the stems recorder and the stems export: interleaved stereo floats as the bytes of a RIFF/WAVE
// file with 16- or 24-bit integer or 32-bit float samples, and the same bytes put in place through the safe writer.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace brovane::stems {

// `samples` is interleaved stereo; an odd last sample is left out. Integer samples are clamped to -1..1 and rounded
// half away from zero; float samples keep their size. A not-a-number sample is written as silence (as full scale it
// would be a loud click). Throws std::invalid_argument for bits other than 16, 24 and 32 or a rate below 1.
std::vector<std::uint8_t> writeWav(std::span<const float> samples, int sampleRate, int bits = 16);

// writeWav's bytes to `target` through a temporary sibling and a rename: an earlier file stays whole on a failure.
void saveWav(const std::filesystem::path& target, std::span<const float> samples, int sampleRate, int bits = 16);

} // namespace brovane::stems
