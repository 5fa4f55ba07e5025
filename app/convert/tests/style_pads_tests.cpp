#include "app/convert/style_pads.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_style.h"
#include "app/formats/kst_xml.h"
#include "app/formats/style_content.h"
#include "app/style_ops/style_settings.h"
#include "testing/style_conversion_fixtures.h"

#include "testing/pa5x_kst_fixture.h"

#include <gtest/gtest.h>

#include <map>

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

// Pads of the set: a MIDI with CC7 and CC10 in its first track (and in a second one), named by slot.
PadSource padsNamed(const std::map<int, std::string>& names, bool withMidi = true)
{
    return [names, withMidi](const StylePadRef& ref) -> std::optional<PadArchive> {
        const auto found = names.find(ref.slot);
        if (found == names.end())
            return std::nullopt;
        formats::MidiFile midi = testing::kstClipMidi({{{0, 60, 100, 96}}}, 96);
        midi.tracks[0].events.push_back({0, 0xB0, {10, 3}});
        midi.tracks[1].events.insert(midi.tracks[1].events.begin(), formats::MidiEvent{0, 0xB0, {7, 5}});
        formats::KstNode root = formats::parseKstArchive(formats::SharedBytes(testing::kstPadArchive(midi)));
        if (!withMidi)
            root = root.withChildren({root.children.front()});
        return PadArchive{found->second, formats::SharedBytes(root.encode())};
    };
}

TEST(StylePadSet, PadsTakeTheirPositionsNamesVolumeAndPan)
{
    const formats::KorfItem style = styleWithRecords({
        testing::padAssignmentRecord(20, 1, 90, 0xC0), // pan byte with its high bit: 0x40
        testing::padAssignmentRecord(255, 0, 0, 0), testing::padAssignmentRecord(21, 2, 70, 10),
        testing::padAssignmentRecord(255, 0, 0, 0),
        testing::padAssignmentRecord(22, 3, 60, 20), // a fifth pad is ignored
    });
    StyleConversionReport report;
    const std::optional<formats::KstNode> scene =
        buildStylePadSet(style, padsNamed({{1, " A&B "}, {2, "a&b"}, {3, "x"}}), report);
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->name, "PadSet01.scn");
    ASSERT_EQ(scene->children.size(), 3u);
    EXPECT_EQ(scene->children[0].name, "A&B.pdc");
    EXPECT_EQ(scene->children[1].name, "a&b 2.pdc");
    EXPECT_EQ(std::string(formats::textOf(scene->children[2].data)),
              "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<SCENE>\n"
              "  <RESOURCE name=\"A&amp;B.pdc\" type=\"PadClip\" track=\"17\"/>\n"
              "  <RESOURCE name=\"a&amp;b 2.pdc\" type=\"PadClip\" track=\"19\"/>\n"
              "  <PARAMS>\n    <OctaveTuning tracks=\"0\"/>\n  </PARAMS>\n</SCENE>\n");
    EXPECT_TRUE(report.notConverted.empty());

    const formats::MidiFile midi = formats::readMidiFile(scene->children[0].child("Main.mid")->data.view());
    const formats::KstClip clip("A&B.pdc", std::nullopt, scene->children[0].child("Main.mid")->data);
    EXPECT_EQ(clip.controllerValue(7), 90);
    EXPECT_EQ(clip.controllerValue(10), 0x40);
    EXPECT_EQ(midi.tracks[1].events.front(), (formats::MidiEvent{0, 0xB0, {7, 5}})) << "later tracks stay";
    EXPECT_EQ(scene->children[0].child("ClipDescription.xml")->data,
              formats::parseKstArchive(formats::SharedBytes(testing::kstPadArchive(midi)))
                  .child("ClipDescription.xml")
                  ->data);
}

TEST(StylePadSet, MissingPadsAreReportedAndArchivesWithoutMidiPass)
{
    const formats::KorfItem style = styleWithRecords({
        testing::padAssignmentRecord(20, 1, 90, 40),
        testing::padAssignmentRecord(2, 7, 70, 10),
        testing::padAssignmentRecord(25, 8, 70, 10),
        testing::padAssignmentRecord(20, 4, 70, 10),
    });
    StyleConversionReport report;
    const auto scene = buildStylePadSet(style, padsNamed({{4, "Pad:One"}}, false), report);
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->children[0].name, "Pad_One.pdc");
    EXPECT_EQ(scene->children[0].child("Main.mid"), nullptr);
    EXPECT_EQ(report.notConverted,
              (std::vector<std::string>{"Pad 1: mungon te seti; nuk kaloi", "Pad 2: është Pad fabrike; nuk kaloi",
                                        "Pad 3: mungon te seti; nuk kaloi"}));
    StyleConversionReport none;
    EXPECT_FALSE(buildStylePadSet(style, padsNamed({}), none));
    EXPECT_FALSE(buildStylePadSet(testing::conversionStyleFixture().item(), padsNamed({{1, "x"}}), none));
    EXPECT_EQ(none.notConverted.size(), 4u);
}

} // namespace
} // namespace brovane::convert
