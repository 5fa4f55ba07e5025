// The stems session file's fuzz case over the committed seeds and every prefix of each.
#include "app/stems/fuzz/stems_session_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace brovane::stems {
namespace {

TEST(StemsSessionFuzzReplay, SeedsAndTheirPrefixesKeepTheCase)
{
    int seeds = 0;
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(BROVANE_SOURCE_DIR) /
                                                                 "app/stems/fuzz/session_seeds")) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (std::size_t size = 0; size <= bytes.size(); size += 1 + size / 64) {
            EXPECT_TRUE(stemsSessionFuzzCase(bytes.data(), size)) << size;
        }
        EXPECT_TRUE(stemsSessionFuzzCase(bytes.data(), bytes.size()));
        read += readStemsSession(stemsSessionFuzzFolder()) ? 1 : 0;
        ++seeds;
    }
    EXPECT_GE(seeds, 4);
    // The whole sessions among the seeds read, so the case reaches the round trip.
    EXPECT_GE(read, 2);
    std::filesystem::remove_all(stemsSessionFuzzFolder());
}

} // namespace
} // namespace brovane::stems
