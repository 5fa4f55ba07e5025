#pragma once
// Copies of files that keep their holes: a sparse file of gigabytes with kilobytes of data is read and written as
// those kilobytes, never as gigabytes of zeros.

#include <cstdint>
#include <filesystem>
#include <functional>

#include <sys/types.h>

namespace brovane::platform {

// Visits the regions of an open file that hold data, in order, each as [offset, offset + length) below `size`;
// the rest reads as zeros. A file system that cannot tell holes gives the whole file as one region. Throws
// std::filesystem::filesystem_error (naming `path`) when the file cannot be searched.
void forEachDataRegion(int fd, off_t size, const std::filesystem::path& path,
                       const std::function<void(off_t offset, off_t length)>& visit);

// Writes the data regions of the open file `in` (of `size` bytes) at the same offsets of the open, empty file
// `out`, through the kernel's copy where it can and through memory elsewhere, and gives `out` the length `size`:
// the holes stay holes. Throws std::filesystem::filesystem_error.
void copyKeepingHoles(int in, int out, off_t size, const std::filesystem::path& source,
                      const std::filesystem::path& target);

} // namespace brovane::platform
