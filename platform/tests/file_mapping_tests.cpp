// Mapping files for reading: the three failures, each naming its file, and the guard that turns a read of a page
// the file no longer backs into a failed read.
#include "platform/file_mapping.h"
#include "platform/temporary_folders.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::platform {
namespace {

namespace fs = std::filesystem;

std::string failureOf(const fs::path& path)
{
    try {
        mapFileForReading(path);
    }
    catch (const FileMappingError& e) {
        EXPECT_EQ(e.path(), path);
        return e.source();
    }
    return "";
}

TEST(FileMapping, NamesWhyAFileCannotBeMapped)
{
    const OwnTemporaryFolder folder("brovane-map-", fs::temp_directory_path());
    const fs::path empty = folder.path() / "empty.sf2";
    std::ofstream(empty).close();
    const fs::path full = folder.path() / "full.sf2";
    std::ofstream(full) << "RIFF";
    EXPECT_EQ(failureOf(empty), emptyFileText);
    EXPECT_EQ(failureOf(folder.path() / "missing.sf2"), openForMappingFailedText);
    EXPECT_EQ(failureOf(folder.path()), openForMappingFailedText);
    EXPECT_EQ(failureOf(full), "");
    const auto mapping = mapFileForReading(full);
    EXPECT_EQ(std::string(mapping->bytes().begin(), mapping->bytes().end()), "RIFF");
}

TEST(FileMapping, GuardedReadsOfAVanishedPageFailAndMarkTheMappingDead)
{
    const OwnTemporaryFolder folder("brovane-map-", fs::temp_directory_path());
    const fs::path file = folder.path() / "cut.sf2";
    std::ofstream(file) << std::string(3 * 65536, 'x');
    const auto mapping = mapFileForReading(file);
    struct Read {
        const std::uint8_t* at;
        int sum = 0;
    } read{mapping->bytes().data() + 2 * 65536};
    const auto touch = [](void* context) {
        auto& r = *static_cast<Read*>(context);
        r.sum += *static_cast<const volatile std::uint8_t*>(r.at);
    };
    EXPECT_TRUE(readMappedGuarded(*mapping, touch, &read));
    EXPECT_EQ(read.sum, 'x');

    fs::resize_file(file, 100);
    EXPECT_FALSE(readMappedGuarded(*mapping, touch, &read));
    EXPECT_TRUE(mapping->dead());
    EXPECT_EQ(read.sum, 'x');
    // A dead mapping is not read again, so the next fault never happens.
    read.sum = 0;
    read.at = mapping->bytes().data();
    EXPECT_FALSE(readMappedGuarded(*mapping, touch, &read));
    EXPECT_EQ(read.sum, 0);
}

} // namespace
} // namespace brovane::platform
