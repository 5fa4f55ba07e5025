/*
 * Checks how chords become timed notes, both from a step pattern over one voicing and from a
 * sequence of chords. Most tests build settings with patternSettings, render a stretch given by
 * start tick and length, and compare starts, pitches or velocities in the order the renderer
 * returns them. Ticks are absolute: steps are counted from the bar line and not from the start of
 * the chord. The last test turns the random-looking details on and checks limits and repeatability
 * instead of exact values.
 */
#include "app/chord_pads/chord_render.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::chord_pads {
namespace {

using V = std::vector<int>;

// Leaves bar and beat at their defaults, a 4/4 bar of 1536 ticks with beats of 384, so eight steps
// of 192 fill one bar.
ChordRenderSettings patternSettings(std::string steps, int stepTicks = 192, PatGroup group = PatGroup::synth)
{
    ChordRenderSettings settings;
    settings.mode = PadMode::pattern;
    settings.pattern.id = "test";
    settings.pattern.steps = std::move(steps);
    settings.pattern.group = group;
    settings.stepTicks = stepTicks;
    return settings;
}

// These extractors keep the order of the notes, which is what tells an up strum, played top first,
// from a down strum.
std::vector<std::int64_t> startsOf(const std::vector<ClipNote>& notes)
{
    std::vector<std::int64_t> out;
    for (const auto& note : notes)
        out.push_back(note.start);
    return out;
}

V pitchesOf(const std::vector<ClipNote>& notes)
{
    V out;
    for (const auto& note : notes)
        out.push_back(note.pitch);
    return out;
}

V velocitiesOf(const std::vector<ClipNote>& notes)
{
    V out;
    for (const auto& note : notes)
        out.push_back(note.velocity);
    return out;
}

// Sorted upwards, so 'b' picks 36 and 't' picks 64.
const Voicing kC{36, 55, 60, 64};

TEST(PatternRender, EightStepsFillABarAndRepeatEveryBar)
{
    const auto settings = patternSettings("aaaaaaaa");
    const auto bar = renderPattern(settings, kC, 0, 1536);
    EXPECT_EQ(startsOf(bar), (std::vector<std::int64_t>{0, 192, 384, 576, 768, 960, 1152, 1344}));
    EXPECT_EQ(pitchesOf(bar), (V{36, 55, 60, 64, 36, 55, 60, 64}));
    EXPECT_TRUE(std::ranges::all_of(bar, [](const ClipNote& note) { return note.length == 192; }));
    const auto two = renderPattern(settings, kC, 0, 3072);
    ASSERT_EQ(two.size(), 16u);
    EXPECT_EQ(two[8].start, 1536);
    // The arpeggio runs on across the bar line within one chord.
    EXPECT_EQ(two[8].pitch, 36);
}

TEST(PatternRender, AChordOnBeatThreeEntersThePatternThere)
{
    // Tick 768 is step 768 / 192 = 4, the first 't'. Were the pattern to restart with the chord,
    // the pitches would be 36.
    const auto notes = renderPattern(patternSettings("bbbbtttt"), kC, 768, 768);
    EXPECT_EQ(startsOf(notes), (std::vector<std::int64_t>{768, 960, 1152, 1344}));
    EXPECT_EQ(pitchesOf(notes), (V{64, 64, 64, 64}));
    // A short pattern repeats inside the bar.
    EXPECT_EQ(pitchesOf(renderPattern(patternSettings("bt"), kC, 0, 768)), (V{36, 64, 36, 64}));
}

TEST(PatternRender, StrumsHoldAndSpreadTheirStrings)
{
    auto settings = patternSettings("D-DU-UDU", 192, PatGroup::guitar);
    settings.stringDelay = 10;
    const Voicing voicing{48, 52, 55, 60};
    const auto notes = renderPattern(settings, voicing, 0, 1536);
    // Six of the eight steps strike and two hold, so there are 6 * 4 strings.
    ASSERT_EQ(notes.size(), 24u);
    // The first D holds through "-" up to the next D at 384.
    EXPECT_EQ(startsOf({notes.begin(), notes.begin() + 4}), (std::vector<std::int64_t>{0, 10, 20, 30}));
    EXPECT_EQ(notes[0].length, 384);
    // The strings start apart but end together: the fourth begins at 30 and lasts 354, up to the
    // same tick 384 as the first.
    EXPECT_EQ(notes[3].length, 354);
    EXPECT_EQ(velocitiesOf({notes.begin(), notes.begin() + 4}), (V{100, 100, 100, 100}));
    // The up strum at 576 plays top first, 7 ticks apart, at 74 %.
    EXPECT_EQ(pitchesOf({notes.begin() + 8, notes.begin() + 12}), (V{60, 55, 52, 48}));
    EXPECT_EQ(startsOf({notes.begin() + 8, notes.begin() + 12}), (std::vector<std::int64_t>{576, 583, 590, 597}));
    EXPECT_EQ(notes[8].velocity, 74);
    // A hold follows the up strum at 576, so it rings until the next strum at 960.
    EXPECT_EQ(notes[8].length, 384);

    // An up strum without a strum delay still spreads by a tick.
    settings.stringDelay = 0;
    // Starts at step 3 of the same pattern, which is an up strum.
    const auto tight = renderPattern(settings, voicing, 576, 192);
    EXPECT_EQ(startsOf(tight), (std::vector<std::int64_t>{576, 577, 578, 579}));
}

TEST(PatternRender, ARestEndsTheStrumBeforeIt)
{
    const auto notes = renderPattern(patternSettings("D.", 192, PatGroup::guitar), {48, 52, 55}, 0, 384);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_TRUE(std::ranges::all_of(notes, [](const ClipNote& note) { return note.start + note.length <= 192; }));
    EXPECT_EQ(notes[0].length, 192);
}

TEST(PatternRender, SwingDelaysOddSteps)
{
    auto settings = patternSettings("aaaaaaaa");
    settings.feel.swing = 75;
    // Swing is the share of a step pair that falls to its first step. A pair lasts 384 ticks, so
    // 75 % puts the second step at 288 and the next pair's at 384 + 288 = 672; 50 % is straight
    // time.
    EXPECT_EQ(startsOf(renderPattern(settings, kC, 0, 1536)),
              (std::vector<std::int64_t>{0, 288, 384, 672, 768, 1056, 1152, 1440}));
    settings.feel.swing = 50;
    EXPECT_EQ(startsOf(renderPattern(settings, kC, 0, 768)), (std::vector<std::int64_t>{0, 192, 384, 576}));
}

TEST(PatternRender, ChucksOnTheWeakBeats)
{
    auto settings = patternSettings("DDDDDDDD", 192, PatGroup::guitar);
    settings.feel.chuck = true;
    const Voicing voicing{48, 52, 55};
    // Gives the length of the first note at that tick, or -1 if nothing starts there, so a missing
    // strum cannot pass for a short one.
    auto lengthsAt = [&](const std::vector<ClipNote>& notes, std::int64_t start) {
        auto at = std::ranges::find(notes, start, &ClipNote::start);
        return at == notes.end() ? -1 : static_cast<int>(at->length);
    };
    // 4/4, groups 2+2: beats 2 and 4 are chucks, 33 % of a step long.
    const auto common = renderPattern(settings, voicing, 0, 1536);
    for (std::int64_t start : {0, 192, 576, 768, 960, 1344})
        EXPECT_EQ(lengthsAt(common, start), 192) << start;
    // 33 % of a 192 tick step is 63 whole ticks.
    EXPECT_EQ(lengthsAt(common, 384), 63);
    EXPECT_EQ(lengthsAt(common, 1152), 63);
    // 7/8, groups 2+2+3: the second and third group starts.
    settings.barTicks = 1344;
    settings.beatTicks = 192;
    const auto balkan = renderPattern(settings, voicing, 0, 1344);
    for (std::int64_t start : {0, 192, 576, 960, 1152})
        EXPECT_EQ(lengthsAt(balkan, start), 192) << start;
    EXPECT_EQ(lengthsAt(balkan, 384), 63);
    EXPECT_EQ(lengthsAt(balkan, 768), 63);
}

TEST(PatternRender, GhostsOnRests)
{
    auto settings = patternSettings(".D.D", 192, PatGroup::guitar);
    settings.feel.ghost = true;
    const auto notes = renderPattern(settings, {40, 48, 52, 55}, 0, 768);
    // Each rest gives a ghost of three strings and each D a full strum of four.
    ASSERT_EQ(notes.size(), 3u + 4u + 3u + 4u);
    // The ghost runs from the top down and leaves out the lowest string, 40.
    EXPECT_EQ(pitchesOf({notes.begin(), notes.begin() + 3}), (V{55, 52, 48}));
    EXPECT_EQ(notes[0].velocity, 32);
    // A quarter of the 192 tick step.
    EXPECT_EQ(notes[0].length, 48);
    // Synth patterns keep their rests.
    settings.pattern.group = PatGroup::synth;
    EXPECT_EQ(renderPattern(settings, {40, 48, 52, 55}, 0, 768).size(), 8u);
}

TEST(PatternRender, AccentsFollowTheBar)
{
    auto settings = patternSettings("CCCCCCCC");
    settings.feel.accent = 100;
    const auto notes = renderPattern(settings, {60}, 0, 1536);
    // At full accent the bar start keeps 100, the second group's start at tick 768 gets 90, the
    // other beats 78 and the steps between beats 64.
    EXPECT_EQ(velocitiesOf(notes), (V{100, 64, 78, 64, 90, 64, 78, 64}));
    settings.feel.accent = 0;
    EXPECT_EQ(velocitiesOf(renderPattern(settings, {60}, 0, 384)), (V{100, 100}));
}

TEST(PatternRender, BassLettersAndDigits)
{
    const auto settings = patternSettings("BFbt05");
    // F is a fifth above B, 30 + 7 = 37. Digits count voicing notes from 0, and 5 still sounds a
    // note although there are only three.
    EXPECT_EQ(pitchesOf(renderPattern(settings, {30, 45, 50}, 0, 1152)), (V{30, 37, 30, 50, 30, 50}));
    // B goes an octave below a bass of 40, to 28, and F follows it to 35, while 'b' stays at 40.
    // The bass of 30 above was low enough to be left alone.
    EXPECT_EQ(pitchesOf(renderPattern(settings, {40, 45, 50}, 0, 1152)), (V{28, 35, 40, 50, 40, 50}));
    // 'c' plays the chord without its lowest note.
    EXPECT_EQ(pitchesOf(renderPattern(patternSettings("c"), {40, 45, 50}, 0, 192)), (V{45, 50}));
}

TEST(PatternRender, ArpeggioOrders)
{
    auto settings = patternSettings("aaaaaaaa");
    settings.pattern.arp = "updown";
    // The turn repeats neither the top nor the bottom note, so four notes make a cycle of six.
    EXPECT_EQ(pitchesOf(renderPattern(settings, {60, 64, 67, 71}, 0, 1536)), (V{60, 64, 67, 71, 67, 64, 60, 64}));
    settings.pattern.arp = "down";
    EXPECT_EQ(pitchesOf(renderPattern(settings, {60, 64, 67}, 0, 768)), (V{67, 64, 60, 67}));
    settings.pattern.arp = "up2";
    // The second pass is an octave higher, 72 and 132; 132 is above the MIDI limit of 127 and is
    // skipped, so the cycle starts again at 60.
    EXPECT_EQ(pitchesOf(renderPattern(settings, {60, 120}, 0, 768)), (V{60, 120, 72, 60}));
}

TEST(ChordSequence, ArpeggioRestartsOnEveryChord)
{
    auto settings = patternSettings("aaaaaaaa");
    const auto rendered = renderChordSequence(settings, {Chord(0), Chord(7)}, 0, 768, std::nullopt);
    const Voicing first = pianoVoicing(Chord(0), 60, std::nullopt);
    // The second chord is voiced from the first, so the expected voicings have to be computed in
    // the same order.
    const Voicing second = pianoVoicing(Chord(7), 60, first);
    ASSERT_EQ(rendered.notes.size(), 8u);
    // Each chord lasts four steps, so note 4 is the first of the second chord; its pitch is the
    // lowest again and not the arpeggio's next.
    EXPECT_EQ(rendered.notes[4].start, 768);
    EXPECT_EQ(rendered.notes[4].pitch, *std::ranges::min_element(second));
    // The last voicing is handed back so that a later call can lead on from it.
    EXPECT_EQ(rendered.lastVoicing, second);
}

TEST(ChordSequence, PlainChordsStrumOnGuitarAndUseTimings)
{
    ChordRenderSettings settings;
    settings.player = PadPlayer::guitar;
    settings.stringDelay = 30;
    // Above the MIDI limit on purpose; the notes must come out at 127.
    settings.velocity = 140;
    const auto rendered = renderChordSequence(settings, {Chord(0), Chord(9, PadQuality::min)}, 0, 0, std::nullopt,
                                              {{100, 60}, {400, 384}});
    const Voicing c = guitarVoicing(Chord(0), 0, std::nullopt);
    ASSERT_GE(rendered.notes.size(), c.size());
    for (std::size_t i = 0; i < c.size(); ++i) {
        const auto& note = rendered.notes[i];
        EXPECT_EQ(note.pitch, c[i]);
        // Strings 30 ticks apart, never past the chord's last tick.
        EXPECT_EQ(note.start, 100 + std::min<std::int64_t>(30 * std::int64_t(i), 59));
        // All strings end with the chord at tick 160: the first lasts 60, the second 30, and the
        // third, held back to tick 159, still gets 1.
        EXPECT_EQ(note.length, std::max<std::int64_t>(60 - (note.start - 100), 1));
        EXPECT_EQ(note.velocity, 127);
    }
    EXPECT_EQ(rendered.notes[c.size()].start, 400);
    settings.player = PadPlayer::piano;
    const auto piano = renderChordSequence(settings, {Chord(0)}, 0, 384, std::nullopt);
    // The strum delay of 30 is still set, but piano chords sound all their notes at once.
    EXPECT_EQ(startsOf(piano.notes), (std::vector<std::int64_t>{0, 0, 0, 0}));
}

TEST(Humanize, JitterStaysInsideTheChordAndRepeats)
{
    auto settings = patternSettings("aaaa", 96);
    settings.feel.timing = 48;
    settings.feel.velVar = 40;
    settings.feel.strumVar = 100;
    // 1000 and 5000 lie off the step grid, so chords that begin in the middle of a step are
    // covered as well.
    for (std::int64_t start : {0, 384, 1000, 5000}) {
        const auto notes = renderPattern(settings, kC, start, 384);
        ASSERT_FALSE(notes.empty());
        for (const auto& note : notes) {
            EXPECT_GE(note.start, start);
            EXPECT_LT(note.start, start + 384);
            EXPECT_GE(note.velocity, 1);
            EXPECT_LE(note.velocity, 127);
            EXPECT_GE(note.length, 1);
        }
        // The same input must give the same notes again, so the variation cannot come from a
        // generator that runs on between calls.
        EXPECT_EQ(renderPattern(settings, kC, start, 384), notes);
    }
    ChordRenderSettings plain;
    plain.feel.timing = 48;
    plain.feel.velVar = 40;
    std::vector<std::vector<ClipNote>> renders;
    for (int variation = 1; variation <= 6; ++variation) {
        plain.feel.variation = variation;
        auto notes = renderChordSequence(plain, {Chord(0)}, 768, 100, std::nullopt).notes;
        for (const auto& note : notes) {
            EXPECT_GE(note.start, 768);
            // 868 is the chord's end, 768 + 100: a note that is moved later must also be shortened
            // to fit.
            EXPECT_LE(note.start + note.length, 868);
        }
        renders.push_back(std::move(notes));
    }
    // Another variation gives other details.
    EXPECT_TRUE(std::ranges::any_of(renders, [&](const auto& notes) { return notes != renders.front(); }));
}

} // namespace
} // namespace brovane::chord_pads
