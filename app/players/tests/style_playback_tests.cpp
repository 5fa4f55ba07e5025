#include "app/devices/midi_errors.h"
#include "app/players/style_playback.h"
#include "app/players/tests/player_test_support.h"
#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <stdexcept>

namespace brovane::players {
namespace {

using namespace test;
using namespace std::chrono_literals;
using devices::MidiMessage;

// A port that keeps what it is sent and refuses the send numbered `failAt` (counting from 1).
class RecordingPort final : public devices::MidiOutPort {
  public:
    void send(const MidiMessage& message) override
    {
        if (++sends == failAt)
            throw devices::MidiStateError("midiOutShortMsg dështoi (7)");
        messages.push_back(message);
    }
    void close() override { markClosed(); }

    std::vector<MidiMessage> messages;
    int sends = 0;
    int failAt = 0;
};

// Var1 plays a quarter-note bass line (a note every 384 ticks, 96 long); Fill1 plays one bar of it.
StyleFixture quarterNotes()
{
    StyleFixture f = risingBassLine(4);
    f.elements[6] = elementOf({{kFixed, kBass, 1, 0, {}}}, 1536, 1);
    return f;
}

struct Rig {
    testing::ManualUiThread ui;
    RecordingPort port;
    StylePlayback playback{ui, decoded(quarterNotes()), [this](const MidiMessage& m) { port.send(m); }, 120.0};
    std::vector<std::string> errors;

    Rig()
    {
        playback.onError = [this](const shell::FailureText& text) { errors.push_back(*shell::filledText(text)); };
    }
    std::size_t sent() const { return port.messages.size(); }
};

std::vector<MidiMessage> notesOf(const std::vector<MidiMessage>& messages)
{
    std::vector<MidiMessage> out;
    for (const MidiMessage& m : messages)
        if ((m[0] & 0xE0) == 0x80)
            out.push_back(m);
    return out;
}

TEST(StylePlayback, ElapsedTimeBecomesTicksAtTheTempoWithTheFractionCarried)
{
    Rig rig;
    rig.playback.start();
    const std::size_t startMessages = rig.sent();
    EXPECT_GT(startMessages, 0u);
    EXPECT_EQ(rig.ui.activeTimers(), 1u);

    rig.ui.advance(4ms); // 4 ms at 120 BPM: 3.072 ticks
    EXPECT_EQ(rig.playback.tickCount(), 3);
    EXPECT_NEAR(rig.playback.tickRemainder(), 0.072, 1e-9);
    EXPECT_EQ(notesOf(rig.port.messages), (std::vector<MidiMessage>{{0x90, 48, 100}}));

    rig.ui.advance(1ms); // a step 1 ms later is worth less than a tick: nothing goes out
    const std::size_t before = rig.sent();
    rig.playback.onTick();
    EXPECT_EQ(rig.playback.tickCount(), 3);
    EXPECT_NEAR(rig.playback.tickRemainder(), 0.84, 1e-9);
    EXPECT_EQ(rig.sent(), before);

    rig.ui.advance(3ms);
    EXPECT_EQ(rig.playback.tickCount(), 6);

    // Only time after a tempo change counts at the new tempo.
    rig.playback.setTempoBpm(60.0);
    rig.ui.advance(4ms); // 0.144 + 1.536
    EXPECT_EQ(rig.playback.tickCount(), 7);
    EXPECT_NEAR(rig.playback.tickRemainder(), 0.68, 1e-9);

    // A second of timer runs at 120 BPM is 768 ticks, whatever the step.
    rig.playback.setTempoBpm(120.0);
    const double at = static_cast<double>(rig.playback.tickCount()) + rig.playback.tickRemainder();
    rig.ui.advance(1000ms);
    EXPECT_NEAR(static_cast<double>(rig.playback.tickCount()) + rig.playback.tickRemainder(), at + 768.0, 1e-6);
    EXPECT_EQ(rig.playback.sequencer().absoluteTick(), rig.playback.tickCount());
}

TEST(StylePlayback, StartWhilePlayingStartsNoSecondClockAndSendsNothing)
{
    Rig rig;
    rig.playback.start();
    const std::size_t sent = rig.sent();
    rig.playback.start();
    EXPECT_EQ(rig.sent(), sent);
    EXPECT_EQ(rig.ui.activeTimers(), 1u);
}

TEST(StylePlayback, TickCountGoesOnAcrossStopAndStart)
{
    Rig rig;
    rig.playback.start();
    rig.ui.advance(100ms); // 76.8 ticks
    EXPECT_EQ(rig.playback.tickCount(), 76);
    rig.playback.halt();
    EXPECT_FALSE(rig.playback.clockRunning());
    EXPECT_EQ(rig.ui.activeTimers(), 0u);
    rig.ui.advance(1000ms);
    EXPECT_EQ(rig.playback.tickCount(), 76);
    rig.playback.start();
    rig.ui.advance(4ms); // the fraction starts again at 0
    EXPECT_EQ(rig.playback.tickCount(), 79);
}

TEST(StylePlayback, PauseEndsNotesAndResumePlaysOnWithoutABurst)
{
    Rig rig;
    rig.playback.start();
    rig.ui.advance(520ms); // 399.36 ticks: the note of the second beat (384 to 480) sounds
    ASSERT_EQ(rig.playback.tickCount(), 399);
    rig.port.messages.clear();
    rig.playback.togglePause();
    EXPECT_TRUE(rig.playback.paused());
    EXPECT_EQ(rig.port.messages, (std::vector<MidiMessage>{{0x80, 49, 0}}));
    EXPECT_EQ(rig.ui.activeTimers(), 0u);

    rig.ui.advance(5000ms);
    rig.playback.togglePause();
    EXPECT_FALSE(rig.playback.paused());
    rig.ui.advance(4ms); // the carried 0.36 and 3.072 more
    EXPECT_EQ(rig.playback.tickCount(), 402);
    EXPECT_EQ(rig.playback.sequencer().position(), 402);

    // Pause and resume do nothing while stopped.
    rig.playback.halt();
    rig.playback.pause();
    EXPECT_FALSE(rig.playback.paused());
    rig.playback.resume();
    EXPECT_EQ(rig.ui.activeTimers(), 0u);
}

TEST(StylePlayback, AnElementEndingWithStopAtEndStopsTheClock)
{
    Rig rig;
    rig.playback.start();
    rig.playback.requestElement(6, true);
    rig.ui.advance(4100ms); // Var1 to its bar line, then one bar of Fill1
    EXPECT_FALSE(rig.playback.sequencer().playing());
    EXPECT_FALSE(rig.playback.clockRunning());
    EXPECT_EQ(rig.ui.activeTimers(), 0u);
    EXPECT_EQ(rig.playback.sequencer().absoluteTick(), 3072);
}

TEST(StylePlayback, AFailedSendStopsTheOutputUntilTheNextStart)
{
    Rig rig;
    rig.port.failAt = 3;
    rig.playback.start();
    const std::string error = "Dalja MIDI dështoi: midiOutShortMsg dështoi (7)";
    EXPECT_EQ(shell::filledText(rig.playback.error()), error);
    EXPECT_EQ(rig.errors, std::vector<std::string>{error});
    EXPECT_EQ(rig.sent(), 2u); // the rest of the list was not sent
    EXPECT_FALSE(rig.playback.sequencer().playing());
    EXPECT_FALSE(rig.playback.clockRunning());

    rig.playback.sendMessage({0x9F, 60, 100});
    rig.playback.sendAll({TimedMidiMessage{0, {0x90, 1, 1}}});
    rig.playback.halt();
    EXPECT_EQ(rig.sent(), 2u);
    EXPECT_EQ(rig.errors.size(), 1u);

    rig.playback.start(); // clears the error
    EXPECT_EQ(rig.playback.error(), std::nullopt);
    EXPECT_GT(rig.sent(), 2u);
    EXPECT_TRUE(rig.playback.clockRunning());
}

TEST(StylePlayback, AFailedSingleMessageKeepsTheClockButMutesTheOutput)
{
    Rig rig;
    rig.playback.start();
    rig.port.failAt = rig.port.sends + 1;
    rig.playback.sendMessage({0x9F, 60, 100});
    EXPECT_EQ(rig.errors, std::vector<std::string>{"Dalja MIDI dështoi: midiOutShortMsg dështoi (7)"});
    EXPECT_TRUE(rig.playback.clockRunning());
    const std::size_t sent = rig.sent();
    rig.ui.advance(1000ms);
    EXPECT_GT(rig.playback.tickCount(), 700);
    EXPECT_EQ(rig.sent(), sent);
    rig.playback.start(); // still playing: no restart, the error stays
    EXPECT_TRUE(rig.playback.error().has_value());
}

TEST(StylePlayback, ARecordingHoldsTheTempoThenWhatWasSentFromTickZero)
{
    Rig rig;
    EXPECT_EQ(rig.playback.takeRecording(), std::nullopt); // none running
    rig.playback.setTempoBpm(110.0);
    rig.playback.start();
    rig.ui.advance(2000ms);
    rig.playback.startRecording();
    EXPECT_EQ(rig.playback.takeRecording(), std::nullopt); // nothing recorded
    EXPECT_FALSE(rig.playback.recording());

    rig.playback.startRecording();
    const std::int64_t first = rig.playback.tickCount();
    rig.playback.sendMessage({0x9F, 72, 90});
    rig.ui.advance(600ms);
    const std::optional<formats::MidiFile> file = rig.playback.takeRecording();
    ASSERT_TRUE(file);
    EXPECT_FALSE(rig.playback.recording());
    EXPECT_EQ(file->format, 0);
    EXPECT_EQ(file->division, 384);
    ASSERT_EQ(file->tracks.size(), 1u);
    const auto& events = file->tracks[0].events;
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], (formats::MidiEvent{0, 0xFF, {8, 82, 175}, 0x51}));
    EXPECT_EQ(events[1], (formats::MidiEvent{0, 0x9F, {72, 90}, -1}));
    // Events of one clock step carry the tick count that step reached, counted from the first recorded event.
    std::vector<formats::MidiEvent> notes;
    for (std::size_t i = 2; i < events.size(); ++i)
        if ((events[i].status & 0xF0) == 0x90)
            notes.push_back(events[i]);
    ASSERT_FALSE(notes.empty());
    const std::int64_t beat = ((first / 384) + 1) * 384; // the first beat after the recording began
    EXPECT_GE(notes[0].tick, beat - first);
    EXPECT_LT(notes[0].tick, beat - first + 4);
    EXPECT_NO_THROW(formats::writeMidiFile(*file));
}

TEST(StylePlayback, ATempoThatIsNotAPositiveNumberLetsNoTimePass)
{
    for (const double tempo : {0.0, -40.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(tempo);
        Rig rig;
        rig.playback.setTempoBpm(tempo);
        rig.playback.start();
        rig.playback.startRecording();
        rig.playback.sendMessage({0x9F, 60, 100});
        rig.ui.advance(100ms);
        EXPECT_EQ(rig.playback.tickCount(), 0);
        rig.playback.setTempoBpm(120.0);
        rig.ui.advance(4ms); // nothing was carried from the stalled steps
        EXPECT_EQ(rig.playback.tickCount(), 3);
        rig.playback.setTempoBpm(tempo);
        const auto file = rig.playback.takeRecording();
        ASSERT_TRUE(file);
        EXPECT_EQ(file->tracks[0].events[0].data, (std::vector<int>{0xFF, 0xFF, 0xFF})); // the slowest tempo
    }
}

TEST(StylePlayback, OpenPlaysIntoTheChosenOutputAndStopClosesIt)
{
    testing::ManualUiThread ui;
    devices::MidiOutputs outputs({nullptr, &ui, {}, std::chrono::milliseconds{0}});
    RecordingPort* opened = nullptr;
    outputs.registerOutput(devices::MidiOutputSlot::synth, "Brovane Synth", [&] {
        auto port = std::make_unique<RecordingPort>();
        opened = port.get();
        return std::unique_ptr<devices::MidiOutPort>(std::move(port));
    });
    const auto style = decoded(quarterNotes());
    EXPECT_THROW(StylePlayback::open(outputs, ui, style, 5, 120.0), std::exception);

    auto playback = StylePlayback::open(outputs, ui, style, 0, 120.0);
    ASSERT_NE(opened, nullptr);
    playback->start();
    ui.advance(10ms);
    EXPECT_EQ(notesOf(opened->messages), (std::vector<MidiMessage>{{0x90, 48, 100}}));
    playback->stop();
    EXPECT_EQ(notesOf(opened->messages).back(), (MidiMessage{0x80, 48, 0}));
    EXPECT_FALSE(opened->isOpen());
    EXPECT_EQ(ui.activeTimers(), 0u);
}

} // namespace
} // namespace brovane::players
