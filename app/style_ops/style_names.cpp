#include "app/style_ops/style_names.h"

#include "app/shell/user_error.h"

#include <stdexcept>

namespace brovane::style_ops {

std::optional<std::string> validateStyleName(std::string_view name)
{
    const auto first = name.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return std::string("Emri është bosh");
    // Characters, not bytes: a name with a letter outside ASCII is refused for that letter, not for its length.
    std::size_t characters = 0;
    for (const char c : name)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++characters;
    if (characters > kStyleNameMaxCharacters)
        return std::string("Emri ka më shumë se 28 shkronja");
    for (const char c : name) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 32 || code > 126)
            return std::string(
                "Lejohen vetëm shkronja latine pa diakritikë, shifra dhe shenja të zakonshme (ë, ç nuk lejohen)");
    }
    return std::nullopt;
}

formats::KorfItem renameStyle(const formats::KorfItem& style, std::string_view name)
{
    if (auto error = validateStyleName(name))
        throw shell::UserError(*error);
    formats::KorfItem renamed;
    renamed.entries.reserve(style.entries.size());
    for (const auto& entry : style.entries)
        renamed.entries.push_back(entry.withName(name));
    return renamed;
}

} // namespace brovane::style_ops
