#include "app/merge/set_relative_path.h"

#include <vector>

namespace brovane::merge {

namespace {

bool hasControlCharacter(std::string_view text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127)
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string> confinedSetPath(std::string_view path)
{
    if (path.empty() || hasControlCharacter(path))
        return std::nullopt;
    std::string text(path);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    if (text.front() == '/')
        return std::nullopt;
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view segment = std::string_view(text).substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".")
            continue;
        // A colon names a drive ("C:x" is relative to that drive's current folder) or a stream on Windows.
        if (segment == ".." || segment.find(':') != std::string_view::npos)
            return std::nullopt;
        if (!out.empty())
            out.push_back('/');
        out.append(segment);
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

bool isSafeFileName(std::string_view name)
{
    if (name.empty() || hasControlCharacter(name) || name == "." || name == "..")
        return false;
    if (name.find_first_of("/\\:") != std::string_view::npos)
        return false;
    return name.find_first_not_of(' ') != std::string_view::npos;
}

} // namespace brovane::merge
