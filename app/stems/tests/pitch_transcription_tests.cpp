// Notes from activation matrices made by hand, the cleanups by stem kind, the input preparation and the note's JSON.
#include "app/stems/pitch_transcription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace brovane::stems {
namespace {

// Matrices of n frames, zero unless set, and their rows as the extraction reads them.
struct Matrices {
    explicit Matrices(std::size_t n) : frames(n), note(n * 88, 0.0f), onset(n * 88, 0.0f), contour(n * 264, 0.0f) {}
    std::size_t frames;
    std::vector<float> note, onset, contour;

    void sound(std::size_t pitch, std::size_t from, std::size_t to, float level)
    {
        for (std::size_t f = from; f < to; ++f)
            note[f * 88 + pitch] = level;
    }
    void start(std::size_t pitch, std::size_t frame, float level = 0.9f) { onset[frame * 88 + pitch] = level; }

    std::vector<TranscribedNote> notes(bool bends = false, int low = 0, int high = 127) const
    {
        ActivationRows n, o, c;
        for (std::size_t f = 0; f < frames; ++f) {
            n.emplace_back(note.data() + f * 88, 88);
            o.emplace_back(onset.data() + f * 88, 88);
            c.emplace_back(contour.data() + f * 264, 264);
        }
        return notesFromActivations(n, o, c, bends, low, high, 0.3, 0.5);
    }
};

TEST(PitchNotes, TrackedFromAnOnsetPeak)
{
    Matrices m(200);
    m.sound(39, 20, 60, 0.8f); // MIDI 60
    m.start(39, 20);
    const auto notes = m.notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].pitch, 60);
    EXPECT_EQ(notes[0].velocity, std::lround(0.8 * 127));
    EXPECT_DOUBLE_EQ(notes[0].start, pitchFrameTime(20));
    EXPECT_DOUBLE_EQ(notes[0].end, pitchFrameTime(60));
    EXPECT_TRUE(notes[0].bends.empty());
    EXPECT_FALSE(notes[0].toJson().contains("b"));
}

TEST(PitchNotes, TrackLengthAndTheLastFrames)
{
    // Tracked lengths of 11 frames give nothing and 12 frames a note; a peak at n - 12 cannot reach 12 frames.
    struct Case {
        std::size_t from, length;
        bool note;
    };
    for (const Case c : {Case{50, 11, false}, Case{50, 12, true}, Case{188, 12, false}, Case{187, 12, true}}) {
        Matrices m(200);
        m.sound(40, c.from, std::min<std::size_t>(c.from + c.length, 200), 0.8f);
        m.onset[c.from * 88 + 40] = 0.9f;
        // No leftover pass either: the whole track is the note's.
        const auto notes = m.notes();
        EXPECT_EQ(notes.size(), c.note ? 1u : 0u) << c.from << "+" << c.length;
    }
}

// Where the order of tracking or a tie decides which note is made, the model's own note tracking decides it the same
// way: an onset must pass its threshold, the first frame may start a note, of two neighbouring onsets in one frame
// the higher pitch is tracked first (and takes the other's energy), and of equal leftover cells in one frame the
// higher pitch is taken first.
TEST(PitchNotes, OrderAndTiesAsTheModelsOwnTracking)
{
    static constexpr auto fadeIn = [](Matrices& m, std::size_t pitch) {
        for (std::size_t f = 10; f < 20; ++f)
            m.note[f * 88 + pitch] = 0.08f * static_cast<float>(f - 9);
        m.sound(pitch, 20, 60, 0.8f);
    };
    struct Case {
        const char* what;
        void (*build)(Matrices&);
        std::vector<int> pitches;
        std::size_t startFrame;
    };
    // Pitch 39 has the onset, its neighbour 40 more energy and none (it fades in, so no onset is inferred for it):
    // a note tracked from the onset takes the neighbour's energy with it, else the leftover pass makes the
    // neighbour's note (MIDI 61, from frame 13, where its fade passes the frame threshold) and takes 39's.
    const Case cases[] = {
        {"onset exactly at the threshold",
         [](Matrices& m) {
             m.sound(39, 20, 60, 0.6f);
             fadeIn(m, 40);
             m.start(39, 20, 0.5f);
         },
         {61},
         13},
        {"onset just above the threshold",
         [](Matrices& m) {
             m.sound(39, 20, 60, 0.6f);
             fadeIn(m, 40);
             m.start(39, 20, 0.5001f);
         },
         {60},
         20},
        {"onset peak on the first frame",
         [](Matrices& m) {
             m.sound(39, 0, 40, 0.6f);
             m.sound(40, 0, 40, 0.8f);
             m.start(39, 0, 0.9f);
             m.start(39, 1, 0.4f);
         },
         {60},
         0},
        {"neighbouring onsets in one frame",
         [](Matrices& m) {
             m.sound(39, 20, 60, 0.8f);
             m.sound(40, 20, 60, 0.8f);
             m.start(39, 20);
             m.start(40, 20);
         },
         {61},
         20},
        {"equal leftover energy at neighbouring pitches",
         [](Matrices& m) {
             m.sound(10, 30, 70, 0.8f);
             m.sound(11, 30, 70, 0.8f);
         },
         {32},
         30},
    };
    for (const Case& c : cases) {
        Matrices m(200);
        c.build(m);
        const auto notes = m.notes();
        std::vector<int> pitches;
        for (const auto& note : notes)
            pitches.push_back(note.pitch);
        EXPECT_EQ(pitches, c.pitches) << c.what;
        if (!notes.empty()) {
            EXPECT_DOUBLE_EQ(notes[0].start, pitchFrameTime(c.startFrame)) << c.what;
        }
    }
}

TEST(PitchNotes, LeftoverEnergyBecomesNotesInMatrixOrder)
{
    Matrices m(300);
    m.sound(10, 100, 140, 0.6f); // no onset: found by its energy alone
    m.sound(50, 200, 230, 0.7f);
    m.sound(50, 30, 40, 0.9f); // 10 frames: too short
    const auto notes = m.notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].pitch, 31);
    EXPECT_DOUBLE_EQ(notes[0].start, pitchFrameTime(100));
    EXPECT_EQ(notes[1].pitch, 71);
    // A note found by its energy ends on its last loud frame.
    EXPECT_DOUBLE_EQ(notes[1].end, pitchFrameTime(229));
}

// The energy pass as a plain rescan of the whole matrix for every maximum: the notes (start, end, pitch) it finds.
std::vector<std::array<std::size_t, 3>> rescanLeftovers(std::vector<double> remaining, std::size_t n, double threshold)
{
    std::vector<std::array<std::size_t, 3>> found;
    const auto zero = [&](std::size_t row, std::size_t p) {
        remaining[row * 88 + p] = 0;
        if (p > 0)
            remaining[row * 88 + p - 1] = 0;
        if (p < 87)
            remaining[row * 88 + p + 1] = 0;
    };
    for (;;) {
        // The earliest frame of the maximum, and in that frame its highest pitch.
        std::size_t best = remaining.size();
        for (std::size_t row = 0; row < n; ++row) {
            std::size_t top = row * 88;
            for (std::size_t p = 1; p < 88; ++p)
                if (remaining[row * 88 + p] >= remaining[top])
                    top = row * 88 + p;
            if (best == remaining.size() || remaining[top] > remaining[best])
                best = top;
        }
        if (remaining[best] <= threshold)
            return found;
        const std::size_t m = best / 88, p = best % 88;
        remaining[best] = 0;
        std::size_t i = m + 1, quiet = 0;
        for (; i < n - 1 && quiet < 11; ++i) {
            quiet = remaining[i * 88 + p] < threshold ? quiet + 1 : 0;
            zero(i, p);
        }
        const long end = static_cast<long>(i) - 1 - static_cast<long>(quiet);
        long back = static_cast<long>(m) - 1;
        quiet = 0;
        for (; back > 0 && quiet < 11; --back) {
            quiet = remaining[static_cast<std::size_t>(back) * 88 + p] < threshold ? quiet + 1 : 0;
            zero(static_cast<std::size_t>(back), p);
        }
        const long start = back + 1 + static_cast<long>(quiet);
        if (end - start > 11)
            found.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end), p});
    }
}

TEST(PitchNotes, EnergyPassFindsWhatAFullRescanFinds)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    Matrices m(400);
    for (float& v : m.note)
        v = level(random) < 0.97f ? 0.1f * level(random) : 0.2f + 0.8f * level(random);
    for (std::size_t start = 5; start < 380; start += 13)
        m.sound(static_cast<std::size_t>(level(random) * 87), start,
                start + 5 + static_cast<std::size_t>(level(random) * 60), 0.31f + 0.6f * level(random));
    // Onsets of zero give no peaks: every note comes from the energy pass.
    std::vector<std::array<std::size_t, 3>> expected;
    for (const auto& [start, end, p] :
         rescanLeftovers(std::vector<double>(m.note.begin(), m.note.end()), m.frames, 0.3))
        expected.push_back({start, end, p});
    ASSERT_GT(expected.size(), 10u);
    std::vector<TranscribedNote> reference;
    for (const auto& [start, end, p] : expected)
        reference.push_back({pitchFrameTime(start), pitchFrameTime(end), static_cast<int>(p) + 21, 0, {}});
    std::stable_sort(reference.begin(), reference.end(), [](const TranscribedNote& a, const TranscribedNote& b) {
        return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
    });
    auto found = m.notes();
    ASSERT_EQ(found.size(), reference.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_DOUBLE_EQ(found[i].start, reference[i].start) << i;
        EXPECT_DOUBLE_EQ(found[i].end, reference[i].end) << i;
        EXPECT_EQ(found[i].pitch, reference[i].pitch) << i;
    }
}

TEST(PitchNotes, OutOfRangePitchesStillTakeTheirEnergy)
{
    Matrices m(200);
    m.sound(5, 20, 80, 0.9f); // MIDI 26, below the vocal range
    m.start(5, 20);
    m.sound(6, 20, 80, 0.5f); // its neighbour goes with it
    EXPECT_TRUE(m.notes(false, 40, 96).empty());
    EXPECT_EQ(m.notes(false, 0, 127).size(), 1u) << "the neighbour never becomes a note of its own";
}

TEST(PitchNotes, BendsFollowTheContourForSingleVoicesOnly)
{
    Matrices m(200);
    m.sound(39, 20, 60, 0.8f);
    m.start(39, 20);
    for (std::size_t f = 20; f < 60; ++f)
        m.contour[f * 264 + (f < 40 ? 117 : 118)] = 1.0f; // the centre, then one third up
    const auto bent = m.notes(true);
    ASSERT_EQ(bent.size(), 1u);
    const std::vector<std::pair<double, double>> expected = {{pitchFrameTime(20), 0.0},
                                                             {pitchFrameTime(40), 1.0 / 3.0}};
    ASSERT_EQ(bent[0].bends.size(), 2u);
    EXPECT_DOUBLE_EQ(bent[0].bends[1].first, expected[1].first);
    EXPECT_NEAR(bent[0].bends[1].second, expected[1].second, 1e-12);
    EXPECT_TRUE(bent[0].toJson().contains("b"));
    EXPECT_TRUE(m.notes(false)[0].bends.empty());
}

TEST(PitchNotes, TooFewFramesGiveNothing)
{
    Matrices m(2);
    m.sound(1, 0, 2, 1.0f);
    EXPECT_TRUE(m.notes().empty());
}

TranscribedNote note(double start, double end, int pitch, int velocity)
{
    return TranscribedNote{start, end, pitch, velocity, {}};
}

TEST(PitchCleanup, SingleVoiceDropsTheWeakerOnlyPastBothOverlaps)
{
    struct Case {
        double secondStart;
        double secondEnd;
        std::size_t kept;
    };
    // The first note 0..1 s at 100; the second weaker (velocity 50).
    // Overlaps of 0.02 s; 0.05 s of a 0.2 s note; 0.05 s of a 0.15 s note; all of a 0.1 s note.
    for (const Case c : {Case{0.98, 1.05, 2}, Case{0.95, 1.15, 2}, Case{0.95, 1.1, 1}, Case{0.9, 1.0, 1}}) {
        const auto kept = keepStrongestMonophonic({note(0, 1, 60, 100), note(c.secondStart, c.secondEnd, 64, 50)});
        EXPECT_EQ(kept.size(), c.kept) << c.secondStart << ".." << c.secondEnd;
    }
    // Kept notes are cut at the next start; a close repeat of one pitch becomes one note.
    const auto cut = keepStrongestMonophonic({note(0, 1.02, 60, 100), note(1.0, 2, 64, 90)});
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_DOUBLE_EQ(cut[0].end, 1.0);
    const auto joined = keepStrongestMonophonic({note(0, 1, 60, 80), note(1.05, 2, 60, 90)});
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_DOUBLE_EQ(joined[0].start, 0.0);
    EXPECT_DOUBLE_EQ(joined[0].end, 2.0);
    EXPECT_EQ(joined[0].velocity, 90);
}

TEST(PitchCleanup, OctaveGhostGoesAtHalfTheVelocity)
{
    const auto base = note(1.0, 2.0, 48, 100);
    EXPECT_EQ(removeHarmonicGhosts({base, note(1.04, 2.04, 60, 55)}).size(), 1u);
    EXPECT_EQ(removeHarmonicGhosts({base, note(1.04, 2.04, 60, 56)}).size(), 2u);
    EXPECT_EQ(removeHarmonicGhosts({base, note(1.04, 2.06, 60, 50)}).size(), 2u) << "it outlasts the lower note";
    EXPECT_EQ(removeHarmonicGhosts({base, note(1.0, 2.0, 61, 50)}).size(), 2u) << "not a harmonic";
    EXPECT_EQ(removeHarmonicGhosts({base, note(1.0, 2.0, 79, 50)}).size(), 1u) << "a 31-semitone harmonic";
}

TEST(PitchCleanup, ShortNotesMustBeLoud)
{
    EXPECT_EQ(dropShortQuietNotes({note(0, 0.05, 60, 40)}).size(), 1u);
    EXPECT_EQ(dropShortQuietNotes({note(0, 0.05, 60, 39)}).size(), 0u);
    EXPECT_EQ(dropShortQuietNotes({note(0, 0.06, 60, 1)}).size(), 1u);
}

TEST(PitchInput, DownmixAndRates)
{
    EXPECT_EQ(downmixChannels({1, 3, 5, 7, 9}, 2), (std::vector<float>{2, 6}));
    EXPECT_EQ(downmixChannels({1, 3, 5}, 1), (std::vector<float>{1, 3, 5}));
    const std::vector<float> stereo(2 * 1000, 0.5f);
    EXPECT_EQ(preparePitchInput(stereo, 22050).size(), 1000u);
    const auto halved = preparePitchInput(stereo, 44100);
    ASSERT_EQ(halved.size(), 500u);
    // Away from the edges the filter passes a constant at its (unnormalised) gain, close to 1.
    EXPECT_NEAR(halved[250], 0.5, 0.02);
}

TEST(PitchInput, FrameTimesFollowTheWindows)
{
    EXPECT_DOUBLE_EQ(pitchFrameTime(0), 0.0);
    EXPECT_DOUBLE_EQ(pitchFrameTime(1), 256.0 / 22050);
    EXPECT_DOUBLE_EQ(pitchFrameTime(142), 36164.0 / 22050);
    EXPECT_DOUBLE_EQ(pitchFrameTime(143), (36164.0 + 256) / 22050);
}

TEST(TranscribedNoteJson, KeysAndBends)
{
    TranscribedNote bent{1.5, 2.0, 60, 90, {{1.5, 0.0}, {1.75, -1.0 / 3}}};
    EXPECT_EQ(bent.toJson().dump(), R"({"s":1.5,"e":2.0,"p":60,"v":90,"b":[[1.5,0.0],[1.75,-0.3333333333333333]]})");
}

} // namespace
} // namespace brovane::stems
