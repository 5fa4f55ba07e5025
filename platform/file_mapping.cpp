/*
 * Maps files read-only and shares each mapping through a process-wide table guarded by a mutex.
 * mapFileForReading finds or creates the mapping, and readMappedGuarded runs a caller's read over
 * it, marking it dead when a page can no longer be supplied. For that, each reading thread first
 * gets an alternate signal stack. prefetchMappedPages works apart from the table, on bare address
 * ranges.
 */
#include "platform/file_mapping.h"

#include "platform/bus_guard.h"
#include "platform/file_io.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace brovane::platform {

namespace fs = std::filesystem;

// Only the pointer to the text is kept for source(), so it must outlive the error, as the
// constants in the header do.
FileMappingError::FileMappingError(const char* source, fs::path path)
    : std::runtime_error(source), m_source(source), path_(std::move(path))
{
}

// The mapping keeps its own hold on the file, so the caller may close `fd` afterwards. `size` must
// not be 0, since mmap refuses an empty length.
FileMapping::FileMapping(fs::path path, int fd, std::size_t size) : path_(std::move(path)), size_(size)
{
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        throw FileMappingError(mappingFailedText, path_);
    }
    // Notes are played in any order: reading ahead only fills memory with samples nobody asked for.
    ::madvise(view, size, MADV_RANDOM);
    data_ = static_cast<const std::uint8_t*>(view);
}

FileMapping::~FileMapping()
{
    ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

bool FileMapping::holds(const void* address) const
{
    // The whole pages the mapping covers: the tail of the last one faults as well once the file is gone.
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto* at = static_cast<const std::uint8_t*>(address);
    // Rounds the size up to whole pages: 5000 bytes with pages of 4096 cover 8192, so offset 8191
    // is held and 8192 is not. The first test keeps the difference from being negative before the
    // cast.
    return at >= data_ && static_cast<std::size_t>(at - data_) < (size_ + page - 1) / page * page;
}

namespace {

// One file as it was when mapped: a file replaced, shrunk or rewritten since no longer matches.
using FileIdentity = std::tuple<dev_t, ino_t, off_t, long long>;

FileIdentity identityOf(const struct stat& st)
{
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns become 2000000005.
    return {st.st_dev, st.st_ino, st.st_size,
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

struct CachedMapping {
    FileIdentity identity;
    std::shared_ptr<const FileMapping> mapping;
};

std::mutex mappingsMutex;
// Keyed by canonical path. The table's own share keeps a mapping alive even when no caller holds
// it.
std::map<std::string, CachedMapping> mappings;

} // namespace

std::shared_ptr<const FileMapping> mapFileForReading(const fs::path& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    fs::path key = fs::canonical(absolute, error);
    if (error) {
        // canonical fails when the file does not exist and leaves the key empty; the plain
        // absolute path then goes on to the open, which reports the failure.
        key = absolute.lexically_normal();
    }
    struct stat st {};
    // stat needs no read permission on the file, so an empty file is named as empty even when it
    // could not be opened. The size is tested again on the open descriptor, as the file may change
    // in between.
    if (::stat(key.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
        throw FileMappingError(emptyFileText, path);
    }
    Fd fd(::open(key.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw FileMappingError(openForMappingFailedText, path);
    }
    if (st.st_size == 0) {
        throw FileMappingError(emptyFileText, path);
    }
    const FileIdentity identity = identityOf(st);
    // Held until the new mapping is stored, so two threads asking for the same file do not both
    // map it.
    const std::lock_guard lock(mappingsMutex);
    const auto found = mappings.find(key.string());
    if (found != mappings.end() && found->second.identity == identity) {
        return found->second.mapping;
    }
    auto mapping = std::make_shared<const FileMapping>(key, fd.get(), static_cast<std::size_t>(st.st_size));
    // Replaces an outdated entry; the old mapping lives on for as long as others share it.
    mappings[key.string()] = CachedMapping{identity, mapping};
    return mapping;
}

namespace {

// The handler's own stack on each thread that reads mapped data, unless the thread has one already.
class AlternateStack {
  public:
    AlternateStack()
    {
        stack_t current{};
        // Without SS_DISABLE the thread already has such a stack. It is left alone, and the empty
        // m_memory tells the destructor there is nothing to undo.
        if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) {
            return;
        }
        size_ = std::max<std::size_t>(SIGSTKSZ, 64 * 1024);
        m_memory = std::make_unique<char[]>(size_);
        stack_t own{};
        own.ss_sp = m_memory.get();
        own.ss_size = size_;
        if (::sigaltstack(&own, nullptr) != 0) {
            m_memory.reset();
        }
    }
    ~AlternateStack()
    {
        // The stack is switched off before m_memory is freed, as members are destroyed only after
        // this body has run.
        if (m_memory) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
    }
    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;

  private:
    std::unique_ptr<char[]> m_memory;
    std::size_t size_ = 0;
};

} // namespace

bool readMappedGuarded(const FileMapping& mapping, void (*read)(void*), void* context)
{
    if (mapping.dead()) {
        return false;
    }
    // Built at a thread's first guarded read and kept until the thread ends, so it is in place
    // before runBusGuarded starts.
    thread_local const AlternateStack alternateStack;
    const std::span<const std::uint8_t> bytes = mapping.bytes();
    if (!runBusGuarded(bytes.data(), bytes.size(), read, context)) {
        mapping.markDead();
        return false;
    }
    return true;
}

std::uint64_t prefetchMappedPages(std::span<const PageRange> ranges)
{
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::uint64_t taken = 0;
    for (const PageRange& range : ranges) {
        // Skips empty ranges and those whose end would wrap past the top of the address space.
        if (range.bytes == 0 || range.address > UINTPTR_MAX - range.bytes) {
            continue;
        }
        const std::uintptr_t first = range.address & ~(page - 1);
        const std::uintptr_t last = range.address + range.bytes;
        // With pages of 4096, 100 bytes at address 5000 ask for 4096 up to 8192, yet only 100 is
        // added to the sum. An end too close to the top of the address space is left unrounded,
        // because rounding up would wrap.
        const std::uintptr_t end = last > UINTPTR_MAX - (page - 1) ? last : (last + page - 1) & ~(page - 1);
        if (::madvise(reinterpret_cast<void*>(first), end - first, MADV_WILLNEED) == 0) {
            taken += range.bytes;
        }
    }
    return taken;
}

} // namespace brovane::platform
