// Pattern replacements in description texts: each match's replacement is computed from its groups, and every byte
// outside the matches stays as it was.
#pragma once

#include "app/formats/text_pattern.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brovane::convert {

// One match while it is replaced: its groups as views into the text.
class MatchedText {
  public:
    MatchedText(std::string_view text, const formats::TextMatch& match) : m_text(text), m_match(match) {}
    // The group's text; empty for a group that took no part.
    std::string_view group(std::size_t index) const;

  private:
    std::string_view m_text;
    const formats::TextMatch& m_match;
};

using MatchReplacement = std::function<std::string(const MatchedText&)>;

// Every match of the pattern, left to right and never overlapping, replaced by what `replace` makes of it.
std::string replaceEveryMatch(std::string_view text, const formats::TextPattern& pattern,
                              const MatchReplacement& replace);
// Only the first match replaced; the text unchanged without one.
std::string replaceFirstMatch(std::string_view text, const formats::TextPattern& pattern,
                              const MatchReplacement& replace);
// The first match's group 1 and group 2 kept with `value` put between them ("(<Tag\b...attr=")[^"]*(")").
std::string replaceFirstValue(std::string_view text, const formats::TextPattern& pattern, std::string_view value);

} // namespace brovane::convert
