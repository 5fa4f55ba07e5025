/*
 * Checks that the Windows long-path prefix is removed from strings and filesystem paths alike, and
 * that paths without it come back unchanged.
 */
#include "app/convert/long_path_prefix.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

TEST(LongPathPrefix, OnlyTheLongFormsLoseTheirPrefix)
{
    // The UNC form needs its own rule: dropping just the four-character prefix would leave
    // "UNC\server" instead of "\\server".
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"(\\?\UNC\server\share\Sets\Live.SET)", R"(\\server\share\Sets\Live.SET)"},
        {R"(\\?\C:\Sets\Live.SET)", R"(C:\Sets\Live.SET)"},
        {R"(\\server\share\Live.SET)", R"(\\server\share\Live.SET)"},
        {R"(\\?\)", ""},
        {R"(\\?UNC\x)", R"(\\?UNC\x)"},
        {"/home/ana/Live.SET", "/home/ana/Live.SET"},
        {"", ""},
    };
    for (const auto& [path, shown] : cases) {
        EXPECT_EQ(stripLongPathPrefix(path), shown) << path;
        EXPECT_EQ(stripLongPathPrefix(std::filesystem::path(path)).string(), shown) << path;
    }
}

} // namespace
} // namespace brovane::convert
