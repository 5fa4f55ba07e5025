// A KST whose second style's archive does not read, as a copy that stopped half-way leaves it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brovane::merge_screens::test {

// Overwrites the second ".stg" of the folder (in path order) with two bytes; returns its path relative to the KST.
inline std::string damageSecondStyle(const std::filesystem::path& kst)
{
    std::vector<std::filesystem::path> styles;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kst))
        if (entry.path().extension() == ".stg")
            styles.push_back(entry.path());
    std::sort(styles.begin(), styles.end());
    std::ofstream(styles.at(1), std::ios::binary | std::ios::trunc) << "PK";
    return std::filesystem::relative(styles.at(1), kst).generic_string();
}

} // namespace brovane::merge_screens::test
