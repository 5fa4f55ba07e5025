// The keyboard-written files, read in place from the project's testdata folder.
#pragma once

#include "app/formats/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace brovane::formats::test {

inline std::filesystem::path korgCorpusRoot()
{
#ifdef BROVANE_CORPUS_DIR
    return std::filesystem::path(BROVANE_CORPUS_DIR) / "korg-pa";
#else
    return {};
#endif
}

// Every file of the corpus whose header holds "KORF", sorted by path.
inline std::vector<std::filesystem::path> korgContainerFiles()
{
    std::vector<std::filesystem::path> files;
    const auto root = korgCorpusRoot();
    if (root.empty() || !std::filesystem::is_directory(root)) {
        return files;
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) {
            continue;
        }
        const SharedBytes bytes = readFileBytes(e.path());
        if (bytes.size() >= 27 && std::memcmp(bytes.data() + 23, "KORF", 4) == 0) {
            files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline std::string corpusName(const std::filesystem::path& p)
{
    return std::filesystem::relative(p, korgCorpusRoot()).generic_string();
}

// The multisample bank of a Pa1000 sample set.
inline std::filesystem::path pa1000MultisampleBank(const std::string& setName)
{
    return korgCorpusRoot() / "samples" / "pa1000" / setName / "MULTISMP" / "RAM.KMP";
}

} // namespace brovane::formats::test

// Fails the test, with the reason, when the corpus folder is not there.
#define BROVANE_REQUIRE_KORG_CORPUS()                                                                                  \
    do {                                                                                                               \
        if (!std::filesystem::is_directory(::brovane::formats::test::korgCorpusRoot())) {                              \
            FAIL() << "keyboard corpus not found at " << ::brovane::formats::test::korgCorpusRoot();                   \
        }                                                                                                              \
    } while (0)
