#pragma once
// Scale files of the synth: the user's own twelve offsets in cents as "<name>.txt" in the scales folder beside
// the presets, one line of numbers.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brovane::plugins::synth {

// The presets folder's "Scales", created when missing (a failure to create it is left to the listing and the
// writer to find).
std::filesystem::path scalesFolderPath();
// The folder's scale names in byte order (upper case first); none when the folder is missing.
std::vector<std::string> userScaleNames(const std::filesystem::path& folder);
// The twelve offsets as a scale file holds them: five significant digits, single blanks, one line end.
std::string scaleFileText(const std::array<float, 12>& cents);
// The offsets of a scale file, each limited to -100..100; nothing when it is unreadable, over 1 MiB or begins
// with fewer than twelve numbers.
std::optional<std::array<float, 12>> readScaleFile(const std::filesystem::path& file);
// Writes through the safe writer; false when that fails.
bool writeScaleFile(const std::filesystem::path& file, const std::array<float, 12>& cents);

} // namespace brovane::plugins::synth
