#pragma once
// One running program per data folder: the lock file ".brovane-instance" inside the folder, locked for as long as
// the instance that took it runs. The system lets go of the lock when the process ends, however it ends, so a
// program that crashed leaves nothing that keeps the next start out.

#include <filesystem>
#include <string_view>

namespace brovane::platform {

inline constexpr std::string_view kInstanceLockName = ".brovane-instance";

enum class InstanceLockResult {
    taken,         // this process holds the folder's lock now (or already did)
    heldElsewhere, // another running process holds it
    notLockable,   // the lock file cannot be made or the file system locks nothing: the caller decides
};

// Takes the folder's lock without waiting and keeps it for the rest of the process's life. The file is never
// removed: a second instance always meets the very file the first one locked. Asking again for a folder this
// process holds answers taken. The descriptor is closed on exec, so programs this one starts hold nothing.
InstanceLockResult takeInstanceLock(const std::filesystem::path& folder);

// True while another process holds the folder's lock; false when nobody does or the folder has no lock file.
bool instanceLockHeldElsewhere(const std::filesystem::path& folder);

} // namespace brovane::platform
