/*
 * Turns characters with a meaning in markup into entities, in one pass over the bytes, so the "&"
 * of an entity just written is not escaped again.
 */
#include "platform/markup.h"

namespace brovane::platform {

std::string escapeMarkup(std::string_view text, MarkupKind kind)
{
    const bool page = kind == MarkupKind::html;
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        // Text that already holds entities is escaped once more: "&lt;" comes out as "&amp;lt;".
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += page ? "&#39;" : "'";
            break;
        case '/':
            out += page ? "&#47;" : "/";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

} // namespace brovane::platform
