#pragma once
// The reader of performance archives (".vexsynth"): a synth set body and the SF2 libraries it needs in one file.
// The entries are views into the given bytes, so an archive read through a file mapping leaves its libraries on
// the drive.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_model {

struct PerformanceArchive {
    int version = 2;
    nlohmann::ordered_json set; // an object
    // Entry name -> its bytes, in the archive's order; a later entry of a name replaced the earlier one in place.
    std::vector<std::pair<std::string, std::span<const std::uint8_t>>> entries;
};

// None unless the bytes are one whole archive: "VEXSYNTH", version 1 or 2, a JSON object, and exactly the entries
// the count gives, each inside the bytes (offsets checked in 64 bits), with nothing after the last. Entry names have
// \ / : * ? " < > | and control characters replaced by "_" and malformed UTF-8 by U+FFFD; a name that is then
// empty or begins with "." refuses the archive.
std::optional<PerformanceArchive> decodeVexSynthArchive(std::span<const std::uint8_t> bytes);

// The archive of a set map and its SF2 files (name -> bytes, in the order given): version 2, each data length at an
// even offset. Names are written as given. Throws std::length_error for a header, name or file of 4 GiB or more,
// which the format's 32-bit lengths cannot hold, before anything is built.
std::vector<std::uint8_t>
encodeVexSynthArchive(const nlohmann::ordered_json& set,
                      const std::vector<std::pair<std::string, std::span<const std::uint8_t>>>& entries);

// An entry written by writeVexSynthArchive: the bytes given, or the content of the file when one is named.
struct VexSynthArchiveEntry {
    std::string name;
    std::span<const std::uint8_t> bytes;
    std::optional<std::filesystem::path> file;
};

// The archive encodeVexSynthArchive would give, written to `target` through the safe writer, each file read from
// its drive in pieces rather than held whole. Throws std::length_error, before anything is written, when a part
// would pass the format's 32-bit lengths; throws the file system's error when a file cannot be read or changes its
// length meanwhile, leaving the target as it was. `beforeEntry`, when given, runs before each entry is written
// with its place; what it throws stops the write with the target as it was.
void writeVexSynthArchive(const std::filesystem::path& target, const nlohmann::ordered_json& set,
                          const std::vector<VexSynthArchiveEntry>& entries,
                          const std::function<void(std::size_t entry)>& beforeEntry = {});

} // namespace brovane::synth_model
