// The program's own ZIP reader for instrument archives: the central directory found from the end record, stored and
// deflated entries written as plain files below one folder, and nothing ever written outside it.
#pragma once

#include <cstdint>
#include <filesystem>

namespace brovane::sampler {

inline constexpr const char* notZipText = "Skedari nuk është arkiv ZIP ose është i dëmtuar";
inline constexpr const char* zip64Text = "ZIP64 nuk mbështetet";
inline constexpr const char* zipDamagedText = "Arkivi ZIP është i dëmtuar";
inline constexpr const char* zipPasswordText = "ZIP me fjalëkalim nuk mbështetet";

struct ZipLimits {
    // What one extraction may write in all; an archive that inflates past it is taken as damaged, so a small file
    // cannot fill the disk.
    std::uint64_t totalBytes = std::uint64_t{4} << 30;
};

// Writes every file entry below `destination` (which must exist). Entries whose names leave the folder (".."
// components, absolute or drive names) are passed over; folder entries too. An entry that inflates past the size
// its directory entry declares, or an extraction past the limit, is "Arkivi ZIP është i dëmtuar"; memory stays
// within the stream buffers whatever the sizes. formats::KorgFormatException with the texts above or
// "Ngjeshja ZIP <method> nuk mbështetet"; std::filesystem::filesystem_error when the archive cannot be read or a
// file cannot be written.
void extractZipArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                       const ZipLimits& limits = {});

// True when `path`, with every link resolved, lies inside `folder` (itself resolved); a path that does not exist
// is judged by its existing part.
bool liesInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

} // namespace brovane::sampler
