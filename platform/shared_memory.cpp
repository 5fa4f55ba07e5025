/*
 * Maps named blocks of POSIX shared memory and notes in a bridge block which process is its
 * producer. create() makes a block or takes over an existing one, while open() only joins one that
 * exists; both insist on this user as owner and no rights for others. A SharedMemory object holds
 * the mapping and the descriptor until it is destroyed, but the name stays until remove().
 * announceProducer() stores the process id with its start time, and producerAlive() later compares
 * the pair with what /proc says.
 */
#include "platform/shared_memory.h"

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brovane::platform {

SharedMemory::~SharedMemory()
{
    ::munmap(data_, size_);
    ::close(fd_);
}

// Touching mapped pages past the end of a block that was shrunk raises SIGBUS. The size is asked
// through the descriptor, which therefore stays open after the mapping is made.
bool SharedMemory::intact() const
{
    struct stat info {};
    return ::fstat(fd_, &info) == 0 && info.st_size >= 0 && static_cast<std::size_t>(info.st_size) >= size_;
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
    // A refused block is treated like a failed mapping, so both close the descriptor in one place.
    void* view = ours ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (view == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SharedMemory>(new SharedMemory(static_cast<std::uint8_t*>(view), size, fd));
}

std::unique_ptr<SharedMemory> SharedMemory::create(const std::string& name, std::size_t size)
{
    // Without O_EXCL an existing block is opened with its contents. The mode 0600 only applies to
    // a new one, hence the checks below.
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    // A block left by another user, or one others may write, is not used: its MIDI could come from anyone.
    const bool sized =
        ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0 &&
        (static_cast<std::size_t>(info.st_size) >= size || ::ftruncate(fd, static_cast<off_t>(size)) == 0);
    // A block that was too small has been grown, and its added bytes read as zero. A larger one
    // keeps its size, and only the first part is mapped.
    void* view = sized ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (view == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SharedMemory>(new SharedMemory(static_cast<std::uint8_t*>(view), size, fd));
}

void SharedMemory::remove(const std::string& name)
{
    ::shm_unlink(name.c_str());
}

namespace {

// Accepts a slash followed by 1 to 200 characters without another slash. Anything else counts as
// not set, and name() falls back to the name made from the user id.
const char* chosenName()
{
    const char* chosen = std::getenv("BROVANE_BRIDGE_BLOCK");
    if (chosen == nullptr || chosen[0] != '/')
        return nullptr;
    const std::size_t length = std::strlen(chosen);
    if (length < 2 || length > 201 || std::strchr(chosen + 1, '/') != nullptr)
        return nullptr;
    return chosen;
}

} // namespace

std::string bridge_block::name()
{
    if (const char* chosen = chosenName())
        return chosen;
    return "/BrovaneBridge-" + std::to_string(::geteuid());
}

bool bridge_block::nameFromEnvironment()
{
    return chosenName() != nullptr;
}

// Process ids are used again, so an id names one process only together with its start time. 0
// stands for unknown: no such process, or a text that cannot be read.
std::uint64_t bridge_block::processStartTime(std::uint32_t pid)
{
    if (pid == 0)
        return 0;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    text[n] = 0;
    // The command name in parentheses may hold spaces and parentheses: the fields start after the last ')'.
    const char* at = std::strrchr(text, ')');
    if (at == nullptr)
        return 0;
    ++at;
    // After the name: state, then fields 4 to 21; the start time is field 22.
    for (int field = 3; field < 22 && *at != 0; ++field) {
        // Each round passes one field. After ") S 1 ..." the first round passes S, field 3, and
        // after 19 rounds the pointer stands just before field 22.
        while (*at == ' ')
            ++at;
        while (*at != ' ' && *at != 0)
            ++at;
    }
    while (*at == ' ')
        ++at;
    char* end = nullptr;
    const unsigned long long start = std::strtoull(at, &end, 10);
    // If the text ended early there are no digits, end stays at the start, and the result is 0.
    return end != at ? start : 0;
}

void bridge_block::announceProducer(const SharedMemory& block)
{
    const auto pid = static_cast<std::uint32_t>(::getpid());
    const std::uint64_t start = processStartTime(pid);
    block.storeWord(version, versionWord);
    block.storeWord(blockBytes, static_cast<std::uint32_t>(size));
    // The 64-bit start time is split over two 32-bit words, which producerAlive() joins again.
    block.storeWord(producerStartLow, static_cast<std::uint32_t>(start));
    block.storeWord(producerStartHigh, static_cast<std::uint32_t>(start >> 32));
    block.storeWord(producerPid, pid);
    // Stored after the other words, so on a new block, which starts as zeros, the mark is set only
    // once the fields have been stored.
    block.storeWord(magic, magicWord);
}

bool bridge_block::producerAlive(const SharedMemory& block)
{
    const std::uint32_t pid = block.loadWord(producerPid);
    const std::uint64_t start =
        block.loadWord(producerStartLow) | static_cast<std::uint64_t>(block.loadWord(producerStartHigh)) << 32;
    // A stored 0 is refused by itself, since processStartTime() also gives 0 for a process that is
    // gone and the two would match.
    return pid != 0 && start != 0 && processStartTime(pid) == start;
}

} // namespace brovane::platform
