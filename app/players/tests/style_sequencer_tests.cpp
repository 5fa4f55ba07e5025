/*
 * Checks how a decoded style becomes timed MIDI messages, mostly by comparing exact message lists.
 * A test builds a StyleFixture from patterns and elements, passes it through decoded() and gives
 * the result to a StyleSequencer; start() begins an element and advance(n) returns the messages of
 * the next n ticks. Chords, element requests, mutes and gains are set before or between those
 * calls. Two clocks matter: position() counts inside the element and restarts with it, while
 * absoluteTick() stamps the messages and carries on across loops, switches and stops. Bar lines
 * fall every 1536 ticks.
 */
#include "app/players/style_sequencer.h"
#include "app/players/tests/player_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace brovane::players {
namespace {

using namespace test;
using M = TimedMidiMessage;
using Messages = std::vector<TimedMidiMessage>;

constexpr int kBassChannel = 0;
// Channels count from 0, so 9 is the channel General MIDI numbers 10 and reserves for percussion.
constexpr int kDrumChannel = 9;
// The root comes first, in semitones above C, then the chord type: 9 is A and 7 is minor.
constexpr PlayedChord kAMinor{9, 7};

// Var1: a drum loop of half a bar and a bass line over C major that follows chords.
StyleFixture drumsAndBass()
{
    StyleFixture f;
    f.patterns = {patternOf(768, {styleNoteOn(0, 36, 100), styleNoteOff(96, 36)}),
                  patternOf(1536, {styleNoteOn(0, 48, 100), styleNoteOff(192, 48), styleNoteOn(384, 52, 90),
                                   styleNoteOff(576, 52), styleNoteOn(768, 55, 80), styleNoteOff(960, 55)})};
    // The third value of a reference is the pattern number, counted from 1: the drum track plays
    // the first pattern and the bass the second. The drum pattern of 768 ticks therefore runs
    // twice in an element of 1536.
    f.elements[0] = elementOf({{kFixed, kDrum, 1, 0, {}}, {kFollows, kBass, 2, 0, {}}});
    return f;
}

// One long bass note from the start of each loop of the pattern.
FixturePattern longNote(std::int64_t length = 3072, std::int64_t offAt = 3000)
{
    // With the defaults the note sounds until tick 3000, so a switch at the first bar line finds
    // it still on and has to end it.
    return patternOf(length, {styleNoteOn(0, 48, 100), styleNoteOff(offAt, 48)});
}

// A decoded body is a slice of the style's payload: a test that changes one gives it bytes of its own.
void changeBody(formats::StyleTrackSettings& settings, const std::function<void(formats::ByteVector&)>& change)
{
    formats::ByteVector body = settings.body.toVector();
    change(body);
    settings.body = std::move(body);
}

bool ticksRise(const Messages& messages)
{
    // Equal ticks pass, since a note-off and the next note-on may share one. Their order is
    // checked by the tests that compare whole lists.
    return std::is_sorted(messages.begin(), messages.end(), [](const M& a, const M& b) { return a.tick < b.tick; });
}

TEST(StyleSequencer, AVariationLoopsItsPatternsInTickOrderAndAnyWindowSizeGivesTheSameMessages)
{
    const auto style = decoded(drumsAndBass());
    StyleSequencer seq(style);
    EXPECT_FALSE(seq.start().empty());
    const Messages bar = seq.advance(1536);
    const int d = kDrumChannel;
    const int b = kBassChannel;
    // Release velocity 64 is spelled out where the note-off was recorded in the pattern. Where a
    // switch, an element's end or stop() ends the note, the tests use the default of off()
    // instead.
    EXPECT_EQ(notesOf(bar), (Messages{on(0, d, 36), on(0, b, 48), off(96, d, 36, 64), off(192, b, 48, 64),
                                      on(384, b, 52, 90), off(576, b, 52, 64), on(768, d, 36), on(768, b, 55, 80),
                                      off(864, d, 36, 64), off(960, b, 55, 64)}));
    // The window that reaches tick 1536 already wraps the position, but the notes due at that tick
    // belong to the next window.
    EXPECT_EQ(seq.position(), 0); // looped
    EXPECT_EQ(seq.absoluteTick(), 1536);

    StyleSequencer whole(style);
    whole.start();
    // 4000 ticks cover two full loops and 928 ticks of a third, so the slices below also cross
    // loop ends at uneven places.
    const Messages expected = whole.advance(4000);
    StyleSequencer sliced(style);
    sliced.start();
    Messages got;
    // The window size cycles through 1 to 7, and std::min trims the last window so that the total
    // is exactly 4000.
    for (std::int64_t done = 0, step = 1; done < 4000; done += step, step = step % 7 + 1) {
        const Messages part = sliced.advance(std::min<std::int64_t>(step, 4000 - done));
        EXPECT_TRUE(ticksRise(part));
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(sliced.absoluteTick(), 4000);
}

TEST(StyleSequencer, AnEventAtTheEndOfALoopPlaysBeforeTheNextLoopWhereverTheWindowsFall)
{
    StyleFixture f;
    // The second note ends on tick 768, exactly where the pattern ends. Windows leave out their
    // last tick, so a careless loop would either lose this note-off or send it after the first
    // note of the next pass.
    f.patterns = {patternOf(
        768, {styleNoteOn(0, 60, 100), styleNoteOff(384, 60), styleNoteOn(384, 62, 100), styleNoteOff(768, 62)})};
    f.elements[0] = elementOf({{kFixed, kBass, 1, 0, {}}});
    const auto style = decoded(f);
    const Messages loopEnd = {off(768, kBassChannel, 62, 64), on(768, kBassChannel, 60)};
    // The first size hides the loop point inside one window, 768 and 384 put a window edge exactly
    // on it, and 3 makes many tiny windows.
    for (const std::int64_t window : {1536, 768, 384, 3}) {
        SCOPED_TRACE(window);
        StyleSequencer seq(style);
        seq.start();
        Messages got;
        for (std::int64_t done = 0; done < 1536; done += window) {
            const Messages part = seq.advance(window);
            got.insert(got.end(), part.begin(), part.end());
        }
        // std::search needs the two messages side by side and in this order, so the test fails if
        // the new note comes before the old note's end.
        const auto at = std::search(got.begin(), got.end(), loopEnd.begin(), loopEnd.end());
        EXPECT_NE(at, got.end());
        EXPECT_EQ(got.size(), 7u); // the last note-off falls on the element's end, outside it
    }
}

TEST(StyleSequencer, ChordVariationChoiceTableEntryFirstThenRecordedChords)
{
    StyleFixture f;
    // The recorded chord is written type first and root second, the reverse of PlayedChord: {7, 9}
    // here is the same chord as kAMinor{9, 7}.
    f.patterns = {patternOf(1536, {styleNoteOn(0, 48, 100)}, {0, 0}), // recorded over C
                  patternOf(1536, {styleNoteOn(0, 45, 100)}, {7, 9}), // over Am
                  patternOf(1536, {styleNoteOn(0, 48, 100)}, {9, 0}), // over Cm7
                  patternOf(1536, {styleNoteOn(0, 36, 100)})};
    FixtureElement four;
    four.chordVariations = {{1536, {{kFollows, kBass, 1, 0, {}}}},
                            {1536, {{kFollows, kBass, 2, 0, {}}}},
                            {1536, {{kFollows, kBass, 3, 0, {}}}},
                            {1536, {{kFixed, kDrum, 4, 0, {}}}}};
    // Table positions are chord types and the values are indexes into the chord variations. This
    // element has indexes 0 to 3, so 7 names none of them.
    four.chordTable.fill(7); // a chord variation the element lacks: the recorded chords decide
    four.chordTable[0] = 0;
    four.chordTable[12] = 1; // 7 plays the one recorded over Am, though the one over C fits better
    f.elements[0] = four;
    f.elements[1] = elementOf({{kFollows, kBass, 1, 0, {}}}, 1536, 1);
    StyleSequencer seq(decoded(f));

    struct Case {
        int element;
        int type;
        int expected;
    };
    const std::vector<Case> cases = {
        {0, 0, 0},  {0, 12, 1}, // table entries
        {0, 7, 1},              // m: recorded m scores 3
        {0, 9, 2},              // m7: recorded m7
        {0, 8, 1},              // m6: m and m7 both score 2, the first wins
        {0, 1, 0},              // 6: the major one scores 2
        {0, 4, 0},              // sus: everything scores 1, the first wins; the drum one never plays chords
        {0, 30, 0},             // a type outside the table
        {1, 7, 0},  {1, 23, 0}, // one chord variation plays for every chord
        {3, 0, 0},  {99, 0, 0}, // elements the style does not have
    };
    for (const Case& c : cases)
        EXPECT_EQ(seq.chordVariationFor(c.element, PlayedChord{5, c.type}), c.expected)
            << "element " << c.element << " type " << c.type;

    // The choice follows setChord() at once, even before start() has been called.
    seq.setChord(PlayedChord{2, 9});
    EXPECT_EQ(seq.chordVariation(), 2);
    EXPECT_EQ(seq.chord(), (PlayedChord{2, 9}));
}

TEST(StyleSequencer, OneChordVariationOnlyTransposes)
{
    StyleFixture f = drumsAndBass();
    f.elements[0] = elementOf({{kFollows, kBass, 2, 0, {}}}, 1536, 1);
    StyleSequencer seq(decoded(f));
    seq.start();
    seq.setChord(kAMinor);
    EXPECT_EQ(seq.chordVariation(), 0);
    const Messages notes = notesOf(seq.advance(800));
    // C, E and G become A, C and E. The root moves 3 down rather than 9 up, so 48 gives 45 and 55
    // gives 52; the major third 52 drops one more to 48 and becomes the minor third. The last
    // note-off, at 960, lies beyond the 800 ticks asked for.
    EXPECT_EQ(notes, (Messages{on(0, kBassChannel, 45), off(192, kBassChannel, 45, 64), on(384, kBassChannel, 48, 90),
                               off(576, kBassChannel, 48, 64), on(768, kBassChannel, 52, 80)}));
}

TEST(StyleSequencer, APendingElementStartsOnTheNextBarLineOrAtTheShorterEndWithNoteOffsAndStartMessages)
{
    // The element of 3072 ticks has a bar line at 1536 before its end, so the switch happens
    // there. The one of 1000 ticks ends before any bar line, so its end decides.
    for (const auto& [length, switchAt] : {std::pair<std::int64_t, std::int64_t>{3072, 1536}, {1000, 1000}}) {
        SCOPED_TRACE(length);
        StyleFixture f;
        f.patterns = {longNote()};
        f.elements[0] = elementOf({{kFixed, kBass, 1, 0, {}}}, length);
        f.elements[1] = elementOf({{kFixed, kBass, 1, 0, {}}});
        // A program number of its own shows that the start messages come from the new element.
        for (auto& track : f.elements[1].tracks)
            track.sound.program = 7;
        StyleSequencer seq(decoded(f));
        seq.start();
        EXPECT_EQ(notesOf(seq.advance(100)), (Messages{on(0, kBassChannel, 48)}));
        seq.requestElement(1);
        EXPECT_EQ(seq.pendingElement(), 1);
        EXPECT_EQ(seq.returnElement(), std::nullopt); // a Variation returns nowhere

        const Messages out = seq.advance(2000);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.front(), off(switchAt, kBassChannel, 48)); // nothing before the switch, the note-off first
        EXPECT_EQ(notesOf(out), (Messages{off(switchAt, kBassChannel, 48), on(switchAt, kBassChannel, 48)}));
        const Messages programs = programChangesOf(out);
        // One program change for each of the eight tracks, though only the bass has a pattern
        // here.
        ASSERT_EQ(programs.size(), 8u);
        for (const M& m : programs) {
            EXPECT_EQ(m.tick, switchAt);
            EXPECT_EQ(m.data[1], 7);
        }
        EXPECT_EQ(seq.elementIndex(), 1);
        EXPECT_EQ(seq.pendingElement(), std::nullopt);
        // The two windows add up to 2100 ticks, and the new element counts from the switch: 564
        // ticks after 1536, or 1100 after 1000.
        EXPECT_EQ(seq.position(), 2100 - switchAt);
    }
}

TEST(StyleSequencer, AFillReturnsToTheVariationItInterruptedOrStopsWhenAskedTo)
{
    for (const bool stopAtEnd : {false, true}) {
        SCOPED_TRACE(stopAtEnd);
        StyleFixture f;
        // The second pattern is longer than the fill that uses it: its note starts at 1000 and
        // would end at 2000, but the fill lasts 1536 ticks, so the element's end has to cut the
        // note.
        f.patterns = {longNote(1536, 1400), patternOf(3072, {styleNoteOn(1000, 40, 100), styleNoteOff(2000, 40)})};
        f.elements[0] = elementOf({{kFixed, kBass, 1, 0, {}}});
        f.elements[1] = elementOf({{kFixed, kBass, 1, 0, {}}});
        for (auto& track : f.elements[1].tracks)
            track.sound.program = 2;
        f.elements[6] = elementOf({{kFixed, kBass, 2, 0, {}}}, 1536, 1);
        StyleSequencer seq(decoded(f));
        seq.start();
        seq.requestElement(1);
        seq.advance(1536);
        // The switch is carried out by the window that ends on the bar line; no further tick is
        // needed.
        ASSERT_EQ(seq.elementIndex(), 1);

        // This request comes exactly on a bar line, at tick 1536, and still waits for the next
        // one. The fill begins at 3072, which puts its note at 3072 + 1000 = 4072 and its end at
        // 4608.
        seq.requestElement(6, stopAtEnd);
        EXPECT_EQ(seq.returnElement(), 1);
        seq.advance(1536);
        ASSERT_EQ(seq.elementIndex(), 6);
        const Messages end = seq.advance(1536);
        if (stopAtEnd) {
            // The whole list is compared, so this also shows that no start messages follow when
            // the style stops.
            EXPECT_EQ(end, (Messages{on(4072, kBassChannel, 40), off(4608, kBassChannel, 40)}));
            EXPECT_FALSE(seq.playing());
            EXPECT_TRUE(seq.advance(100).empty());
            // Once stopped, advance() leaves the clock where it was.
            EXPECT_EQ(seq.absoluteTick(), 4608);
        }
        else {
            EXPECT_EQ(notesOf(end), (Messages{on(4072, kBassChannel, 40), off(4608, kBassChannel, 40)}));
            EXPECT_EQ(end[1], off(4608, kBassChannel, 40)); // before Var2's start messages
            const Messages programs = programChangesOf(end);
            ASSERT_EQ(programs.size(), 8u);
            EXPECT_EQ(programs.front().data[1], 2); // Var2's start messages
            EXPECT_EQ(seq.elementIndex(), 1);
            EXPECT_EQ(seq.returnElement(), std::nullopt);
            EXPECT_TRUE(seq.playing());
            // The variation's first note shares tick 4608 with the fill's end, yet it comes in the
            // window that starts there.
            EXPECT_EQ(notesOf(seq.advance(1)), (Messages{on(4608, kBassChannel, 48)}));
        }
    }
}

TEST(StyleSequencer, RequestingThePlayingVariationRestartsItOnTheNextBarLine)
{
    StyleFixture f;
    f.patterns = {longNote()};
    f.elements[0] = elementOf({{kFixed, kBass, 1, 0, {}}}, 3072);
    StyleSequencer seq(decoded(f));
    seq.start();
    seq.advance(100);
    seq.requestElement(0);
    const Messages out = seq.advance(1536);
    // Without a restart the element would run on to 3072, and neither a note-off nor a new note
    // would appear here.
    EXPECT_EQ(notesOf(out), (Messages{off(1536, kBassChannel, 48), on(1536, kBassChannel, 48)}));
    EXPECT_EQ(programChangesOf(out).size(), 8u);
    EXPECT_EQ(seq.position(), 100);
    EXPECT_EQ(seq.elementIndex(), 0);
}

TEST(StyleSequencer, ChordFollowingNotesFoldIntoWideKeyRangesAndClampToNarrowOnes)
{
    struct Case {
        int low;
        int high;
        std::vector<int> notes; // C E G recorded over C major, played over A minor
    };
    const std::vector<Case> cases = {
        {0, 127, {57, 60, 64}}, {58, 80, {69, 60, 64}}, {58, 69, {69, 60, 64}}, // spans of 11 or more fold
        {58, 62, {58, 60, 62}},                                                 // narrower ones clamp
        {80, 40, {57, 60, 64}},                                                 // upside down: no range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.low << ".." << c.high);
        StyleFixture f;
        f.patterns = {patternOf(1536, {styleNoteOn(0, 60, 100), styleNoteOn(10, 64, 100), styleNoteOn(20, 67, 100),
                                       styleNoteOff(100, 60), styleNoteOff(110, 64), styleNoteOff(120, 67)})};
        f.elements[0] = elementOf({{kFollows, kBass, 1, 0, {}}});
        f.elements[0].tracks[kBass].lowKey = c.low;
        f.elements[0].tracks[kBass].highKey = c.high;
        StyleSequencer seq(decoded(f));
        seq.setChord(kAMinor);
        seq.start();
        const Messages out = notesOf(seq.advance(200));
        ASSERT_EQ(out.size(), 6u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(out[i], on(static_cast<std::int64_t>(10 * i), kBassChannel, c.notes[i]));
            // The note-offs must name the moved key. With the recorded one the note would go on
            // sounding.
            EXPECT_EQ(out[i + 3], off(static_cast<std::int64_t>(100 + 10 * i), kBassChannel, c.notes[i], 64));
        }
    }
}

TEST(StyleSequencer, ANoteOffAfterAChordChangeEndsTheNoteThatSounds)
{
    const auto style = decoded(drumsAndBass());
    StyleSequencer seq(style);
    seq.start();
    seq.mutedTracks = {kDrum};
    seq.advance(100);
    seq.setChord(PlayedChord{5, 0}); // F
    // The C that started before the change ends as 48, not as the 53 that F would give; only the
    // next note is moved, from 52 to 57.
    EXPECT_EQ(notesOf(seq.advance(400)), (Messages{off(192, kBassChannel, 48, 64), on(384, kBassChannel, 57, 90)}));
    // An entry holds the track, the key as recorded and the key as played. The recorded key finds
    // the entry when the pattern's note-off arrives, and the played key goes out.
    EXPECT_EQ(seq.sounding(), (std::vector<StyleSequencer::SoundingNote>{{kBass, 52, 57}}));
    seq.setChord(PlayedChord{7, 0}); // G: the A that sounds is still the one to end
    EXPECT_EQ(notesOf(seq.advance(100)), (Messages{off(576, kBassChannel, 57, 64)}));
}

TEST(StyleSequencer, AMutedTrackSendsControllersAndEndsItsNotesButStartsNone)
{
    StyleFixture f;
    f.patterns = {patternOf(1536, {styleNoteOn(0, 48, 100), styleControl(200, 7, 90), styleNoteOff(300, 48),
                                   styleNoteOn(400, 52, 100), styleNoteOff(500, 52)})};
    f.elements[0] = elementOf({{kFixed, kBass, 1, 0, {}}});
    StyleSequencer seq(decoded(f));
    seq.start();
    seq.advance(100);
    seq.mutedTracks = {kBass};
    // The note at 400 is never started, so its recorded note-off at 500 sends nothing either.
    EXPECT_EQ(seq.advance(500), (Messages{{200, {0xB0, 7, 90}}, off(300, kBassChannel, 48, 64)}));
    EXPECT_TRUE(seq.sounding().empty());
}

TEST(StyleSequencer, VelocitiesAreScaledByTrackGainAndMasterLevel)
{
    struct Case {
        int velocity;
        double gain;
        double master;
        std::optional<int> played;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {100, 1.0, 1.0, 100},
        {0, 1.0, 1.0, 1},
        {0, 3.0, 1.0, 3},
        {100, 0.0, 1.0, std::nullopt},
        {100, 1.0, 0.0, std::nullopt},
        {100, 0.5, 0.5, 25},
        {100, 2.0, 1.0, 127},
        {1, 0.4, 1.0, std::nullopt},
        {1, 0.5, 1.0, 1},
        {100, nan, 1.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.velocity << " x " << c.gain << " x " << c.master);
        StyleFixture f;
        f.patterns = {patternOf(1536, {styleNoteOn(0, 48, c.velocity), styleNoteOff(10, 48)})};
        f.elements[0] = elementOf({{kFixed, kBass, 1, 0, {}}});
        StyleSequencer seq(decoded(f));
        seq.trackGains[kBass] = c.gain;
        seq.masterLevel = c.master;
        seq.start();
        const Messages notes = notesOf(seq.advance(20));
        if (c.played)
            EXPECT_EQ(notes, (Messages{on(0, kBassChannel, 48, *c.played), off(10, kBassChannel, 48, 64)}));
        else
            EXPECT_TRUE(notes.empty()); // not remembered either, so no note-off
    }
}

TEST(StyleSequencer, TrackTransposeMovesOnlyPitchedTracks)
{
    StyleFixture f;
    f.patterns = {patternOf(1536, {styleNoteOn(0, 36, 100)}), patternOf(1536, {styleNoteOn(0, 40, 100)}),
                  patternOf(1536, {styleNoteOn(0, 48, 100)}), patternOf(1536, {styleNoteOn(0, 126, 100)})};
    f.elements[0] = elementOf(
        {{kFixed, kDrum, 1, 0, {}}, {kFixed, kPerc, 2, 0, {}}, {kFixed, kBass, 3, 0, {}}, {kFixed, 3, 4, 0, {}}});
    const auto style = decoded(f);
    ASSERT_EQ(style->trackSettings.size(), 8u);
    // Byte 19 of a track's settings holds its transpose in semitones, read as a signed byte: 0xDC
    // is 220 - 256 = -36.
    const auto setByte19 = [&](int track, int value) {
        changeBody(style->trackSettings[static_cast<std::size_t>(track)],
                   [&](formats::ByteVector& body) { body[19] = static_cast<std::uint8_t>(value); });
    };
    for (int track : {0, 1, 2, 3, 7})
        setByte19(track, 5);
    setByte19(4, 0xDC); // -36
    // A value out of range counts as no transpose; it is not held at -36.
    setByte19(5, 0xDB); // -37: out of range
    // A body of 19 bytes ends at index 18, so there is no transpose byte and the track stays at 0.
    changeBody(style->trackSettings[6], [](formats::ByteVector& body) { body.resize(19); });
    StyleSequencer seq(style);
    // Track 7 also got a 5 above, but on the drum channel it must not be transposed. The channel
    // counts here, not only the track number.
    seq.trackChannels[7] = 9;

    std::vector<int> transposes;
    for (int track = 0; track < 8; ++track)
        transposes.push_back(seq.trackTranspose(track));
    EXPECT_EQ(transposes, (std::vector<int>{0, 0, 5, 5, -36, 0, 0, 0}));

    seq.start();
    // The two drum tracks keep their keys, the bass goes from 48 to 53, and 126 + 5 is held at
    // 127.
    EXPECT_EQ(notesOf(seq.advance(1)),
              (Messages{on(0, kDrumChannel, 36), on(0, kDrumChannel, 40), on(0, kBassChannel, 53), on(0, 1, 127)}));
}

TEST(StyleSequencer, ElementStartMessagesSelectSoundsAndMixOfEveryTrack)
{
    StyleFixture f = drumsAndBass();
    f.elements[0].tracks[kBass] = {90, {121, 3, 17}, 0, 127};
    const auto style = decoded(f);
    changeBody(style->trackSettings[kBass], [](formats::ByteVector& body) {
        body[31] = 200; // not a MIDI value: not sent
        body[32] = 40;
    });
    changeBody(style->trackSettings[7], [](formats::ByteVector& body) { body.resize(17); }); // volume only
    StyleSequencer seq(style);
    const Messages all = seq.elementStartMessages(77);
    // A track with complete settings sends eight messages, so the bass, third in order, begins at
    // 16. One of its values is not sent, which leaves seven.
    const Messages bass(all.begin() + 16, all.begin() + 23);
    // In order: the two bank select controllers, the program change, then expression 90 from the
    // element, and volume, pan and controller 93 from the track settings. Bank select has to come
    // first, since it takes effect with the next program change.
    EXPECT_EQ(bass, (Messages{{77, {0xB0, 0, 121}},
                              {77, {0xB0, 32, 3}},
                              {77, {0xC0, 17}},
                              {77, {0xB0, 11, 90}},
                              {77, {0xB0, 7, 100}},
                              {77, {0xB0, 10, 64}},
                              {77, {0xB0, 93, 40}}}));
    EXPECT_EQ(Messages(all.begin(), all.begin() + 2), (Messages{{77, {0xB9, 0, 121}}, {77, {0xB9, 32, 0}}}));
    // Six complete tracks, the bass with seven and track 7 with five: bank, bank, program,
    // expression and volume. Its shortened body ends before the last three values.
    EXPECT_EQ(all.size(), 8u * 6 + 7 + 5);
    EXPECT_EQ(all.back(), (M{77, {0xB5, 7, 100}}));
}

TEST(StyleSequencer, ALaterChordVariationBorrowsTheFirstOnesTracksItLacks)
{
    StyleFixture f = drumsAndBass();
    // This variation lists only the bass, with a different start, so the result shows which
    // reference won.
    f.elements[0].chordVariations[1].refs = {{kFollows, kBass, 2, 384, {}}};
    f.elements[0].chordTable[7] = 1;
    StyleSequencer seq(decoded(f));
    seq.setChord(kAMinor);
    seq.start();
    const std::vector<formats::ChordVariationRef> refs = seq.activeRefs();
    // The first variation's bass is not added a second time; only the missing drum track is
    // borrowed, after the variation's own reference.
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].track, kBass);
    EXPECT_EQ(refs[0].start, 384);
    EXPECT_EQ(refs[1].track, kDrum);
    seq.setChord(PlayedChord{0, 0});
    EXPECT_EQ(seq.activeRefs().size(), 2u);
    EXPECT_EQ(seq.activeRefs()[0].track, kDrum);
}

TEST(StyleSequencer, NothingPlaysWhileStoppedOrForZeroTicks)
{
    StyleSequencer seq(decoded(drumsAndBass()));
    EXPECT_TRUE(seq.advance(100).empty());
    EXPECT_EQ(seq.absoluteTick(), 0);
    seq.start();
    EXPECT_TRUE(seq.advance(0).empty());
    EXPECT_TRUE(seq.advance(-5).empty());
    seq.advance(10);
    // Both notes still sound at tick 10. Their note-offs carry the current tick and come in the
    // order in which the notes began.
    EXPECT_EQ(seq.stop(), (Messages{off(10, kDrumChannel, 36), off(10, kBassChannel, 48)}));
    EXPECT_TRUE(seq.advance(100).empty());
    EXPECT_EQ(seq.absoluteTick(), 10);
    // A later start plays the element from its beginning; the tick count goes on.
    const Messages again = seq.start();
    EXPECT_EQ(again.front().tick, 10);
    EXPECT_EQ(notesOf(seq.advance(1)), (Messages{on(10, kDrumChannel, 36), on(10, kBassChannel, 48)}));
}

TEST(StyleSequencer, AShorterChordVariationAfterAChordChangeEndsTheLoopAtOnceAndTimeNeverGoesBack)
{
    StyleFixture f;
    f.patterns = {longNote(3072, 50)};
    f.elements[0] = elementOf({{kFixed, kBass, 1, 0, {}}}, 768);
    // Only the first chord variation lasts 3072 ticks; the others keep 768. At position 1000 a
    // change to the second one leaves the position beyond its end.
    f.elements[0].chordVariations[0].length = 3072;
    f.elements[0].chordTable.fill(0);
    f.elements[0].chordTable[7] = 1;
    StyleSequencer seq(decoded(f));
    seq.start();
    seq.advance(1000);
    seq.setChord(kAMinor);
    ASSERT_EQ(seq.chordVariation(), 1);
    const Messages out = seq.advance(10);
    // The new loop begins at the current tick, 1000, not at 768, where the shorter length would
    // have ended; messages must not be stamped with ticks that have already passed.
    EXPECT_EQ(notesOf(out), (Messages{on(1000, kBassChannel, 48)}));
    EXPECT_EQ(seq.position(), 10);
    EXPECT_EQ(seq.absoluteTick(), 1010);
}

TEST(StyleSequencer, RequestsForElementsWithoutMusicAreIgnored)
{
    StyleSequencer seq(decoded(drumsAndBass()));
    seq.start();
    // The numbers cover elements without music as well as a negative one and one far too large.
    // The stop flag is passed as true so that a refused request which still stored it would show
    // up below.
    for (int element : {4, 14, 15, -1, 99})
        seq.requestElement(element, true);
    EXPECT_EQ(seq.pendingElement(), std::nullopt);
    EXPECT_EQ(seq.returnElement(), std::nullopt);
    EXPECT_FALSE(seq.stopAtEnd());
    seq.advance(3072);
    EXPECT_TRUE(seq.playing());
    EXPECT_EQ(seq.elementIndex(), 0);
}

TEST(StyleSequencer, StartingOnAnElementTheStyleLacksPlaysBarsOfSilence)
{
    StyleFixture f = drumsAndBass();
    f.elements[1] = f.elements[0];
    f.elements.erase(0);
    StyleSequencer seq(decoded(f));
    seq.start();
    const Messages out = seq.advance(4000);
    EXPECT_TRUE(notesOf(out).empty());
    EXPECT_TRUE(ticksRise(out));
    EXPECT_TRUE(seq.playing());
    EXPECT_EQ(seq.absoluteTick(), 4000);
    // Silence is counted in bars of 1536 ticks too, so two have passed. The next bar line is at
    // 4608, where the requested element then starts.
    EXPECT_EQ(seq.position(), 4000 - 2 * 1536);
    // From there a request for an element with music is taken.
    seq.requestElement(1);
    EXPECT_EQ(notesOf(seq.advance(1536)).front(), on(4608, kDrumChannel, 36));
}

TEST(StyleSequencer, ReferencesToMissingPatternsOrTracksAreSkipped)
{
    const auto style = decoded(drumsAndBass());
    // This is a reference into the style itself, so the changes must be made before the sequencer
    // is built and started.
    auto& refs = style->elements[0].chordVariations[0].refs;
    refs[0].pattern = 99;
    // Copied by value, because the push_back calls below may move the vector's elements. Pattern
    // numbers count from 1, so 0 names no pattern.
    formats::ChordVariationRef zero = refs[1];
    zero.pattern = 0;
    formats::ChordVariationRef ninth = refs[1];
    // Tracks are numbered 0 to 7, so 9 lies outside them.
    ninth.track = 9;
    refs.push_back(zero);
    refs.push_back(ninth);
    for (auto& cv : style->elements[0].chordVariations)
        cv.refs.push_back(zero); // chord-variation scoring must pass over it too
    // With no table, the recorded chords have to decide, and that makes the scoring read the
    // references just added.
    style->elements[0].chordTable.clear();
    StyleSequencer seq(style);
    seq.start();
    ASSERT_EQ(seq.activeRefs().size(), 1u);
    EXPECT_EQ(seq.activeRefs()[0].track, kBass);
    EXPECT_EQ(notesOf(seq.advance(1)), (Messages{on(0, kBassChannel, 48)}));
    EXPECT_EQ(seq.chordVariationFor(0, kAMinor), 0);
}

} // namespace
} // namespace brovane::players
