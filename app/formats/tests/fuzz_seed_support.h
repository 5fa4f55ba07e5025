// Writing the seed files of the fuzz targets into the source tree, for the seed writers run by hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brovane::formats::test {

// Writes the bytes as app/formats/fuzz/<folder>/<name>; the folder is found from this header's place in the tree.
inline void write(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const auto dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "fuzz" / folder;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
}

} // namespace brovane::formats::test
