// The parser's fuzz case over the committed seeds, so the ordinary build runs it too.
#include "ble/fuzz/packet_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace brovane::ble {
namespace {

TEST(BleFuzzReplay, SeedsHoldTheParserRules)
{
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(BROVANE_SOURCE_DIR) + "/ble/fuzz/seeds")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(blePacketFuzzCase(bytes.data(), bytes.size())) << entry.path();
        ++replayed;
    }
    EXPECT_GE(replayed, 10);
}

} // namespace
} // namespace brovane::ble
