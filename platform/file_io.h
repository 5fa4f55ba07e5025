#pragma once
// Plain descriptor-level file calls for the writers that must flush to disk and the readers that must never follow
// a link. Every failure is a std::filesystem::filesystem_error naming the path and the system's error.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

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

// Exactly out.size() bytes at the offset, leaving the file position alone, so several threads may read one
// descriptor at once; a file that ends before them is EIO.
void readExactlyAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out, const std::filesystem::path& path);
// The same bytes only when the system holds them in memory already: false when reading them would wait on the disk,
// the file system cannot tell, the file ends before them or the read fails. Never blocks on the disk.
bool readAtIfCached(int fd, std::uint64_t offset, std::span<std::uint8_t> out);

// All n bytes, or the error.
void writeAll(int fd, const std::uint8_t* data, std::size_t n, const std::filesystem::path& path);

// Opens a file named by outside data for reading, when it is a regular file of at most `cap` bytes: never through a
// link at its last part, never waiting on a FIFO or a device that stands where the file should be. Throws
// filesystem_error: errc::not_supported for a link, FIFO, device or folder, errc::file_too_large above the cap.
Fd openRegularFile(const std::filesystem::path& file, std::uint64_t cap);
// The same through links (for files the user keeps, which may be links to elsewhere), with its size at the open.
Fd openRegularFileFollowingLinks(const std::filesystem::path& file, std::uint64_t cap, std::uint64_t& size);
// The whole content of such a file, with the same refusals; a file that grows past the cap while it is read too.
std::string readRegularFile(const std::filesystem::path& file, std::uint64_t cap);

// Flushes a folder's entries (names created, renamed or removed in it) to disk.
void syncFolder(const std::filesystem::path& folder);

// A rename that never replaces what is already at the destination: POSIX rename would silently replace an empty
// folder, and a folder appearing between a check and the rename must never be lost. Throws
// std::filesystem::filesystem_error (EXDEV when the two lie on different file systems).
void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Swaps the names of two folders (or two files) in one step, so that each name holds one whole entry at every moment.
// Returns false where the file system cannot (a network share or a file system in user space refuses the call; the
// caller then renames one after the other and relies on its own recovery); throws on any other failure.
bool exchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b);
// Off: exchangeFolders always answers false, as on a file system without the call. For tests of the other road.
void setFolderExchangeAvailable(bool available);
bool folderExchangeAvailable();
// On: folderExchangeAvailable stays true but every exchange is refused as a network share refuses it, so that tests
// reach the road a caller takes when the call itself fails.
void setFolderExchangeRefused(bool refused);

// Copies a plain file to a new path (never over an existing one, never through a link at either end), keeping its
// holes: only the regions that hold data are read and written, so a file of gigabytes with a few kilobytes of data
// takes a few kilobytes at the copy. The copy has the source's length.
void copyFileKeepingHoles(const std::filesystem::path& source, const std::filesystem::path& target);
// The bytes a file takes on its disk (its allocated blocks), not its length.
std::uint64_t allocatedBytes(const std::filesystem::path& file);
// The bytes this user may still write on the file system a folder lies on.
std::uint64_t freeBytesAt(const std::filesystem::path& folder);
// Why a file named by outside input was not read.
enum class RegularFileRefusal {
    missing,      // no such file, or it could not be opened
    notRegular,   // a folder, a pipe, a device or a socket
    leavesFolder, // it, or a link on its way, resolves outside the folder it must stay in
    tooLarge,     // more bytes than the caller allows
    unreadable,   // a read failed
};

struct RegularFileBytes {
    std::vector<std::uint8_t> bytes;
    std::optional<RegularFileRefusal> refusal;
};

// The bytes of a regular file of at most maxBytes, for files that outside input names (an instrument's samples):
// a pipe never blocks the open, a device or a folder is refused before a byte is read, and with `confinedTo` the
// file's resolved path (links followed) must lie inside that folder. Never throws for the file's own faults.
RegularFileBytes readRegularFileWithin(const std::filesystem::path& path, std::uint64_t maxBytes,
                                       const std::optional<std::filesystem::path>& confinedTo = std::nullopt);

// True when the resolved `path` lies strictly inside the resolved `folder`.
bool resolvesInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

} // namespace brovane::platform
