#include "app/convert/conversion_work_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;

struct Place {
    Place() : root(fs::temp_directory_path() / ("brovane-convwork-" + std::to_string(::getpid())))
    {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~Place() { fs::remove_all(root); }
    fs::path root;
};

void writeText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A set as a run leaves it in the work folder.
fs::path writeSet(const fs::path& folder)
{
    writeText(folder / "STYLE" / "USER01.STY", "styles");
    writeText(folder / "PCM" / "RAM01.PCM", std::string(70000, 'x'));
    writeText(folder / "SOUND" / "USER01.PCG", "sounds");
    return folder;
}

TEST(ConversionWorkFolder, IsUniqueAndOwnerOnly)
{
    Place place;
    const fs::path a = makeConversionWorkFolder(place.root);
    const fs::path b = makeConversionWorkFolder(place.root);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.filename().string().starts_with("brovane_conv_"));
    struct stat info {};
    ASSERT_EQ(::stat(a.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(ConversionWorkFolder, StaleCleanUpTakesOnlyOldRealWorkFoldersOtherThanTheCurrent)
{
    Place place;
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(30);
    const auto aged = [&](const fs::path& folder) {
        fs::create_directories(folder / "A.SET");
        writeText(folder / "A.SET" / "x", "x");
        fs::last_write_time(folder, old);
        return folder;
    };
    const fs::path crashed = aged(place.root / "brovane_conv_abc123");
    const fs::path current = aged(place.root / "brovane_conv_cur456");
    const fs::path young = place.root / "brovane_conv_new789";
    fs::create_directories(young);
    const fs::path other = aged(place.root / "my_brovane_conv_1");
    const fs::path userSet = aged(place.root / "Live.SET");
    const fs::path linked = place.root / "brovane_conv_link00";
    fs::create_directory_symlink(userSet, linked);
    writeText(place.root / "brovane_conv_file", "a file, not a folder");

    const auto removed = deleteStaleConversionFolders(current, place.root);
    EXPECT_EQ(removed, (std::vector<fs::path>{crashed}));
    for (const fs::path& kept : {current, young, other, userSet, linked, place.root / "brovane_conv_file"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
    EXPECT_TRUE(fs::exists(userSet / "A.SET" / "x")); // nothing followed through the link
}

TEST(MoveOrCopyFolder, RenamesWithinADriveAndRefusesAnExistingDestination)
{
    Place place;
    const fs::path work = writeSet(place.root / "work" / "Live_Brovane.SET");
    const fs::path destination = place.root / "Sets" / "Live.SET";
    moveOrCopyFolder(work, destination);
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(readText(destination / "SOUND" / "USER01.PCG"), "sounds");

    const fs::path second = writeSet(place.root / "work" / "Again.SET");
    try {
        moveOrCopyFolder(second, destination);
        FAIL() << "an existing destination was not refused";
    }
    catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Dosja ekziston tashmë: " + destination.string());
    }
    EXPECT_TRUE(fs::exists(second / "STYLE" / "USER01.STY"));
    EXPECT_EQ(readText(destination / "STYLE" / "USER01.STY"), "styles");
}

TEST(MoveOrCopyFolder, AcrossDrivesCopiesFileByFileThenRemovesTheSource)
{
    Place place;
    const fs::path work = writeSet(place.root / "work" / "Live_Brovane.KST");
    const fs::path destination = place.root / "Sets" / "Live.KST";
    const auto acrossDrives = [](const fs::path& from, const fs::path& to) {
        throw fs::filesystem_error("rename", from, to, std::make_error_code(std::errc::cross_device_link));
    };
    moveOrCopyFolder(work, destination, acrossDrives);
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(readText(destination / "PCM" / "RAM01.PCM"), std::string(70000, 'x'));
    EXPECT_EQ(readText(destination / "STYLE" / "USER01.STY"), "styles");
    // no temporary sibling is left beside the destination
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(destination.parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"Live.KST"}));
}

TEST(MoveOrCopyFolder, OtherRenameErrorsReachTheCallerWithTheSourceWhole)
{
    Place place;
    const fs::path work = writeSet(place.root / "work" / "A.SET");
    const auto denied = [](const fs::path& from, const fs::path& to) {
        throw fs::filesystem_error("rename", from, to, std::make_error_code(std::errc::permission_denied));
    };
    EXPECT_THROW(moveOrCopyFolder(work, place.root / "Sets" / "A.SET", denied), fs::filesystem_error);
    EXPECT_TRUE(fs::exists(work / "PCM" / "RAM01.PCM"));
    EXPECT_FALSE(fs::exists(place.root / "Sets" / "A.SET"));
}

} // namespace
} // namespace brovane::convert
