#include "app/formats/sound_layout.h"

#include <gtest/gtest.h>

namespace brovane::formats {
namespace {

TEST(DrumKitLayout, ZoneForPicksTheLayerOfAVelocity)
{
    DrumKitLayout layout;
    layout.keys.resize(128);
    layout.keys[36] = {DrumLayer{}, DrumLayer{}, DrumLayer{}};
    layout.keys[36][0].topVelocity = 40;
    layout.keys[36][1].topVelocity = 90;
    layout.keys[36][2].topVelocity = 100;
    struct Case {
        int key, velocity;
        int layer; // -1: none
    };
    for (const auto& c : {Case{36, 1, 0},
                          {36, 40, 0},
                          {36, 41, 1},
                          {36, 100, 2},
                          {36, 127, 2},
                          {37, 64, -1},
                          {-1, 64, -1},
                          {128, 64, -1}}) {
        const DrumLayer* found = layout.zoneFor(c.key, c.velocity);
        if (c.layer < 0)
            EXPECT_EQ(found, nullptr) << c.key << " " << c.velocity;
        else
            EXPECT_EQ(found, &layout.keys[36][static_cast<std::size_t>(c.layer)]) << c.key << " " << c.velocity;
    }
}

} // namespace
} // namespace brovane::formats
