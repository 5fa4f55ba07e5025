#include "app/convert/style_pads.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/style_content.h"
#include "app/style_ops/style_settings.h"
#include "testing/style_conversion_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

formats::KorfItem styleWithRecords(const std::vector<formats::ByteVector>& records)
{
    const testing::StyleFixture fixture = testing::conversionStyleFixture();
    return testing::styleItem(fixture.name, fixture.dataPayload(),
                              testing::withSettingsRecords(fixture.settingsPayload(), records));
}

TEST(StylePads, KindZeroRecordsAreThePadAssignmentsInOrder)
{
    const formats::KorfItem style = styleWithRecords({
        testing::padAssignmentRecord(20, 3, 90, 40),
        testing::padDataRecord(0x11),
        testing::padAssignmentRecord(255, 7, 80, 64),
        testing::padAssignmentRecord(2, 5, 70, 10),
        testing::padAssignmentRecord(21, 6, 60, 20, 9), // too short to name a pad
        testing::padDataRecord(0x22),
    });
    EXPECT_EQ(stylePadRefs(style),
              (std::vector<StylePadRef>{{20, 3, 90, 40}, {255, 255, 80, 64}, {2, 5, 70, 10}, {255, 255, 0, 0}}));
    const formats::ByteVector settings = style_ops::settingsBytes(style);
    EXPECT_EQ(styleSettingsRecords(settings, 1).size(), 2u);
    EXPECT_EQ(styleSettingsRecords(settings, 0).size(), 4u);
    // The track settings of the same group still read.
    EXPECT_EQ(formats::decodeSetStyle(style).trackSettings.size(), 8u);
}

TEST(StylePads, NoRecordsWithoutARootOrAGroup)
{
    const testing::StyleFixture fixture = testing::conversionStyleFixture();
    EXPECT_TRUE(stylePadRefs(fixture.item()).empty());
    const formats::KorfItem old =
        testing::styleItem(fixture.name, fixture.dataPayload(), testing::oldFormSettings(120, {}));
    EXPECT_TRUE(stylePadRefs(old).empty());
    // A root whose 0x0200 child has no record group.
    const formats::ByteVector noGroup = formats::makeStyleChunk(
        0, 0, 0,
        formats::makeStyleChunk(
            0x0100, 0, 0,
            formats::makeStyleChunk(0x0200, 0, 0, formats::makeStyleChunk(0x0400, 0, 8, formats::ByteVector{1, 2}))));
    EXPECT_TRUE(styleSettingsRecords(noGroup, 0).empty());
}

TEST(StylePads, RootWithoutItsTrackPartIsAFormatError)
{
    const formats::ByteVector settings = formats::makeStyleChunk(
        0, 0, 0,
        formats::makeStyleChunk(0x0100, 0, 0, formats::makeStyleChunk(0x0400, 1, 8, formats::ByteVector(8, 0))));
    try {
        styleSettingsRecords(settings, 0);
        ADD_FAILURE() << "accepted";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_EQ(e.message(), "Missing chunk 0x0200");
    }
}

} // namespace
} // namespace brovane::convert
