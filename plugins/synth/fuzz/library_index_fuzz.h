#pragma once
// The fuzz case of the synth library's index ("files.txt"), shared by the libFuzzer entry and the seed replay of
// the tests: any bytes read as the index give paths with no control character and none empty, and the index
// written back from them reads as the same paths.

#include "plugins/synth/library.h"

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace brovane::plugins::synth::fuzz {

// A library folder of the case's own, given to the library through BROVANE_SYNTH_LIBRARY.
inline const std::filesystem::path& libraryIndexFuzzFolder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "brovane-index-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        ::setenv("BROVANE_SYNTH_LIBRARY", pattern.c_str(), 1);
        return std::filesystem::path(pattern);
    }();
    return folder;
}

inline bool libraryIndexFuzzCase(const std::uint8_t* data, std::size_t size)
{
    libraryIndexFuzzFolder();
    {
        std::ofstream out(libraryIndexPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::vector<std::filesystem::path> paths = readLibraryIndex();
    for (const std::filesystem::path& path : paths) {
        const std::string text = path.string();
        if (text.empty() || std::any_of(text.begin(), text.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return u < 0x20 || u == 0x7F;
            }))
            return false;
    }
    writeLibraryIndex(paths);
    return readLibraryIndex() == paths;
}

} // namespace brovane::plugins::synth::fuzz
