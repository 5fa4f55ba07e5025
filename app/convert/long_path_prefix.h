// Paths the program shows or compares drop the prefix that lets Windows reach paths longer than 260 characters
// ("\\?\C:\…", "\\?\UNC\server\share\…"); elsewhere no path carries it and nothing changes.
#pragma once

#include <filesystem>
#include <string>

namespace brovane::convert {

// "\\?\UNC\server\share" becomes "\\server\share", "\\?\C:\x" becomes "C:\x"; any other path stays as it is.
std::string stripLongPathPrefix(const std::string& path);
std::filesystem::path stripLongPathPrefix(const std::filesystem::path& path);

} // namespace brovane::convert
