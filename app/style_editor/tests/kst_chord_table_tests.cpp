// The Pa5X chord table, key and element length edits on fixture archives: the table entry changed inside CHORD_TABLE
// only, the original chord rewritten per chord variation, and clips cut or repeated to a new length.
#include "app/formats/kst_style.h"
#include "app/style_editor/kst_track_params.h"
#include "app/style_editor/measure_edit.h"
#include "app/style_editor/tests/keyboard_styles.h"
#include "testing/pa5x_kst_fixture.h"

#include <gtest/gtest.h>

namespace brovane::style_editor::test {
namespace {

std::string described(const std::vector<std::pair<std::string, int>>& table, bool emptyChord = false)
{
    std::string text = testing::kstClipDescription(table, {{"C", "Maj"}});
    if (emptyChord) {
        const auto from = text.find("<ORIGINAL_CHORD>");
        const auto to = text.find("</ORIGINAL_CHORD>") + std::string("</ORIGINAL_CHORD>").size();
        text.replace(from, to - from, "<ORIGINAL_CHORD/>");
    }
    return text;
}

// Var1: Bass (Maj 1, Min7 2, a Min7 tag outside the table too), Acc1 (Maj 1, Min7 4, empty ORIGINAL_CHORD), Acc2
// (Maj only) and Drum without description; four bars of one note per bar on Bass.
formats::SharedBytes chordStyle(bool setupBar = false)
{
    // Each note fills its bar, the first reaches into the third: the clip is four bars long.
    const std::int64_t first = setupBar ? 1536 : 0;
    std::vector<testing::KstFixtureNote> notes;
    for (int bar = 0; bar < 4; ++bar)
        notes.push_back({first + bar * 1536, 40 + bar, 100, bar == 0 ? 3100 : 1536});
    std::string bass = described({{"Maj", 1}, {"Min7", 2}});
    bass.insert(bass.find("<CHORD_TABLE>"), "<NOTE><Min7 cv=\"9\"/></NOTE>\n  ");
    testing::KstElementSpec var1;
    var1.clips = {
        {"Bass.pdc", testing::kstClipMidi({notes}), bass},
        {"Acc1.pdc", testing::kstClipMidi({{{first, 60, 100, 96}}}), described({{"Maj", 1}, {"Min7", 4}}, true)},
        {"Acc2.pdc", testing::kstClipMidi({{{first, 62, 100, 96}}}), described({{"Maj", 1}})},
        {"Drum.pdc", testing::kstClipMidi({{{first, 36, 100, 96}}}), ""}};
    testing::KstStyleSpec spec;
    spec.elements = {var1};
    return formats::SharedBytes(testing::kstStyleArchive(spec));
}

std::string description(const formats::ByteVector& bytes, const char* track)
{
    return readKstClipDescription(formats::SharedBytes(bytes), "Var1", track).value_or("(none)");
}

TEST(KstChordTable, ChordVariationOfOneOrEveryTrack)
{
    const formats::SharedBytes style = chordStyle();
    const formats::ByteVector one = setKstChordVariation(style, "Var1", {"Bass.pdc"}, "Min7", 3);
    EXPECT_EQ(parseKstChordTable(description(one, "Bass.pdc")),
              (std::vector<std::pair<std::string, int>>{{"Maj", 1}, {"Min7", 3}}));
    EXPECT_NE(description(one, "Bass.pdc").find("<Min7 cv=\"9\"/>"), std::string::npos)
        << "the same tag outside the table stays";
    EXPECT_EQ(parseKstChordTable(description(one, "Acc1.pdc"))[1].second, 4);

    const formats::ByteVector all =
        setKstChordVariation(style, "Var1", {"Bass.pdc", "Acc1.pdc", "Acc2.pdc", "Drum.pdc"}, "Min7", 3);
    EXPECT_EQ(parseKstChordTable(description(all, "Acc1.pdc"))[1].second, 3);
    EXPECT_EQ(description(all, "Acc2.pdc"),
              description(formats::ByteVector(style.view().begin(), style.view().end()), "Acc2.pdc"));
    // No track holds the chord: the bytes come back as they were.
    EXPECT_EQ(setKstChordVariation(style, "Var1", {"Acc2.pdc"}, "Min7", 3),
              formats::ByteVector(style.view().begin(), style.view().end()));
}

TEST(KstChordTable, KeyRewritesTheOriginalChordOfMelodicTracks)
{
    const formats::SharedBytes style = chordStyle();
    const formats::ByteVector keyed = setKstStyleKey(style, 1, 9);
    const std::string acc1 = description(keyed, "Acc1.pdc");
    EXPECT_NE(acc1.find("<ORIGINAL_CHORD>\n      <CV1 root=\"Cs\" chord=\"Min7\"/>\n      <CV2 root=\"Cs\" "
                        "chord=\"Min7\"/>\n      <CV3 root=\"Cs\" chord=\"Min7\"/>\n      <CV4 root=\"Cs\" "
                        "chord=\"Min7\"/>\n    </ORIGINAL_CHORD>"),
              std::string::npos)
        << acc1;
    EXPECT_EQ(acc1.find("<ORIGINAL_CHORD/>"), std::string::npos);
    const std::string acc2 = description(keyed, "Acc2.pdc");
    EXPECT_NE(acc2.find("<CV1 root=\"Cs\" chord=\"Min7\"/>\n    </ORIGINAL_CHORD>"), std::string::npos) << acc2;
    EXPECT_EQ(description(keyed, "Drum.pdc"), "(none)");
    EXPECT_EQ(test::refusal([&] { setKstStyleKey(style, 12, 0); }), "Tonalitet i panjohur.");
}

TEST(KstChordTable, KeyPassesOverATrackWithoutTheOriginalChordField)
{
    // Bass's description has no ORIGINAL_CHORD at all; Acc1's has one; Acc2 has no clip in the element.
    std::string plain = described({{"Maj", 1}});
    const auto from = plain.find("<ORIGINAL_CHORD>");
    plain.erase(from, plain.find("</ORIGINAL_CHORD>") + std::string("</ORIGINAL_CHORD>").size() - from);
    testing::KstElementSpec var1;
    var1.clips = {{"Bass.pdc", testing::kstClipMidi({{{0, 40, 100, 96}}}), plain},
                  {"Acc1.pdc", testing::kstClipMidi({{{0, 60, 100, 96}}}), described({{"Maj", 1}})}};
    testing::KstStyleSpec spec;
    spec.elements = {var1};
    const formats::SharedBytes style(testing::kstStyleArchive(spec));

    const formats::ByteVector keyed = setKstStyleKey(style, 2, 0);
    EXPECT_EQ(description(keyed, "Bass.pdc"), plain);
    const std::string acc1 = description(keyed, "Acc1.pdc");
    EXPECT_NE(acc1.find("<CV1 root=\"D\" chord=\"Maj\"/>\n    </ORIGINAL_CHORD>"), std::string::npos) << acc1;
    EXPECT_EQ(description(keyed, "Acc2.pdc"), "(none)");
}

std::vector<std::pair<std::int64_t, std::int64_t>> bassNotes(const formats::ByteVector& bytes)
{
    const formats::KstElement element = kstStyleElement(formats::SharedBytes(bytes), "Var1");
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const formats::ClipNote& note : element.clips.front().notePattern().notes)
        out.emplace_back(note.start, note.length);
    return out;
}

TEST(KstChordTable, ElementLengthCutsOrRepeats)
{
    const formats::SharedBytes style = chordStyle();
    const auto longer = bassNotes(setKstElementCvLength(style, "Var1", 6));
    // Bars 5 and 6 repeat bars 1 and 2; the repeated long note is cut at the new end.
    EXPECT_EQ(longer, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                          {0, 3100}, {1536, 1536}, {3072, 1536}, {4608, 1536}, {6144, 3072}, {7680, 1536}}));
    const auto shorter = bassNotes(setKstElementCvLength(style, "Var1", 2));
    EXPECT_EQ(shorter, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 3072}, {1536, 1536}}));
    EXPECT_EQ(test::refusal([&] { setKstElementCvLength(style, "Var1", 33); }),
              "CV Length duhet të jetë nga 1 deri në 32 masa.");
    EXPECT_EQ(test::refusal([&] { setKstElementCvLength(style, "Var1", 0); }),
              "CV Length duhet të jetë nga 1 deri në 32 masa.");
    // With a setup bar the field's 32 asks for 33 bars.
    const formats::SharedBytes withSetup = chordStyle(true);
    EXPECT_GT(formats::leadInTicks(kstStyleElement(withSetup, "Var1")), 0);
    EXPECT_EQ(test::refusal([&] { setKstElementCvLength(withSetup, "Var1", 32 + 1); }),
              "CV Length duhet të jetë nga 1 deri në 32 masa.");
}

} // namespace
} // namespace brovane::style_editor::test
