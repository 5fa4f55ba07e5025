/*
 * Tells what kind of drive a path lies on by reading the kernel's mount table and the block
 * devices' attributes. Each query parses the table afresh, so a stick plugged in a moment ago is
 * seen and nothing needs refreshing. A mount is classed by its file system name first and by its
 * device's attributes second. The table locations sit in one process-wide object without a lock,
 * so set them before other threads start to query.
 */
#include "platform/drives.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string_view>

namespace brovane::platform {

namespace fs = std::filesystem;

namespace {

DriveTables& tables()
{
    static DriveTables t;
    return t;
}

// Mount points write blanks, tabs, new lines and backslashes as three octal digits after a backslash.
std::string unescaped(const std::string& field)
{
    std::string out;
    // The text "My\040Disk" becomes "My Disk", since octal 040 is 32, a blank. A backslash without
    // three octal digits behind it stays as it is.
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool isNetworkFileSystem(std::string_view type)
{
    constexpr std::array<std::string_view, 12> network{"nfs", "nfs4", "cifs",      "smb3",       "smbfs", "9p",
                                                       "afs", "ceph", "glusterfs", "fuse.sshfs", "ncpfs", "davfs"};
    return std::find(network.begin(), network.end(), type) != network.end();
}

bool readsOne(const fs::path& attribute)
{
    std::ifstream in(attribute);
    std::string value;
    return in >> value && value == "1";
}

// A partition's "removable" is its disk's: the attribute sits beside the partition's folder.
bool isRemovableDevice(const std::string& device)
{
    // The entry is a link named by the device numbers, such as 8:1, into the device's real folder.
    // The system resolves the ".." after following that link and so reaches the disk; shortening
    // the path as text first would give /sys/dev/block/removable.
    const fs::path block = tables().sysfs / "dev" / "block" / device;
    return readsOne(block / "removable") || readsOne(block / ".." / "removable");
}

struct Mount {
    std::string point;
    std::string device;
    std::string type;
};

std::vector<Mount> mounts()
{
    std::vector<Mount> out;
    std::ifstream in(tables().mountInfo);
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options [optional fields] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (!(fields >> id >> parent >> device >> root >> point)) {
            continue;
        }
        std::string field, type;
        // The number of optional fields varies, so the type is found by the lone "-" before it,
        // not by position.
        while (fields >> field && field != "-") {
        }
        fields >> type;
        out.push_back({unescaped(point), device, type});
    }
    return out;
}

int typeOf(const Mount& m)
{
    if (isNetworkFileSystem(m.type)) {
        return networkDrive;
    }
    return isRemovableDevice(m.device) ? removableDrive : fixedDrive;
}

bool holds(const std::string& point, const std::string& path)
{
    if (point == "/") {
        return !path.empty() && path.front() == '/';
    }
    // The character after the match must be a slash: "/media/a" holds "/media/a/x" but not
    // "/media/ab".
    return path.compare(0, point.size(), point) == 0 && (path.size() == point.size() || path[point.size()] == '/');
}

} // namespace

void setDriveTables(DriveTables t)
{
    tables() = std::move(t);
}

const DriveTables& driveTables()
{
    return tables();
}

std::vector<DriveEntry> listDriveRoots()
{
    std::vector<DriveEntry> out;
    for (const Mount& m : mounts()) {
        if (std::none_of(out.begin(), out.end(), [&m](const DriveEntry& d) { return d.root == m.point; })) {
            out.push_back({m.point, typeOf(m)});
        }
    }
    std::sort(out.begin(), out.end(), [](const DriveEntry& a, const DriveEntry& b) { return a.root < b.root; });
    return out;
}

int driveTypeOf(const fs::path& path)
{
    std::error_code error;
    // Links are resolved first, so a link counts for the drive its target lies on; a tail that
    // does not exist yet is kept.
    fs::path absolute = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) {
        absolute = fs::absolute(path, error).lexically_normal();
    }
    const std::string text = absolute.string();
    // The last mount of the closest point wins: a later mount hides an earlier one there.
    const Mount* best = nullptr;
    const std::vector<Mount> all = mounts();
    for (const Mount& m : all) {
        if (holds(m.point, text) && (best == nullptr || m.point.size() >= best->point.size())) {
            best = &m;
        }
    }
    return best == nullptr ? unknownDrive : typeOf(*best);
}

bool isOnRemovableDrive(const fs::path& path)
{
    return driveTypeOf(path) == removableDrive;
}

} // namespace brovane::platform
