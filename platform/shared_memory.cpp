#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brovane::platform {

SharedMemory::~SharedMemory()
{
    ::munmap(data_, size_);
}

std::unique_ptr<SharedMemory> SharedMemory::open(const std::string& name, std::size_t size)
{
    const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    // Another user's block, or one others may write, is not this program's peer.
    const bool ours = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0 &&
                      static_cast<std::size_t>(info.st_size) >= size;
    void* view = ours ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (view == MAP_FAILED)
        return nullptr;
    return std::unique_ptr<SharedMemory>(new SharedMemory(static_cast<std::uint8_t*>(view), size));
}

std::unique_ptr<SharedMemory> SharedMemory::create(const std::string& name, std::size_t size)
{
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    // A block left by another user, or one others may write, is not used: its MIDI could come from anyone.
    const bool sized =
        ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0 &&
        (static_cast<std::size_t>(info.st_size) >= size || ::ftruncate(fd, static_cast<off_t>(size)) == 0);
    void* view = sized ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (view == MAP_FAILED)
        return nullptr;
    return std::unique_ptr<SharedMemory>(new SharedMemory(static_cast<std::uint8_t*>(view), size));
}

void SharedMemory::remove(const std::string& name)
{
    ::shm_unlink(name.c_str());
}

std::string bridge_block::name()
{
    return "/BrovaneBridge-" + std::to_string(::geteuid());
}

} // namespace brovane::platform
