// Texts the formats give a user: an Albanian source text with the values of its placeholders, translated by the
// layer that shows it (the formats cannot reach the program's translation).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::formats {

// An Albanian source text with the values of its placeholders, for a screen to translate.
struct SourceText {
    std::string text;
    std::vector<std::pair<std::string, std::string>> params;

    bool operator==(const SourceText&) const = default;
};

using TranslateText =
    std::function<std::string(std::string_view, const std::vector<std::pair<std::string, std::string>>&)>;

// The source text with its values filled in ("{name}" and the count forms "{name|one|other}"), untranslated: what
// the program's own log and the readers' errors keep.
std::string filledSourceText(const SourceText& text);

} // namespace brovane::formats
