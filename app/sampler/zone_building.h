#pragma once
// Takes (one recording or render per note and velocity) turned into sampler zones, the key and velocity layout of
// a sampling run, and a folder's audio files in the order people number them.
#include "app/sampler/sampler_multisample.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brovane::sampler {

// -70 dBFS: a mono value at least this loud counts as sound.
inline const double takeSilenceThreshold = 0.000316227766016838;

struct SamplingPlan {
    int lowNote = 36;
    int highNote = 96;
    int step = 3;
    std::vector<int> velocities{100};
    double holdSeconds = 2.0;
    double tailSeconds = 1.0;
    int sampleRate = 48000;
    bool autoLoop = true;
    std::string name;

    std::vector<int> notes() const;
    std::vector<int> velocityLayers() const;
    int takeCount() const;
    int takeFrames() const;
    int holdFrames() const;
    // `take` is interleaved stereo floats starting at the note; none for a take that is silent or too short.
    std::optional<SamplerZone> zoneFromTake(std::span<const float> take, int note, int velocity, int holdFrames) const;
};

bool isSustainedTake(std::span<const std::int16_t> samples, int heldFrames, int sampleRate);

// `velocityOf` gives the velocity each zone was recorded at.
void layoutSampledZones(const SamplingPlan& plan, std::vector<SamplerZone>& zones,
                        const std::function<int(const SamplerZone&)>& velocityOf);

// The sampler's audio files directly inside the folder, in natural order; file-system errors pass through.
std::vector<std::filesystem::path> audioFilesInFolder(const std::filesystem::path& folder);
// Base names compared case-blind, digit runs by their value: "Piano 2" before "piano 10".
int compareNatural(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace brovane::sampler
