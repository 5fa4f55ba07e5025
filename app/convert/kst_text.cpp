#include "app/convert/kst_text.h"

#include <algorithm>

namespace brovane::convert {

bool hasData(const formats::KstNode* node)
{
    return node && node->isLeaf() && !node->data.empty();
}

std::string replacedAll(std::string_view text, std::string_view from, std::string_view to)
{
    if (from.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    for (std::size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, position)) {
        out.append(text.substr(position, found - position));
        out.append(to);
        position = found + from.size();
    }
    out.append(text.substr(position));
    return out;
}

std::string escapedAmpersands(std::string_view text)
{
    return replacedAll(text, "&", "&amp;");
}

std::string replacedCharacters(std::string_view text, std::string_view forbidden)
{
    std::string out(text);
    for (char& c : out)
        if (forbidden.find(c) != std::string_view::npos)
            c = '_';
    return out;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && lowerAscii(text.substr(text.size() - suffix.size())) == lowerAscii(suffix);
}

} // namespace brovane::convert
