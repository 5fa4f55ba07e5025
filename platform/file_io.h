#pragma once
// Plain descriptor-level file calls for the writers that must flush to disk and the readers that must never follow
// a link. Every failure is a std::filesystem::filesystem_error naming the path and the system's error.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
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

// Opens a file named by outside data for reading, when it is a regular file of at most `cap` bytes: never through a
// link at its last part, never waiting on a FIFO or a device that stands where the file should be. Throws
// filesystem_error: errc::not_supported for a link, FIFO, device or folder, errc::file_too_large above the cap.
Fd openRegularFile(const std::filesystem::path& file, std::uint64_t cap);
// The whole content of such a file, with the same refusals; a file that grows past the cap while it is read too.
std::string readRegularFile(const std::filesystem::path& file, std::uint64_t cap);

// Flushes a folder's entries (names created, renamed or removed in it) to disk.
void syncFolder(const std::filesystem::path& folder);

} // namespace brovane::platform
