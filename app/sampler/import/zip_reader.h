// The program's own ZIP reader for instrument archives: the central directory found from the end record, stored and
// deflated entries written as plain files below one folder, and nothing ever written outside it.
#pragma once

#include "app/sampler/import/audio_probe.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace brovane::sampler {

inline constexpr const char* notZipText = "Skedari nuk është arkiv ZIP ose është i dëmtuar";
inline constexpr const char* zip64Text = "ZIP64 nuk mbështetet";
inline constexpr const char* zipDamagedText = "Arkivi ZIP është i dëmtuar";
inline constexpr const char* zipPasswordText = "ZIP me fjalëkalim nuk mbështetet";

// An archive whose entries declare more than an instrument can use is refused before anything is written: {n} the
// entry, {s} the size it declares and {m} the limit, in MB.
inline constexpr const char* zipEntryTooLargeText =
    "Skedari {n} i arkivit do të zinte {s} MB i hapur, më shumë se {m} MB që mund të përdorë një instrument: arkivi "
    "nuk hapet";
inline constexpr const char* zipTooLargeText =
    "Skedarët e arkivit do të zinin {s} MB të hapur, më shumë se {m} MB që mund të përdorë një instrument: arkivi "
    "nuk hapet";

struct ZipLimits {
    // What the entries may declare in all, so a small file cannot fill the disk.
    std::uint64_t totalBytes = std::uint64_t{4} << 30;
    // What one entry may declare: the largest sample file an instrument reads.
    std::uint64_t entryBytes = maxSampleFileBytes;
};

// Writes every file entry below `destination` (which must exist). Entries whose names leave the folder (".."
// components, absolute or drive names) are passed over; folder entries too. Declared sizes past the limits are
// refused before the first entry is written (the texts above); an entry that inflates past the size its directory
// entry declares is "Arkivi ZIP është i dëmtuar". Memory stays within the stream buffers whatever the sizes, and the
// time grows with the entries and their bytes. formats::KorgFormatException with the texts above or
// "Ngjeshja ZIP <method> nuk mbështetet"; std::filesystem::filesystem_error when the archive cannot be read or a
// file cannot be written.
// `check`, when given, hears the file entries' paths below the destination before anything is written; what it
// throws refuses the archive with the disk as it was (an archive without the file its reader needs).
using ZipEntriesCheck = std::function<void(const std::vector<std::filesystem::path>& entries)>;
void extractZipArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                       const ZipLimits& limits = {}, const ZipEntriesCheck& check = {});

// True when `path`, with every link resolved, lies inside `folder` (itself resolved); a path that does not exist
// is judged by its existing part.
bool liesInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

} // namespace brovane::sampler
