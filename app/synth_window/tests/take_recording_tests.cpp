// The take alone: the recorder of a play state on a hand-clocked UI thread, a save dialog and a busy overlay that
// runs the work inline.
#include "app/synth_window/take_recording.h"
#include "app/synth_window/tests/play_state_rig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace brovane::synth_window {
namespace {

using namespace std::chrono_literals;

// Each test sets plain members, calls the take and then reads what came of it: the status line,
// the recorder's events, the overlay log and the file on disk. The links capture the fixture and
// read those members when they are called, so a test can switch the synth, the pedal or the page
// in the middle of a take. Time moves only when a test advances the rig's clock, which makes
// lengths and redraw counts exact. The take is declared last so that it is destroyed before the
// rig, effects and slots it was built over.
struct TakeRecordingTest : ::testing::Test {
    test::PlayStateRig rig;
    synth_engine::SynthEffects effects;
    std::shared_ptr<synth_engine::PartSoundSlots> slots = std::make_shared<synth_engine::PartSoundSlots>();
    bool sustain = false;
    bool pageShown = true;
    std::vector<std::string> overlays; // the busy overlay's message, then its outcome
    std::unique_ptr<TakeRecording> take;

    TakeRecordingTest()
    {
        TakeRecording::Links links;
        links.engineRunning = [this] { return rig.engineOn; };
        links.change = rig.change();
        links.pageShown = [this] { return pageShown; };
        links.sustainHeld = [this] { return sustain; };
        links.localTime = [] {
            std::tm t{};
            // std::tm counts years from 1900 and months from 0, so 126, 2 and 4 give the
            // 2026-03-04 that the proposed file names carry.
            t.tm_year = 126;
            t.tm_mon = 2;
            t.tm_mday = 4;
            t.tm_hour = 5;
            t.tm_min = 6;
            return t;
        };
        // The work runs at once and returns the step that applies it, which then reports through
        // the callback. A finished save therefore leaves exactly two entries before saveRecording
        // returns; the second is empty when there is neither a result nor an error.
        links.runWithBusyOverlay = [this](const synth_model::StatusText& message, SynthWindow::BusyWork work, bool) {
            overlays.push_back(message.source);
            const shell::ProgressReport report = [](const shell::TaskProgress&) {};
            const auto apply = work(SynthWindow::BusyJob(report, nullptr));
            apply([this](std::optional<synth_model::StatusText> result, std::exception_ptr error) {
                overlays.push_back(error ? "error" : result ? result->source : "");
            });
        };
        take = std::make_unique<TakeRecording>(rig.fx.context, rig.play, effects, slots, rig.mounted, std::move(links));
    }
    synth_model::SynthRecorder& recorder() { return rig.play.recorder(); }
};

TEST_F(TakeRecordingTest, ATakeNeedsTheSynthOn)
{
    rig.engineOn = false;
    take->toggleRecording();
    EXPECT_FALSE(recorder().isRecording());
    EXPECT_EQ(rig.status(), "Ndize VexSynth që të regjistrosh.");
}

TEST_F(TakeRecordingTest, ATakeStartsWithTheHeldSustainRedrawsWhileShownAndReportsItsLength)
{
    // Set before the start, because the events are checked before the clock moves or a note is
    // played.
    sustain = true;
    take->toggleRecording();
    ASSERT_TRUE(recorder().isRecording());
    EXPECT_EQ(rig.status(), "Po regjistrohet: luaj dhe shtyp sërish Stop.");
    // Every part starts with its sustain down, as the engine already has it.
    ASSERT_EQ(recorder().events().size(), static_cast<std::size_t>(partCount));
    // Controller 64 is the sustain pedal and 127 is fully down; 0xB0 addresses the first channel.
    EXPECT_EQ(recorder().events().front().message, (std::vector<int>{0xB0, 64, 127}));

    const int before = rig.changes;
    rig.fx.uiThread.advance(1000ms);
    EXPECT_EQ(rig.changes - before, 4); // every 250 ms
    pageShown = false;
    rig.fx.uiThread.advance(500ms);
    EXPECT_EQ(rig.changes - before, 4); // another page on show: no redraw
    // The note falls 1000 + 500 = 1500 ms into the take, the 1.5 seconds reported after the stop:
    // a hidden page pauses the redraw, not the take.
    rig.play.emitMidi({0x90, 60, 100});

    take->toggleRecording();
    EXPECT_FALSE(recorder().isRecording());
    EXPECT_EQ(rig.status(), "U regjistruan 1.5 sekonda. Ruaje si WAV ose si MIDI për organon.");
    // Counted after the stop, so its own changes are left out. The page is shown again because a
    // hidden one would keep the count still even with the redraw running.
    const int stopped = rig.changes;
    pageShown = true;
    rig.fx.uiThread.advance(1000ms);
    EXPECT_EQ(rig.changes, stopped); // the redraw ended with the take
}

TEST_F(TakeRecordingTest, AnEmptyTakeIsSaidAndCannotBeSaved)
{
    take->toggleRecording();
    take->toggleRecording();
    EXPECT_EQ(rig.status(), "Regjistrimi është bosh.");
    // False asks for a MIDI file and true for a WAV. The refusal comes before any dialog opens.
    take->saveRecording(false);
    EXPECT_EQ(rig.status(), "Regjistro fillimisht diçka dhe shtyp Stop.");
    EXPECT_TRUE(rig.fx.fileDialogs.requests().empty());
}

TEST_F(TakeRecordingTest, TheStoppedTakeIsSavedAsAMidiFileUnderTheDateProposed)
{
    take->toggleRecording();
    rig.fx.uiThread.advance(500ms);
    rig.play.emitMidi({0x91, 62, 80});
    rig.fx.uiThread.advance(500ms);
    rig.play.emitMidi({0x81, 62, 0});

    take->saveRecording(false); // refused while recording
    EXPECT_TRUE(rig.fx.fileDialogs.requests().empty());
    take->toggleRecording();

    const auto target = rig.fx.folder / "take.mid";
    // The answer is queued first, since the save asks for its path during the call.
    rig.fx.fileDialogs.answerNext(target.string());
    take->saveRecording(false);
    ASSERT_EQ(rig.fx.fileDialogs.requests().size(), 1U);
    EXPECT_EQ(rig.fx.fileDialogs.requests()[0].suggestedName, "VexSynth 2026-03-04 05-06.mid");
    ASSERT_EQ(overlays.size(), 2U);
    EXPECT_EQ(overlays[0], "Po ruhet...");

    std::ifstream in(target, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto file = formats::readMidiFile(bytes);
    // The file's notes at the take's times: 480 ticks a beat at 120 beats a minute.
    std::vector<std::pair<std::int64_t, int>> notes;
    // The mask keeps the top three bits, so note-offs (0x8n) and note-ons (0x9n) both give 0x80,
    // while a controller such as 0xB0 gives 0xA0 and is passed over.
    for (const auto& track : file.tracks)
        for (const auto& e : track.events)
            if ((e.status & 0xE0) == 0x80)
                notes.emplace_back(e.tick, e.status);
    // A beat lasts 500 ms at this tempo, so the note-on at 500 ms lands on tick 480 and the
    // note-off at 1000 ms on 960. The low digit keeps the channel.
    EXPECT_EQ(notes, (std::vector<std::pair<std::int64_t, int>>{{480, 0x91}, {960, 0x81}}));
    EXPECT_EQ(file, take->recordingMidiFile(true));
}

TEST_F(TakeRecordingTest, ACancelledSaveDialogWritesNothing)
{
    take->toggleRecording();
    rig.play.emitMidi({0x90, 60, 100});
    take->toggleRecording();
    rig.fx.fileDialogs.answerNext(std::nullopt);
    take->saveRecording(true);
    EXPECT_EQ(rig.fx.fileDialogs.requests().at(0).suggestedName, "VexSynth 2026-03-04 05-06.wav");
    // The overlay starts only once a path is chosen, so a cancelled dialog leaves not even its
    // message.
    EXPECT_TRUE(overlays.empty());
}

} // namespace
} // namespace brovane::synth_window
