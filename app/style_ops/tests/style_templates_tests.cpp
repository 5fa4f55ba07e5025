#include "app/style_ops/style_templates.h"

#include "app/formats/korf_record.h"
#include "app/formats/set_style.h"
#include "app/formats/style_content.h"

#include <gtest/gtest.h>

namespace brovane::style_ops {
namespace {

TEST(StyleTemplates, EachKindIsAnEmptyStyleThatDecodes)
{
    struct Case {
        const char* name;
        formats::KorfItem (*make)();
        bool compactRecords;
        std::uint16_t settingsChunk;
        std::size_t infoSize; // body of each element's info part
    };
    for (const Case& c : {Case{"long", newStyleTemplateV4, false, 0x0902, 43},
                          Case{"compact", newStyleTemplateV5, true, 0x0901, 28}}) {
        SCOPED_TRACE(c.name);
        const formats::KorfItem style = c.make();
        ASSERT_EQ(style.entries.size(), 2u);
        EXPECT_EQ(style.entries[0].chunkId(), 0x0600);
        EXPECT_EQ(style.entries[1].chunkId(), c.settingsChunk);
        for (const auto& entry : style.entries) {
            EXPECT_EQ(formats::isCompactKorfRecord(entry.record.view()), c.compactRecords);
            EXPECT_EQ(formats::korfEntryName(entry), "TEMPLATE");
            EXPECT_EQ(formats::korfRecordSlot(entry.record.view()), 0);
        }
        EXPECT_EQ(formats::korfRecordKind(style.entries[0].record.view()), 2);
        EXPECT_EQ(formats::korfRecordKind(style.entries[1].record.view()), 7);

        const formats::SetStyle decoded = formats::decodeSetStyle(style);
        ASSERT_EQ(decoded.elements.size(), 15u);
        EXPECT_TRUE(decoded.patterns.empty());
        EXPECT_EQ(decoded.tempo(), std::optional<int>(120));
        EXPECT_EQ(decoded.trackSettings.size(), 8u);
        for (const auto& element : decoded.elements) {
            EXPECT_EQ(element.meterByte, 34);
            EXPECT_TRUE(element.chordVariations.empty());
            EXPECT_EQ(element.chordTable, std::vector<int>(24, 0));
            EXPECT_EQ(element.tracks.size(), 8u);
        }
        const formats::StyleContent content = formats::parseStyleContent(decoded.dataPayload);
        ASSERT_EQ(content.elements.size(), 15u);
        EXPECT_EQ(content.elements[0].infoChunk()->bytes.size(), 8 + c.infoSize);
        // Every call builds its own bytes.
        EXPECT_FALSE(c.make().entries[0].chunk.isSameSliceAs(style.entries[0].chunk));
    }
}

} // namespace
} // namespace brovane::style_ops
