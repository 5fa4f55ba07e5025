// A KST whose second style's archive does not read, and a Pa4X set whose second bank is cut short, as a copy that
// stopped half-way leaves them.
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

// Cuts the set's second bank (in path order) to its first half; returns its path relative to the set.
inline std::string truncateSecondBank(const std::filesystem::path& set)
{
    std::vector<std::filesystem::path> banks;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(set))
        if (entry.path().extension() == ".STY")
            banks.push_back(entry.path());
    std::sort(banks.begin(), banks.end());
    std::filesystem::resize_file(banks.at(1), std::filesystem::file_size(banks.at(1)) / 2);
    return std::filesystem::relative(banks.at(1), set).generic_string();
}

} // namespace brovane::merge_screens::test
