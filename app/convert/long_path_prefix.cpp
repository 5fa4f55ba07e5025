#include "app/convert/long_path_prefix.h"

#include <string_view>

namespace brovane::convert {

std::string stripLongPathPrefix(const std::string& path)
{
    constexpr std::string_view unc = "\\\\?\\UNC\\";
    constexpr std::string_view local = "\\\\?\\";
    if (path.starts_with(unc))
        return "\\\\" + path.substr(unc.size());
    if (path.starts_with(local))
        return path.substr(local.size());
    return path;
}

std::filesystem::path stripLongPathPrefix(const std::filesystem::path& path)
{
    return std::filesystem::path(stripLongPathPrefix(path.string()));
}

} // namespace brovane::convert
