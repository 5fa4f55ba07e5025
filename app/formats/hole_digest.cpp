/*
 * Digests a file so that its holes cost no reads. The regions holding data are read in order; the
 * gap before each, and the tail after the last, go into the digest as zeros. For an unchanging
 * file the result equals that of reading it whole.
 */
#include "app/formats/hole_digest.h"

#include "platform/file_io.h"
#include "platform/sparse_copy.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace brovane::formats {

void addZeroBytes(StreamingDigest& digest, std::uint64_t count)
{
    static const std::vector<std::uint8_t> zeros(std::size_t{64} << 10);
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, zeros.size()));
        digest.add(ByteView(zeros.data(), n));
        count -= n;
    }
}

ContentDigest digestOfFileKeepingHoles(int fd, const std::filesystem::path& path)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        platform::throwErrno("cannot read file", path);
    thread_local std::vector<std::uint8_t> buffer(std::size_t{256} << 10);
    StreamingDigest digest;
    // The offset up to which the digest is complete. Regions must come in ascending order, or the
    // gap computed from it would be negative and wrap to a huge count.
    off_t digested = 0;
    platform::forEachDataRegion(fd, info.st_size, path, [&](off_t offset, off_t length) {
        addZeroBytes(digest, static_cast<std::uint64_t>(offset - digested));
        digested = offset;
        while (length > 0) {
            const std::size_t want = std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(length));
            const ssize_t got = ::pread(fd, buffer.data(), want, offset);
            // A signal interrupted the call before it read anything, so the same read is repeated.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                platform::throwErrno("cannot read file", path);
            if (got == 0)
                break;
            digest.add(ByteView(buffer.data(), static_cast<std::size_t>(got)));
            offset += got;
            length -= got;
            digested = offset;
        }
    });
    // The clamp keeps a negative remainder from wrapping in the cast.
    addZeroBytes(digest, static_cast<std::uint64_t>(std::max<off_t>(info.st_size - digested, 0)));
    return digest.digest();
}

} // namespace brovane::formats
