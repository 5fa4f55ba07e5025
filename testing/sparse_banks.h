#pragma once
// Bank files of gigabytes that take kilobytes on the disk, for tests of the readers and copies that must never read
// or write them whole.
#include "testing/korf_builder.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace brovane::testing {

// The bank grown to `length` bytes by its last data chunk, whose body becomes a hole: whole and valid to every
// reader (sizes and index agree), with the bank's own bytes at its start and its index at its end.
// `lastChunkOffset` is the file offset of that chunk's head, `indexOffset` that of the index chunk.
inline void writeSparseBank(const std::filesystem::path& file, const Bytes& bank, std::size_t lastChunkOffset,
                            std::size_t indexOffset, std::uint64_t length)
{
    const std::uint64_t grow = length - bank.size();
    Bytes head(bank.begin(), bank.begin() + static_cast<std::ptrdiff_t>(indexOffset));
    setBe32(head, 4, static_cast<std::uint32_t>(length - 8));
    const std::uint32_t body = (std::uint32_t{head[lastChunkOffset + 4]} << 24) |
                               (std::uint32_t{head[lastChunkOffset + 5]} << 16) |
                               (std::uint32_t{head[lastChunkOffset + 6]} << 8) | head[lastChunkOffset + 7];
    setBe32(head, lastChunkOffset + 4, static_cast<std::uint32_t>(body + grow));
    const Bytes index(bank.begin() + static_cast<std::ptrdiff_t>(indexOffset), bank.end());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::pwrite(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) ||
        ::pwrite(fd, index.data(), index.size(), static_cast<off_t>(indexOffset + grow)) !=
            static_cast<ssize_t>(index.size()) ||
        ::close(fd) != 0)
        throw std::runtime_error("cannot write " + file.string());
}

// The bank's bytes followed by a hole up to `length`: a file cut off from the rest of a copy, or damaged.
inline void writeCutBank(const std::filesystem::path& file, const Bytes& bank, std::uint64_t length)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::pwrite(fd, bank.data(), bank.size(), 0) != static_cast<ssize_t>(bank.size()) ||
        ::ftruncate(fd, static_cast<off_t>(length)) != 0 || ::close(fd) != 0)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace brovane::testing
