// Drive types from a mount table and block-device attributes of the test's own: a stick, a partition of a
// removable card, a fixed disk, a network share, a mount point with a blank in its name.
#include "platform/drives.h"
#include "platform/temporary_folders.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::platform {
namespace {

namespace fs = std::filesystem;

// Builds a small device tree and mount table in a temporary folder, points the drive lookup at
// them with setDriveTables, then checks the listing, the lookup by path and the case of a missing
// table. The checks are EXPECTs, so a failed one still reaches the reset at the end.
TEST(Drives, TypesFollowTheMountTableAndTheDisksRemovableAttribute)
{
    const OwnTemporaryFolder folder("brovane-drives-", fs::temp_directory_path());
    const fs::path sys = folder.path() / "sys";
    // The flag lies in the disk's folder while the link leads to the partition below it, so a
    // lookup by device number has to go up one level from the link's target.
    const auto device = [&sys](const std::string& id, const std::string& disk, const char* removable) {
        fs::create_directories(sys / "devices" / disk / id);
        std::ofstream(sys / "devices" / disk / "removable") << removable << "\n";
        fs::create_directories(sys / "dev" / "block");
        fs::create_directory_symlink(sys / "devices" / disk / id, sys / "dev" / "block" / id);
    };
    device("8:1", "sda", "0");
    device("8:17", "sdb", "1");
    device("179:1", "mmcblk0", "1");
    const fs::path mountInfo = folder.path() / "mountinfo";
    // The file holds \040, octal for a blank, so the mount point reads "/media/me/SD CARD". 0:50
    // gets no device entry, which leaves only the cifs type to show a network drive.
    std::ofstream(mountInfo) << "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                "30 21 8:17 / /media/me/STICK rw,nosuid - vfat /dev/sdb1 rw\n"
                                "31 21 179:1 / /media/me/SD\\040CARD rw - exfat /dev/mmcblk0p1 rw\n"
                                "32 21 0:50 / /mnt/share rw - cifs //server/share rw\n"
                                "broken line\n";
    setDriveTables({mountInfo, sys});

    // Ordered by path, not as in the table: "SD CARD" precedes "STICK". The broken line adds no
    // entry.
    EXPECT_EQ(listDriveRoots(), (std::vector<DriveEntry>{{"/", fixedDrive},
                                                         {"/media/me/SD CARD", removableDrive},
                                                         {"/media/me/STICK", removableDrive},
                                                         {"/mnt/share", networkDrive}}));
    // "STICKS" merely begins like the mount point "STICK", so it must fall back to "/" and be
    // fixed.
    const struct {
        const char* path;
        int type;
    } cases[] = {{"/media/me/STICK/Sounds/a.sf2", removableDrive},
                 {"/media/me/SD CARD", removableDrive},
                 {"/media/me/STICKS/a.sf2", fixedDrive},
                 {"/mnt/share/x", networkDrive},
                 {"/home/me", fixedDrive}};
    for (const auto& c : cases) {
        EXPECT_EQ(driveTypeOf(c.path), c.type) << c.path;
    }
    EXPECT_TRUE(isOnRemovableDrive("/media/me/STICK"));
    EXPECT_FALSE(isOnRemovableDrive("/home/me"));

    setDriveTables({folder.path() / "none", sys});
    EXPECT_TRUE(listDriveRoots().empty());
    EXPECT_EQ(driveTypeOf("/home/me"), unknownDrive);
    // Drops the paths into the folder, which is deleted when the test returns.
    setDriveTables({});
}

} // namespace
} // namespace brovane::platform
