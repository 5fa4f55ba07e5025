/*
 * Gives a data folder one owning process through an flock on a file inside it. Taking the lock
 * opens the file, identifies it by device and inode, and keeps the locked descriptor in a list
 * that lasts as long as the process. The query opens the same file, consults that list first and
 * then tries the lock itself. One mutex guards the list in both.
 */
#include "platform/instance_lock.h"

#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brovane::platform {

namespace {

struct HeldLock {
    dev_t device;
    ino_t inode;
    int fd;
};

std::mutex heldMutex;
// Kept open until the process ends: closing the descriptor would let the lock go.
std::vector<HeldLock> held;

std::filesystem::path lockFileOf(const std::filesystem::path& folder)
{
    return folder / std::string(kInstanceLockName);
}

} // namespace

InstanceLockResult takeInstanceLock(const std::filesystem::path& folder)
{
    const int fd = ::open(lockFileOf(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return InstanceLockResult::notLockable;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return InstanceLockResult::notLockable;
    }
    const std::lock_guard lock(heldMutex);
    // Device and inode are compared, not the path, so two spellings of one folder find the same
    // entry.
    for (const HeldLock& mine : held)
        if (mine.device == info.st_dev && mine.inode == info.st_ino) {
            // A second descriptor's lock would conflict with this process's own.
            ::close(fd);
            return InstanceLockResult::taken;
        }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close() may change errno.
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? InstanceLockResult::heldElsewhere : InstanceLockResult::notLockable;
    }
    held.push_back({info.st_dev, info.st_ino, fd});
    return InstanceLockResult::taken;
}

bool instanceLockHeldElsewhere(const std::filesystem::path& folder)
{
    const int fd = ::open(lockFileOf(folder).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat info {};
    bool mine = false;
    if (::fstat(fd, &info) == 0) {
        const std::lock_guard lock(heldMutex);
        for (const HeldLock& own : held)
            mine = mine || (own.device == info.st_dev && own.inode == info.st_ino);
    }
    bool elsewhere = false;
    // For a file this process has locked, flock on this second descriptor would fail with
    // EWOULDBLOCK and be reported as another process's lock.
    if (!mine) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::flock(fd, LOCK_UN);
        else
            elsewhere = errno == EWOULDBLOCK;
    }
    ::close(fd);
    return elsewhere;
}

} // namespace brovane::platform
