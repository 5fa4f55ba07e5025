#include "platform/file_io.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace brovane::platform {

void throwErrno(const char* what, const std::filesystem::path& path, int error)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

Fd::~Fd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::size_t readUpTo(int fd, std::uint8_t* out, std::size_t n, const std::filesystem::path& path)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, out + done, n - done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot read file", path);
        }
        if (r == 0)
            break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

void writeAll(int fd, const std::uint8_t* data, std::size_t n, const std::filesystem::path& path)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot write file", path);
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

void syncFolder(const std::filesystem::path& folder)
{
    const std::filesystem::path name = folder.empty() ? std::filesystem::path(".") : folder;
    const Fd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (fd.get() < 0)
        throwErrno("cannot open for flushing", name);
    if (::fsync(fd.get()) != 0)
        throwErrno("cannot flush", name);
}

namespace {

std::atomic<bool> g_exchangeAvailable{true};

} // namespace

void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        throwErrno("cannot rename", from);
#endif
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(to, ec)))
        throw std::filesystem::filesystem_error("cannot rename", from, to,
                                                std::make_error_code(std::errc::file_exists));
    std::filesystem::rename(from, to);
}

bool exchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b)
{
    if (!g_exchangeAvailable.load())
        return false;
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
        return false;
    throwErrno("cannot exchange", a);
#else
    return false;
#endif
}

bool folderExchangeAvailable()
{
    return g_exchangeAvailable.load();
}

void setFolderExchangeAvailable(bool available)
{
    g_exchangeAvailable.store(available);
}

namespace {

// Copies [offset, offset + length) of in to the same place in out.
void copyRange(int in, int out, off_t offset, off_t length, const std::filesystem::path& source,
               std::vector<std::uint8_t>& buffer)
{
    while (length > 0) {
        loff_t from = offset;
        loff_t to = offset;
        const ssize_t n = ::copy_file_range(in, &from, out, &to, static_cast<std::size_t>(length), 0);
        if (n > 0) {
            offset += n;
            length -= n;
            continue;
        }
        if (n == 0)
            return; // the file became shorter meanwhile
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            throwErrno("cannot copy file", source);
        // Through memory: read and write at the same offsets.
        if (buffer.empty())
            buffer.resize(std::size_t{1} << 20);
        while (length > 0) {
            const std::size_t want = std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(length));
            const ssize_t r = ::pread(in, buffer.data(), want, offset);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                throwErrno("cannot read file", source);
            if (r == 0)
                return;
            for (ssize_t done = 0; done < r;) {
                const ssize_t w =
                    ::pwrite(out, buffer.data() + done, static_cast<std::size_t>(r - done), offset + done);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    throwErrno("cannot write file", source);
                done += w;
            }
            offset += r;
            length -= r;
        }
    }
}

} // namespace

void copyFileKeepingHoles(const std::filesystem::path& source, const std::filesystem::path& target)
{
    const Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (in.get() < 0)
        throwErrno("cannot read file", source);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        throwErrno("cannot read file", source);
    if (!S_ISREG(info.st_mode))
        throwErrno("not a plain file", source, EINVAL);
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0)
        throwErrno("cannot create file", target);
    try {
        std::vector<std::uint8_t> buffer;
        const off_t size = info.st_size;
        off_t offset = 0;
        while (offset < size) {
            off_t data = ::lseek(in.get(), offset, SEEK_DATA);
            if (data < 0) {
                if (errno == ENXIO)
                    break; // only a hole is left
                if (errno != EINVAL)
                    throwErrno("cannot read file", source);
                data = offset; // no hole search on this file system: all of it is data
            }
            off_t hole = ::lseek(in.get(), data, SEEK_HOLE);
            if (hole < 0)
                hole = size;
            copyRange(in.get(), out.get(), data, std::min(hole, size) - data, source, buffer);
            offset = hole;
        }
        // The length, with the holes at the end the loop never wrote.
        if (::ftruncate(out.get(), size) != 0)
            throwErrno("cannot write file", target);
        if (::close(out.release()) != 0)
            throwErrno("cannot close", target);
    }
    catch (...) {
        ::unlink(target.c_str());
        throw;
    }
}

std::uint64_t allocatedBytes(const std::filesystem::path& file)
{
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0)
        throwErrno("cannot read file", file);
    return static_cast<std::uint64_t>(info.st_blocks) * 512u;
}

std::uint64_t freeBytesAt(const std::filesystem::path& folder)
{
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        throwErrno("cannot read the free space", folder);
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

bool resolvesInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    std::error_code error;
    const std::filesystem::path resolvedFolder = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return false;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error)
        return false;
    const std::filesystem::path relative = resolved.lexically_relative(resolvedFolder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

RegularFileBytes readRegularFileWithin(const std::filesystem::path& path, std::uint64_t maxBytes,
                                       const std::optional<std::filesystem::path>& confinedTo)
{
    RegularFileBytes out;
    if (confinedTo && !resolvesInsideFolder(path, *confinedTo)) {
        out.refusal = RegularFileRefusal::leavesFolder;
        return out;
    }
    // Non-blocking, so the open of a pipe returns at once; the type check below then refuses it.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        out.refusal = RegularFileRefusal::missing;
        return out;
    }
    if (!S_ISREG(info.st_mode)) {
        out.refusal = RegularFileRefusal::notRegular;
        return out;
    }
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        out.refusal = RegularFileRefusal::tooLarge;
        return out;
    }
    // One byte past the stated size tells a file that grows while it is read from one that does not.
    const auto stated = static_cast<std::size_t>(info.st_size);
    try {
        out.bytes.resize(stated + 1);
        const std::size_t got = readUpTo(fd.get(), out.bytes.data(), out.bytes.size(), path);
        if (got > stated) {
            out.bytes.clear();
            out.refusal = RegularFileRefusal::tooLarge;
            return out;
        }
        out.bytes.resize(got);
    }
    catch (const std::filesystem::filesystem_error&) {
        out.bytes.clear();
        out.refusal = RegularFileRefusal::unreadable;
    }
    return out;
}

} // namespace brovane::platform
