#pragma once
// What a header needs to carry a text to be translated later: the placeholder values, and the translator's name.
// Code that translates includes app/shell/translate.h.

#include <string>
#include <utility>
#include <vector>

namespace brovane::shell {

using TextParams = std::vector<std::pair<std::string, std::string>>;

class Translator;

} // namespace brovane::shell
