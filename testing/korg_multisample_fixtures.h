// Standalone Korg multisamples for the sampler's import: a .KMP with its zones and the .KSF files it names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brovane::testing {

struct KsfSpec {
    std::string name = "Sample";
    std::vector<std::int16_t> frames;
    int sampleRate = 44100;
    std::uint32_t start = 0;
    std::uint32_t loopStart = 0;
    std::optional<std::uint32_t> end; // inclusive last frame; none: the last frame
    bool loopOff = false;             // attribute bit 7
    int bits = 16;
    int channels = 1;
};

struct KmpZoneSpec {
    int originalKey = 60;
    bool fixedPitch = false;
    int topKey = 127;
    int tune = 0;
    std::string sampleFile = "SKIPPEDSAMPL"; // 12 characters at most
};

std::vector<std::uint8_t> ksfBytes(const KsfSpec& spec);
// `name` goes to "MSP1" (16 characters) and, when `longName` is given, to "NAME".
std::vector<std::uint8_t> kmpBytes(const std::string& name, const std::vector<KmpZoneSpec>& zones,
                                   const std::optional<std::string>& longName = std::nullopt);
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

} // namespace brovane::testing
