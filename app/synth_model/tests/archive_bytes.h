#pragma once
// Performance archives for tests: the layout byte by byte (magic, version, the set's JSON, then each entry's name,
// padded to an even end in version 2, and data), and a small SF2 to carry in them.
#include "app/synth_model/sound_font_writer.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_model::test {

inline void bigEndian(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

using ArchiveEntries = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

inline std::vector<std::uint8_t> archive(int version, const std::string& json, const ArchiveEntries& entries)
{
    std::vector<std::uint8_t> out{'V', 'E', 'X', 'S', 'Y', 'N', 'T', 'H', static_cast<std::uint8_t>(version)};
    bigEndian(out, static_cast<std::uint32_t>(json.size()));
    out.insert(out.end(), json.begin(), json.end());
    bigEndian(out, static_cast<std::uint32_t>(entries.size()));
    for (const auto& [name, data] : entries) {
        bigEndian(out, static_cast<std::uint32_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        if (version == 2 && out.size() % 2 == 1) {
            out.push_back(0);
        }
        bigEndian(out, static_cast<std::uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// One preset "Lead" over one sample of `frames` frames of `level`.
inline std::vector<std::uint8_t> soundFont(std::size_t frames = 64, std::int16_t level = 8000)
{
    SoundFontZoneSpec zone;
    zone.rootKey = 69;
    return buildSoundFontBytes("S", {std::vector<std::int16_t>(frames, level)}, {48000}, {}, {{"Lead", 0, 0, {zone}}});
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace brovane::synth_model::test
