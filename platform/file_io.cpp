#include "platform/file_io.h"

#include <system_error>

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

} // namespace brovane::platform
