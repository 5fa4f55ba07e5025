#include "platform/file_io.h"

#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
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
