// Small POSIX file helpers shared by the writers that must flush to disk and never follow links.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace brovane::formats::detail {

[[noreturn]] inline void throwErrno(const char* what, const std::filesystem::path& path, int error = errno)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

// A file descriptor closed on every path unless released.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Up to n bytes; fewer only at the end of the file.
inline std::size_t readUpTo(int fd, std::uint8_t* out, std::size_t n, const std::filesystem::path& path)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, out + done, n - done);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("cannot read file", path);
        }
        if (r == 0) {
            break;
        }
        done += static_cast<std::size_t>(r);
    }
    return done;
}

inline void writeAll(int fd, const std::uint8_t* data, std::size_t n, const std::filesystem::path& path)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("cannot write file", path);
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

} // namespace brovane::formats::detail
