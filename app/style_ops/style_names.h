// The name of a style: the check every rename passes, and the rename itself.
#pragma once

#include "app/formats/korf_types.h"

#include <optional>
#include <string>
#include <string_view>

namespace brovane::style_ops {

inline constexpr std::size_t kStyleNameMaxCharacters = 28;

// None for a valid style name; else "Emri është bosh", "Emri ka më shumë se 28 shkronja" or the text for characters
// outside codes 32 to 126.
std::optional<std::string> validateStyleName(std::string_view name);
// A copy with the name, untrimmed, in every entry's record (chunks shared); shell::UserError with
// validateStyleName's text when the name is refused.
formats::KorfItem renameStyle(const formats::KorfItem& style, std::string_view name);

} // namespace brovane::style_ops
