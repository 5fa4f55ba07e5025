#include "platform/file_io.h"

#include <algorithm>
#include <system_error>

#include <sys/stat.h>

#include <fcntl.h>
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

Fd openRegularFile(const std::filesystem::path& file, std::uint64_t cap)
{
    // Non-blocking, so a FIFO put in the file's place answers at once instead of waiting for a writer; no link at the
    // last part, so the name cannot lead out of the folder it was found in.
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        const int error = errno;
        throwErrno("cannot open file", file, error == ELOOP ? ENOTSUP : error);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        throwErrno("cannot read file", file);
    if (!S_ISREG(info.st_mode))
        throwErrno("not a regular file", file, ENOTSUP);
    if (static_cast<std::uint64_t>(info.st_size) > cap)
        throwErrno("file too large", file, EFBIG);
    // Reads wait for the disk again, as they would on any regular file.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return Fd(fd.release());
}

std::string readRegularFile(const std::filesystem::path& file, std::uint64_t cap)
{
    const Fd fd = openRegularFile(file, cap);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        throwErrno("cannot read file", file);
    // One byte past the size tells a file that grew since it was measured.
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(info.st_size, cap)) + 1, '\0');
    std::size_t done = 0;
    for (;;) {
        done += readUpTo(fd.get(), reinterpret_cast<std::uint8_t*>(bytes.data()) + done, bytes.size() - done, file);
        if (done < bytes.size())
            break;
        if (done > cap)
            throwErrno("file too large", file, EFBIG);
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{bytes.size()} * 2, cap + 1)));
    }
    bytes.resize(done);
    return bytes;
}

} // namespace brovane::platform
