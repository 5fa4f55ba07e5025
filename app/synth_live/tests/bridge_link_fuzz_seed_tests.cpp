// The bridge block's fuzz seeds on the app's side, whole and cut short: every value the link hands on is in range
// and a block shrunk under it ends the link as broken.
#include "app/synth_live/fuzz/bridge_link_fuzz.h"

#include <gtest/gtest.h>

namespace brovane::synth_live {
namespace {

TEST(BridgeLinkFuzzSeeds, EverySeedAndEveryCutOfItStaysInRange)
{
    const auto inputs = platform::fuzz::bridgeBlockSeedInputs(std::filesystem::path(BROVANE_SOURCE_DIR) /
                                                              "platform/fuzz/bridge_block_seeds");
    EXPECT_GE(inputs.size(), 7u * 5u);
    for (const auto& [what, bytes] : inputs)
        EXPECT_TRUE(fuzz::bridgeLinkFuzzCase(bytes.data(), bytes.size())) << what;
}

} // namespace
} // namespace brovane::synth_live
