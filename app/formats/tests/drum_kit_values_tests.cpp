#include "app/formats/kmp_file.h"
#include "app/formats/pcg_sounds.h"
#include "app/formats/sound_layout.h"

#include "testing/drum_kit_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace brovane::formats {
namespace {

ByteVector kitData(std::size_t recordSize, std::size_t stride, const std::map<int, std::vector<int>>& tops)
{
    return testing::drumKitTable(recordSize, stride, tops);
}

DrumKitLayout layoutOf(ByteView data)
{
    auto layout = findDrumKitLayout(data);
    if (!layout)
        throw std::runtime_error("no table in the fixture");
    return *layout;
}

// The bytes that differ between two lists of one length.
std::vector<std::size_t> changedBytes(ByteView a, ByteView b)
{
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            changed.push_back(i);
    return changed;
}

TEST(DrumKitValues, LevelWordsOfTheSixteenBitLayouts)
{
    for (std::size_t recordSize : {32u, 33u}) {
        ByteVector data = kitData(recordSize, 20, {});
        const DrumKitLayout layout = layoutOf(data);
        ASSERT_EQ(layout.recordSize, recordSize);
        const DrumLayer& layer = layout.keys[36][0];
        const std::size_t p = layer.recordOffset + 4;
        struct Case {
            double level;
            std::uint16_t word;
        };
        for (const Case c : {Case{3.0, 0x9EF0}, {0.0, 0x8000}, {-12.375, 0x0062}, {12.375, 0xFF9E}, {40.0, 0xFF9E}}) {
            layout.writeLayerValues(data, layer, {c.level, 0, 0, 0, 0});
            EXPECT_EQ(readBe16(data.data() + p), c.word) << c.level;
            if (c.level <= 12.375) {
                EXPECT_DOUBLE_EQ(layout.layerAt(data, layer)->level, c.level);
            }
        }
        // Off the grid: 0xFFFF reads about +12.41 dB and comes back on it, clamped.
        data[p] = 0xFF;
        data[p + 1] = 0xFF;
        const DrumLayerValues read = *layout.layerAt(data, layer);
        EXPECT_NEAR(read.level, 12.41, 0.005);
        layout.writeLayerValues(data, layer, read);
        EXPECT_EQ(readBe16(data.data() + p), 0xFF9E);
        // The parameters follow the word: transpose, tune, attack, decay as signed bytes, each clamped.
        layout.writeLayerValues(data, layer, {0, -70, 120, 5, -3});
        EXPECT_EQ(data[p + 2], 0xC0);
        EXPECT_EQ(data[p + 3], 99);
        EXPECT_EQ(data[p + 4], 5);
        EXPECT_EQ(data[p + 5], 0xFD);
        EXPECT_EQ(*layout.layerAt(data, layer), (DrumLayerValues{0, -64, 99, 5, -3}));
    }
}

TEST(DrumKitValues, LevelBytesOfTheEightBitLayouts)
{
    for (std::size_t recordSize : {20u, 30u}) {
        ByteVector data = kitData(recordSize, 22, {});
        const DrumKitLayout layout = layoutOf(data);
        const DrumLayer& layer = layout.keys[40][0];
        const std::size_t p = layer.recordOffset + 4;
        const ByteVector before = data;
        layout.writeLayerValues(data, layer, {-1.0, 2, -5, 0, 7});
        EXPECT_EQ(data[p], 0xF8);
        EXPECT_EQ(*layout.layerAt(data, layer), (DrumLayerValues{-1.0, 2, -5, 0, 7}));
        // Only the five value bytes of the one record change.
        for (std::size_t at : changedBytes(before, data))
            EXPECT_TRUE(at >= p && at < p + 5) << at;
        data[p] = 0x80;
        EXPECT_DOUBLE_EQ(layout.layerAt(data, layer)->level, -16.0);
        layout.writeLayerValues(data, layer, *layout.layerAt(data, layer));
        EXPECT_EQ(data[p], 0x9D);
    }
}

TEST(DrumKitValues, VelocityBoundsStayBetweenTheirNeighbours)
{
    struct Case {
        std::vector<int> tops;
        int layer, velocity;
        int stored; // -1: refused
    };
    for (const Case& c : {Case{{40, 60, 127}, 1, 20, 41},
                          {{40, 60, 127}, 1, 127, 126},
                          {{40, 60, 127}, 1, 50, 50},
                          {{40, 60, 127}, 0, 0, 1},
                          {{40, 60, 127}, 2, 100, -1},
                          {{40, 41, 42}, 1, 90, 41},
                          {{40, 50, 41}, 1, 90, 41},
                          {{40, 50, 41}, 1, 1, 41},
                          {{127}, 0, 64, -1}}) {
        ByteVector data = kitData(20, 20, {{36, c.tops}});
        const DrumKitLayout layout = layoutOf(data);
        const ByteVector before = data;
        if (c.stored < 0) {
            try {
                layout.setTopVelocity(data, 36, c.layer, c.velocity);
                ADD_FAILURE() << "moved the last layer";
            }
            catch (const DrumKitEditError& e) {
                EXPECT_STREQ(e.what(), kDrumKitLastLayerFixed);
            }
            EXPECT_EQ(data, before);
            continue;
        }
        layout.setTopVelocity(data, 36, c.layer, c.velocity);
        const auto& layer = layout.keys[36][static_cast<std::size_t>(c.layer)];
        EXPECT_EQ(data[static_cast<std::size_t>(layer.velocityOffset)], c.stored) << c.layer << " " << c.velocity;
        EXPECT_EQ(changedBytes(before, data).size(),
                  before[static_cast<std::size_t>(layer.velocityOffset)] == c.stored ? 0u : 1u);
        EXPECT_EQ(layoutOf(data).keys[36][static_cast<std::size_t>(c.layer)].topVelocity, c.stored);
    }
}

TEST(DrumKitValues, LayersPastTheVelocityBytesPlayUpTo127AndStay)
{
    // Stride 18 with 30-byte records: seven velocity bytes, so layers 8 and 9 of a key of nine have none.
    ByteVector data = kitData(30, 18, {{38, {10, 20, 30, 40, 50, 60, 70, 80, 90}}});
    const DrumKitLayout layout = layoutOf(data);
    const auto& layers = layout.keys[38];
    ASSERT_EQ(layers.size(), 9u);
    EXPECT_EQ(layers[6].topVelocity, 70);
    for (std::size_t l : {7u, 8u}) {
        EXPECT_EQ(layers[l].topVelocity, 127);
        EXPECT_EQ(layers[l].velocityOffset, -1);
    }
    EXPECT_THROW(layout.setTopVelocity(data, 38, 7, 100), DrumKitEditError);
    EXPECT_NO_THROW(layout.setTopVelocity(data, 38, 6, 75));
}

TEST(DrumKitValues, FactoryEmptyAndSetSampleLayers)
{
    ByteVector data = kitData(32, 20, {{36, {40, 127}}, {37, {127}}});
    const DrumKitLayout first = layoutOf(data);
    const DrumLayer empty = first.keys[36][0];
    EXPECT_TRUE(empty.isEmptyFactory(data));
    // Any of the first four bytes set: a factory sample with its bank and number.
    data[first.keys[36][1].recordOffset + 1] = 2;
    data[first.keys[36][1].recordOffset + 2] = 0x01;
    data[first.keys[36][1].recordOffset + 3] = 0x02;
    data[first.keys[37][0].recordOffset] = 9;
    // A set sample id in the last eight bytes of the record.
    data[first.keys[38][0].idOffset + 7] = 0x2F;
    const DrumKitLayout layout = layoutOf(data);
    const DrumLayer& factory = layout.keys[36][1];
    EXPECT_FALSE(factory.isEmptyFactory(data));
    EXPECT_EQ(factory.factoryBank(data), 2);
    EXPECT_EQ(factory.factoryNumber(data), 0x0102);
    EXPECT_FALSE(layout.keys[37][0].isEmptyFactory(data));
    const DrumLayer& set = layout.keys[38][0];
    ASSERT_TRUE(set.sampleId);
    EXPECT_EQ(*set.sampleId, "000000000000002f");
    EXPECT_EQ(set.idOffset, set.recordOffset + 32 - 8);
    EXPECT_FALSE(set.isEmptyFactory(data));
}

TEST(DrumKitValues, OtherRecordSizesAreListedButNeverWritten)
{
    ByteVector data = kitData(25, 20, {{36, {40, 127}}});
    const DrumKitLayout layout = layoutOf(data);
    ASSERT_EQ(layout.recordSize, 25u);
    EXPECT_FALSE(layout.isKnownFormat());
    ASSERT_EQ(layout.keys[36].size(), 2u);
    EXPECT_EQ(layout.keys[36][0].topVelocity, 40);
    EXPECT_FALSE(layout.layerAt(data, layout.keys[36][0]));
    const ByteVector before = data;
    try {
        layout.writeLayerValues(data, layout.keys[36][0], {1.0, 0, 0, 0, 0});
        ADD_FAILURE() << "wrote a layout of another format";
    }
    catch (const DrumKitEditError& e) {
        EXPECT_STREQ(e.what(), kDrumKitFormatFixed);
    }
    EXPECT_EQ(data, before);
}

TEST(DrumKitValues, DataOfAnotherLengthIsRefused)
{
    const ByteVector stored = kitData(20, 20, {{36, {40, 127}}});
    const DrumKitLayout layout = layoutOf(stored);
    for (const std::size_t size : {stored.size() - 20, stored.size() + 1}) {
        ByteVector other = stored;
        other.resize(size, 0);
        const ByteVector before = other;
        EXPECT_THROW(layout.writeLayerValues(other, layout.keys[127][0], {1.0, 0, 0, 0, 0}), DrumKitEditError);
        EXPECT_THROW(layout.setTopVelocity(other, 36, 0, 20), DrumKitEditError);
        EXPECT_THROW(layout.restoreKey(other, stored, 127), DrumKitEditError);
        EXPECT_EQ(other, before);
    }
}

TEST(DrumKitValues, RestoringAKeyGivesBackOnlyItsStoredBytes)
{
    const ByteVector stored = kitData(33, 24, {{36, {40, 80, 127}}, {38, {64, 127}}});
    const DrumKitLayout layout = layoutOf(stored);
    ByteVector data = stored;
    for (int round = 0; round < 3; ++round) {
        layout.writeLayerValues(data, layout.keys[36][static_cast<std::size_t>(round)], {2.0 + round, 1, 2, 3, 4});
        layout.setTopVelocity(data, 36, 1, 50 + round);
    }
    layout.writeLayerValues(data, layout.keys[38][0], {-3.0, 0, 0, 0, 0});
    layout.setTopVelocity(data, 38, 0, 70);
    ByteVector edited38 = stored;
    layout.writeLayerValues(edited38, layout.keys[38][0], {-3.0, 0, 0, 0, 0});
    layout.setTopVelocity(edited38, 38, 0, 70);

    layout.restoreKey(data, stored, 36);
    EXPECT_EQ(data, edited38);
}

TEST(DrumKitValues, ZoneRangesAndFactoryZones)
{
    const KmpLayout& kmp = pa4xKmpLayout();
    Multisample ms;
    ms.layout = &kmp;
    ms.record.assign(kmp.multisampleRowSize, 0);
    std::fill_n(ms.record.begin() + static_cast<std::ptrdiff_t>(kmp.keyMapOffset), 128, std::uint8_t{255});
    for (int key = 36; key <= 45; ++key)
        ms.record[kmp.keyMapOffset + static_cast<std::size_t>(key)] = key == 41 ? 255 : 0;
    ms.record[kmp.keyMapOffset + 60] = 1;
    ms.record[kmp.keyMapOffset + 61] = 7; // past the zones: no zone
    KmpZone setZone{ByteVector(kmp.zoneRowSize, 0), {}, 0, &kmp};
    KmpZone factoryZone{ByteVector(kmp.zoneRowSize, 0), {}, std::nullopt, &kmp};
    std::fill_n(factoryZone.record.begin(), kmp.indexWidth, std::uint8_t{0xFF});
    ms.zones = {setZone, factoryZone};

    const std::vector<ZoneRange> ranges = zoneRangesOf(ms);
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(std::make_pair(ranges[0].firstKey, ranges[0].lastKey), std::make_pair(36, 40));
    EXPECT_EQ(std::make_pair(ranges[1].firstKey, ranges[1].lastKey), std::make_pair(42, 45));
    EXPECT_EQ(ranges[0].zone, ranges[1].zone);
    EXPECT_EQ(std::make_pair(ranges[2].firstKey, ranges[2].lastKey), std::make_pair(60, 60));
    EXPECT_FALSE(zoneIsFactory(*ranges[0].zone));
    EXPECT_TRUE(zoneIsFactory(*ranges[2].zone));
    // One byte short of all bits set is an index.
    factoryZone.record[0] = 0xFE;
    EXPECT_FALSE(zoneIsFactory(factoryZone));
}

TEST(DrumKitValuesCorpus, KeyboardMadeKitsReadAndWriteBackInPlace)
{
    const std::filesystem::path root = std::filesystem::path(BROVANE_CORPUS_DIR) / "korg-pa" / "sounds" / "pa600";
    if (!std::filesystem::exists(root / "new_dk.SET"))
        GTEST_SKIP() << "the corpus is not here";
    for (const char* set : {"dk_with9samples.SET", "allvaluesset_dk.SET", "new_dk.SET"}) {
        SCOPED_TRACE(set);
        const auto bank = root / set / "SOUND" / "USERDK.PCG";
        const std::vector<SoundEntry> sounds = listSoundEntries(readFileBytes(bank), "SOUND/USERDK.PCG");
        ASSERT_FALSE(sounds.empty());
        const SoundEntry& kit = sounds.front();
        const auto layout = findDrumKitLayout(kit.data);
        ASSERT_TRUE(layout);
        ASSERT_TRUE(layout->isKnownFormat()) << layout->recordSize;
        std::size_t layers = 0;
        for (const auto& key : layout->keys)
            for (const DrumLayer& layer : key) {
                ASSERT_TRUE(layout->layerAt(kit.data, layer));
                ++layers;
            }
        EXPECT_GE(layers, 128u);
        // A value written and read back changes only that layer's record.
        const DrumLayer& layer = layout->keys[36][0];
        ByteVector data = kit.data;
        DrumLayerValues values = *layout->layerAt(data, layer);
        values.level = values.level > 0 ? -2.0 : 2.0;
        values.tune = values.tune == 7 ? -7 : 7;
        layout->writeLayerValues(data, layer, values);
        EXPECT_EQ(*layout->layerAt(data, layer), values);
        for (std::size_t at : changedBytes(kit.data, data))
            EXPECT_TRUE(at >= layer.recordOffset + 4 && at < layer.recordOffset + layout->recordSize - 8) << at;
        EXPECT_FALSE(changedBytes(kit.data, data).empty());
        const auto again = findDrumKitLayout(data);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->keys.size(), layout->keys.size());
    }
}

} // namespace
} // namespace brovane::formats
