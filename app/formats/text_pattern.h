// Regular expressions over texts from outside (clip descriptions, marker names), matched by PCRE2.
//
// The standard library's matcher recurses once per character, so a description of a few megabytes overflows the
// stack; PCRE2's interpreter keeps its backtracking on the heap and stops at a bounded amount of work.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::formats {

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

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace brovane::formats
