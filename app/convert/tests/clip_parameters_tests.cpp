#include "app/convert/clip_parameters.h"

#include "app/style_ops/style_settings.h"
#include "testing/style_conversion_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

using formats::KorfItem;
using testing::StyleFixture;

TEST(ClipPatternType, ParameterElementsFollowThePatternType)
{
    const std::string drumMap = R"(<DrumMap chordsensitive="1" table="9" kick="0" snare="0"/>)";
    const std::string bass =
        "<CLIP>\n    <Pattern type=\"Bass\"/>\n    <NoiseOffset value=\"5\"/>\n"
        "    <ReTrigger mode=\"1\"/>\n    <Odd x=\"1\"/>\n    <KeyRange enabled=\"false\"/>\n"
        "    <KeyLow value=\"30\"/>\n    <KeyHigh value=\"90\"/>\n    <WrapAroundDegree value=\"7\"/>\n"
        "    <NTT value=\"2\"/>\n    <NTR value=\"1\"/>\n    <NTR value=\"0\"/>\n"
        "    <ORIGINAL_CHORD/>\n</CLIP>\n";
    const std::string bassAsGuitar =
        "<CLIP>\n    <Pattern type=\"Guitar\"/>\n    <NoiseOffset value=\"5\"/>\n    <ReTrigger mode=\"1\"/>\n"
        "    <KeyRange enabled=\"false\"/>\n    <KeyLow value=\"30\"/>\n    <KeyHigh value=\"90\"/>\n"
        "    <WrapAroundDegree value=\"7\"/>\n    <NTT value=\"2\"/>\n    <NTR value=\"0\"/>\n"
        "    <Tension enabled=\"true\"/>\n    <Capo value=\"0\"/>\n    <StringHigh value=\"0\"/>\n"
        "    <StringLow value=\"4\"/>\n    <HumanizeGuitar value=\"0\"/>\n    <ORIGINAL_CHORD/>\n</CLIP>\n";
    const std::string bare = "<CLIP>\r\n\t<Pattern  type=\"Drum\" x=\"type\"/>\r\n\t<ORIGINAL_CHORD>\r\n</CLIP>";
    const std::string bareAsAccompaniment =
        "<CLIP>\r\n\t<Pattern  type=\"Accompaniment\" x=\"type\"/>\r\n\t<NoiseOffset value=\"0\"/>\r\n"
        "\t<ReTrigger mode=\"2\"/>\r\n\t<KeyRange enabled=\"true\"/>\r\n\t<KeyLow value=\"21\"/>\r\n"
        "\t<KeyHigh value=\"108\"/>\r\n\t<WrapAroundDegree value=\"8\"/>\r\n\t<NTT value=\"1\"/>\r\n"
        "\t<NTR value=\"0\"/>\r\n\t<Tension enabled=\"true\"/>\r\n\t<ORIGINAL_CHORD>\r\n</CLIP>";
    const std::string drum = "<C><Pattern type=\"Drum\"/>\n  <DrumMap own=\"1\"/>\n  <ORIGINAL_CHORD/></C>";
    using Row = std::tuple<std::string, std::string, int, std::optional<std::string>, std::string>;
    for (const auto& [label, text, type, map, expected] : {
             Row{"guitar on bass: values kept, the rest defaults, repeats keep their last", bass, 3, drumMap,
                 bassAsGuitar},
             Row{"no parameter element, CRLF, the Pattern line's indentation", bare, 2, std::nullopt,
                 bareAsAccompaniment},
             Row{"drum takes the scene's drum map", bass, 0, drumMap,
                 "<CLIP>\n    <Pattern type=\"Drum\"/>\n    " + drumMap + "\n    <ORIGINAL_CHORD/>\n</CLIP>\n"},
             Row{"drum without a drum map anywhere", bass, 0, std::nullopt,
                 "<CLIP>\n    <Pattern type=\"Drum\"/>\n    <DrumMap chordsensitive=\"0\" table=\"0\" kick=\"0\" "
                 "snare=\"0\"/>\n    <ORIGINAL_CHORD/>\n</CLIP>\n"},
             Row{"already right: untouched, whatever its spacing", drum, 0, drumMap, drum},
             Row{"no ORIGINAL_CHORD after the Pattern", "<Pattern type=\"Bass\"/>", 0, drumMap,
                 "<Pattern type=\"Bass\"/>"},
         })
        EXPECT_EQ(setClipPatternType(text, type, map), expected) << label;
}

StyleFixture parameterFixture()
{
    StyleFixture fixture = testing::conversionStyleFixture();
    // Retrigger modes 0, 1, 3, 0, 2, 0, 1, 0; Tension on tracks 0 and 2; wrap-around 1..8.
    fixture.trackParameters = testing::FixtureTrackParameters{0x1234, 0x05, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    return fixture;
}

// An 80-byte track block for element 0: noise offset, humanize and capo of track t at 48 + 3t, NTT/NTR at 72 + t.
formats::ByteVector fullTrackBlockTail()
{
    formats::ByteVector tail(32, 0);
    tail[6] = 0xF6; // track 2 noise offset -10
    tail[7] = 11;   // humanize
    tail[8] = 3;    // capo
    tail[24 + 2] = 0x23;
    return tail;
}

KorfItem itemOf(const StyleFixture& fixture, const formats::ByteVector& data)
{
    return testing::styleItem(fixture.name, data, fixture.settingsPayload());
}

TEST(ClipParameters, Pa4xValuesGoIntoTheClipDescription)
{
    const StyleFixture fixture = parameterFixture();
    const formats::ByteVector full = testing::withTrackBlockTail(fixture.dataPayload(), 0, fullTrackBlockTail());
    formats::ByteVector shortTail = fullTrackBlockTail();
    shortTail.resize(24);
    const formats::ByteVector guitarOnly = testing::withTrackBlockTail(fixture.dataPayload(), 0, shortTail);
    StyleFixture old = fixture;
    old.rootId = 0x0100;
    const std::string bass = testing::pa5xClipDescription("Bass.pdc");
    const std::string expectedFull =
        "    <NoiseOffset value=\"-10\"/>\n    <ReTrigger mode=\"3\"/>\n    <KeyRange enabled=\"true\"/>\n"
        "    <KeyLow value=\"22\"/>\n    <KeyHigh value=\"102\"/>\n    <WrapAroundDegree value=\"3\"/>\n"
        "    <NTT value=\"3\"/>\n    <NTR value=\"1\"/>\n";
    const auto parameters = [](const std::string& text) {
        return text.substr(text.find("    <NoiseOffset"), text.find("    <ORIGINAL_CHORD") - text.find("    <Noise"));
    };
    EXPECT_EQ(parameters(applyTrackClipParameters(bass, itemOf(fixture, full), 0, 2, std::nullopt)), expectedFull);
    // 72..79 bytes: no NTT and NTR.
    EXPECT_EQ(parameters(applyTrackClipParameters(bass, itemOf(fixture, guitarOnly), 0, 2, std::nullopt)),
              "    <NoiseOffset value=\"-10\"/>\n    <ReTrigger mode=\"3\"/>\n    <KeyRange enabled=\"true\"/>\n"
              "    <KeyLow value=\"22\"/>\n    <KeyHigh value=\"102\"/>\n    <WrapAroundDegree value=\"3\"/>\n"
              "    <NTT value=\"2\"/>\n    <NTR value=\"1\"/>\n");
    // An old style: no track-mode block, and a 48-byte track block: only the key range.
    EXPECT_EQ(parameters(applyTrackClipParameters(bass, old.item(), 0, 2, std::nullopt)),
              "    <NoiseOffset value=\"5\"/>\n    <ReTrigger mode=\"1\"/>\n    <KeyRange enabled=\"true\"/>\n"
              "    <KeyLow value=\"22\"/>\n    <KeyHigh value=\"102\"/>\n    <WrapAroundDegree value=\"7\"/>\n"
              "    <NTT value=\"2\"/>\n    <NTR value=\"1\"/>\n");
    // Tension of an accompaniment track; a drum track never takes a key range.
    const std::string acc =
        applyTrackClipParameters(testing::pa5xClipDescription("Acc1.pdc"), fixture.item(), 0, 3, std::nullopt);
    EXPECT_NE(acc.find("<Tension enabled=\"false\"/>"), std::string::npos);
    const std::string drumLike = "<C>\n  <Pattern type=\"Drum\"/>\n  <DrumMap/>\n  <KeyLow value=\"30\"/>\n"
                                 "  <ORIGINAL_CHORD/></C>";
    EXPECT_EQ(applyTrackClipParameters(drumLike, fixture.item(), 0, 0, std::string("<DrumMap/>")),
              "<C>\n  <Pattern type=\"Drum\"/>\n  <DrumMap/>\n  <ORIGINAL_CHORD/></C>");
}

TEST(ClipParameters, ChordTableAndOriginalChords)
{
    StyleFixture fixture = testing::conversionStyleFixture();
    fixture.elements[0].chordTable[1] = 5; // a variation the element lacks
    fixture.patterns[3].tail = {2, 12};    // the guitar pattern's root is out of range
    const formats::SetStyle style = formats::decodeSetStyle(fixture.item());
    const std::string text = "<C>\n<Maj cv=\"7\"/><Maj6 cv=\"7\"/><Maj7 cv=\"7\" x=\"1\"/><Dim7 cv=\"7\"/>"
                             "<Maj cv=\"x\"/>\n    <ORIGINAL_CHORD>\n      <CV1 root=\"D\" chord=\"Min\"/>\n"
                             "    </ORIGINAL_CHORD>\n</C>";
    EXPECT_EQ(applyChordVariationXml(text, style, 0, 2),
              "<C>\n<Maj cv=\"1\"/><Maj6 cv=\"1\"/><Maj7 cv=\"3\" x=\"1\"/><Dim7 cv=\"3\"/><Maj cv=\"x\"/>\n"
              "    <ORIGINAL_CHORD>\n      <CV1 root=\"A\" chord=\"Min\"/>\n      <CV2 root=\"A\" chord=\"Min\"/>\n"
              "      <CV3 root=\"A\" chord=\"Min\"/>\n    </ORIGINAL_CHORD>\n</C>");
    // Drum patterns record C major; a track without patterns, or whose pattern's chord is invalid, gives none.
    EXPECT_NE(applyChordVariationXml("<ORIGINAL_CHORD/>", style, 0, 0).find("<CV2 root=\"C\" chord=\"Maj\"/>"),
              std::string::npos);
    EXPECT_EQ(applyChordVariationXml("a<ORIGINAL_CHORD>\nx\n</ORIGINAL_CHORD>b", style, 0, 5), "a<ORIGINAL_CHORD/>b");
    EXPECT_EQ(applyChordVariationXml("<ORIGINAL_CHORD/>", style, 0, 4), "<ORIGINAL_CHORD/>");
    EXPECT_EQ(applyChordVariationXml("no block", style, 0, 2), "no block");
    // Bytes that are not UTF-8 stay as they are around the edits.
    EXPECT_EQ(applyChordVariationXml("\xff<Min cv=\"9\"/>\xc3(<ORIGINAL_CHORD/>\x80", style, 0, 5),
              "\xff<Min cv=\"2\"/>\xc3(<ORIGINAL_CHORD/>\x80");
}

TEST(ClipParameters, ReadersOfTheStyle)
{
    const StyleFixture fixture = parameterFixture();
    formats::ByteVector data = testing::withTrackBlockTail(fixture.dataPayload(), 0, fullTrackBlockTail());
    formats::ByteVector elementTail(17, 0);
    elementTail[0] = 0x06; // cue mode 2
    elementTail[1] = 0x44; // tuned tracks
    elementTail[4] = 0xFE; // C -2 cents
    elementTail[15] = 7;   // B +7 cents
    data = testing::withElementChunkTail(data, 0, 0x0101, elementTail);
    const std::optional<ElementTrackParams> params = readElementTrackParams(data, 0);
    ASSERT_TRUE(params);
    EXPECT_EQ((*params->noiseOffset)[2], -10);
    EXPECT_EQ((*params->humanizeGuitar)[2], 11);
    EXPECT_EQ((*params->capo)[2], 3);
    EXPECT_EQ((*params->ntt)[2], 3);
    EXPECT_EQ((*params->ntr)[2], 1);
    EXPECT_EQ(params->cueMode, 2);
    EXPECT_EQ(params->scaleTuningTracks, 0x44);
    EXPECT_EQ((*params->scaleTuning)[0], -2);
    EXPECT_EQ((*params->scaleTuning)[11], 7);
    const std::optional<ElementTrackParams> plain = readElementTrackParams(fixture.dataPayload(), 1);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->ntt || plain->noiseOffset || plain->cueMode || plain->scaleTuning);
    EXPECT_FALSE(readElementTrackParams(data, 15));

    const std::optional<StyleTrackModes> modes = readStyleTrackModes(fixture.item());
    ASSERT_TRUE(modes);
    EXPECT_EQ(modes->retrigger, (std::array<int, 8>{0, 1, 3, 0, 2, 0, 1, 0}));
    EXPECT_EQ(modes->tension, (std::array<bool, 8>{true, false, true, false, false, false, false, false}));
    EXPECT_EQ(modes->wrapAround, (std::array<int, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    StyleFixture old = fixture;
    old.rootId = 0x0100;
    EXPECT_FALSE(readStyleTrackModes(old.item()));

    const formats::SetStyle style = formats::decodeSetStyle(fixture.item());
    using Row = std::pair<int, std::optional<int>>;
    for (const auto& [track, type] : {Row{0, 0}, Row{2, 1}, Row{3, 2}, Row{4, 3}, Row{5, std::nullopt}})
        EXPECT_EQ(variationPatternType(style, track), type) << track;
    formats::StylePattern odd;
    odd.id = 0x0700;
    EXPECT_EQ(patternTypeCode(odd), -1);
}

formats::KstClip clipOf(const std::string& name, const std::string& description)
{
    return formats::KstClip(name, description, std::nullopt);
}

std::string values(int noise, int keyLow, int keyHigh, int ntt = 1, int ntr = 1)
{
    return "<NoiseOffset value=\"" + std::to_string(noise) + "\"/><NTT value=\"" + std::to_string(ntt) +
           "\"/><NTR value=\"" + std::to_string(ntr) + "\"/><KeyLow value=\"" + std::to_string(keyLow) +
           "\"/><KeyHigh value=\"" + std::to_string(keyHigh) + "\"/><Capo value=\"200\"/>";
}

TEST(ClipParameters, Pa5xValuesGoBackIntoThePa4xStyle)
{
    const StyleFixture fixture = parameterFixture();
    const KorfItem style = itemOf(fixture, testing::withTrackBlockTail(fixture.dataPayload(), 0, fullTrackBlockTail()));
    formats::KstStyle pa5x;
    pa5x.elements.push_back({"Var1",
                             1,
                             4,
                             4,
                             {clipOf("Drum.pdc", values(-10, 10, 20)), clipOf("Acc1.pdc", values(-128, 60, 40)),
                              clipOf("Acc2.pdc", values(127, 30, 80, 6, 2)), clipOf("Odd.pdc", values(1, 1, 1))}});
    pa5x.elements.push_back({"Var2", 2, 4, 4, {clipOf("Bass.pdc", "<ReTrigger mode=\"2\"/>" + values(-10, 36, 72))}});
    pa5x.elements.push_back({"Mystery", 3, 4, 4, {clipOf("Bass.pdc", values(9, 9, 9))}});

    const KorfItem result = applyPa5xTrackParameters(style, pa5x);
    const formats::ByteVector data = style_ops::dataBytes(result);
    const auto block = [&](int element) { return *findElementChunk(data, element, 0x0200); };
    const formats::ByteView var1 = block(0).body();
    EXPECT_EQ(var1[48], 0xF6) << "drum noise offset -10";
    EXPECT_EQ(var1[3 * 3 + 48], 0) << "-128 is out of range";
    EXPECT_EQ(var1[4 * 3 + 48], 127);
    EXPECT_EQ(var1[4 * 3 + 50], 0) << "capo 200 is out of range";
    EXPECT_EQ(var1[72 + 4], (0x00 & ~0x23) | 0x02) << "NTT 6 masked to 2, NTR 2 masked to 0";
    EXPECT_EQ(var1[72 + 3], 0x21) << "NTT 1, NTR 1";
    EXPECT_EQ(var1[0 * 6 + 4], 20) << "the drum track's key range is never written back";
    EXPECT_EQ(var1[3 * 6 + 4], 23) << "an inverted key range leaves the range";
    EXPECT_EQ(var1[4 * 6 + 4], 30);
    EXPECT_EQ(var1[4 * 6 + 5], 80);
    const formats::ByteView var2 = block(1).body();
    ASSERT_EQ(var2.size(), 48u) << "a 48-byte block holds no noise offset";
    EXPECT_EQ(var2[2 * 6 + 4], 36);
    EXPECT_EQ(var2[2 * 6 + 5], 72);
    // Var1 has no Bass clip: the style-level values come from Var2's.
    EXPECT_EQ(readStyleTrackModes(result)->retrigger[2], 2);
    // Unknown scenes and clips change nothing; a style whose values are all in place comes back as it was.
    const KorfItem again = applyPa5xTrackParameters(result, pa5x);
    EXPECT_EQ(style_ops::dataBytes(again), data);
}

TEST(ClipParameters, OriginalChordOfAPa5xClip)
{
    const formats::KstClip clip = clipOf(
        "Bass.pdc", "<CV1 root=\"C\" chord=\"Maj\"/><CV2 root=\"Fs\" chord=\"Min7\"/><CV21 root=\"D\" chord=\"Maj\"/>");
    EXPECT_EQ(pa5xChordVariationChord(clip, 2), "Fs Min7");
    EXPECT_EQ(pa5xChordVariationChord(clip, 1), "C Maj");
    EXPECT_EQ(pa5xChordVariationChord(clip, 3), std::nullopt);
    EXPECT_EQ(pa5xChordVariationChord(clip, 21), "D Maj");
    EXPECT_EQ(pa5xChordVariationChord(clipOf("Bass.pdc", "<CV2 root=\"G\" chord=\"7\"/>"), 2), "G 7");
    EXPECT_EQ(pa5xChordVariationChord(formats::KstClip("Bass.pdc", std::nullopt, std::nullopt), 1), std::nullopt);
}

} // namespace
} // namespace brovane::convert
