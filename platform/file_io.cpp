/*
 * Wraps POSIX file calls on raw descriptors, retrying interrupted reads and writes and reporting
 * most failures through throwErrno with the system's error code. Files named by outside data are
 * opened by openRegular, which answers a descriptor or a negated errno; openRegularOrThrow turns
 * that refusal into an exception, readRegularFileWithin into a RegularFileRefusal. Whole contents
 * then come through readCapped, which loops on readUpTo. Descriptors are held in Fd, so an
 * exception on the way still closes them. The only state shared between calls is a pair of atomic
 * switches that make exchangeFolders decline.
 */
#include "platform/file_io.h"

#include "platform/sparse_copy.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

namespace brovane::platform {

// The default argument reads errno at the call site, before anything here or in the unwinding
// destructors can change it. Callers must therefore make no other system call between the failure
// and this one, or pass the code themselves.
void throwErrno(const char* what, const std::filesystem::path& path, int error)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

// Both a failed open and release() leave -1 here, so neither leads to a close.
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
        // Zero is the end of the file, not an error; callers detect it by a result smaller than n.
        if (r == 0)
            break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

void readExactlyAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out, const std::filesystem::path& path)
{
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t r = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        // A zero read sets no errno, so the early end of the file gets EIO explicitly instead of
        // whatever an older call left behind.
        if (r <= 0)
            throwErrno("cannot read file", path, r == 0 ? EIO : errno);
        done += static_cast<std::size_t>(r);
    }
}

bool readAtIfCached(int fd, std::uint64_t offset, std::span<std::uint8_t> out)
{
    iovec vector{out.data(), out.size()};
    ssize_t r = -1;
    // There is one read and no loop for the remainder: a short count already means the rest is not
    // at hand. After false, the start of out may have been overwritten, so its content must not be
    // used.
    do {
        r = ::preadv2(fd, &vector, 1, static_cast<off_t>(offset), RWF_NOWAIT);
    } while (r < 0 && errno == EINTR);
    return r == static_cast<ssize_t>(out.size());
}

void writeAll(int fd, const std::uint8_t* data, std::size_t n, const std::filesystem::path& path)
{
    // write may accept fewer bytes than asked, so the loop advances by what was taken. When a
    // later round throws, the earlier bytes are already in the file.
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
    // The parent path of a bare file name such as "a.bin" is empty, and open refuses an empty
    // name; the entry then lies in the current folder.
    const std::filesystem::path name = folder.empty() ? std::filesystem::path(".") : folder;
    const Fd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (fd.get() < 0)
        throwErrno("cannot open for flushing", name);
    if (::fsync(fd.get()) != 0)
        throwErrno("cannot flush", name);
}

namespace {

// exchangeFolders tries the system call only while this is true and the next one is false;
// folderExchangeAvailable reports this one alone.
std::atomic<bool> g_exchangeAvailable{true};
std::atomic<bool> g_exchangeRefused{false};

} // namespace

void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    // These two codes mean that the kernel or the file system lacks the flag, and lead to the
    // check and plain rename below. Any other code, such as EEXIST for an occupied destination, is
    // final.
    if (errno != EINVAL && errno != ENOSYS)
        throwErrno("cannot rename", from);
#endif
    std::error_code ec;
    // symlink_status looks at the link itself, so a link pointing nowhere still counts as an
    // occupied destination.
    if (std::filesystem::exists(std::filesystem::symlink_status(to, ec)))
        throw std::filesystem::filesystem_error("cannot rename", from, to,
                                                std::make_error_code(std::errc::file_exists));
    std::filesystem::rename(from, to);
}

bool exchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b)
{
    if (!g_exchangeAvailable.load() || g_exchangeRefused.load())
        return false;
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    // Only "not supported" answers become false; a missing folder or a denied permission throws,
    // so a caller does not take it for a reason to try the slower way.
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

void setFolderExchangeRefused(bool refused)
{
    g_exchangeRefused.store(refused);
}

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
    // O_EXCL makes an existing target fail here, before the try block. The unlink in the handler
    // can thus only be reached once this call has created the file.
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0)
        throwErrno("cannot create file", target);
    try {
        copyKeepingHoles(in.get(), out.get(), info.st_size, source, target);
        // Closing by hand lets a write error that surfaces only at close fail the copy. release()
        // comes first so that the destructor does not close the same number again, which another
        // thread could have been given meanwhile.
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
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
    // bytes. A link is measured itself, not its target.
    return static_cast<std::uint64_t>(info.st_blocks) * 512u;
}

std::uint64_t freeBytesAt(const std::filesystem::path& folder)
{
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        throwErrno("cannot read the free space", folder);
    // f_bavail leaves out the blocks reserved for privileged users, and it counts in units of
    // f_frsize, not f_bsize.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

bool resolvesInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    std::error_code error;
    // The weak form accepts a path whose last parts do not exist yet. Any failure to resolve
    // answers false.
    const std::filesystem::path resolvedFolder = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return false;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error)
        return false;
    const std::filesystem::path relative = resolved.lexically_relative(resolvedFolder);
    // The comparison goes by whole path parts. With folder /a/b, /a/b/c.wav gives "c.wav" and
    // passes; /a/bc gives "../bc" and fails although the text starts alike; the folder itself
    // gives "." and fails.
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

namespace {

// Opens a file named by outside data when it is a regular file of at most `cap` bytes and answers its descriptor, or
// answers minus the errno of the refusal (ENOTSUP for a link at the last part when links are not followed, a FIFO, a
// device or a folder; EFBIG above the cap). The open does not block, so a FIFO put in the file's place answers at once
// instead of waiting for a writer; reads then wait for the disk again, as on any regular file.
int openRegular(const std::filesystem::path& file, std::uint64_t cap, bool followLink, std::uint64_t& size)
{
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW)));
    // O_NOFOLLOW reports a link at the last part as ELOOP. The result is computed before fd is
    // destroyed, so its close cannot disturb errno.
    if (fd.get() < 0)
        return -(errno == ELOOP ? ENOTSUP : errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return -errno;
    if (!S_ISREG(info.st_mode))
        return -ENOTSUP;
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > cap)
        return -EFBIG;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    size = static_cast<std::uint64_t>(info.st_size);
    // Ownership passes to the caller only here; each refusal above closes the descriptor through
    // Fd.
    return fd.release();
}

// The whole content of an opened regular file of `size` bytes (as measured at the open). One byte past the size tells
// a file that grew since it was measured; past the cap it is refused with EFBIG.
template <typename Bytes>
Bytes readCapped(int fd, std::uint64_t size, std::uint64_t cap, const std::filesystem::path& file)
{
    // For size 10 and cap 100 the buffer has 11 bytes; a read of 10 leaves it unfilled and ends
    // the loop. If the file grew to 30, the buffer fills at 11 and 22, and ends at 30 of 44. It
    // never exceeds cap + 1, here 101, and filling that proves the file too large.
    Bytes bytes(static_cast<std::size_t>(std::min(size, cap)) + 1, 0);
    std::size_t done = 0;
    for (;;) {
        done += readUpTo(fd, reinterpret_cast<std::uint8_t*>(bytes.data()) + done, bytes.size() - done, file);
        if (done < bytes.size())
            break;
        if (done > cap)
            throwErrno("file too large", file, EFBIG);
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{bytes.size()} * 2, cap + 1)));
    }
    bytes.resize(done);
    return bytes;
}

// openRegular without following a link at the last part; a refusal is thrown as filesystem_error.
int openRegularOrThrow(const std::filesystem::path& file, std::uint64_t cap, std::uint64_t& size,
                       bool followLink = false)
{
    const int opened = openRegular(file, cap, followLink, size);
    if (opened < 0)
        throwErrno(opened == -EFBIG     ? "file too large"
                   : opened == -ENOTSUP ? "not a regular file"
                                        : "cannot open file",
                   file, -opened);
    return opened;
}

} // namespace

RegularFileBytes readRegularFileWithin(const std::filesystem::path& path, std::uint64_t maxBytes,
                                       const std::optional<std::filesystem::path>& confinedTo)
{
    RegularFileBytes out;
    if (confinedTo && !resolvesInsideFolder(path, *confinedTo)) {
        out.refusal = RegularFileRefusal::leavesFolder;
        return out;
    }
    std::uint64_t size = 0;
    const int opened = openRegular(path, maxBytes, true, size);
    // Every descriptor, 0 included, folds into case 0, while a refusal becomes its positive errno.
    switch (opened >= 0 ? 0 : -opened) {
    case 0:
        break;
    case ENOTSUP:
        out.refusal = RegularFileRefusal::notRegular;
        return out;
    case EFBIG:
        out.refusal = RegularFileRefusal::tooLarge;
        return out;
    default:
        // All remaining open errors, a denied permission among them, are reported as missing.
        out.refusal = RegularFileRefusal::missing;
        return out;
    }
    const Fd fd(opened);
    try {
        out.bytes = readCapped<std::vector<std::uint8_t>>(fd.get(), size, maxBytes, path);
    }
    catch (const std::filesystem::filesystem_error& e) {
        out.bytes.clear();
        // readCapped throws EFBIG only for growth past the cap; other codes come from a failed
        // read.
        out.refusal = e.code().value() == EFBIG ? RegularFileRefusal::tooLarge : RegularFileRefusal::unreadable;
    }
    catch (const std::bad_alloc&) {
        out.bytes.clear();
        // A file within the cap may still not fit in memory, and that counts as too large as well.
        out.refusal = RegularFileRefusal::tooLarge;
    }
    return out;
}

Fd openRegularFile(const std::filesystem::path& file, std::uint64_t cap)
{
    std::uint64_t size = 0;
    return Fd(openRegularOrThrow(file, cap, size));
}

Fd openRegularFileFollowingLinks(const std::filesystem::path& file, std::uint64_t cap, std::uint64_t& size)
{
    return Fd(openRegularOrThrow(file, cap, size, true));
}

std::string readRegularFile(const std::filesystem::path& file, std::uint64_t cap)
{
    std::uint64_t size = 0;
    const Fd fd(openRegularOrThrow(file, cap, size));
    return readCapped<std::string>(fd.get(), size, cap, file);
}

} // namespace brovane::platform
