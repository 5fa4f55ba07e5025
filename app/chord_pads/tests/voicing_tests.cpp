#include "app/chord_pads/tests/guitar_reference.h"
#include "app/chord_pads/voicing.h"

#include <gtest/gtest.h>

namespace brovane::chord_pads {
namespace {

using Q = PadQuality;
using V = std::vector<int>;

TEST(PianoVoicing, BassUnderTheClosedVoicingNearestTheCentre)
{
    // Second inversion: its mean 59.67 lies nearest to 60.
    EXPECT_EQ(pianoVoicing(Chord(0), 60, std::nullopt), (V{36, 55, 60, 64}));
    EXPECT_EQ(pianoVoicing(Chord(0), 36, std::nullopt), (V{12, 31, 36, 40}));
    EXPECT_EQ(pianoVoicing(Chord(0), 84, std::nullopt), (V{60, 79, 84, 88}));
    EXPECT_EQ(Chord(5, Q::maj, {}, 9).bassPitchFrom(60), 45);
}

TEST(PianoVoicing, VoiceLeadingTiesKeepTheFirstCandidate)
{
    // From C (60 64 67) to F, 57-60-65 and 60-65-69 both score 4 1/6; the earlier rotation wins.
    EXPECT_EQ(pianoVoicing(Chord(5), 60, V{36, 60, 64, 67}), (V{41, 57, 60, 65}));
    // A lone previous note leads on its own.
    EXPECT_EQ(pianoVoicing(Chord(7), 60, V{67}), (V{43, 62, 67, 71}));
}

TEST(VoicingPitchClasses, RichChordsLoseFifthThenRoot)
{
    // C9: five tones, the fifth goes.
    EXPECT_EQ(Chord(0, Q::maj, {"7", "9"}).voicingPitchClasses(), (V{0, 2, 4, 10}));
    // C13 with a ninth: still five without the fifth, so the root goes too.
    EXPECT_EQ(Chord(0, Q::maj, {"7", "9", "13"}).voicingPitchClasses(), (V{2, 4, 9, 10}));
    // A slash bass keeps the root.
    EXPECT_EQ(Chord(0, Q::maj, {"7", "9", "13"}, 7).voicingPitchClasses(), (V{0, 2, 4, 9, 10}));
    const auto piano = pianoVoicing(Chord(0, Q::maj, {"7", "9", "13"}), 60, std::nullopt);
    ASSERT_EQ(piano.size(), 5u);
    EXPECT_EQ(piano.front(), 36);
    for (std::size_t i = 1; i < piano.size(); ++i)
        EXPECT_NE(piano[i] % 12, 0) << piano[i];
}

TEST(WideVoicing, BassOctaveDropTwoAndDoubledTop)
{
    // Closed 55 60 64: the 60 drops to 48, the bass 36 and 48 merge, the top 64 doubles to 76.
    EXPECT_EQ(wideVoicing(Chord(0), 60, std::nullopt), (V{36, 48, 55, 64, 76}));
    EXPECT_EQ(wideVoicing(Chord(0), 36, std::nullopt), (V{12, 24, 31, 40, 52}));
}

TEST(GuitarVoicing, OpenShapeAndSlashFallback)
{
    // Frets 8 7 5 0 5 0 (six strings, lowest fret 5: 9.5) beat the open x32010 (five strings, fret 1: 9.2); the open
    // strings stay out of the stretch.
    EXPECT_EQ(guitarVoicing(Chord(0), 0, std::nullopt), (V{48, 52, 55, 55, 64, 64}));
    EXPECT_EQ(guitarVoicing(Chord(0), 2, std::nullopt), (V{72, 76, 79, 79, 88, 88}));
    EXPECT_EQ(guitarVoicing(Chord(0), -2, std::nullopt), (V{24, 28, 31, 31, 40, 40}));
    // No string can sound a D under C: the closed voicing around E3.
    EXPECT_EQ(guitarVoicing(Chord(0, Q::maj, {}, 2), 0, std::nullopt), (V{48, 52, 55}));
    EXPECT_EQ(guitarVoicing(Chord(0, Q::maj, {}, 2), 1, std::nullopt), (V{60, 64, 67}));
}

TEST(GuitarVoicing, SameShapesAsTheFullSearch)
{
    std::optional<Voicing> previous;
    for (const auto& chord : reference::fortyEightChords()) {
        for (int octave : {-1, 0, 1}) {
            EXPECT_EQ(guitarVoicing(chord, octave, std::nullopt),
                      reference::guitarVoicingExhaustive(chord, octave, std::nullopt))
                << chord.symbol();
            const auto led = guitarVoicing(chord, octave, previous);
            EXPECT_EQ(led, reference::guitarVoicingExhaustive(chord, octave, previous)) << chord.symbol();
            previous = led;
        }
    }
}

TEST(Voicings, PlayerChoosesTheVoicing)
{
    EXPECT_EQ(voicingFor(PadPlayer::piano, Chord(0), 0, std::nullopt), pianoVoicing(Chord(0), 60, std::nullopt));
    EXPECT_EQ(voicingFor(PadPlayer::synth, Chord(0), -1, std::nullopt), wideVoicing(Chord(0), 48, std::nullopt));
    EXPECT_EQ(voicingFor(PadPlayer::guitar, Chord(0), 1, std::nullopt), guitarVoicing(Chord(0), 1, std::nullopt));
}

} // namespace
} // namespace brovane::chord_pads
