// The quick play model of Pa4X and Pa5X styles and the play button of the Merge rows: which element list, meters,
// volumes and tempo the panel gets, and which set's Sounds the synth plays.
#include "app/merge/set_sound_index.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/quick_play_model.h"
#include "app/merge_screens/tests/merge_page_fixture.h"

#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using players::QuickPlayTrack;

bt::StyleFixture threeElementStyle()
{
    bt::StyleFixture f;
    f.name = "Trio";
    f.tempo.reset();
    bt::FixturePattern pattern;
    pattern.events = {bt::styleNoteOn(0, 36, 100), bt::styleNoteOff(96, 36)};
    f.patterns = {pattern};
    for (int e : {0, 1, 8}) {
        bt::FixtureElement element;
        element.chordVariations = {bt::FixtureChordVariation{1536 + e, {{0, 0, 1, 0, {}}}}};
        f.elements[e] = element;
    }
    f.elements[1].meterByte = 27;
    f.trackVolumes[0] = 0xE4;
    f.trackVolumes[2] = 0x85;
    return f;
}

TEST(QuickPlayModel, APa4xStyleGivesItsPresentElementsMetersVolumesAndTempo)
{
    auto style = std::make_shared<formats::SetStyle>(formats::decodeSetStyle(threeElementStyle().item()));
    const QuickPlayStyle model = quickPlayStyleOfSetStyle("Rreshti", style);
    EXPECT_EQ(model.title, "Rreshti");
    EXPECT_EQ(model.tempo, 120); // the settings hold none
    ASSERT_EQ(model.elements.size(), 3U);
    struct Expected {
        const char* name;
        int numerator;
        int denominator;
        std::int64_t length;
    };
    const Expected expected[] = {{"Var1", 4, 4, 1536}, {"Var2", 3, 8, 1537}, {"Ending1", 4, 4, 1544}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QuickPlayElement& element = model.elements[i];
        EXPECT_EQ(element.name, expected[i].name);
        EXPECT_EQ(element.meterNumerator, expected[i].numerator);
        EXPECT_EQ(element.meterDenominator, expected[i].denominator);
        EXPECT_EQ(element.length, expected[i].length);
    }
    // Volumes from byte 16 of each track record (0xE4 → 100, 0x85 → 5); the channels are those the MIDI plays on.
    const std::vector<QuickPlayTrack> tracks = {{"DRUM", 9, 100},  {"PERC", 10, 100}, {"BASS", 8, 5},
                                                {"ACC1", 11, 100}, {"ACC2", 12, 100}, {"ACC3", 13, 100},
                                                {"ACC4", 14, 100}, {"ACC5", 15, 100}};
    EXPECT_EQ(model.elements[0].tracks, tracks);
    // The element MIDI is the element's first chord variation.
    EXPECT_EQ(model.elements[1].midi(), style->elementMidiFile(1, 0).file);

    // Fewer than eight track records: the missing tracks play at 100, names and channels stay.
    auto few = std::make_shared<formats::SetStyle>(*style);
    few->trackSettings.resize(2);
    const QuickPlayStyle short_ = quickPlayStyleOfSetStyle("Pak", few);
    EXPECT_EQ(short_.elements[0].tracks[0], (QuickPlayTrack{"DRUM", 9, 100}));
    EXPECT_EQ(short_.elements[0].tracks[2], (QuickPlayTrack{"BASS", 8, 100}));
    EXPECT_EQ(short_.elements[0].tracks.size(), 8U);
}

formats::MidiFile clipMidi(int channel, std::optional<int> volume)
{
    formats::MidiFile file;
    file.format = 0;
    file.division = 384;
    formats::MidiTrack track;
    if (volume)
        track.events.push_back({0, 0xB0 | channel, {7, *volume}});
    track.events.push_back({0, 0x90 | channel, {40, 100}});
    track.events.push_back({192, 0x80 | channel, {40, 0}});
    file.tracks.push_back(track);
    return file;
}

TEST(QuickPlayModel, APa5xStyleTakesEachPartsChannelAndItsClipVolume)
{
    auto style = std::make_shared<formats::KstStyle>();
    style->name = "Kst Stil";
    formats::KstElement var;
    var.name = "Var1";
    var.meterNumerator = 6;
    var.meterDenominator = 8;
    var.clips = {formats::KstClip("Drum.pdc", clipMidi(9, std::nullopt)),
                 formats::KstClip("Bass.pdc", clipMidi(2, 90))};
    style->elements = {var};
    const QuickPlayStyle model = quickPlayStyleOfKstStyle(style);
    EXPECT_EQ(model.title, "Kst Stil");
    EXPECT_EQ(model.tempo, 120); // no tempo in the style
    ASSERT_EQ(model.elements.size(), 1U);
    EXPECT_EQ(model.elements[0].meterNumerator, 6);
    EXPECT_EQ(model.elements[0].meterDenominator, 8);
    EXPECT_FALSE(model.elements[0].length);
    // Each part on the channel the keyboard gives it; Drum has no CC 7 and plays at 100.
    EXPECT_EQ(model.elements[0].tracks, (std::vector<QuickPlayTrack>{{"Drum", 9, 100}, {"Bass", 8, 90}}));
    EXPECT_EQ(model.elements[0].midi(), var.toMidiFile());
    EXPECT_EQ(kstClipVolume(var, "Perc"), 100);

    style->tempo = 97;
    EXPECT_EQ(quickPlayStyleOfKstStyle(style).tempo, 97);
}

using test::Pages;

TEST(QuickPlayToggle, APa5xRowPlaysWithItsOwnSetsSoundsAndASecondPressCloses)
{
    Pages p;
    p.open(*p.pa5x, true, p.kst("Left.KST", 2));
    p.open(*p.pa5x, false, p.kst("Right.KST", 1));
    ASSERT_TRUE(p.pa5x->ksts().a() && p.pa5x->ksts().b());
    const auto leftIndex = p.pa5x->resourceIndexFor(true);
    const auto rightIndex = p.pa5x->resourceIndexFor(false);
    ASSERT_TRUE(leftIndex && rightIndex && leftIndex != rightIndex);
    const std::vector<ElementListItem> left = p.pa5x->elementsOfKind(true).at(0).items;
    const ElementListItem rightRow = p.pa5x->elementsOfKind(false).at(0).items.at(0);
    ASSERT_EQ(left.size(), 2U);

    p.pa5x->toggleQuickPlay(false, rightRow);
    EXPECT_EQ(merge::currentKstSoundIndex(), rightIndex);
    ASSERT_TRUE(p.pa5x->quickPlay().style());
    EXPECT_EQ(p.pa5x->quickPlay().style()->title, rightRow.kstStyle->name);

    // A left row: the left set's Sounds; another row replaces the panel's style, and a second press closes it.
    ASSERT_NE(left[1].name, rightRow.name);
    p.pa5x->toggleQuickPlay(true, left[1]);
    EXPECT_EQ(merge::currentKstSoundIndex(), leftIndex);
    const auto first = p.pa5x->quickPlay().style();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title, left[1].name);
    EXPECT_EQ(first->elements.size(), left[1].kstStyle->elements.size());
    p.pa5x->toggleQuickPlay(true, left[0]);
    ASSERT_TRUE(p.pa5x->quickPlay().style());
    EXPECT_NE(p.pa5x->quickPlay().style(), first);
    EXPECT_EQ(p.pa5x->quickPlay().style()->title, left[0].name);
    // The same row again: a silent panel (its output did not open, or it was stopped) starts anew; a sounding one
    // closes.
    const auto silent = p.pa5x->quickPlay().style();
    p.pa5x->toggleQuickPlay(true, left[0]);
    ASSERT_TRUE(p.pa5x->quickPlay().style());
    EXPECT_NE(p.pa5x->quickPlay().style(), silent);
    EXPECT_FALSE(p.pa5x->quickPlay().sounds(true, left[0]));
    p.pa5x->quickPlay().setSounding(true);
    EXPECT_TRUE(p.pa5x->quickPlay().sounds(true, left[0]));
    EXPECT_FALSE(p.pa5x->quickPlay().sounds(true, left[1]));
    // A row of the same name in the same place of the other set is another style: it does not look playing, and its
    // button starts it rather than closing the panel.
    ElementListItem namesake = left[0];
    EXPECT_FALSE(p.pa5x->quickPlay().sounds(false, namesake));
    namesake.slot += 1;
    EXPECT_FALSE(p.pa5x->quickPlay().sounds(true, namesake));
    const auto sounding = p.pa5x->quickPlay().style();
    p.pa5x->toggleQuickPlay(false, left[0]);
    ASSERT_TRUE(p.pa5x->quickPlay().style());
    EXPECT_NE(p.pa5x->quickPlay().style(), sounding);
    p.pa5x->quickPlay().setSounding(true);
    EXPECT_TRUE(p.pa5x->quickPlay().sounds(false, left[0]));
    EXPECT_FALSE(p.pa5x->quickPlay().sounds(true, left[0]));
    p.pa5x->toggleQuickPlay(true, left[0]);
    p.pa5x->quickPlay().setSounding(true);
    p.pa5x->toggleQuickPlay(true, left[0]);
    EXPECT_FALSE(p.pa5x->quickPlay().style());
    EXPECT_FALSE(p.pa5x->quickPlay().sounds(true, left[0]));

    // A queued row on the right comes from the left set and sounds with its Sounds.
    p.pa5x->toggleQuickPlay(false, rightRow);
    EXPECT_EQ(merge::currentKstSoundIndex(), rightIndex);
    ElementListItem queued = left[1];
    queued.pending = true;
    p.pa5x->toggleQuickPlay(false, queued);
    EXPECT_EQ(merge::currentKstSoundIndex(), leftIndex);
    EXPECT_EQ(p.pa5x->quickPlay().style()->title, left[1].name);

    // A row without a style does nothing.
    const auto before = p.pa5x->quickPlay().style();
    ElementListItem pad;
    pad.name = "Pad";
    pad.file = "PAD/User 01/Pad.pdc";
    p.pa5x->toggleQuickPlay(true, pad);
    EXPECT_EQ(p.pa5x->quickPlay().style(), before);
    p.pa5x->quickPlay().close();
    EXPECT_FALSE(p.pa5x->quickPlay().style());
}

TEST(QuickPlayToggle, AnUndecodablePa4xStyleSaysSoAndLeavesThePanelAsItWas)
{
    Pages p;
    ElementListItem good;
    good.group = "BANK01.STY";
    good.name = "Trio";
    good.pa4xStyle = threeElementStyle().item();
    p.pa4x->toggleQuickPlay(true, good);
    ASSERT_TRUE(p.pa4x->quickPlay().style());
    EXPECT_EQ(p.pa4x->quickPlay().style()->elements.size(), 3U);
    const auto shown = p.pa4x->quickPlay().style();

    ElementListItem bad = good;
    bad.name = "Prishur";
    bad.slot = 1;
    bad.pa4xStyle = bt::styleItem("Prishur", {0x01, 0x02, 0x03}, {0x04, 0x05});
    p.pa4x->toggleQuickPlay(true, bad);
    ASSERT_TRUE(p.pa4x->status());
    EXPECT_EQ(p.pa4x->status()->rfind("\"Prishur\" nuk lexohet: ", 0), 0U) << *p.pa4x->status();
    EXPECT_GT(p.pa4x->status()->size(), std::string("\"Prishur\" nuk lexohet: ").size());
    EXPECT_EQ(p.pa4x->quickPlay().style(), shown);
}

} // namespace
} // namespace brovane::merge_screens
