/*
 * Drives chord writing without a real editor: WritingEditor stands in for the MIDI editor, lends a
 * ChordPadsPanelState its callbacks and records what the panel hands over. A panel test sets the
 * pads, calls writePads or triggerPad, then compares the recorded ticks, the cursor and the status
 * message with worked values. Other tests call the bass line, bass pitch, inversion and meter
 * functions directly and need no panel. A quarter note is 384 ticks throughout, so a 4/4 bar is
 * 1536. Message texts are compared after translation, so a changed wording or catalogue entry
 * fails here too.
 */
#include "app/chord_pads/chord_writer.h"
#include "app/chord_pads/pads_panel.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brovane::chord_pads {
namespace {

using Q = PadQuality;

// An editor that takes every note it is handed (or none) and keeps its cursor and the calls it got.
struct WritingEditor {
    // One insertNotes call as the panel made it, recorded before any note is dropped, so notes may
    // hold more than the editor took.
    struct Call {
        std::vector<ClipNote> notes;
        std::int64_t from = 0;
        std::int64_t to = 0;
    };
    std::vector<Call> calls;
    std::int64_t cursor = 0;
    // Read at the moment of each insertion, so a test can switch it on after the panel has been
    // built.
    bool refuses = false;
    // Like the MIDI editor, notes at or past the pattern's end do not go in (0: no end).
    std::int64_t clipTicks = 0;

    // The callbacks keep a pointer to this object, so the editor has to outlive the panel; the
    // tests declare it first for that reason. The out.clipTicks the panel sees is copied here, so
    // clipTicks must be set before this call, while the insertion callback reads the member live.
    ChordPadsHost host(int barTicks = 1536, int beatTicks = 384,
                       std::optional<std::pair<std::int64_t, std::int64_t>> span = std::nullopt)
    {
        ChordPadsHost out;
        out.barTicks = barTicks;
        out.beatTicks = beatTicks;
        out.selectionSpan = span;
        out.cursorTick = [this] { return cursor; };
        out.moveCursor = [this](std::int64_t tick) { cursor = tick; };
        out.insertNotes = [this](const std::vector<ClipNote>& notes, std::int64_t from, std::int64_t to, PadOverlap,
                                 PadFilter) {
            calls.push_back({notes, from, to});
            std::vector<ClipNote> taken;
            // Judged by the note's start alone: a note that starts before the end and rings past
            // it is still taken whole.
            for (const ClipNote& note : notes)
                if (!refuses && (clipTicks == 0 || note.start < clipTicks))
                    taken.push_back(note);
            return taken;
        };
        out.clipTicks = clipTicks;
        return out;
    }
};

// The distinct start ticks, with the notes of one chord folded into one entry. It compares with
// the previous entry only, so the notes have to come in start order; the default limit of 128 lets
// through every MIDI pitch.
std::vector<std::int64_t> startsOf(const std::vector<ClipNote>& notes, int belowPitch = 128)
{
    std::vector<std::int64_t> out;
    for (const ClipNote& note : notes)
        if (note.pitch < belowPitch && (out.empty() || out.back() != note.start))
            out.push_back(note.start);
    return out;
}

// The message in Albanian, or an empty string when there is none, so a missing message fails a
// comparison instead of being dereferenced.
std::string shown(const std::optional<PadMessage>& message)
{
    return message ? shell::translateTo("sq", message->source, message->params) : std::string();
}

// Fills the pads from index 0 and leaves the later ones as they were. The array access is
// unchecked, so at most kPadCount chords may be passed.
void placePads(ChordPadsPanelState& state, const std::vector<Chord>& chords)
{
    for (std::size_t k = 0; k < chords.size(); ++k)
        state.pads[k] = chords[k];
}

TEST(ChordWriter, ChordsAtTheCursorFollowEachOtherAndTheCursorWalksOn)
{
    WritingEditor editor;
    ChordPadsPanelState state(editor.host());
    placePads(state, {Chord(0), Chord(7), Chord(9, Q::min)});
    state.writePads({0, 1, 2});
    ASSERT_EQ(editor.calls.size(), 1u);
    // The default chord length comes to one bar here, so three chords cover 0 to 4608 and the
    // cursor ends where a next write would follow on.
    EXPECT_EQ(startsOf(editor.calls[0].notes), (std::vector<std::int64_t>{0, 1536, 3072}));
    EXPECT_EQ(editor.calls[0].from, 0);
    EXPECT_EQ(editor.calls[0].to, 4608);
    EXPECT_EQ(editor.cursor, 4608);
    EXPECT_EQ(state.writeCount, 1);
    EXPECT_TRUE(state.lastVoicing);
    EXPECT_EQ(shown(state.message),
              std::to_string(editor.calls[0].notes.size()) + " nota u shkruan (C \u2013 G \u2013 Am).");
}

TEST(ChordWriter, TheMessageNamesTheChordsThatFellPastThePatternsEnd)
{
    const struct {
        std::int64_t clipTicks;
        const char* english;
    } cases[] = {
        {2 * 1536, "{n} notes were written (Am \u2013 Dm). E \u2013 G fall past the end of the 2-bar pattern."},
        {3 * 1536 - 10, "{n} notes were written (Am \u2013 Dm \u2013 E). G falls past the end of the 3-bar pattern."},
        {1536, "{n} notes were written (Am). Dm \u2013 E \u2013 G fall past the end of the 1-bar pattern."},
        {0, "{n} notes were written (Am \u2013 Dm \u2013 E \u2013 G)."},
        {8 * 1536, "{n} notes were written (Am \u2013 Dm \u2013 E \u2013 G)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clipTicks);
        WritingEditor editor;
        editor.clipTicks = c.clipTicks;
        ChordPadsPanelState state(editor.host());
        placePads(state, {Chord(9, Q::min), Chord(2, Q::min), Chord(4), Chord(7)});
        state.writePads({0, 1, 2, 3});
        ASSERT_TRUE(state.message);
        // Repeats the editor's own rule for taking a note, so the expected count does not depend
        // on how many notes each chord is voiced with.
        std::size_t taken = 0;
        for (const ClipNote& note : editor.calls.at(0).notes)
            taken += c.clipTicks == 0 || note.start < c.clipTicks ? 1 : 0;
        const std::string expected = shell::fillPlaceholders(c.english, {{"n", std::to_string(taken)}});
        EXPECT_EQ(shell::translateTo("en", state.message->source, state.message->params), expected);
    }
    // In Albanian the count of bars and chords picks the form too.
    WritingEditor editor;
    editor.clipTicks = 1536;
    ChordPadsPanelState state(editor.host());
    placePads(state, {Chord(9, Q::min), Chord(7)});
    state.writePads({0, 1});
    EXPECT_NE(shown(state.message).find("(Am). G bie pas fundit t\u00EB pattern-it prej 1 takti."), std::string::npos)
        << shown(state.message);
}

TEST(ChordWriter, AnEvenFillCutsEachChordToWholePatternSteps)
{
    WritingEditor editor;
    ChordPadsPanelState state(editor.host(1536, 384, std::pair<std::int64_t, std::int64_t>{100, 1100}));
    state.writeToSelection = true;
    state.patternGrid = 192;
    placePads(state, {Chord(0), Chord(5)});
    editor.cursor = 50;
    state.writePads({0, 1});
    ASSERT_EQ(editor.calls.size(), 1u);
    // The span of 1000 ticks gives each of the two chords 500, cut to two whole steps of 192,
    // which is 384; the second chord therefore starts at 100 + 384 = 484. The range handed over
    // still reaches the span's end at 1100.
    EXPECT_EQ(startsOf(editor.calls[0].notes), (std::vector<std::int64_t>{100, 484}));
    EXPECT_EQ(editor.calls[0].from, 100);
    EXPECT_EQ(editor.calls[0].to, 1100);
    // Writing into a span leaves the cursor where it was.
    EXPECT_EQ(editor.cursor, 50);
}

TEST(ChordWriter, BarFillsStartOnTheBarLineAndJoinAShortLastPiece)
{
    struct Case {
        std::int64_t end;
        std::vector<std::int64_t> starts;
        std::string symbols;
    };
    // The span starts at 700 but filling begins at the bar line at 0. With the end at 3500, the
    // last piece from 3072 is 428 ticks, more than a beat, and gets the next chord, C again. With
    // 3300 it is 228 ticks, less than a beat, and F runs on through it.
    for (const Case& c : {Case{3500, {0, 1536, 3072}, "C \u2013 F \u2013 C"}, Case{3300, {0, 1536}, "C \u2013 F"}}) {
        WritingEditor editor;
        ChordPadsPanelState state(editor.host(1536, 384, std::pair<std::int64_t, std::int64_t>{700, c.end}));
        state.writeToSelection = true;
        state.fill = PadFill::bar;
        placePads(state, {Chord(0), Chord(5)});
        state.writePads({0, 1});
        ASSERT_EQ(editor.calls.size(), 1u);
        EXPECT_EQ(startsOf(editor.calls[0].notes), c.starts) << c.end;
        EXPECT_EQ(editor.calls[0].from, 0);
        EXPECT_EQ(editor.calls[0].to, c.end);
        EXPECT_NE(shown(state.message).find("(" + c.symbols + ")"), std::string::npos) << shown(state.message);
    }
}

TEST(ChordWriter, EmptyPadsAndRefusedWritesSayWhatHappened)
{
    WritingEditor editor;
    ChordPadsPanelState state(editor.host());
    state.pads = {};
    state.writePads({0, 3});
    EXPECT_TRUE(editor.calls.empty());
    EXPECT_EQ(state.writeCount, 0);
    EXPECT_EQ(shown(state.message), "Pad-i \u00EBsht\u00EB bosh. Zgjidh nj\u00EB akord te redaktori.");

    state.pads[0] = Chord(0);
    editor.refuses = true;
    editor.cursor = 384;
    state.writePads({0});
    EXPECT_EQ(editor.calls.size(), 1u);
    EXPECT_EQ(editor.cursor, 384);
    // A refused write still counts and still leaves its voicing behind, unlike a write of empty
    // pads, which never reaches the editor; only the cursor stays put.
    EXPECT_EQ(state.writeCount, 1);
    EXPECT_TRUE(state.lastVoicing);
    EXPECT_EQ(shown(state.message),
              "Asnj\u00EB not\u00EB s'u shkrua: kontrollo filtrin, mbivendosjet ose gjat\u00EBsin\u00EB e pattern-it.");

    // A closed editor lends no insertion at all.
    ChordPadsHost closed;
    ChordPadsPanelState alone(closed);
    alone.writePads({0});
    EXPECT_EQ(alone.writeCount, 1);
    EXPECT_NE(shown(alone.message).find("Asnj"), std::string::npos);
}

TEST(ChordWriter, SmoothBassPutsGOverBBetweenCAndAm)
{
    // With B under G the bass goes C, B, A in steps of 1 and 2 semitones, where the root G would
    // need 5 and 2.
    const auto smoothed = smoothBassInversions({Chord(0), Chord(7), Chord(9, Q::min), Chord(5)});
    ASSERT_EQ(smoothed.size(), 4u);
    EXPECT_EQ(smoothed[0].symbol(), "C");
    EXPECT_EQ(smoothed[1].symbol(), "G/B");
    EXPECT_EQ(smoothed[2].symbol(), "Am");
    EXPECT_EQ(smoothed[3].symbol(), "F");
    // A slash bass the user chose stays, and a single chord is left alone.
    const auto kept = smoothBassInversions({Chord(0), Chord(7, Q::maj, {}, 2), Chord(0)});
    EXPECT_EQ(kept[1].symbol(), "G/D");
    EXPECT_EQ(smoothBassInversions({Chord(7)})[0].symbol(), "G");
    // Semitones above the root that an inversion may put in the bass; a sus4 chord offers its
    // fourth in place of a third.
    EXPECT_EQ(inversionBassIntervals(Chord(0, Q::sus4)), (std::vector<int>{0, 5, 7}));
    EXPECT_EQ(inversionBassIntervals(Chord(0, Q::dim)), (std::vector<int>{0, 3, 6}));
}

TEST(ChordWriter, SmoothBassShowsInTheProgressionLabelsAndAClickCanWrite)
{
    WritingEditor editor;
    ChordPadsPanelState state(editor.host());
    placePads(state, {Chord(0), Chord(7), Chord(9, Q::min), Chord(5)});
    state.progression = {0, 1, 2, 3};
    // rfind from position 0 tests for a prefix. Indexing the map gives an empty string for an
    // absent label, so this check alone would pass without one; the check after smoothBass is set
    // proves the label exists.
    EXPECT_EQ(state.buildProgressionLabels()[1].rfind("G/B \u00B7 ", 0), std::string::npos);
    state.smoothBass = true;
    EXPECT_EQ(state.buildProgressionLabels()[1].rfind("G/B \u00B7 ", 0), 0u) << state.buildProgressionLabels()[1];

    state.writeOnClick = true;
    state.triggerPad(2);
    ASSERT_EQ(editor.calls.size(), 1u);
    EXPECT_EQ(state.selectedPad, 2);
    state.pads[4].reset();
    // An empty pad is still selected, but nothing is written, so the call count stays at 1.
    state.triggerPad(4);
    EXPECT_EQ(editor.calls.size(), 1u);
    EXPECT_EQ(state.selectedPad, 4);
}

// Keeps every note in order, repeats included, unlike startsOf.
std::vector<int> pitchesOf(const std::vector<ClipNote>& notes)
{
    std::vector<int> out;
    for (const ClipNote& note : notes)
        out.push_back(note.pitch);
    return out;
}

TEST(ChordWriter, AWalkingBarStepsThroughTheChordIntoTheNextBass)
{
    const auto notes =
        bassLine({Chord(0), Chord(5)}, {{0, 1536}, {1536, 1536}}, {.mode = PadBass::walking, .velocity = 100});
    ASSERT_GE(notes.size(), 4u);
    const std::vector<ClipNote> bar(notes.begin(), notes.begin() + 4);
    EXPECT_EQ(startsOf(bar), (std::vector<std::int64_t>{0, 384, 768, 1152}));
    // C E G, then E, a semitone below F; each pitch the nearest to the one before.
    EXPECT_EQ(pitchesOf(bar), (std::vector<int>{36, 40, 43, 40}));
    EXPECT_EQ(bar[0].velocity, 100);
    EXPECT_EQ(bar[1].velocity, 90);
    EXPECT_EQ(bar[1].length, 384 - 24);
}

TEST(ChordWriter, UmPaIn78FollowsTheGroupStartsOfEachBar)
{
    // 7/8: a bar of 1344 ticks, beats of an eighth.
    const auto notes = bassLine({Chord(0)}, {{0, 2688}}, {.barTicks = 1344, .beatTicks = 192, .mode = PadBass::umpa});
    // The seven eighths are grouped 2+2+3, so hits fall at 0, 384 and 768 and again a bar later.
    // Root C (36) and the fifth below it (31) alternate, each lasting half its group: 192 of 384
    // and 288 of 576.
    EXPECT_EQ(startsOf(notes), (std::vector<std::int64_t>{0, 384, 768, 1344, 1728, 2112}));
    EXPECT_EQ(pitchesOf(notes), (std::vector<int>{36, 31, 36, 31, 36, 31}));
    ASSERT_EQ(notes.size(), 6u);
    EXPECT_EQ(notes[0].length, 192);
    EXPECT_EQ(notes[2].length, 288);
    // Groups that do not add up to the bar are not used.
    const auto wrong =
        bassLine({Chord(0)}, {{0, 1344}},
                 {.barTicks = 1344, .beatTicks = 192, .accentGroups = std::vector<int>{4, 4}, .mode = PadBass::root});
    EXPECT_EQ(startsOf(wrong), (std::vector<std::int64_t>{0, 384, 768}));
    const auto given = bassLine(
        {Chord(0)}, {{0, 1344}},
        {.barTicks = 1344, .beatTicks = 192, .accentGroups = std::vector<int>{3, 2, 2}, .mode = PadBass::root});
    EXPECT_EQ(startsOf(given), (std::vector<std::int64_t>{0, 576, 960}));
}

TEST(ChordWriter, BassPitchesJumpOctavesTowardThePreviousNoteWithinLimits)
{
    struct Case {
        int pitchClass, octave;
        std::optional<int> previous;
        int expected;
    };
    // Without a previous note, octave 0 puts E at 28 and D sharp at 39. With one, the nearest
    // octave wins: D sharp after 28 drops to 27. The limits come first, though: after 60 it stays
    // at 51 although 63 is nearer, and B after 10 gives 23, not 11.
    for (const Case& c :
         {Case{4, 0, std::nullopt, 28}, Case{3, 0, std::nullopt, 39}, Case{0, 1, std::nullopt, 48}, Case{11, 0, 30, 35},
          Case{3, 0, 28, 27}, Case{4, 0, 40, 40}, Case{4, -1, 10, 16}, Case{3, 1, 60, 51}, Case{3, 0, 55, 51},
          Case{0, 0, 45, 48}, Case{0, 0, 20, 24}, Case{11, -1, 10, 23}})
        EXPECT_EQ(bassPitch(c.pitchClass, c.octave, c.previous), c.expected)
            << c.pitchClass << " " << c.octave << " " << c.previous.value_or(-1);
}

TEST(ChordWriter, TwoWritesWithAVariedFeelDiffer)
{
    WritingEditor editor;
    ChordPadsPanelState state(editor.host());
    state.feel.timing = 20;
    state.feel.velVar = 20;
    state.writePads({0});
    // Cursor and voicing are put back so that the second write starts at the same tick and is
    // voiced like the first; what then differs comes from the varied timing and velocity.
    editor.cursor = 0;
    state.lastVoicing.reset();
    state.writePads({0});
    ASSERT_EQ(editor.calls.size(), 2u);
    EXPECT_EQ(pitchesOf(editor.calls[0].notes), pitchesOf(editor.calls[1].notes));
    EXPECT_NE(editor.calls[0].notes, editor.calls[1].notes);
    EXPECT_EQ(state.writeCount, 2);
}

TEST(ChordWriter, SmallHelpers)
{
    EXPECT_EQ(meterUnits(1344, 192), std::pair(7, 8));
    // Zero lengths still give a usable meter of at least one unit, with no division by zero.
    EXPECT_EQ(meterUnits(0, 0), std::pair(1, 1536));
    EXPECT_EQ(cycleToLength(std::vector<int>{1, 2}, 5), (std::vector<int>{1, 2, 1, 2, 1}));
    // An empty pattern has nothing to repeat and stays empty whatever length is asked for.
    EXPECT_TRUE(cycleToLength(std::vector<int>{}, 3).empty());
}

} // namespace
} // namespace brovane::chord_pads
