#include "platform/dynlib.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brovane::platform {
namespace {

TEST(DynamicLibrary, MissingLibraryAndExportSwitchOff)
{
    DynamicLibrary missing;
    EXPECT_FALSE(missing.open("/nonexistent/libnothing.so"));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(missing.lastError().empty());
    EXPECT_EQ(missing.symbol("anything"), nullptr);

    DynamicLibrary libc;
    ASSERT_TRUE(libc.open("libc.so.6")) << libc.lastError();
    EXPECT_NE(libc.symbol("strlen"), nullptr);
    EXPECT_EQ(libc.symbol("no_such_export_here"), nullptr);
    using StrLen = std::size_t (*)(const char*);
    EXPECT_EQ(libc.function<StrLen>("strlen")("abc"), 3u);
}

TEST(System, UserDataFolderFollowsXdg)
{
    ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
    EXPECT_EQ(userDataFolder(), std::filesystem::path("/xdg/data"));
    ::setenv("XDG_DATA_HOME", "relative", 1);  // relative values are ignored, as the XDG rules ask
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(userDataFolder(), std::filesystem::path("/home/someone/.local/share"));
    ::unsetenv("XDG_DATA_HOME");
}

TEST(System, ExecutableFolderExists)
{
    EXPECT_TRUE(std::filesystem::is_directory(executableFolder()));
}

}  // namespace
}  // namespace brovane::platform
