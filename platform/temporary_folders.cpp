#include "platform/temporary_folders.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brovane::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSavingMark = ".saving-";

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

fs::path lockFileOf(const fs::path& folder)
{
    return folder / std::string(kTemporaryFolderLockName);
}

// The lock taken without waiting; -1 when another instance holds it. A missing lock file counts as not held.
int tryLock(const fs::path& folder, bool& held)
{
    held = false;
    const int fd = ::open(lockFileOf(folder).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        held = errno == EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool isTemporarySaveFolderName(std::string_view name)
{
    const std::size_t digits = 8;
    if (name.size() <= kSavingMark.size() + digits)
        return false;
    const std::size_t mark = name.size() - digits - kSavingMark.size();
    if (name.substr(mark, kSavingMark.size()) != kSavingMark)
        return false;
    for (const char c : name.substr(name.size() - digits))
        if (!isLowerHex(c))
            return false;
    return true;
}

bool isOwnTemporaryFolderName(std::string_view name)
{
    const auto startsWith = [name](std::string_view prefix) {
        return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix;
    };
    return isTemporarySaveFolderName(name) || startsWith(kSelfTestFolderPrefix) || startsWith(kTimeSliceFolderPrefix) ||
           startsWith(kMultisampleFolderPrefix) || startsWith(kSamplerLibraryFolderPrefix);
}

TemporaryFolderLock::TemporaryFolderLock(const fs::path& folder) : m_file(lockFileOf(folder))
{
    m_fd = ::open(m_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        throw fs::filesystem_error("cannot create lock file", m_file, std::error_code(errno, std::generic_category()));
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        throw fs::filesystem_error("cannot lock", m_file, std::error_code(error, std::generic_category()));
    }
}

TemporaryFolderLock::~TemporaryFolderLock()
{
    release();
}

void TemporaryFolderLock::release()
{
    if (m_fd < 0)
        return;
    // Unlinked while still locked: no other instance can take the folder for a leftover in between.
    ::unlink(m_file.c_str());
    ::close(m_fd);
    m_fd = -1;
}

bool temporaryFolderIsHeld(const fs::path& folder)
{
    bool held = false;
    const int fd = tryLock(folder, held);
    if (fd >= 0)
        ::close(fd);
    return held;
}

std::vector<fs::path> removeStaleTemporaryFolders(const std::vector<fs::path>& places, std::chrono::seconds maxAge)
{
    return removeStaleTemporaryFolders(places, maxAge, isOwnTemporaryFolderName);
}

std::vector<fs::path> removeStaleTemporaryFolders(const std::vector<fs::path>& places, std::chrono::seconds maxAge,
                                                  const std::function<bool(std::string_view name)>& isOwnName)
{
    std::vector<fs::path> removed;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::path& place : places) {
        std::error_code ec;
        fs::directory_iterator it(place, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path folder = it->path();
            if (!isOwnName(folder.filename().string()))
                continue;
            // A real folder of this user: never a link, never what another user left in a shared temporary folder.
            struct stat info {};
            if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
                continue;
            std::error_code statError;
            const auto changed = fs::last_write_time(folder, statError);
            if (statError || now - changed < maxAge)
                continue;
            bool held = false;
            const int fd = tryLock(folder, held);
            if (held)
                continue;
            std::error_code removeError;
            fs::remove_all(folder, removeError);
            if (fd >= 0)
                ::close(fd);
            if (!removeError)
                removed.push_back(folder);
        }
    }
    return removed;
}

fs::path makeOwnTemporaryFolder(std::string_view prefix, const fs::path& place)
{
    std::string pattern = (place / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp makes the folder with mode 0700 under a name no one had, so nothing can be planted in it.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw fs::filesystem_error("cannot create a temporary folder", place,
                                   std::error_code(errno, std::generic_category()));
    return fs::path(pattern);
}

LockedTemporaryFolder::LockedTemporaryFolder(std::string_view prefix, const fs::path& place, std::string_view workName)
    : m_folder(makeOwnTemporaryFolder(prefix, place)), m_work(m_folder / workName)
{
    try {
        m_lock.emplace(m_folder);
        fs::create_directory(m_work);
    }
    catch (...) {
        removeAll();
        throw;
    }
}

LockedTemporaryFolder::~LockedTemporaryFolder()
{
    removeAll();
}

void LockedTemporaryFolder::removeAll() noexcept
{
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
    m_lock.reset();
}

} // namespace brovane::platform
