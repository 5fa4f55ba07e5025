// The bridge block's fuzz seeds on the Bridge's side, whole and cut short: the DAW gets only audio.
#include "plugins/bridge/fuzz/bridge_block_fuzz.h"

#include <gtest/gtest.h>

namespace brovane::plugins::bridge::testing {
namespace {

TEST(BridgeBlockFuzzSeeds, EverySeedAndEveryCutOfItGivesTheDawOnlyAudio)
{
    const auto inputs = platform::fuzz::bridgeBlockSeedInputs(std::filesystem::path(BROVANE_SOURCE_DIR) /
                                                              "platform/fuzz/bridge_block_seeds");
    EXPECT_GE(inputs.size(), 7u * 5u);
    for (const auto& [what, bytes] : inputs)
        EXPECT_TRUE(fuzz::bridgeBlockFuzzCase(bytes.data(), bytes.size())) << what;
}

} // namespace
} // namespace brovane::plugins::bridge::testing
