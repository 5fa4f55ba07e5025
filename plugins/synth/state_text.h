#pragma once
// The synth state as a small tab-separated text: the host's saved state, preset files and the snapshot. Numbers
// are written and read in the C form (a point before the decimals) whatever the process's locale.

#include "plugins/synth/synth_state.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brovane::plugins::synth {

// The largest state, preset or scale file read whole.
inline constexpr std::size_t maxStateFileBytes = 1048576;

std::string writeStateText(const SynthState& state);
// Never fails: unusable lines are skipped, values out of range are limited, the rest keeps its defaults.
SynthState readStateText(std::string_view text);
// At most five significant digits, no trailing zeros, exponent form for very large or small values.
std::string formatNumber(double value);
// Twelve numbers from the start of the text, separated by white space, each limited to -100..100; nothing when
// fewer than twelve can be read.
std::optional<std::array<float, 12>> readScaleText(std::string_view text);

// The file's bytes; nothing when it cannot be opened or holds more than maxStateFileBytes.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);
// Replaces the file through the safe writer: a failure leaves the old file as it was. False when it fails.
bool writeWholeFile(const std::filesystem::path& file, std::string_view bytes);

} // namespace brovane::plugins::synth
