#pragma once
// A mount table and block-device attributes of a test's own: the root on a fixed disk and, when given, one folder
// mounted from a removable disk, so that drive listings see a USB stick the machine does not have.
#include "platform/drives.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace brovane::testing {

// Writes the tables into `folder` and points the drive listing at them; setDriveTables({}) points it back.
inline void useFakeDrives(const std::filesystem::path& folder, const std::string& removableMount)
{
    namespace fs = std::filesystem;
    const fs::path sys = folder / "sys";
    fs::create_directories(sys / "devices" / "sdb" / "8:17");
    std::ofstream(sys / "devices" / "sdb" / "removable") << "1\n";
    fs::create_directories(sys / "dev" / "block");
    if (!fs::exists(sys / "dev" / "block" / "8:17"))
        fs::create_directory_symlink(sys / "devices" / "sdb" / "8:17", sys / "dev" / "block" / "8:17");
    std::ofstream table(folder / "mountinfo");
    table << "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    if (!removableMount.empty())
        table << "30 21 8:17 / " << removableMount << " rw - vfat /dev/sdb1 rw\n";
    table.close();
    platform::setDriveTables({folder / "mountinfo", sys});
}

} // namespace brovane::testing
