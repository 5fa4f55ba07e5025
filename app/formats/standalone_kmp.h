#pragma once
// Standalone Korg multisample files (.KMP) of the workstations, with the .KSF sample files they name. Both are
// chains of big-endian chunks: a KMP holds "MSP1" (name, zone count, attributes), "NAME" (a longer name) and "RLP1"
// (18 bytes per zone: original key with the fixed-pitch flag in bit 7, top key, tune, level, pan, cutoff and the
// 12-character KSF file name); a KSF holds "SMP1" (name and the start, second start, loop start and end frames)
// and "SMD1" (rate, attributes, loop tune, channels, bits, frame count and the big-endian frames).
#include "app/formats/sample_limits.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::formats {

struct KsfSample {
    std::filesystem::path path;
    std::string name;
    std::shared_ptr<const std::vector<std::int16_t>> samples; // mono, from the start frame to the end frame
    int sampleRate = 0;
    bool loop = false;
    int loopStart = 0; // frames from the cut start
    int loopEnd = 0;   // the frame count
};

struct StandaloneKmpZone {
    int originalKey = 60;    // low 7 bits of the original-key byte
    bool fixedPitch = false; // bit 7 of that byte: every key plays the sample unshifted
    int topKey = 127;
    int tune = 0; // cents
    std::string sampleFile;
    std::optional<KsfSample> sample;      // none for "SKIPPEDSAMPL" or a KSF that could not be read
    std::optional<SampleRefusal> refusal; // why a KSF that read was not taken
};

struct StandaloneKmp {
    std::string name;
    std::vector<StandaloneKmpZone> zones;
};

// None when the file is missing or unreadable, does not start with "MSP1", its chunks do not cover it exactly, or
// the zone table does not match the zone count. Each KSF is looked up in the folder named like the KMP without its
// extension, then beside the KMP, names compared without regard to case, and read once per name.
std::optional<StandaloneKmp> readStandaloneKmp(const std::filesystem::path& path);
// One KSF file; none unless it is 16-bit mono PCM with well-formed chunks, a rate of minSampleRate..maxSampleRate
// and at least minPlayableFrames frames; `refusal`, when given, says which of the last two it failed.
std::optional<KsfSample> readKsfSample(const std::filesystem::path& path,
                                       std::optional<SampleRefusal>* refusal = nullptr);

} // namespace brovane::formats
