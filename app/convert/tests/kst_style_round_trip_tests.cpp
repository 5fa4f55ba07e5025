// Pa4X styles carried to the Pa5X form on the full template and back onto a keyboard-made Pa4X template: what the
// keyboard plays must come back.
#include "app/convert/clip_midi.h"
#include "app/convert/clip_parameters.h"
#include "app/convert/file_name_rules.h"
#include "app/convert/kst_style_to_pa4x.h"
#include "app/convert/pa4x_set_check.h"
#include "app/convert/pa5x_scene_tables.h"
#include "app/convert/style_to_kst.h"
#include "app/convert/template_style.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/kst_style.h"
#include "app/formats/set_style.h"
#include "app/players/style_names.h"
#include "testing/heard_notes.h"
#include "testing/pa4x_template_styles.h"
#include "testing/style_conversion_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brovane::convert {
namespace {

using formats::KorfItem;
using formats::SetStyle;

// A Pa4X style with the label that SCOPED_TRACE prints, so a failure inside the shared check can
// be traced to its style.
struct Source {
    std::string label;
    KorfItem style;
};

std::vector<Source> fixtureSources()
{
    testing::StyleFixture rich = testing::conversionStyleFixture();
    // Gives the first fixture non-zero track parameters. The Pa4X template has zeros there, so a
    // value that comes back must have travelled through the Pa5X form.
    rich.trackParameters = testing::FixtureTrackParameters{0x1234, 0x05, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    return {{"conversion fixture", rich.item()}, {"dense fixture", testing::denseStyleFixture().item()}};
}

// Collects the styles of the .STY banks under the corpus folder. Without BROVANE_CORPUS_DIR the
// list is empty; a root folder that does not exist makes the iterator throw.
std::vector<Source> corpusSources()
{
    std::vector<Source> out;
#ifdef BROVANE_CORPUS_DIR
    namespace fs = std::filesystem;
    const fs::path root = fs::path(BROVANE_CORPUS_DIR) / "korg-pa" / "styles";
    std::vector<fs::path> banks;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".STY")
            banks.push_back(entry.path());
    // Directory iteration has no defined order; sorting gives the same sequence of styles on each
    // run.
    std::sort(banks.begin(), banks.end());
    for (const fs::path& bank : banks) {
        const formats::KorfContainer container = formats::readKorfContainer(formats::readFileBytes(bank));
        for (const KorfItem& style : container.items)
            out.push_back({fs::relative(bank, root).string() + " slot " + std::to_string(style.slot()), style});
    }
#endif
    return out;
}

// Built once, on first use, and shared by the conversions. Its track parameters are zero so that
// nothing in it can pass for a value of the source.
const KorfItem& pa4xTemplate()
{
    static const KorfItem style = [] {
        testing::StyleFixture fixture = testing::denseStyleFixture();
        fixture.trackParameters = testing::FixtureTrackParameters{0, 0, 0, {}};
        return testing::templateStyleOf(fixture);
    }();
    return style;
}

// Converts one style to the Pa5X form and back, then compares what is heard. Chord variations may
// be renumbered on the way, so they are matched through the chord table and not by index. An
// ASSERT here leaves this function alone, and the caller goes on with the next style.
void expectKept(const Source& source)
{
    SCOPED_TRACE(source.label);
    const SetStyle before = formats::decodeSetStyle(source.style);
    // Holds a colon and a slash and is too long for a Pa4X name. Both characters turn into
    // underscores and the first 16 characters remain, "Rock_ Ballad_Slo".
    const std::string longName = "Rock: Ballad/Slow Version 2";
    const ConvertedStyle pa5x =
        convertStyleToKst(source.style, formats::SharedBytes(testing::pa5xTemplateArchive()), {longName, {}});
    const formats::KstStyle kst = formats::readKstStyle("000 x.stg", formats::SharedBytes(pa5x.archive));
    ASSERT_FALSE(kst.error) << *kst.error;
    const std::string name = cleanFileName(players::safeStyleFileName(kst.name));
    const Pa4xStyleConversion back = convertKstStyleToPa4x(kst, pa4xTemplate(), name);
    const SetStyle after = formats::decodeSetStyle(back.style);

    EXPECT_EQ(formats::korfEntryName(back.style.entries.front()), "Rock_ Ballad_Slo");
    EXPECT_EQ(after.tempo(), before.tempo());
    for (const formats::StyleElement& element : before.elements) {
        // An element without chord variations has nothing to play, so there is nothing to compare.
        if (element.chordVariations.empty())
            continue;
        const formats::StyleElement& out = after.elements[static_cast<std::size_t>(element.index)];
        SCOPED_TRACE(element.name);
        EXPECT_EQ(out.meterByte, element.meterByte);
        for (std::size_t t = 0; t < 8 && t < element.tracks.size(); ++t) {
            EXPECT_EQ(out.tracks.at(t).sound, element.tracks[t].sound) << "track " << t;
            EXPECT_EQ(out.tracks.at(t).expression, element.tracks[t].expression) << "track " << t;
        }
        for (std::size_t j = 0; j < element.chordTable.size() && j < 24; ++j) {
            // Resolves the chord type to a position in each style separately, since the same chord
            // may sit at another number after the round trip.
            const std::size_t from = testing::chordVariationPosition(element, element.chordTable[j]);
            const std::size_t to = testing::chordVariationPosition(out, out.chordTable.at(j));
            ASSERT_LT(from, element.chordVariations.size());
            ASSERT_LT(to, out.chordVariations.size()) << "chord type " << j;
            const std::int64_t length = element.chordVariations[from].length;
            // Ticks of one bar at 1536 per whole note: 4/4 gives 1536 and 3/4 gives 1152. The sum
            // below rounds up to whole bars, so a length of 2000 in 4/4 gives 3535 / 1536 = 2
            // bars, or 3072 ticks.
            const std::int64_t bar = element.meterNumerator() * 1536 / element.meterDenominator();
            EXPECT_EQ(out.chordVariations[to].length, (length + bar - 1) / bar * bar)
                << "chord type " << j << ": whole bars covering the variation";
            for (int t = 0; t < 8; ++t)
                EXPECT_EQ(testing::heardNotes(
                              elementTrackNoteEvents(after, element.index, t, 384, static_cast<int>(to)), length),
                          testing::heardNotes(
                              elementTrackNoteEvents(before, element.index, t, 384, static_cast<int>(from)), length))
                    << "chord type " << j << " track " << t;
        }
    }
    // The Pa5X form keeps the retrigger mode, Wrap Around and Tension in a clip's description when its pattern type
    // has room for them; the conversion takes them from Var1's clip of each track. A retrigger mode the edit does not
    // take (3) is not carried.
    if (const auto modes = readStyleTrackModes(source.style)) {
        const auto kept = readStyleTrackModes(back.style);
        ASSERT_TRUE(kept);
        for (const formats::KstElement& element : kst.elements) {
            if (element.name != "Var1")
                continue;
            for (const formats::KstClip& clip : element.clips) {
                // A clip without a description gives an empty text, so the three searches below
                // find nothing and no mode is compared.
                const std::string text = clip.description().value_or("");
                const auto i = static_cast<std::size_t>(clipTrackIndex(clip.name()).value_or(0));
                if (text.find("<ReTrigger") != std::string::npos && modes->retrigger[i] <= 2) { // the edit takes 0..2
                    EXPECT_EQ(kept->retrigger[i], modes->retrigger[i]) << "track " << i;
                }
                if (text.find("<WrapAroundDegree") != std::string::npos) {
                    EXPECT_EQ(kept->wrapAround[i], modes->wrapAround[i]) << "track " << i;
                }
                if (text.find("<Tension") != std::string::npos) {
                    EXPECT_EQ(kept->tension[i], modes->tension[i]) << "track " << i;
                }
            }
        }
    }
    std::vector<std::string> problems;
    // Appends what it finds wrong to the list; an empty list means that the written style passes
    // the project's own check.
    checkWrittenStyle("style", after, problems);
    EXPECT_EQ(problems, std::vector<std::string>{});
}

TEST(KstStyleRoundTrip, TemplateIsAKeyboardMadeStyle)
{
    // 4 is the best score a template can have. The round trips rest on this, because a weaker
    // template would test a different path.
    EXPECT_EQ(templateStyleScore(pa4xTemplate()), 4);
}

TEST(KstStyleRoundTrip, FixtureStylesKeepWhatTheKeyboardPlays)
{
    for (const Source& source : fixtureSources())
        expectKept(source);
}

TEST(KstStyleRoundTrip, CorpusStylesKeepWhatTheKeyboardPlays)
{
    const std::vector<Source> sources = corpusSources();
    // Fails when there are no corpus styles, so an absent corpus cannot pass for a successful run.
    ASSERT_FALSE(sources.empty());
    for (const Source& source : sources)
        expectKept(source);
}

} // namespace
} // namespace brovane::convert
