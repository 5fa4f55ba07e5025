// The editor's playback on a hand clock through a recorded MIDI system: where a start lands, the bar steps, tempo
// limits, loop changes while playing, a refresh of another division, and takes recorded from scripted input.
#include "app/devices/midi_outputs.h"
#include "app/devices/tests/recording_midi_system.h"
#include "app/midi_editor/take_recorder.h"
#include "app/midi_editor/tests/midi_editor_fixture.h"
#include "app/players/midi_player.h"
#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

namespace brovane::midi_editor::test {
namespace {

using namespace std::chrono_literals;

// Drives a real MidiEditorState over a recorded MIDI system and a clock that moves only on
// ui.advance. A test builds an editor, acts through its transport, gestures or commands, advances
// the clock, then reads the player, the document and the short messages that reached the output.
// Input runs the other way: the editor hands its listener to the fixture, and a test calls it as a
// keyboard would. The services point back into the fixture, so an editor must not outlive it, and
// outputs is declared after the system and thread it points to so that it is destroyed first.
struct EditorPlayback : ::testing::Test {
    devices::test::RecordingMidiSystem system;
    testing::ManualUiThread ui;
    std::unique_ptr<devices::MidiOutputs> outputs;
    Pa4xWorkspace set;
    MidiEditorContext context;
    std::vector<std::string> inputs{"USB MIDI In 2"};
    devices::MidiListener listener;

    // Runs before each test body, so outputs exists by the time services() hands out its raw
    // pointer. Tests that need no output clear system.outputs afterwards.
    void SetUp() override
    {
        system.outputs = {{"Port A"}};
        outputs = std::make_unique<devices::MidiOutputs>(
            devices::MidiOutputs::Options{&system, &ui, [] { return std::optional<std::string>(); }});
    }
    MidiEditorServices services()
    {
        MidiEditorServices out;
        out.uiThread = &ui;
        out.midiOutputs = outputs.get();
        // Reads inputs at each call, so a test can add or remove keyboards after the editor is
        // built.
        out.midiInputNames = [this] { return inputs; };
        // Ignores which input was asked for and keeps the callback in the fixture. The returned
        // subscription is an empty one, so nothing here clears listener when the editor lets go of
        // it.
        out.listenMidiInput = [this](int, devices::MidiListener given) {
            listener = std::move(given);
            return devices::MidiInputSubscription{};
        };
        return out;
    }
    // The empty two-bar clip of a track without music, at 120 BPM: 768 ticks a second.
    std::unique_ptr<MidiEditorState> editor(bool withContext = false)
    {
        // The same page serves both kinds of editor. Only with the context does it count as
        // embedded, and the tests of hooks, metronome and playback link need that.
        MidiEditorPage page = set.page(0, 5);
        if (withContext) {
            page.embedded = true;
            page.context = &context;
        }
        auto state = std::make_unique<MidiEditorState>(page, services());
        // Pins the tempo that all tick arithmetic in these tests rests on: 120 BPM is two quarters
        // a second, so a quarter is 384 ticks, a 4/4 bar 1536 and the clip 3072.
        state->document().setTempoOverride(120);
        return state;
    }
    // The notes sent since the last look, as (status, key, velocity).
    std::vector<std::string> notesSent()
    {
        std::vector<std::string> out;
        // Starts where the last call ended, so calling this and dropping the result discards
        // everything sent so far. Tests do that just before the step they want to observe.
        for (std::size_t k = seen; k < system.calls.size(); ++k) {
            const std::string& call = system.calls[k];
            // A message is written as one hex word with the status in the last two digits, then
            // key and velocity in front of it: 005a3c90 is velocity 90 on key 60 with status 0x90.
            // Only note-ons and note-offs on the channel nibbles 0 and 9 pass, so notes on another
            // channel would not show up here.
            if (call.starts_with("short ") &&
                (call.ends_with("90") || call.ends_with("80") || call.ends_with("99") || call.ends_with("89")))
                out.push_back(call.substr(6));
        }
        seen = system.calls.size();
        return out;
    }
    // Index into system.calls of the first call notesSent has not looked at yet.
    std::size_t seen = 0;
};

// The range is half open: a cursor at 1536, its end, counts as outside and starts at 768, while
// 1000 is inside and stays. With the loop off the range is ignored, so 2000 starts at 2000.
TEST_F(EditorPlayback, AStartOutsideTheLoopRangeBeginsAtItsStart)
{
    auto state = editor();
    state->gestures().setLoopRange(768, 1536);
    struct Case {
        std::int64_t cursor;
        bool loopOn;
        std::int64_t start;
    };
    for (const Case& c :
         std::vector<Case>{{2000, true, 768}, {1536, true, 768}, {1000, true, 1000}, {2000, false, 2000}}) {
        // Follows setLoopRange because setting a range turns looping on by itself; each case then
        // chooses its own switch.
        state->gestures().setLoopOn(c.loopOn);
        state->transport().setCursorTick(c.cursor);
        state->transport().play();
        ASSERT_TRUE(state->transport().player());
        EXPECT_EQ(state->transport().player()->position(), c.start) << c.cursor;
        // A looping player is as long as the end of its range, 1536, not the width of the range.
        // Without the loop it is the whole clip.
        EXPECT_EQ(state->transport().player()->length(), c.loopOn ? 1536 : 3072);
        state->transport().stop();
        EXPECT_FALSE(state->transport().player());
        EXPECT_EQ(state->transport().cursorTick(), c.cursor); // stopping does not move the cursor
    }
}

// A step back from inside a bar goes to that bar's start, and from a bar line to the bar before:
// 1540 gives 1536, 1536 gives 0. A step forward from the second bar would reach 3072, which is
// already past the clip, so it stops at the last tick, 3071.
TEST_F(EditorPlayback, BarStepsSeeksAndTempoKeepInsideTheirLimits)
{
    auto state = editor();
    struct Case {
        std::int64_t from;
        int direction;
        std::int64_t to;
    };
    for (const Case& c :
         std::vector<Case>{{0, -1, 0}, {1540, -1, 1536}, {1536, -1, 0}, {100, 1, 1536}, {1536, 1, 3071}}) {
        state->transport().setCursorTick(c.from);
        state->transport().stepBar(c.direction);
        EXPECT_EQ(state->transport().cursorTick(), c.to) << c.from;
    }
    state->transport().seek(99999);
    EXPECT_EQ(state->transport().cursorTick(), 3071);
    // Tempo is held to 30 to 300: 10 becomes 30 and 301 becomes 300.
    state->transport().setTempo(10);
    EXPECT_EQ(state->document().editorTempo(), 30);
    state->transport().setTempo(301);
    EXPECT_EQ(state->document().editorTempo(), 300);
    // Bars and beats count from one, and ticks within a beat are dropped: 2309 is one bar, two
    // beats and 5 ticks, so "2.3".
    EXPECT_EQ(state->transport().formatBarBeat(1536 + 384 * 2 + 5), "2.3");
}

// The second note runs from 1500 to 1700 and crosses the bar line at 1536, so the selection
// touches both bars and the loop is 0 to 3072. In the clip of 2000 ticks the second bar is cut
// short, and the loop ends at 2000 with it.
TEST_F(EditorPlayback, LoopingTheSelectionTakesWholeBarsInsideTheClip)
{
    auto state = editor();
    for (const auto& [clipLength, end] :
         std::vector<std::pair<std::int64_t, std::int64_t>>{{3072, 3072}, {2000, 2000}}) {
        reshapeClip(state->document(), [clipLength](EditClip& clip) { clip.length = clipLength; });
        state->document().clearNotes();
        state->document().addNotes({EditNote::from({100, 200, 60, 90, 64}), EditNote::from({1500, 200, 62, 90, 64})});
        // The ids are read back from the clip because each pass clears the notes and adds new
        // ones.
        state->setSelection({state->document().clip()->notes[0].id, state->document().clip()->notes[1].id});
        state->gestures().loopSelection();
        ASSERT_TRUE(state->gestures().hasLoop());
        EXPECT_EQ(*state->gestures().loopStart(), 0);
        EXPECT_EQ(*state->gestures().loopEnd(), end) << clipLength;
        EXPECT_EQ(state->statusText(),
                  "Loop 1.1 – " + state->transport().formatBarBeat(end) + ": kjo pjesë përsëritet gjatë luajtjes.");
    }
}

// player() is asked again after every change, since a restart may put another player in place of
// the old one. The clock stands still between the steps, so the positions must match exactly.
TEST_F(EditorPlayback, SeekAndTempoRestartAPlayingPlayerFromTheirPlace)
{
    auto state = editor();
    state->transport().play();
    ui.advance(500ms); // tick 384
    EXPECT_EQ(state->transport().playheadTick(), 384);
    state->transport().setTempo(60);
    ASSERT_TRUE(state->transport().player());
    EXPECT_EQ(state->transport().player()->tempo(), 60);
    EXPECT_EQ(state->transport().player()->position(), 384);
    state->transport().seek(2000);
    EXPECT_EQ(state->transport().player()->position(), 2000);
    state->transport().pause();
    EXPECT_FALSE(state->transport().player());
    // Pausing leaves the cursor at the playhead, unlike a start followed by stop, which leaves it
    // where it was.
    EXPECT_EQ(state->transport().cursorTick(), 2000);
}

// Both commands must move the cursor as well as the player. The playhead has run from 1000 to 1384
// when the command comes, so neither expected tick can come from standing still.
TEST_F(EditorPlayback, HomeAndEndMoveARunningPlayhead)
{
    auto state = editor();
    for (const auto& [command, tick] :
         std::vector<std::pair<std::string, std::int64_t>>{{"toEnd", 3071}, {"toStart", 0}}) {
        state->transport().setCursorTick(1000);
        state->transport().play();
        ui.advance(500ms);
        ASSERT_TRUE(state->runCommand(command));
        ASSERT_TRUE(state->transport().player()) << command;
        EXPECT_EQ(state->transport().player()->position(), tick) << command;
        EXPECT_EQ(state->transport().cursorTick(), tick) << command;
        state->transport().stop();
    }
}

TEST_F(EditorPlayback, AfterHomeThePlayerRunsOnFromTheStart)
{
    auto state = editor();
    state->transport().setCursorTick(1000);
    state->transport().play();
    ui.advance(500ms);
    state->runCommand("toStart");
    ui.advance(100ms);
    // 100 ms at 768 ticks a second is 76.8, and the playhead shows the whole ticks passed.
    EXPECT_EQ(state->transport().playheadTick(), 76);
}

TEST_F(EditorPlayback, APressedOrDraggedNoteSoundsAndLightsOnlyWhileNothingPlays)
{
    auto state = editor();
    state->viewport().setSnapMode(SnapMode::off);
    state->document().clearNotes();
    state->document().addNote(EditNote::from({96, 192, 60, 90, 64}));
    // Gives the point of a tick and key in the grid's pixels; the two extra pixels put it inside
    // the row instead of on its border.
    const auto at = [&](std::int64_t tick, int pitch) {
        return RollPoint{static_cast<double>(tick) * state->viewport().pixelsPerTick(),
                         state->viewport().rowTop(pitch) + 2};
    };
    const std::string channel = std::to_string(state->document().trackChannel());
    for (const bool playing : {false, true}) {
        if (playing)
            state->transport().play();
        // Drops what starting the player may have sent. The clock does not move during the press
        // and drag, so anything seen after this would come from the gesture.
        notesSent();
        state->gestures().pressNoteGrid(at(192, 60)); // the middle of the note, away from its edges
        state->gestures().dragUpdate(at(192, 62));
        const std::vector<std::string> sent = notesSent();
        if (playing) {
            EXPECT_TRUE(sent.empty());
            EXPECT_TRUE(state->transport().litPitches().empty());
        }
        else {
            // The press sounds the note, the drag to another key sounds that key; both are lit while they sound.
            EXPECT_EQ(sent, (std::vector<std::string>{"005a3c9" + channel, "005a3e9" + channel}));
            EXPECT_EQ(state->transport().litPitches(), (std::set<int>{60, 62}));
            // The preview ends by the clock, not by releasing the mouse: the drag is still open
            // here and both keys are already dark.
            ui.advance(240ms);
            EXPECT_TRUE(state->transport().litPitches().empty());
        }
        state->gestures().finishDrag();
        // Takes the drag back so that the second pass finds the note on key 60 again.
        state->document().undo();
    }
}

// The loop can change under a running player without replacing it, which the pointer comparisons
// check. Position 768 lies within 0 to 1536 and is kept; it lies outside 2304 to 3072, so the
// player jumps to 2304.
TEST_F(EditorPlayback, ARangeChangedWhilePlayingKeepsThePlaceInsideAndJumpsOutside)
{
    auto state = editor();
    state->transport().play();
    ui.advance(1000ms); // tick 768
    const players::MidiPlayer* player = state->transport().player();
    state->gestures().setLoopRange(0, 1536); // the playhead is inside
    EXPECT_EQ(state->transport().player(), player);
    EXPECT_EQ(state->transport().player()->position(), 768);
    EXPECT_EQ(state->transport().player()->length(), 1536);
    state->gestures().setLoopRange(2304, 3072); // outside: the start of the new range
    EXPECT_EQ(state->transport().player(), player);
    EXPECT_EQ(state->transport().player()->position(), 2304);
    // A player that does not loop starts again where it is, now looping the range.
    state->gestures().setLoopRange(std::nullopt, std::nullopt);
    state->gestures().setLoopOn(false);
    // Playing again while a player runs starts from the cursor, which has stayed at 0, so 100 ms
    // later the playhead is at 76.
    state->transport().play();
    ui.advance(100ms); // tick 76
    EXPECT_FALSE(state->transport().player()->loops());
    // Setting a range switches looping back on even though it was just turned off.
    state->gestures().setLoopRange(0, 768);
    EXPECT_TRUE(state->transport().player()->loops());
    EXPECT_EQ(state->transport().player()->length(), 768);
    EXPECT_EQ(state->transport().player()->position(), 76);
}

// The tick number is carried over as it is, not converted: 768 is two quarters at 384 a quarter,
// and the new player still stands at 768 with 480 a quarter.
TEST_F(EditorPlayback, ARefreshOfAnotherDivisionStartsAgainWhereThePlayerIs)
{
    auto state = editor(true);
    state->transport().play();
    ui.advance(1000ms);
    formats::MidiFile other;
    other.division = 480;
    other.tracks.push_back({{{0, 0x90, {60, 90}}, {480, 0x80, {60, 0}}}});
    context.elementPlaybackLink = [other] { return std::optional<formats::MidiFile>(other); };
    state->transport().refreshPlayback();
    ASSERT_TRUE(state->transport().player());
    EXPECT_EQ(state->transport().player()->ticksPerQuarter(), 480);
    EXPECT_EQ(state->transport().player()->position(), 768);
}

TEST_F(EditorPlayback, WithoutAnOutputNothingPlaysAndTheStatusSaysSo)
{
    system.outputs.clear();
    auto state = editor();
    state->transport().togglePlay();
    EXPECT_FALSE(state->transport().player());
    EXPECT_EQ(state->statusText(), "Asnjë dalje MIDI në këtë kompjuter.");
}

// The editor fills the host's context with its hooks, and each must act on the playback that is
// running at that moment, not on the one from when it was set.
TEST_F(EditorPlayback, TheHostsHooksReachThePlayback)
{
    auto state = editor(true);
    EXPECT_FALSE(context.isPlaying());
    context.togglePlayHook();
    ASSERT_TRUE(context.isPlaying());
    notesSent();
    context.sendHook({0x90, 61, 70}); // the host's mixer sends through the playback's lease
    EXPECT_EQ(notesSent(), std::vector<std::string>{"00463d90"});
    context.mutePlaybackHook({3});
    EXPECT_EQ(state->transport().player()->mutedChannels(), std::set<int>{3});
    context.stopHook();
    EXPECT_FALSE(state->transport().player());
    notesSent();
    // After a stop the hook can still be called and quietly does nothing. Closing the editor is
    // what empties it, while isPlaying must still answer.
    context.sendHook({0x90, 61, 70}); // nothing plays: nothing is sent
    EXPECT_TRUE(notesSent().empty());
    state->close();
    EXPECT_FALSE(context.sendHook);
    EXPECT_FALSE(context.isPlaying());
}

// The switch has to reach two places: the context, which keeps the setting for the host, and the
// player already running.
TEST_F(EditorPlayback, TheMetronomeFollowsItsSwitchAtOnce)
{
    auto state = editor(true);
    state->transport().play();
    EXPECT_FALSE(state->transport().player()->metronomeOn);
    state->transport().toggleMetronome();
    EXPECT_TRUE(context.metronome);
    EXPECT_TRUE(state->transport().player()->metronomeOn);
}

TEST_F(EditorPlayback, AClipThatEndsStopsThePageWithoutLoop)
{
    auto state = editor();
    state->gestures().setLoopOn(false);
    state->transport().play();
    // The clip takes exactly 4000 ms, so this goes about 77 ticks beyond its end. The page must
    // drop its player on its own, with no call to stop.
    ui.advance(4100ms); // past 3072 ticks
    EXPECT_FALSE(state->transport().player());
}

// --- recording ---

TEST(TakeRecorder, HeldKeysFoldIntoTheLoopAndStruckKeysEndTheirNote)
{
    struct Case {
        const char* name;
        std::int64_t grid;
        std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> played;
        std::vector<formats::ClipNote> notes;
    };
    const std::vector<Case> cases{
        {"held across the end", 1, {{1300, {0x90, 60, 90}}, {1536 + 100, {0x80, 60, 30}}}, {{1300, 236, 60, 90, 30}}},
        {"never past the clip's end",
         1,
         {{1400, {0x90, 60, 90}}, {1536 + 200, {0x80, 60, 30}}},
         {{1400, 136, 60, 90, 30}}},
        {"also from further back",
         1,
         {{1000, {0x90, 60, 90}}, {1536 + 200, {0x80, 60, 30}}},
         {{1000, 536, 60, 90, 30}}},
        {"struck twice",
         1,
         {{100, {0x90, 62, 80}}, {300, {0x90, 62, 70}}, {400, {0x90, 62, 0}}},
         {{100, 200, 62, 80, 64}, {300, 100, 62, 70, 64}}},
        {"quantized to the loop's start",
         96,
         {{1530, {0x91, 64, 100}}, {1600, {0x81, 64, 64}}},
         {{0, 70, 64, 100, 64}}},
        {"short messages do nothing", 1, {{10, {0x90, 60}}, {20, {}}}, {}},
    };
    for (const Case& c : cases) {
        TakeRecorder take(1536, c.grid);
        std::vector<std::size_t> told;
        take.onNote = [&told](std::size_t index) { told.push_back(index); };
        for (const auto& [tick, message] : c.played)
            take.feed(tick, message);
        EXPECT_EQ(take.notes(), c.notes) << c.name;
        // The callback must come once for each note, so a release or a broken message may not
        // announce another.
        EXPECT_EQ(told.size(), c.notes.size()) << c.name;
    }
}

// The key fed first stays first although its tick is the later one. Growing sets the lengths up to
// the given tick without closing the notes, so finish can still extend them from 200 to 400 and
// from 600 to 800.
TEST(TakeRecorder, KeysStillDownCloseAtTheStopInTheOrderTheyWentDown)
{
    TakeRecorder take(1536, 1);
    take.feed(500, {0x90, 67, 90});
    take.feed(100, {0x90, 60, 90});
    take.growOpenNotes(700);
    EXPECT_EQ(take.notes()[0].length, 200);
    EXPECT_EQ(take.notes()[1].length, 600);
    const std::vector<formats::ClipNote> notes = take.finish(900);
    EXPECT_EQ(notes, (std::vector<formats::ClipNote>{{500, 400, 67, 90, 64}, {100, 800, 60, 90, 64}}));
}

// Case, extra spaces, the words in and out, and a trailing number do not tell devices apart.
// Taking "in" and "out" from inside a word would make Inside and Outside both "side", hence whole
// words only.
TEST(SameMidiDevice, NamesOfOneDeviceCleanAlike)
{
    EXPECT_TRUE(sameMidiDevice("USB MIDI In 2", "USB MIDI Out 2"));
    EXPECT_TRUE(sameMidiDevice("Pa4X  MIDI IN", "pa4x midi out"));
    EXPECT_TRUE(sameMidiDevice("Keys 1", "keys"));
    EXPECT_FALSE(sameMidiDevice("USB MIDI In 2", "Pa4X MIDI Out"));
    EXPECT_FALSE(sameMidiDevice("Inside", "Outside")); // whole words only
}

// The count-in is 1536 ticks, or 2000 ms. A key struck early is ignored unless it comes within the
// last half beat, 192 ticks, when it is taken as meant for the first beat and lands on tick 0.
TEST_F(EditorPlayback, ATakeCountsInAndRecordsOverTheRepeatingClip)
{
    auto state = editor(true); // one bar of count-in by default
    // Compared at the end, where the whole take, with all its notes, must add a single undo step.
    const std::size_t undoSteps = state->document().history().undoCount();
    state->transport().toggleRecording();
    ASSERT_TRUE(state->transport().recorder());
    ASSERT_TRUE(listener);
    EXPECT_TRUE(state->transport().player()->isCountingIn());
    EXPECT_EQ(state->statusText(),
              "Regjistrim nga USB MIDI In 2: luaj mbi pattern-in që përsëritet. Kliko përsëri për të ndalur.");
    // 768 ticks have passed and 768 are left, far more than 192, so the key is dropped.
    ui.advance(1000ms); // half the count-in left: more than half a beat
    listener({0x90, 50, 100});
    EXPECT_TRUE(state->transport().recorder()->notes().empty());
    // 1800 ms is 1382 whole ticks, which leaves 154 of 1536. The beat under way still counts, so
    // one beat is shown as left.
    ui.advance(800ms); // 154 ticks left: inside the last half beat
    EXPECT_EQ(state->transport().countInBeatsLeft(), 1);
    listener({0x90, 52, 100});
    ASSERT_EQ(state->transport().recorder()->notes().size(), 1u);
    EXPECT_EQ(state->transport().recorder()->notes()[0].start, 0);
    // 3000 ms since the start, 1000 ms of them after the count-in. The release here makes the
    // first note 768 long, counted from tick 0 and not from when the key went down.
    ui.advance(1200ms); // the count-in is over; tick 768 of the clip
    listener({0x80, 52, 40});
    listener({0x90, 55, 90});
    // The clip shows the note, selected, as it is played.
    EXPECT_EQ(state->document().clip()->notes.size(), 2u);
    EXPECT_EQ(state->selection().size(), 2u);
    ui.advance(1000ms);
    // The clip is at tick 1536, so the key struck at 768 closes with length 768.
    state->transport().stop(); // the key still down ends at the stop
    EXPECT_FALSE(state->transport().recorder());
    EXPECT_FALSE(state->transport().player());
    ASSERT_EQ(state->document().clip()->notes.size(), 2u);
    EXPECT_EQ(state->document().clip()->notes[0].length, 768); // from the start to where the key came up
    EXPECT_EQ(state->document().clip()->notes[0].releaseVelocity, 40);
    EXPECT_EQ(state->document().clip()->notes[1].start, 768);
    EXPECT_EQ(state->document().clip()->notes[1].length, 768);
    EXPECT_EQ(state->document().history().undoCount(), undoSteps + 1);
    EXPECT_EQ(state->statusText(),
              "U regjistruan 2 nota (të zgjedhura). Q = quantize. Kliko \"Zbato te stili\" për t'i shkruar.");
}

// The second toggle ends both the take and the player. With no notes the document must look
// untouched: no undo step and no unapplied change.
TEST_F(EditorPlayback, ATakeWithoutNotesLeavesNoStep)
{
    auto state = editor();
    state->transport().toggleRecording();
    ASSERT_TRUE(state->transport().recorder());
    ui.advance(300ms);
    state->transport().toggleRecording();
    EXPECT_FALSE(state->transport().player());
    EXPECT_TRUE(!state->document().history().canUndo());
    EXPECT_FALSE(state->document().hasUnappliedChanges());
    EXPECT_EQ(state->statusText(), "Asnjë notë nuk u regjistrua.");
}

// Each refusal is set up after the cause of the one before it has been removed, so each status
// text belongs to one cause. Reshaping the clip in the test leaves no undo step, so the checks on
// the history would catch one left by a refused take.
TEST_F(EditorPlayback, RecordingIsRefusedWithoutAnInputALengthOrAnOutput)
{
    inputs.clear();
    auto state = editor();
    state->transport().toggleRecording();
    EXPECT_FALSE(state->transport().recorder());
    EXPECT_EQ(state->statusText(), "Lidh një tastierë MIDI dhe zgjidhe te Audio / MIDI.");

    inputs = {"Keys"};
    reshapeClip(state->document(), [](EditClip& clip) { clip.length = 0; }); // a clip of only its set-up bar
    state->transport().toggleRecording();
    EXPECT_FALSE(state->transport().recorder());
    EXPECT_TRUE(!state->document().history().canUndo());
    EXPECT_EQ(state->statusText(), "Ky clip s'ka gjatësi për regjistrim.");

    reshapeClip(state->document(), [](EditClip& clip) { clip.length = 3072; });
    // Cleared with the editor already open: the output is looked for when recording starts, not
    // only when the editor is built.
    system.outputs.clear();
    state->transport().toggleRecording();
    EXPECT_FALSE(state->transport().recorder());
    EXPECT_TRUE(!state->document().history().canUndo());
    EXPECT_FALSE(state->document().hasUnappliedChanges());
    EXPECT_EQ(state->statusText(), "Asnjë dalje MIDI në këtë kompjuter.");
}

// A key that comes in on channel nibble 3 goes out on the track's own channel, and is lit until
// its release.
TEST_F(EditorPlayback, InputGoesThruOnTheTracksChannelUnlessPadsOrTheSameDeviceTakeIt)
{
    auto state = editor();
    state->transport().connectMidiInput();
    ASSERT_TRUE(listener);
    notesSent();
    listener({}); // an empty message is no message
    listener({0x93, 60, 100});
    EXPECT_EQ(state->transport().litPitches(), std::set<int>{60});
    const std::string channel = std::to_string(state->document().trackChannel());
    std::vector<std::string> sent = notesSent();
    ASSERT_FALSE(sent.empty());
    // Only the last message is compared, so others may go out before it.
    EXPECT_EQ(sent.back(), "00643c9" + channel);
    listener({0x83, 60, 0});
    EXPECT_TRUE(state->transport().litPitches().empty());

    std::vector<int> pads;
    // With a handler set, keys become pads instead of notes: key 40 is pad 4 and key 51 is pad 15,
    // so the pad is the key less 36. A note-off or a note-on with velocity 0 strikes no pad, and
    // nothing is sent or lit.
    state->transport().setPadKeyHandler([&pads](int pad) { pads.push_back(pad); });
    notesSent();
    listener({0x90, 40, 100});
    listener({0x80, 40, 0});
    listener({0x90, 51, 0});
    listener({0x90, 51, 9});
    EXPECT_EQ(pads, (std::vector<int>{4, 15}));
    EXPECT_TRUE(notesSent().empty());
    EXPECT_TRUE(state->transport().litPitches().empty());

    // A key tapped on the key column is lit while it sounds.
    const int key = state->viewport().pitchAt(state->viewport().rowTop(64) + 1);
    state->gestures().tapKeyColumn(state->viewport().rowTop(64) + 1);
    EXPECT_EQ(state->transport().litPitches(), std::set<int>{key});
    ui.advance(230ms);
    EXPECT_TRUE(state->transport().litPitches().empty());
}

} // namespace
} // namespace brovane::midi_editor::test
