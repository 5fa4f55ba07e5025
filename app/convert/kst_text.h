// Small text operations of the conversions on Pa5X archives: node tests, and plain replacements in description texts
// handled as bytes, so every byte a rule does not touch stays as it was, valid UTF-8 or not.
#pragma once

#include "app/formats/kst_archive.h"
#include "app/shell/text_helpers.h"

#include <string>
#include <string_view>

namespace brovane::convert {

// A Leaf holding at least one byte.
bool hasData(const formats::KstNode* node);

// Every occurrence of `from` (not empty) replaced by `to`, left to right, replaced text never searched again.
std::string replacedAll(std::string_view text, std::string_view from, std::string_view to);
// Each ampersand written "&amp;".
std::string escapedAmpersands(std::string_view text);
// Each byte of `forbidden` replaced by "_".
std::string replacedCharacters(std::string_view text, std::string_view forbidden);
using shell::lowerAscii;
using shell::trimmed;
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix);

// File names may not hold these: each becomes "_" in style and pad names.
inline constexpr std::string_view kFileNameForbidden = "\\/:*?\"<>|";

} // namespace brovane::convert
