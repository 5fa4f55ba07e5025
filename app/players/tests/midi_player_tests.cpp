// The MIDI file player on a hand clock: when events go out, what a start chases, the loop's note-offs, the end of a
// player that does not loop, and the panic of every stop; then the player card of a decoded style.
#include "app/players/element_player_state.h"
#include "app/players/midi_player.h"
#include "app/players/tests/player_test_support.h"

#include "testing/list_midi_port.h"
#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

namespace brovane::players {
namespace {

using devices::MidiMessage;
using namespace std::chrono_literals;
using test::ev;

// 120 BPM at 96 ticks a quarter: one tick every 5.2 ms, a bar of 384 ticks lasts 2 s.
formats::MidiFile oneBar()
{
    formats::MidiFile file;
    file.format = 1;
    file.division = 96;
    file.tracks.push_back({{ev(0, 0xFF, {}), ev(0, 0xB0, {7, 100}), ev(0, 0xC0, {5}), ev(0, 0x90, {60, 90}),
                            ev(96, 0x80, {60, 0}), ev(192, 0x91, {64, 80}), ev(300, 0xB1, {10, 20})}});
    file.tracks[0].events[0].metaType = 0x51;
    return file;
}

bool isPanic(const std::vector<MidiMessage>& messages, std::size_t from)
{
    if (messages.size() < from + 32)
        return false;
    for (int channel = 0; channel < 16; ++channel) {
        const std::size_t at = from + static_cast<std::size_t>(channel) * 2;
        if (messages[at] != MidiMessage{static_cast<std::uint8_t>(0xB0 | channel), 123, 0} ||
            messages[at + 1] != MidiMessage{static_cast<std::uint8_t>(0xB0 | channel), 120, 0})
            return false;
    }
    return true;
}

TEST(MidiPlayer, LengthsAndLoopStartsAreKeptInRange)
{
    formats::MidiFile empty;
    empty.division = 96;
    EXPECT_EQ(MidiPlayer::defaultLength(empty), 384);
    EXPECT_EQ(MidiPlayer::defaultLength(oneBar()), 384);
    formats::MidiFile longer = oneBar();
    longer.tracks[0].events.push_back(ev(385, 0x80, {64, 0}));
    EXPECT_EQ(MidiPlayer::defaultLength(longer), 768);
    EXPECT_EQ(MidiPlayer::clampLoopStart(500, 384), 383);
    EXPECT_EQ(MidiPlayer::clampLoopStart(-3, 384), 0);
    EXPECT_EQ(MidiPlayer::clampLoopStart(10, 0), 0);
}

TEST(MidiPlayer, EventsGoOutWhenTheirTimeHasComeAndTheLoopEndsItsNotes)
{
    testing::ManualUiThread ui;
    devices::CollectingMidiPort port;
    MidiPlayer player(ui, port, oneBar(), 120.0);
    player.play();
    // The panic, the chased controller and program, then tick 0 played: meta events never go out.
    ASSERT_TRUE(isPanic(port.messages, 0));
    std::vector<MidiMessage> after(port.messages.begin() + 32, port.messages.end());
    EXPECT_EQ(after, (std::vector<MidiMessage>{{0xB0, 7, 100}, {0xC0, 5}, {0xB0, 7, 100}, {0xC0, 5}, {0x90, 60, 90}}));
    EXPECT_EQ(player.sounding().size(), 1u);

    port.messages.clear();
    ui.advance(497ms); // tick 95.4
    EXPECT_TRUE(port.messages.empty());
    ui.advance(8ms);
    EXPECT_EQ(port.messages, (std::vector<MidiMessage>{{0x80, 60, 0}}));
    EXPECT_TRUE(player.sounding().empty());

    ui.advance(1000ms); // tick 288: the second note sounds
    ASSERT_EQ(player.sounding().size(), 1u);
    port.messages.clear();
    ui.advance(600ms); // past 384: the sounding note ends, the loop starts over
    EXPECT_EQ(player.loopsDone(), 1);
    EXPECT_NE(std::find(port.messages.begin(), port.messages.end(), MidiMessage{0x81, 64, 0}), port.messages.end());
    EXPECT_NE(std::find(port.messages.begin(), port.messages.end(), MidiMessage{0x90, 60, 90}), port.messages.end());
    EXPECT_LT(player.position(), 100);

    port.messages.clear();
    player.stop();
    EXPECT_TRUE(isPanic(port.messages, 0));
    EXPECT_EQ(port.messages.size(), 32u);
    EXPECT_FALSE(player.running());
    EXPECT_EQ(player.position(), 0); // the tick of the last start
    EXPECT_EQ(ui.activeTimers(), 0u);
}

TEST(MidiPlayer, AStartInsideChasesControllersNotNotesAndAPlayerWithoutLoopEnds)
{
    testing::ManualUiThread ui;
    devices::CollectingMidiPort port;
    MidiPlayer player(ui, port, oneBar(), 120.0, 0, std::nullopt, false);
    int ended = 0;
    player.onEnd = [&] { ++ended; };
    player.play(150);
    std::vector<MidiMessage> after(port.messages.begin() + 32, port.messages.end());
    EXPECT_EQ(after, (std::vector<MidiMessage>{{0xB0, 7, 100}, {0xC0, 5}}));
    ui.advance(2000ms);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(player.running());
    EXPECT_TRUE(isPanic(port.messages, port.messages.size() - 32));
}

// A port whose device goes away after some messages.
class FailingPort final : public devices::MidiOutPort {
  public:
    void send(const MidiMessage&) override
    {
        if (++sent > allowed)
            throw std::runtime_error("pajisja u shkëput");
    }
    void close() override { markClosed(); }
    int allowed = 1000;
    int sent = 0;
};

TEST(MidiPlayer, AnOutputThatFailsStopsThePlayerAndSaysWhy)
{
    testing::ManualUiThread ui;
    FailingPort port;
    MidiPlayer player(ui, port, oneBar(), 120.0);
    std::string error;
    player.onError = [&](const shell::FailureText& text) { error = *shell::filledText(text); };
    player.play();
    port.allowed = 0;
    ui.advance(600ms);
    EXPECT_EQ(error, "pajisja u shkëput");
    EXPECT_FALSE(player.running());
}

std::shared_ptr<const formats::SetStyle> twoElementStyle()
{
    using namespace test;
    StyleFixture style;
    style.patterns = {patternOf(384, {styleNoteOn(0, 36, 100), styleNoteOff(96, 36)})};
    style.elements[1] = elementOf({FixtureRef{kFixed, kDrum, 1, 0}}, 384, 2);
    style.elements[4] = elementOf({FixtureRef{kFixed, kDrum, 1, 0}}, 384, 1);
    return decoded(style);
}

// Every leased port writes into the opener's list, which outlives the ports.
TEST(ElementPlayerState, PlaysTheChosenElementThroughALeaseAndSilencesOnStopAndClose)
{
    testing::ManualUiThread ui;
    std::vector<MidiMessage> sent;
    int opened = 0;
    std::vector<std::string> log;
    auto card = std::make_unique<ElementPlayerState>(
        ui, twoElementStyle(),
        [&] {
            ++opened;
            return std::make_unique<testing::ListMidiPort>(sent);
        },
        [&](const std::string& line) { log.push_back(line); });
    EXPECT_EQ(card->playableElements(), (std::vector<int>{1, 4}));
    EXPECT_EQ(card->element(), 1);
    EXPECT_EQ(card->variationCount(), 2);
    card->chooseVariation(1);
    card->chooseElement(7); // no music there: refused
    EXPECT_EQ(card->element(), 1);
    card->chooseElement(4);
    EXPECT_EQ(card->variation(), 0);
    EXPECT_EQ(opened, 0); // nothing is leased before it plays

    card->play();
    ASSERT_TRUE(card->playing());
    EXPECT_NE(std::find(sent.begin(), sent.end(), MidiMessage{0x99, 36, 100}), sent.end());
    std::size_t before = sent.size();
    card->stop();
    EXPECT_FALSE(card->playing());
    EXPECT_TRUE(isPanic(sent, before));

    card->play();
    EXPECT_EQ(opened, 2);
    ui.advance(100ms);
    before = sent.size();
    card.reset(); // closing the card while it plays silences it too
    EXPECT_TRUE(isPanic(sent, before));
    EXPECT_EQ(ui.activeTimers(), 0u);
    EXPECT_TRUE(log.empty());
}

TEST(ElementPlayerState, AStyleWithoutMusicPlaysNothingAndAFailingOutputIsLogged)
{
    testing::ManualUiThread ui;
    std::vector<std::string> log;
    ElementPlayerState empty(
        ui, test::decoded(test::StyleFixture{}), [] { return std::make_unique<devices::CollectingMidiPort>(); },
        [&](const std::string& line) { log.push_back(line); });
    EXPECT_FALSE(empty.canPlay());
    empty.play();
    EXPECT_FALSE(empty.playing());

    ElementPlayerState failing(
        ui, twoElementStyle(), []() -> std::unique_ptr<devices::MidiOutPort> { throw std::runtime_error("s'hapet"); },
        [&](const std::string& line) { log.push_back(line); });
    failing.play();
    EXPECT_FALSE(failing.playing());
    EXPECT_EQ(log, (std::vector<std::string>{"Gabim: s'hapet"}));
}

} // namespace
} // namespace brovane::players
