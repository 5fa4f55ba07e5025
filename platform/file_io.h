#pragma once
// Plain descriptor-level file calls for the writers that must flush to disk and the readers that must never follow
// a link. Every failure is a std::filesystem::filesystem_error naming the path and the system's error.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <utility>

namespace brovane::platform {

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path, int error = errno);

// A file descriptor, closed on every path unless released.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Up to n bytes; fewer only at the end of the file.
std::size_t readUpTo(int fd, std::uint8_t* out, std::size_t n, const std::filesystem::path& path);

// All n bytes, or the error.
void writeAll(int fd, const std::uint8_t* data, std::size_t n, const std::filesystem::path& path);

// Flushes a folder's entries (names created, renamed or removed in it) to disk.
void syncFolder(const std::filesystem::path& folder);

} // namespace brovane::platform
