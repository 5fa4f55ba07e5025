#pragma once
// A folder of Korg workstation multisamples (.KMP with their .KSF samples) made into one SF2 library: one preset
// per multisample that has a sampled zone, in file-name order, numbered on from bank 0 program 0.
#include "app/formats/standalone_kmp.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_model {

// The keys each zone with a sample plays: from one above the previous zone's top key to its own top key. Zones
// without a sample leave their keys empty; a zone whose top lies below the keys already covered is left out.
struct KmpZoneRange {
    const formats::StandaloneKmpZone* zone = nullptr;
    int lowKey = 0;
    int highKey = 127;
};
std::vector<KmpZoneRange> kmpZoneKeyRanges(const formats::StandaloneKmp& kmp);

// Every character of code 256 or more as "?".
std::string toLatin1Text(const std::string& text);

// Every file below `folder` whose extension is ".KMP" in any case, sorted by the upper-cased file name; links to
// folders are not followed, so the walk stays inside the folder and ends. None when the folder does not exist.
std::optional<std::vector<std::filesystem::path>> listKmpFiles(const std::filesystem::path& folder);

// The SF2 image: each sample once, a fixed-pitch zone spread into one zone per key, preset names of at most 19
// characters made unique with " 2", " 3"... Throws SoundFontWriteError past the format's limits.
std::vector<std::uint8_t> encodeKmpSoundFont(const std::string& libraryName,
                                             const std::vector<formats::StandaloneKmp>& kmps);

struct KmpLibrary {
    std::vector<std::uint8_t> bytes;
    int used = 0;    // KMP files that gave a preset
    int skipped = 0; // KMP files that did not read or have no sampled zone
    // Each KSF that read but was left out (a rate no player takes, too few frames): its file name and why, once.
    std::vector<std::pair<std::string, formats::SampleRefusal>> refused;
};
// Reads the folder's KMP files and encodes those with a sampled zone; nothing read is shared with a caller, so it
// runs on a worker. A folder that does not exist gives no file used.
KmpLibrary buildKmpLibrary(const std::filesystem::path& folder, const std::string& libraryName);

} // namespace brovane::synth_model
