#pragma once
// The fuzz case of the synth set folder reader, shared by the libFuzzer entry and the tests that replay the seeds.
// The bytes are a list of records, each a kind byte, a two-byte big-endian length and that many bytes, made into a
// folder: the kind picks the file (SET.json, LIVE.json, a preset file, a performance, a sound, a library), a link to
// a private file beside the set, a link to another file of the set, or a FIFO. Whatever the folder holds, the reader
// refuses it with SynthSetFolderError or gives a set map whose libraries are regular files inside the folder, and
// nothing of the private file reaches the set.
#include "app/synth_model/synth_set_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace brovane::synth_model {

inline constexpr std::string_view synthSetFolderFuzzSecret = "PRIVATE-7f3a9c";

inline std::filesystem::path synthSetFolderFuzzPath(std::uint8_t kind, int count)
{
    static constexpr std::array<const char*, 8> fixed{"SET.json",          "LIVE/LIVE.json",     "PRESET/FX.json",
                                                      "PRESET/OSC.json",   "PRESET/BEND.json",   "PRESET/UPPER.json",
                                                      "PRESET/GLIDE.json", "PRESET/HARMONY.json"};
    if (kind < fixed.size())
        return fixed[kind];
    static constexpr std::array<const char*, 3> numbered{"PERFORMANCE/p", "SOUND/s", "LIBRARY/l"};
    static constexpr std::array<const char*, 3> endings{".json", ".json", ".sf2"};
    const std::size_t which = (kind - fixed.size()) % numbered.size();
    return std::string(numbered[which]) + std::to_string(count) + endings[which];
}

// `scratch` is a folder of the caller's own; the case clears and fills it.
inline bool synthSetFolderFuzzCase(const std::uint8_t* data, std::size_t size, const std::filesystem::path& scratch)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    const fs::path folder = scratch / "Fuzz.VEXSYNTH";
    for (const char* sub : {"LIVE", "PRESET", "PERFORMANCE", "SOUND", "LIBRARY"})
        fs::create_directories(folder / sub);
    const fs::path secret = scratch / "secret.json";
    std::ofstream(secret) << "{\"name\": \"" << synthSetFolderFuzzSecret << "\", \"data\": {\"s\": \""
                          << synthSetFolderFuzzSecret << "\"}}";
    int count = 0;
    for (std::size_t at = 0; at + 3 <= size;) {
        const std::uint8_t kind = data[at];
        const std::size_t length =
            std::min<std::size_t>((std::size_t{data[at + 1]} << 8) | data[at + 2], size - at - 3);
        const std::string bytes(reinterpret_cast<const char*>(data + at + 3), length);
        at += 3 + length;
        const fs::path file = folder / synthSetFolderFuzzPath(kind & 0x3F, ++count);
        fs::remove(file, ignored);
        switch (kind >> 6) {
        case 0:
            std::ofstream(file, std::ios::binary) << bytes;
            break;
        case 1:
            fs::create_symlink(secret, file, ignored);
            break;
        case 2:
            fs::create_symlink(folder / synthSetFolderFuzzPath(static_cast<std::uint8_t>(length % 16), 1), file,
                               ignored);
            break;
        default:
            ::mkfifo(file.c_str(), 0600);
            break;
        }
    }
    SynthSetFolderContent content;
    try {
        content = readSynthSetFolder(folder);
    }
    catch (const SynthSetFolderError&) {
        return true;
    }
    if (!content.set.is_object() ||
        content.set.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).find(synthSetFolderFuzzSecret) !=
            std::string::npos)
        return false;
    const fs::path inside = fs::weakly_canonical(folder);
    for (const auto& [name, path] : content.libraries) {
        const fs::path real = fs::weakly_canonical(path, ignored);
        const auto [end, unused] = std::mismatch(inside.begin(), inside.end(), real.begin(), real.end());
        if (end != inside.end() || !fs::is_regular_file(fs::symlink_status(path)))
            return false;
    }
    return true;
}

} // namespace brovane::synth_model
