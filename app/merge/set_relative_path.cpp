/*
 * Checks a single name and words the error for a set path, both from the text alone without
 * touching the disk.
 */
#include "app/merge/set_relative_path.h"
#include "app/formats/set_document.h"

#include <vector>

namespace brovane::merge {

namespace {

bool hasControlCharacter(std::string_view text)
{
    for (const char c : text) {
        // Without the cast, bytes from 0x80 up, such as those of UTF-8 letters, would be negative
        // where char is signed and count as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127)
            return true;
    }
    return false;
}

} // namespace

bool isSafeFileName(std::string_view name)
{
    if (name.empty() || hasControlCharacter(name) || name == "." || name == "..")
        return false;
    if (name.find_first_of("/\\:") != std::string_view::npos)
        return false;
    return name.find_first_not_of(' ') != std::string_view::npos;
}

shell::UserError stagedPathOutsideError(std::string_view path)
{
    return shell::UserError(std::string(formats::kStagedPathOutsideText) + "{p}", {{"p", std::string(path)}});
}

} // namespace brovane::merge
