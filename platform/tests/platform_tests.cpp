#include "platform/dynlib.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "platform/temporary_folders.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <malloc.h>
#include <unistd.h>

namespace brovane::platform {
namespace {

// Left to itself the allocator would serve the second large block from a heap, which then keeps its space.
TEST(AllocatorThresholds, ALargeBlockIsMappedApartEvenAfterOneWasFreed)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer brings an allocator of its own";
#endif
    useFixedAllocatorThresholds();
    for (const std::size_t mib : {12, 10, 9}) {
        SCOPED_TRACE(mib);
        const std::size_t mappedBefore = mallinfo2().hblks;
        auto* block = static_cast<volatile char*>(std::malloc(mib << 20));
        ASSERT_NE(block, nullptr);
        block[0] = 1;
        EXPECT_EQ(mallinfo2().hblks, mappedBefore + 1);
        std::free(const_cast<char*>(block));
        EXPECT_EQ(mallinfo2().hblks, mappedBefore);
    }
}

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
    ::setenv("XDG_DATA_HOME", "relative", 1); // relative values are ignored, as the XDG rules ask
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(userDataFolder(), std::filesystem::path("/home/someone/.local/share"));
    ::unsetenv("XDG_DATA_HOME");
}

TEST(System, ExecutableFolderExists)
{
    EXPECT_TRUE(std::filesystem::is_directory(executableFolder()));
}

TEST(TemporaryFolders, NamesOfTheProgramsOwnFolders)
{
    for (const char* own : {"A.SET.saving-0a1b2c3d", "x.saving-00000000", "brovane-selftest-123-456",
                            "brovane_bws_a1B2c3", "brovane_dslib_a1B2c3", ".vexsynth-load-Ab12Cd"})
        EXPECT_TRUE(isOwnTemporaryFolderName(own)) << own;
    for (const char* other : {"A.SET", "A.SET.saving-0A1B2C3D", "A.SET.saving-0a1b2c3", "A.SET.saving-0a1b2c3d4",
                              ".saving-0a1b2c3d", "A.SET.backup-20261217", "brovane-selftest-", "my-brovane-selftest-1",
                              "brovane_bws_", "brovane_dslib_", ".vexsynth-load-"})
        EXPECT_FALSE(isOwnTemporaryFolderName(other)) << other;
}

TEST(TemporaryFolders, ALockedFolderHoldsItsLockBesideItsWorkAndGoesWithItsOwner)
{
    namespace fs = std::filesystem;
    const fs::path place = fs::temp_directory_path() / ("brovane-locked-test-" + std::to_string(::getpid()));
    fs::create_directories(place);
    fs::path made;
    {
        const LockedTemporaryFolder folder(kMultisampleFolderPrefix, place, "work");
        made = folder.folder();
        EXPECT_EQ(made.parent_path(), place);
        EXPECT_TRUE(made.filename().string().starts_with(kMultisampleFolderPrefix));
        EXPECT_EQ(folder.work(), made / "work");
        EXPECT_TRUE(fs::is_directory(folder.work()));
        EXPECT_TRUE(temporaryFolderIsHeld(made));
        std::ofstream(folder.work() / "file") << "x";
    }
    EXPECT_FALSE(fs::exists(made));
    // A place it cannot be made in leaves nothing behind.
    EXPECT_THROW(LockedTemporaryFolder(kMultisampleFolderPrefix, place / "missing", "work"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_empty(place));
    fs::remove_all(place);
}

TEST(TemporaryFolders, OnlyOldLeftoversThatNoInstanceHoldsAreRemoved)
{
    namespace fs = std::filesystem;
    const fs::path place = fs::temp_directory_path() / ("brovane-platform-" + std::to_string(::getpid()));
    fs::remove_all(place);
    fs::create_directories(place);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    const auto make = [&](const std::string& name, bool aged) {
        const fs::path folder = place / name;
        fs::create_directories(folder / "STYLE");
        std::ofstream(folder / "STYLE" / "USER01.STY") << "bank";
        if (aged)
            fs::last_write_time(folder, old);
        return folder;
    };
    const fs::path killedSave = make("A.SET.saving-0a1b2c3d", true);
    const fs::path killedSelfTest = make("brovane-selftest-1-2", true);
    const fs::path running = make("B.SET.saving-deadbeef", true);
    const fs::path fresh = make("C.SET.saving-12345678", false);
    const fs::path userSet = make("D.SET", true);
    const fs::path linked = place / "E.SET.saving-87654321";
    fs::create_directory_symlink(userSet, linked);
    // A lock file left by an instance that died is no longer held.
    std::ofstream(killedSave / std::string(kTemporaryFolderLockName)) << "";
    fs::last_write_time(killedSave, old);
    std::optional<TemporaryFolderLock> lock(running);
    fs::last_write_time(running, old);
    EXPECT_TRUE(temporaryFolderIsHeld(running));
    EXPECT_FALSE(temporaryFolderIsHeld(killedSave));

    auto removed = removeStaleTemporaryFolders({place, place / "missing"}, std::chrono::hours(24));
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<fs::path>{killedSave, killedSelfTest}));
    for (const fs::path& kept : {running, fresh, userSet, linked})
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
    EXPECT_TRUE(fs::exists(userSet / "STYLE" / "USER01.STY"));

    // Once its instance lets go, the folder is its written content alone and no longer held.
    lock->release();
    EXPECT_FALSE(fs::exists(running / std::string(kTemporaryFolderLockName)));
    EXPECT_FALSE(temporaryFolderIsHeld(running));
    fs::remove_all(place);
}

// Holes at the start, between data and at the end, and a file with no hole: the copy has the same bytes and length,
// and no more blocks than the data needs; the copy never replaces a file that is there.
TEST(SparseCopy, KeepsHolesBytesAndLength)
{
    namespace fs = std::filesystem;
    const fs::path place = fs::temp_directory_path() / ("brovane-sparse-" + std::to_string(::getpid()));
    fs::create_directories(place);
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint64_t, std::string>> data; // where and what
        std::uint64_t length;
        char middle; // the byte at the middle of the file
    };
    const std::uint64_t gib = std::uint64_t{1} << 30;
    const std::vector<Case> cases = {
        {"hole at the start and the end", {{gib, std::string(5000, 'x')}}, 2 * gib, 'x'},
        {"data at both ends", {{0, "head"}, {2 * gib - 4, "tail"}}, 2 * gib, '\0'},
        {"no hole", {{0, std::string(100000, 'z')}}, 100000, 'z'},
        {"empty", {}, 0, '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = place / (std::string(c.name) + ".src");
        const fs::path copy = place / (std::string(c.name) + ".copy");
        {
            std::ofstream out(source, std::ios::binary);
            for (const auto& [at, bytes] : c.data) {
                out.seekp(static_cast<std::streamoff>(at));
                out << bytes;
            }
        }
        fs::resize_file(source, c.length);
        copyFileKeepingHoles(source, copy);
        EXPECT_EQ(fs::file_size(copy), c.length);
        EXPECT_LE(allocatedBytes(copy), allocatedBytes(source) + 65536);
        std::ifstream in(copy, std::ios::binary);
        for (const auto& [at, bytes] : c.data) {
            in.seekg(static_cast<std::streamoff>(at));
            std::string read(bytes.size(), '?');
            in.read(read.data(), static_cast<std::streamsize>(read.size()));
            EXPECT_EQ(read, bytes);
        }
        if (c.length > 0) {
            // A byte of a hole reads as zero.
            in.seekg(static_cast<std::streamoff>(c.length / 2));
            char middle = '?';
            in.read(&middle, 1);
            EXPECT_EQ(middle, c.middle);
        }
        EXPECT_THROW(copyFileKeepingHoles(source, copy), fs::filesystem_error);
    }
    fs::remove_all(place);
}

} // namespace
} // namespace brovane::platform

namespace brovane::platform {
namespace {

TEST(Utf8, CodePointsBecomeOneToFourBytesAndWhatIsNoScalarValueTheReplacement)
{
    const std::string replacement = "\xEF\xBF\xBD";
    const std::vector<std::pair<char32_t, std::string>> cases{
        {0x00, std::string(1, '\0')},
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {U'ë', "\xC3\xAB"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {U'€', "\xE2\x82\xAC"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xD800, replacement},
        {0xDBFF, replacement},
        {0xDC00, replacement},
        {0xDFFF, replacement},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {U'\U0001F3B9', "\xF0\x9F\x8E\xB9"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, replacement},
        {0xFFFFFFFF, replacement},
    };
    for (const auto& [code, bytes] : cases) {
        std::string out = "x";
        appendUtf8(out, code);
        EXPECT_EQ(out, "x" + bytes) << std::hex << static_cast<std::uint32_t>(code);
    }
    // The UTF-16 side writes through the same encoder: pairs join, lone halves become the replacement.
    EXPECT_EQ(utf16ToUtf8(u"Ab\u00EB\u20AC\U0001F3B9"), "Ab\xC3\xAB\xE2\x82\xAC\xF0\x9F\x8E\xB9");
    const std::u16string lone{u'a', char16_t{0xD800}, u'b', char16_t{0xDC00}};
    EXPECT_EQ(utf16ToUtf8(lone), "a" + replacement + "b" + replacement);
}

TEST(PortableFileName, NamesFromOutsideBecomeOneSegmentEveryStickHolds)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Bossa", "Bossa"},
        {"A/B:C", "A_B_C"},
        {"  Slow. . ", "Slow"},
        {"...", "_"},
        {"", "_"},
        {"CON", "_CON"},
        {"com1.mid", "_com1.mid"},
        {"Tab\tLine\nEnd", "TabLineEnd"},
        {"Bad\xFF\xFEUtf", "BadUtf"},
        {"Këngë \u202Eevil", "Këngë evil"},
        {std::string(300, 'a'), std::string(255, 'a')},
        {std::string(254, 'a') + "ë", std::string(254, 'a')},
    };
    for (const auto& [in, out] : cases) {
        const std::string name = portableFileName(in);
        EXPECT_EQ(name, out) << in;
        EXPECT_FALSE(portableNameProblem(name)) << in;
    }
}

} // namespace
} // namespace brovane::platform
