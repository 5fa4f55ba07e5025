#include "platform/sparse_copy.h"

#include "platform/file_io.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace brovane::platform {

void forEachDataRegion(int fd, off_t size, const std::filesystem::path& path,
                       const std::function<void(off_t offset, off_t length)>& visit)
{
    for (off_t offset = 0; offset < size;) {
        off_t data = ::lseek(fd, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                return; // a hole to the end
            if (errno != EINVAL && errno != EOPNOTSUPP)
                throwErrno("cannot read file", path);
            data = offset; // no search for holes here: the rest is data
        }
        if (data >= size)
            return;
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = size;
        visit(data, hole - data);
        offset = hole;
    }
}

void copyKeepingHoles(int in, int out, off_t size, const std::filesystem::path& source,
                      const std::filesystem::path& target)
{
    std::vector<std::uint8_t> buffer;
    bool kernelCopy = true;
    forEachDataRegion(in, size, source, [&](off_t offset, off_t length) {
        while (length > 0 && kernelCopy) {
            loff_t from = offset;
            loff_t to = offset;
            const ssize_t n = ::copy_file_range(in, &from, out, &to, static_cast<std::size_t>(length), 0);
            if (n > 0) {
                offset += n;
                length -= n;
            }
            else if (n == 0) {
                return; // the file became shorter meanwhile
            }
            else if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                kernelCopy = false;
            }
            else if (errno != EINTR) {
                throwErrno("cannot copy file", source);
            }
        }
        if (length > 0 && buffer.empty())
            buffer.resize(std::size_t{1} << 20);
        while (length > 0) {
            const std::size_t want = std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(length));
            const ssize_t got = ::pread(in, buffer.data(), want, offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throwErrno("cannot read file", source);
            if (got == 0)
                return;
            for (ssize_t done = 0; done < got;) {
                const ssize_t put =
                    ::pwrite(out, buffer.data() + done, static_cast<std::size_t>(got - done), offset + done);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put < 0)
                    throwErrno("cannot write file", target);
                done += put;
            }
            offset += got;
            length -= got;
        }
    });
    // The length, with the holes at the end that no region wrote.
    if (::ftruncate(out, size) != 0)
        throwErrno("cannot write file", target);
}

} // namespace brovane::platform
