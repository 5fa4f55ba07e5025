#include "platform/file_mapping.h"

#include "platform/file_io.h"

#include <algorithm>
#include <csetjmp>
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

FileMappingError::FileMappingError(const char* source, fs::path path)
    : std::runtime_error(source), m_source(source), path_(std::move(path))
{
}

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
    return at >= data_ && static_cast<std::size_t>(at - data_) < (size_ + page - 1) / page * page;
}

namespace {

// One file as it was when mapped: a file replaced, shrunk or rewritten since no longer matches.
using FileIdentity = std::tuple<dev_t, ino_t, off_t, long long>;

FileIdentity identityOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, st.st_size,
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

struct CachedMapping {
    FileIdentity identity;
    std::shared_ptr<const FileMapping> mapping;
};

std::mutex mappingsMutex;
std::map<std::string, CachedMapping> mappings;

} // namespace

std::shared_ptr<const FileMapping> mapFileForReading(const fs::path& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    fs::path key = fs::canonical(absolute, error);
    if (error) {
        key = absolute.lexically_normal();
    }
    struct stat st {};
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
    const std::lock_guard lock(mappingsMutex);
    const auto found = mappings.find(key.string());
    if (found != mappings.end() && found->second.identity == identity) {
        return found->second.mapping;
    }
    auto mapping = std::make_shared<const FileMapping>(key, fd.get(), static_cast<std::size_t>(st.st_size));
    mappings[key.string()] = CachedMapping{identity, mapping};
    return mapping;
}

namespace {

struct Guard {
    sigjmp_buf jump;
    const FileMapping* mapping = nullptr;
};

// Read by the signal handler on the faulting thread: initial-exec keeps the access free of any lazy allocation.
thread_local Guard* armedGuard __attribute__((tls_model("initial-exec"))) = nullptr;

struct sigaction earlierBusAction {};

void onBusError(int signal, siginfo_t* info, void* context)
{
    Guard* guard = armedGuard;
    if (guard != nullptr && guard->mapping->holds(info->si_addr)) {
        armedGuard = nullptr;
        siglongjmp(guard->jump, 1);
    }
    if ((earlierBusAction.sa_flags & SA_SIGINFO) != 0 && earlierBusAction.sa_sigaction != nullptr) {
        earlierBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (earlierBusAction.sa_handler != SIG_DFL && earlierBusAction.sa_handler != SIG_IGN) {
        earlierBusAction.sa_handler(signal);
        return;
    }
    // Not a read of ours: the faulting instruction runs again under the default action, which ends the program
    // as it would have without this handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
}

void installBusHandler()
{
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    sigemptyset(&action.sa_mask);
    // Not deferred: the jump out of the handler then leaves SIGBUS unblocked without saving the signal mask on
    // every guarded read.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    ::sigaction(SIGBUS, &action, &earlierBusAction);
}

// The handler's own stack on each thread that reads mapped data, unless the thread has one already.
class AlternateStack {
  public:
    AlternateStack()
    {
        stack_t current{};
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
    static std::once_flag installed;
    std::call_once(installed, installBusHandler);
    thread_local const AlternateStack alternateStack;
    Guard guard;
    guard.mapping = &mapping;
    Guard* const outer = armedGuard;
    if (sigsetjmp(guard.jump, 0) != 0) {
        armedGuard = outer;
        mapping.markDead();
        return false;
    }
    armedGuard = &guard;
    read(context);
    armedGuard = outer;
    return true;
}

std::uint64_t prefetchMappedPages(std::span<const PageRange> ranges)
{
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::uint64_t taken = 0;
    for (const PageRange& range : ranges) {
        if (range.bytes == 0 || range.address > UINTPTR_MAX - range.bytes) {
            continue;
        }
        const std::uintptr_t first = range.address & ~(page - 1);
        const std::uintptr_t last = range.address + range.bytes;
        const std::uintptr_t end = last > UINTPTR_MAX - (page - 1) ? last : (last + page - 1) & ~(page - 1);
        if (::madvise(reinterpret_cast<void*>(first), end - first, MADV_WILLNEED) == 0) {
            taken += range.bytes;
        }
    }
    return taken;
}

} // namespace brovane::platform
