#pragma once
// The drives the system has mounted, and which of them a user can pull out: the synth streams sound libraries from
// USB sticks and SD cards and warns before they are removed.

#include <filesystem>
#include <string>
#include <vector>

namespace brovane::platform {

// Drive types as the synth's dialogs and stream paths use them.
inline constexpr int unknownDrive = 0;
inline constexpr int removableDrive = 2;
inline constexpr int fixedDrive = 3;
inline constexpr int networkDrive = 4;

struct DriveEntry {
    std::string root; // the mount point
    int type = unknownDrive;
    friend bool operator==(const DriveEntry&, const DriveEntry&) = default;
};

// Where the mount table and the block devices' attributes are read: /proc/self/mountinfo and /sys unless a test
// points them at tables of its own.
struct DriveTables {
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    std::filesystem::path sysfs = "/sys";
};
void setDriveTables(DriveTables tables);
const DriveTables& driveTables();

// Every mount point, in path order: removable when the disk's "removable" attribute is 1, network for network
// file systems, else fixed. An unreadable table gives none.
std::vector<DriveEntry> listDriveRoots();
// The type of the drive holding `path` (the mount point that holds it most closely).
int driveTypeOf(const std::filesystem::path& path);
bool isOnRemovableDrive(const std::filesystem::path& path);

} // namespace brovane::platform
