/*
 * Rewrites a text by pattern. One loop serves both the every-match and the first-match form: it
 * copies the bytes between matches, lets a callback build each replacement from the match's
 * groups, and appends what is left. Replacing a value is a first-match call whose callback puts
 * the value between two groups.
 */
#include "app/convert/text_edits.h"

namespace brovane::convert {

namespace {

std::string replaceMatches(std::string_view text, const formats::TextPattern& pattern, const MatchReplacement& replace,
                           bool firstOnly)
{
    std::string out;
    // How far the text has been copied to `out`. It lags behind `from` after an empty match: in
    // "ab", one at 0 leaves copied 0 and from 1, so the next round still copies the "a".
    std::size_t copied = 0;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::optional<formats::TextMatch> match = pattern.search(text, from);
        if (!match)
            break;
        out.append(text.substr(copied, match->start() - copied));
        out.append(replace(MatchedText(text, *match)));
        copied = match->end();
        // An empty match moves on by one byte, so the search always advances.
        from = match->end() > match->start() ? match->end() : match->end() + 1;
        if (firstOnly)
            break;
    }
    if (copied == 0 && out.empty())
        return std::string(text);
    out.append(text.substr(std::min(copied, text.size())));
    return out;
}

} // namespace

std::string_view MatchedText::group(std::size_t index) const
{
    // An index past the last group is not an error: it reads as empty, like a group that took no
    // part.
    if (index >= m_match.groups.size() || !m_match.groups[index])
        return {};
    const auto [start, end] = *m_match.groups[index];
    return m_text.substr(start, end - start);
}

std::string replaceEveryMatch(std::string_view text, const formats::TextPattern& pattern,
                              const MatchReplacement& replace)
{
    return replaceMatches(text, pattern, replace, false);
}

std::string replaceFirstMatch(std::string_view text, const formats::TextPattern& pattern,
                              const MatchReplacement& replace)
{
    return replaceMatches(text, pattern, replace, true);
}

std::string replaceFirstValue(std::string_view text, const formats::TextPattern& pattern, std::string_view value)
{
    return replaceFirstMatch(text, pattern, [&](const MatchedText& m) {
        std::string out(m.group(1));
        out.append(value);
        out.append(m.group(2));
        return out;
    });
}

} // namespace brovane::convert
