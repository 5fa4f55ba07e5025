#include "app/style_ops/style_templates.h"

#include "app/formats/bank_tables.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/factory_sounds.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/set_style.h"
#include "app/formats/style_content.h"
#include "app/style_ops/style_structure.h"

#include <gtest/gtest.h>

namespace brovane::style_ops {
namespace {

struct ElementShape {
    int meter;
    std::vector<std::int64_t> lengths;    // per chord variation present, CV 0 first
    std::vector<std::vector<int>> tracks; // referenced tracks per chord variation (missing: none)
};

const std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7};

const std::vector<ElementShape> longShapes{
    {66, {3072, 6144, 6144, 6144, 6144, 6144}, {all}},
    {66, {6144, 6144, 6144, 6144, 6144, 6144}, {all}},
    {66, {3072, 6144, 6144, 6144, 6144, 6144}, {all}},
    {51, {2304, 2304, 2304, 2304, 2304, 2304}, {all}},
    {34, {3072, 3072}, {}},
    {34, {3072, 3072}, {}},
    {34, {1536, 1536}, {}},
    {34, {1536, 1536}, {}},
    {34, {3072, 3072}, {}},
    {34, {3072, 3072}, {}},
    {34, {1536, 1536}, {}},
    {34, {1536, 1536}, {}},
    {34, {3072, 3072}, {}},
    {34, {1536, 1536}, {}},
    {34, {1536, 1536}, {}},
};

const std::vector<ElementShape> compactShapes{
    {34, {3072, 3072, 12288, 12288, 12288, 12288}, {all, {0, 1, 2, 3}}},
    {34, {3072, 3072, 12288, 12288, 12288, 12288}, {all, {0, 1, 2, 3, 5, 6}}},
    {34, {3072, 3072, 12288, 12288, 12288, 12288}, {all, {0, 1, 2, 3, 4, 5, 6}}},
    {34, {3072, 3072, 6144, 6144, 6144, 6144}, {all, {0, 1, 2, 3, 4, 5, 6}}},
    {34, {6144, 6144}, {all, all}},
    {34, {3072, 3072}, {all, {0, 1, 2, 3, 5, 6}}},
    {34, {1536, 1536}, {{0, 1, 2, 3, 4, 5}, {0, 1, 2, 3}}},
    {34, {1536, 1536}, {all, {0, 1, 2, 3, 4, 5, 6}}},
    {34, {6144, 6144}, {all, all}},
    {34, {3072, 3072}, {all, {0, 1, 2, 3, 5, 6, 7}}},
    {34, {1536, 1536}, {{0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 5}}},
    {34, {1536, 1536}, {all, {0, 1, 2, 3, 5, 6}}},
    {34, {1536, 1536}, {{0, 2, 4, 5, 6, 7}, {0}}},
    {34, {1536, 1536}, {all, all}},
    {34, {1536, 1536}, {{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}}},
};

TEST(StyleTemplates, EachKindHasTheTabledShapeAndNoNote)
{
    struct Case {
        const char* name;
        formats::KorfItem (*make)();
        bool compactRecords;
        std::uint16_t settingsChunk;
        std::size_t infoSize; // body of each element's info part
        const std::vector<ElementShape>* shapes;
        std::vector<int> var1Expression;
        std::vector<int> minorVariation; // chord-table entry of chord types 7..11, 15, 16, 23
    };
    for (const Case& c :
         {Case{"long", newStyleTemplateV4, false, 0x0902, 43, &longShapes, {127, 90, 85, 60, 60, 55, 85, 60}, {0}},
          Case{"compact",
               newStyleTemplateV5,
               true,
               0x0901,
               28,
               &compactShapes,
               {127, 100, 124, 127, 127, 127, 100, 127},
               {1}}}) {
        SCOPED_TRACE(c.name);
        const formats::KorfItem style = c.make();
        ASSERT_EQ(style.entries.size(), 2u);
        EXPECT_EQ(style.entries[0].chunkId(), 0x0600);
        EXPECT_EQ(style.entries[1].chunkId(), c.settingsChunk);
        for (const auto& entry : style.entries) {
            EXPECT_TRUE(formats::isCompressedKorfEntry(entry));
            EXPECT_EQ(formats::isCompactKorfRecord(entry.record.view()), c.compactRecords);
            EXPECT_EQ(formats::korfEntryName(entry), "TEMPLATE");
            EXPECT_EQ(formats::korfRecordSlot(entry.record.view()), 0);
        }
        EXPECT_EQ(formats::korfRecordKind(style.entries[0].record.view()), 2);
        EXPECT_EQ(formats::korfRecordKind(style.entries[1].record.view()), 7);

        const formats::SetStyle decoded = formats::decodeSetStyle(style);
        EXPECT_EQ(formats::ChunkRef(decoded.dataPayload, 0).children().size(), 17u);
        EXPECT_EQ(decoded.tempo(), std::optional<int>(120));
        EXPECT_EQ(decoded.trackSettings.size(), 8u);
        ASSERT_EQ(decoded.elements.size(), 15u);
        for (std::size_t e = 0; e < 15; ++e) {
            SCOPED_TRACE(e);
            const formats::StyleElement& element = decoded.elements[e];
            const ElementShape& shape = (*c.shapes)[e];
            EXPECT_EQ(element.meterByte, shape.meter);
            ASSERT_EQ(element.chordVariations.size(), shape.lengths.size());
            for (std::size_t k = 0; k < shape.lengths.size(); ++k) {
                const formats::StyleChordVariation& cv = element.chordVariations[k];
                EXPECT_EQ(cv.number, static_cast<int>(k));
                EXPECT_EQ(cv.length, shape.lengths[k]);
                const std::vector<int> expected = k < shape.tracks.size() ? shape.tracks[k] : std::vector<int>{};
                std::vector<int> tracks;
                for (const auto& ref : cv.refs) {
                    tracks.push_back(ref.track);
                    EXPECT_EQ(ref.start, 0);
                    const formats::StylePattern& pattern =
                        decoded.patterns.at(static_cast<std::size_t>(ref.pattern - 1));
                    EXPECT_EQ(pattern.id, ref.track < 2 ? 0x0200 : ref.track == 2 ? 0x0300 : 0x0400);
                }
                EXPECT_EQ(tracks, expected) << k;
            }
            for (int k : {7, 8, 9, 10, 11, 15, 16, 23})
                EXPECT_EQ(element.chordTable.at(static_cast<std::size_t>(k)), c.minorVariation[0]);
            EXPECT_EQ(element.chordTable.at(0), 0);
            EXPECT_EQ(element.chordTable.size(), 24u);
        }
        for (std::size_t t = 0; t < 8; ++t)
            EXPECT_EQ(decoded.elements[0].tracks[t].expression, c.var1Expression[t]) << t;
        for (const formats::StylePattern& pattern : decoded.patterns) {
            ASSERT_EQ(pattern.data.events.size(), 1u); // the end of track alone
            EXPECT_EQ(pattern.data.events[0].metaType, formats::kStyleMetaEndOfTrack);
        }
        // Reference types by track, as the content model reads them.
        const formats::StyleContent content = formats::parseStyleContent(decoded.dataPayload);
        ASSERT_EQ(content.elements.size(), 15u);
        EXPECT_EQ(content.elements[0].infoChunk()->bytes.size(), 8 + c.infoSize);
        for (const auto& ref : content.elements[0].chordVariations()[0]->refs)
            EXPECT_EQ(ref.type, ref.track < 2 ? 0 : ref.track == 2 ? 1 : 2);

        // Nothing to clear: the very same style. Every call builds its own bytes.
        EXPECT_TRUE(clearMusic(style).entries[0].chunk.isSameSliceAs(style.entries[0].chunk));
        EXPECT_FALSE(c.make().entries[0].chunk.isSameSliceAs(style.entries[0].chunk));
    }
    EXPECT_EQ(formats::decodeSetStyle(newStyleTemplateV4()).patterns.size(), 27u);
    EXPECT_EQ(formats::decodeSetStyle(newStyleTemplateV5()).patterns.size(), 204u);
}

TEST(StyleTemplates, EveryTrackCallsAFactorySoundAndTheKitTracksAFactoryDrumKit)
{
    // A new style lands in sets without USER banks: a USER address would call a Sound no such set holds.
    const auto isUserAddress = [](const formats::SoundAddress& a) {
        const auto& banks = formats::pa4xUserBanks();
        return std::any_of(banks.begin(), banks.end(),
                           [&](const formats::UserBank& b) { return b.msb == a.msb && b.lsb == a.lsb; });
    };
    using Make = formats::KorfItem (*)();
    for (const auto& [name, make] : {std::pair<const char*, Make>{"long", newStyleTemplateV4},
                                     std::pair<const char*, Make>{"compact", newStyleTemplateV5}}) {
        const formats::SetStyle decoded = formats::decodeSetStyle(make());
        for (std::size_t e = 0; e < decoded.elements.size(); ++e)
            for (std::size_t t = 0; t < decoded.elements[e].tracks.size(); ++t) {
                const formats::SoundAddress& sound = decoded.elements[e].tracks[t].sound;
                EXPECT_FALSE(isUserAddress(sound))
                    << name << " element " << e << " track " << t << " " << sound.toText();
                if (t < 2) {
                    const formats::FactorySound* kit =
                        formats::factorySoundInfo(sound.msb, sound.lsb, sound.program, "Pa4X");
                    ASSERT_NE(kit, nullptr) << name << " " << sound.toText();
                    EXPECT_EQ(kit->category, "GM/Drum") << name;
                }
            }
    }
}

} // namespace
} // namespace brovane::style_ops
