#pragma once
// What a header needs to carry a text to be translated later: the placeholder values, and the translator's name.
// Code that translates includes app/shell/translate.h.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::shell {

using TextParams = std::vector<std::pair<std::string, std::string>>;

class Translator;

// Replaces "{name}" placeholders only (no lookup): for texts that are shown as they were built.
std::string fillPlaceholders(std::string_view text, const TextParams& params);

} // namespace brovane::shell
