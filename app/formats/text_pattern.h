// Regular expressions over texts from outside (clip descriptions, marker names), matched by PCRE2.
//
// The standard library's matcher recurses once per character, so a description of a few megabytes overflows the
// stack; PCRE2's interpreter keeps its backtracking on the heap and stops at a bounded amount of work.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::formats {

// Where a match and its groups lie in the text searched: byte offsets, group 0 the whole match, none for a group
// that took no part.
struct TextMatch {
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;

    std::size_t start() const { return groups[0]->first; }
    std::size_t end() const { return groups[0]->second; }
};

class TextPattern {
  public:
    // std::logic_error with PCRE2's message when the pattern does not compile (a fault of the program's own
    // patterns, never of user input).
    explicit TextPattern(std::string_view pattern);
    ~TextPattern();
    TextPattern(TextPattern&&) noexcept;
    TextPattern& operator=(TextPattern&&) noexcept;

    // The groups of the first match, group 0 the whole match; a group that took no part is none. None when the
    // text does not match, and also when the match gives up at the work limit (a text built to make it explode).
    std::optional<std::vector<std::optional<std::string>>> firstMatch(std::string_view text) const;
    // Group `group` of the first match, none when there is no match or the group took no part.
    std::optional<std::string> firstGroup(std::string_view text, int group = 1) const;

    // The first match that starts at or after `from`, with the text before it still seen by look-behind and \b;
    // none as for firstMatch. Editors of texts find every match with it, byte for byte.
    std::optional<TextMatch> search(std::string_view text, std::size_t from = 0) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace brovane::formats
