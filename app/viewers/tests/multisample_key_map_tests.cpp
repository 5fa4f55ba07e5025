#include "app/viewers/multisample_key_map.h"

#include "app/viewers/tests/resource_index_support.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"

#include <gtest/gtest.h>

namespace brovane::viewers {
namespace {

using testing::ResourceLayout;

using test::indexOf;

const TranslateText sq = [](std::string_view text, const shell::TextParams& params) {
    return shell::translateTo("sq", text, params);
};

TEST(MultisampleKeyMap, KeysZonesAndRowsInBothLayouts)
{
    for (const auto layout : {ResourceLayout::Pa4X, ResourceLayout::Pa5X}) {
        SCOPED_TRACE(layout == ResourceLayout::Pa5X ? "Pa5X" : "Pa4X");
        auto r = testing::sampleFixtureResources(layout);
        r.samples[1].rate = 48000; // stored 00 00 BB 80
        const auto index = indexOf(r);
        const auto& pad = index->kmpFile->multisamples.at(1); // Shared A3 up to G#5, then a factory zone
        const auto model = multisampleKeyMapModel(pad, *index, sq);
        EXPECT_EQ(model.heading, "Pad  ·  2 zona");
        ASSERT_EQ(model.zones.size(), 2u);
        EXPECT_EQ(model.zones[0].title, "Shared A3");
        EXPECT_EQ(model.zones[0].subtitle, "root A3 · deri në G#5 · 48000 Hz");
        EXPECT_EQ(model.zones[0].colour, 0x009688u);
        EXPECT_EQ(model.zones[1].title, "Sample i fabrikës");
        EXPECT_EQ(model.zones[1].subtitle, "root F#6 · deri në G9 · - Hz");
        EXPECT_FALSE(model.zones[1].pcmMissing);
        EXPECT_EQ(model.keys[0].tooltip, "C-1: Shared A3");
        EXPECT_EQ(model.keys[80].colour, 0x009688u);
        EXPECT_EQ(model.keys[81].tooltip, "A5: Sample i fabrikës");
        EXPECT_EQ(model.keys[81].colour, 0xFFC107u);
    }
}

TEST(MultisampleKeyMap, UnmappedKeysHighZonesAndMissingAudio)
{
    auto r = testing::sampleFixtureResources(ResourceLayout::Pa4X);
    std::vector<testing::FixtureZone> zones;
    for (int z = 0; z < 10; ++z)
        zones.push_back(
            {z % 2, static_cast<std::uint8_t>(z == 9 ? 127 : 10 * z + 9), static_cast<std::uint8_t>(z % 2 ? 57 : 60)});
    r.multisamples.push_back({"Ten", testing::fixtureId(0x05, 0x31, 0x202), zones});
    const auto index = indexOf(r, "PCM/RAM01.PCM"); // Piano C4 and Shared A3 gone
    ASSERT_TRUE(index->kmpFile) << shell::joined(index->warnings, "; ");
    formats::Multisample ten = index->kmpFile->multisamples.at(2);

    auto model = multisampleKeyMapModel(ten, *index, sq);
    EXPECT_EQ(model.heading, "Ten  ·  10 zona");
    EXPECT_EQ(model.zones.at(9).colour, 0xFFC107u); // zone 9 takes the second colour
    EXPECT_EQ(model.zones.at(0).subtitle, "root C4 · deri në A-1 · 44100 Hz · PCM mungon");
    EXPECT_TRUE(model.zones.at(1).pcmMissing);
    EXPECT_EQ(model.keys[95].zone, 9);
    EXPECT_EQ(model.keys[95].colour, 0xFFC107u);
    EXPECT_EQ(model.keys[95].tooltip, "B6: Shared A3");

    // Every key without a zone: grey with "pa zonë", every zone still listed.
    std::fill_n(ten.record.begin() + static_cast<std::ptrdiff_t>(ten.layout->keyMapOffset), 128, 0xFF);
    model = multisampleKeyMapModel(ten, *index, sq);
    EXPECT_EQ(model.heading, "Ten  ·  10 zona");
    EXPECT_EQ(model.zones.size(), 10u);
    for (int k : {0, 61, 127}) {
        EXPECT_EQ(model.keys[static_cast<std::size_t>(k)].zone, 255);
        EXPECT_EQ(model.keys[static_cast<std::size_t>(k)].colour, kNoZoneColour);
    }
    EXPECT_EQ(model.keys[61].tooltip, "C#4: pa zonë");
    EXPECT_TRUE(isBlackKey(61));
    EXPECT_FALSE(isBlackKey(60));
}

} // namespace
} // namespace brovane::viewers
