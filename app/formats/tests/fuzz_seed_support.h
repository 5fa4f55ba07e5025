// Writing the seed files of the fuzz targets into the source tree, for the seed writers run by hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brovane::formats::test {

// The fuzz targets' folder of the source tree, which holds a folder of seed files per target.
inline std::filesystem::path fuzzFolder()
{
    return std::filesystem::path(BROVANE_SOURCE_DIR) / "app" / "formats" / "fuzz";
}

// Writes the bytes as app/formats/fuzz/<folder>/<name>.
inline void write(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const auto dir = fuzzFolder() / folder;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace brovane::formats::test
