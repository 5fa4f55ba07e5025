// Digests of files with holes: a hole reads as zeros, so it is counted as zeros without being read.
#pragma once

#include "app/formats/hashing.h"

#include <cstdint>
#include <filesystem>

namespace brovane::formats {

// Adds `count` zero bytes to the digest.
void addZeroBytes(StreamingDigest& digest, std::uint64_t count);

// The length and digest of an open file, read only where it holds data. File errors as
// std::filesystem::filesystem_error naming `path`.
ContentDigest digestOfFileKeepingHoles(int fd, const std::filesystem::path& path);

} // namespace brovane::formats
