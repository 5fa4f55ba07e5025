// The song's grid from drum notes made at known tempi, the division choice, the quantiser's rules and the cut.
#include "app/stems/beat_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brovane::stems {
namespace {

TranscribedNote hit(double start, int pitch, int velocity = 100)
{
    return TranscribedNote{start, start + 0.1, pitch, velocity, {}};
}

// A rock beat: kick on 1 and 3, snare on 2 and 4, hi-hats on eighths (or swung on the first and third triplet),
// starting `offset` seconds in.
std::vector<TranscribedNote> groove(double tempo, int bars, bool shuffle = false, double offset = 0.25)
{
    const double beat = 60.0 / tempo;
    std::vector<TranscribedNote> notes;
    for (int b = 0; b < 4 * bars; ++b) {
        const double t = offset + b * beat;
        notes.push_back(hit(t, b % 2 == 0 ? 36 : 38));
        notes.push_back(hit(t, 42));
        notes.push_back(hit(t + (shuffle ? 2.0 / 3.0 : 0.5) * beat, 42));
    }
    return notes;
}

StemTranscription drums(std::vector<TranscribedNote> notes)
{
    return StemTranscription{"Drums", StemKind::drums, TranscribeMode::drums, std::move(notes)};
}

StemTranscription melody(std::vector<TranscribedNote> notes)
{
    return StemTranscription{"Bass", StemKind::bass, TranscribeMode::mono, std::move(notes)};
}

TEST(DrumTempo, FoundAtKnownTempi)
{
    for (double tempo : {72.0, 97.3, 128.0, 145.0}) {
        const auto notes = groove(tempo, 16);
        const auto guess = estimateDrumTempo(notes);
        ASSERT_TRUE(guess.has_value()) << tempo;
        EXPECT_NEAR(*guess, tempo, 2.0) << "the guess is in half-BPM steps";
        EXPECT_NEAR(estimateSongTempoFromDrums({drums(notes)}, 120.0), tempo, 0.5) << tempo;
    }
    EXPECT_FALSE(estimateDrumTempo(std::vector<TranscribedNote>(15, hit(1.0, 36))).has_value());
    EXPECT_DOUBLE_EQ(estimateSongTempoFromDrums({drums(groove(120, 1))}, 99.0), 99.0) << "12 notes: the fallback";
    EXPECT_DOUBLE_EQ(estimateSongTempoFromDrums({}, 120.0), 120.0);
}

TEST(DrumTempo, BeatGridFirstBeatAndBackbeat)
{
    const auto grid = drumBeatGrid(groove(120.0, 8, false, 0.25), 16.2);
    ASSERT_TRUE(grid.has_value());
    EXPECT_DOUBLE_EQ(grid->tempo, 120.0);
    ASSERT_FALSE(grid->beats.empty());
    EXPECT_NEAR(grid->beats.front(), 0.25, 1e-9);
    EXPECT_EQ(grid->beats.size(), 32u);
    EXPECT_EQ(grid->backbeatParity, 1) << "snares on the odd beats";
    // Eleven snares only: undecided.
    auto few = groove(120.0, 8, false, 0.25);
    std::erase_if(few, [](const TranscribedNote& note) { return note.pitch == 38 && note.start > 11.0; });
    EXPECT_EQ(drumBeatGrid(few, 16.2)->backbeatParity, -1);
    // Onsets all over the place fit no grid.
    std::vector<TranscribedNote> scattered;
    for (int i = 0; i < 40; ++i)
        scattered.push_back(hit(0.1 + i * 0.5 + (i % 5) * 0.061 + (i % 3) * 0.037, 36));
    EXPECT_FALSE(drumBeatGrid(scattered, 30.0).has_value());
}

TEST(GridChoice, PhaseAndDivision)
{
    EXPECT_DOUBLE_EQ(gridPhase({}, 120.0), 0.0);
    // Beats at 0.375 + k/2 s: the eighth grid lies 0.125 s in.
    EXPECT_NEAR(gridPhase({drums(groove(120, 8, false, 0.375))}, 120.0), 0.125, 1e-9);
    // Few drum notes: all notes vote, the melody at half weight.
    EXPECT_NEAR(gridPhase({melody({hit(0.05, 40), hit(0.55, 40), hit(1.05, 40)})}, 120.0), 0.05, 0.25 / 96 + 1e-9);
    struct Case {
        double tempo;
        bool shuffle;
        int division;
    };
    for (const Case c : {Case{100, false, 16}, Case{100, true, 12}, Case{20, true, 16}, Case{300, true, 16}})
        EXPECT_EQ(detectGridDivision({drums(groove(100, 8, c.shuffle))}, c.tempo), c.division)
            << c.tempo << (c.shuffle ? " shuffle" : "");
    // Fewer than 8 notes off the beats: both errors are infinite.
    EXPECT_EQ(detectGridDivision({drums(groove(100, 1, true)), melody(groove(100, 2))}, 100), 16);
}

TEST(Quantiser, SnapsStartsAndKeepsTheRules)
{
    // 120 BPM, sixteenths: a step of 0.125 s; melody notes only, phase 0.
    const double step = 0.125;
    const std::vector<TranscribedNote> input = {
        {0.51, 0.54, 60, 90, {{-0.2, 1.0}}}, // short: keeps its length, at least half a step
        {1.01, 1.49, 62, 90, {}},            // long: ends on its snapped end
        {1.5, 1.52, 64, 80, {}},
        {1.51, 1.6, 64, 100, {}}, // the same point and pitch: the louder stays
        {-0.1, 0.2, 65, 90, {}},  // rounds to -1 step: dropped
        {2.0, 2.5, 67, 90, {}},
        {2.1, 2.6, 67, 90, {}}, // overlapping, another point: both stay
    };
    std::vector<TranscribedNote> ones;
    for (int i = 0; i < 40; ++i)
        ones.push_back(hit(i * 0.5, 30)); // pins the phase to 0
    const auto result = quantizeTranscriptions({melody(input), melody(ones)}, 16, 120.0);
    ASSERT_EQ(result.size(), 2u);
    const auto& notes = result[0].notes;
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_DOUBLE_EQ(notes[0].start, 0.5);
    EXPECT_NEAR(notes[0].end, 0.5 + step / 2, 1e-12);
    EXPECT_DOUBLE_EQ(notes[0].bends[0].first, 0.0);
    EXPECT_DOUBLE_EQ(notes[1].start, 1.0);
    EXPECT_DOUBLE_EQ(notes[1].end, 1.5);
    EXPECT_EQ(notes[2].velocity, 100);
    EXPECT_DOUBLE_EQ(notes[3].start, 2.0);
    EXPECT_DOUBLE_EQ(notes[4].start, 2.125);
    EXPECT_EQ(result[0].label, "Bass");

    const auto drummed = quantizeTranscriptions({drums({{0.51, 0.537, 36, 90, {}}})}, 16, 120.0);
    EXPECT_NEAR(drummed[0].notes[0].end - drummed[0].notes[0].start, 0.027, 1e-12) << "a drum keeps its length";

    for (double tempo : {20.0, 300.0, 0.0})
        EXPECT_EQ(quantizeTranscriptions({melody(input)}, 16, tempo)[0].notes, input);
}

TEST(Quantiser, CutToAPart)
{
    const StemTranscription whole = melody({{0.5, 1.5, 60, 90, {{0.5, 0.0}, {1.2, 1.0}}}, {2.0, 3.0, 62, 90, {}}});
    EXPECT_EQ(whole.cutToRange(0, std::numeric_limits<double>::infinity()), whole);
    const auto part = whole.cutToRange(0.5, 1.0);
    ASSERT_EQ(part.notes.size(), 1u);
    EXPECT_DOUBLE_EQ(part.notes[0].end, 0.5);
    EXPECT_EQ(part.notes[0].bends.size(), 1u);
    const auto empty = whole.cutToRange(1.0, 2.0);
    EXPECT_TRUE(empty.notes.empty());
    EXPECT_EQ(empty.label, "Bass");
}

} // namespace
} // namespace brovane::stems
