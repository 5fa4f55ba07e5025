// The quick play panel's playing: the first variation first, every track's volume before the element's notes, the
// loop, and the lease given back with its panic on stop; failures to start kept as the panel's error.
#include "app/devices/midi_errors.h"
#include "app/players/quick_play_panel_state.h"

#include "testing/list_midi_port.h"
#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace brovane::players {
namespace {

using namespace std::chrono_literals;
using Message = devices::MidiMessage;

// One note a beat at 384 ticks per quarter on the channel.
formats::MidiFile beatNotes(int channel, int key, int beats = 4)
{
    formats::MidiFile file;
    file.format = 0;
    file.division = 384;
    formats::MidiTrack track;
    for (int b = 0; b < beats; ++b) {
        track.events.push_back({b * 384, 0x90 | channel, {key, 100}});
        track.events.push_back({b * 384 + 192, 0x80 | channel, {key, 0}});
    }
    file.tracks.push_back(track);
    return file;
}

QuickPlayElement element(std::string name, int channel, int key, std::vector<QuickPlayTrack> tracks)
{
    QuickPlayElement e;
    e.name = std::move(name);
    e.length = 1536;
    e.midi = [channel, key] { return beatNotes(channel, key); };
    e.tracks = std::move(tracks);
    return e;
}

QuickPlayStyle threeElements()
{
    QuickPlayStyle style;
    style.title = "Ballad";
    style.tempo = 120;
    style.elements.push_back(element("Intro1", 9, 36, {{"DRUM", 9, 90}}));
    style.elements.push_back(element("Var2", 8, 40, {{"DRUM", 9, 100}, {"BASS", 8, 0xE4}}));
    style.elements.push_back(element("Ending1", 8, 43, {{"BASS", 8, 70}}));
    return style;
}

struct Harness {
    testing::ManualUiThread ui;
    std::vector<Message> sent;
    int opened = 0;
    std::vector<bool> leaseOpen;       // per lease taken, in order
    std::optional<std::string> refuse; // the open error, when the output does not open

    QuickPlayPanelState::LeaseOpener opener()
    {
        return [this]() -> std::unique_ptr<devices::MidiOutPort> {
            if (refuse)
                throw devices::MidiStateError(*refuse);
            ++opened;
            return std::make_unique<testing::LeaseListMidiPort>(sent, leaseOpen);
        };
    }
};

bool isNoteOn(const Message& m)
{
    return m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0;
}

std::size_t firstNoteOn(const std::vector<Message>& messages)
{
    return static_cast<std::size_t>(std::find_if(messages.begin(), messages.end(), isNoteOn) - messages.begin());
}

TEST(QuickPlayPanelState, StartsOnTheFirstVariationWithEveryTrackVolumeBeforeItsNotesAndLoops)
{
    Harness h;
    QuickPlayPanelState panel(h.ui, threeElements(), h.opener());
    panel.start();
    ASSERT_EQ(panel.playingIndex(), 1);
    EXPECT_EQ(h.opened, 1);
    // The two volumes lead, in track order, the volume byte kept to 0..127.
    ASSERT_GE(h.sent.size(), 2U);
    EXPECT_EQ(h.sent[0], (Message{0xB9, 7, 100}));
    EXPECT_EQ(h.sent[1], (Message{0xB8, 7, 127}));
    const std::size_t first = firstNoteOn(h.sent);
    ASSERT_LT(first, h.sent.size());
    EXPECT_EQ(h.sent[first], (Message{0x98, 40, 100}));

    // A bar lasts 2 s at 120 BPM; after it the element starts again.
    const auto count = [&] { return std::count_if(h.sent.begin(), h.sent.end(), isNoteOn); };
    h.ui.advance(1900ms);
    EXPECT_EQ(count(), 4);
    h.ui.advance(200ms);
    EXPECT_EQ(count(), 5);
    EXPECT_TRUE(panel.playing());

    // Stop: the player's panic, then the lease is closed (given back, which silences again).
    h.sent.clear();
    panel.stop();
    EXPECT_FALSE(panel.playing());
    EXPECT_FALSE(h.leaseOpen.back());
    EXPECT_NE(std::find(h.sent.begin(), h.sent.end(), Message{0xB8, 123, 0}), h.sent.end());
    EXPECT_EQ(std::count_if(h.sent.begin(), h.sent.end(), isNoteOn), 0);
    h.ui.advance(3000ms);
    EXPECT_EQ(std::count_if(h.sent.begin(), h.sent.end(), isNoteOn), 0);
}

TEST(QuickPlayPanelState, ChipsSwitchElementsOnOneLeaseAndTheTappedPlayingOneStops)
{
    Harness h;
    QuickPlayPanelState panel(h.ui, threeElements(), h.opener());
    panel.start();
    panel.tapElement(2);
    EXPECT_EQ(panel.playingIndex(), 2);
    EXPECT_EQ(h.opened, 1);
    EXPECT_TRUE(h.leaseOpen.back());
    panel.tapElement(2);
    EXPECT_FALSE(panel.playing());
    EXPECT_FALSE(h.leaseOpen.back());
}

TEST(QuickPlayPanelState, FailuresToStartShowAndLeaveNothingPlayingOrLeased)
{
    {
        // No MIDI output: the panel says so and where to choose one, not the device's code.
        Harness h;
        h.refuse = "midiOutOpen dështoi (2)";
        QuickPlayPanelState panel(h.ui, threeElements(), h.opener());
        panel.start();
        EXPECT_FALSE(panel.playing());
        EXPECT_EQ(panel.errorText(), std::string(noMidiOutputText));
        EXPECT_TRUE(h.sent.empty());
    }
    {
        // An element whose MIDI cannot be built fails only when played; another one plays and clears the text.
        Harness h;
        QuickPlayStyle style = threeElements();
        style.elements[1].midi = []() -> formats::MidiFile { throw std::out_of_range("Elementi mungon"); };
        QuickPlayPanelState panel(h.ui, std::move(style), h.opener());
        panel.start();
        EXPECT_FALSE(panel.playing());
        EXPECT_EQ(panel.errorText(), "Elementi mungon");
        EXPECT_FALSE(h.leaseOpen.back());
        panel.tapElement(0);
        EXPECT_EQ(panel.playingIndex(), 0);
        EXPECT_FALSE(panel.errorText());
    }
    {
        // A style without elements plays nothing and takes no lease.
        Harness h;
        QuickPlayStyle empty;
        empty.title = "Bosh";
        QuickPlayPanelState panel(h.ui, empty, h.opener());
        panel.start();
        EXPECT_FALSE(panel.playing());
        EXPECT_EQ(h.opened, 0);
    }
}

TEST(QuickPlayPanelState, FirstVariationIsTheFirstNameHoldingVarElseTheFirst)
{
    const auto indexOf = [](std::vector<std::string> names) {
        QuickPlayStyle style;
        for (auto& name : names)
            style.elements.push_back({std::move(name), 4, 4, std::nullopt, {}, {}});
        return firstVariationIndex(style);
    };
    EXPECT_EQ(indexOf({"Intro1", "VAR3", "Var1"}), 1);
    EXPECT_EQ(indexOf({"Intro1", "Ending1"}), 0);
    EXPECT_EQ(indexOf({}), 0);
}

TEST(QuickPlayPanelState, TheMixerScalesEveryVolumeAndMutesSilenceAChannelAtOnce)
{
    Harness h;
    QuickPlayStyle style = threeElements();
    // Var2 sets its bass volume itself at the start.
    style.elements[1].midi = [] {
        formats::MidiFile file = beatNotes(8, 40);
        file.tracks[0].events.insert(file.tracks[0].events.begin(), {0, 0xB8, {7, 100}});
        return file;
    };
    QuickPlayPanelState panel(h.ui, std::move(style), h.opener());
    panel.moveMaster(0.5); // nothing played yet: no lease, nothing sent
    EXPECT_EQ(h.opened, 0);
    EXPECT_TRUE(h.sent.empty());
    panel.moveMaster(1.0);

    panel.start();
    panel.moveFader(8, 80);
    h.sent.clear();
    panel.moveMaster(0.5);
    // Every fader in the order the channels first came, times the master.
    EXPECT_EQ(h.sent, (std::vector<Message>{{0xB9, 7, 50}, {0xB8, 7, 40}}));
    EXPECT_EQ(panel.trackVolume(8, 100), 40);
    EXPECT_EQ(panel.trackVolume(3, 100), 50); // no fader: the value given, times the master

    // The style's own CC 7 of 100 goes out as the fader's 80 times the master.
    h.sent.clear();
    panel.tapElement(0);
    panel.tapElement(1);
    EXPECT_NE(std::find(h.sent.begin(), h.sent.end(), Message{0xB8, 7, 40}), h.sent.end());
    EXPECT_EQ(std::find(h.sent.begin(), h.sent.end(), Message{0xB8, 7, 100}), h.sent.end());

    h.sent.clear();
    panel.toggleMute(8);
    EXPECT_EQ(h.sent, (std::vector<Message>{{0xB8, 123, 0}}));
    h.ui.advance(2100ms);
    EXPECT_EQ(std::count_if(h.sent.begin(), h.sent.end(), isNoteOn), 0);
    h.sent.clear();
    panel.toggleMute(8); // unmuting sends nothing, the next notes sound
    EXPECT_TRUE(h.sent.empty());
    h.ui.advance(400ms);
    EXPECT_EQ(std::count_if(h.sent.begin(), h.sent.end(), isNoteOn), 1);

    // The mutes, faders and master stay when another element plays and after a stop.
    panel.toggleMute(9);
    panel.stop();
    panel.tapElement(0);
    EXPECT_TRUE(panel.player()->mutedChannels().contains(9));
    EXPECT_EQ(panel.fader(8), 80);
    EXPECT_EQ(panel.masterLevel(), 0.5);
}

TEST(QuickPlayPanelState, TempoAndLoopChangesGoOnFromThePositionAndAnEndWithoutLoopStops)
{
    Harness h;
    QuickPlayPanelState panel(h.ui, threeElements(), h.opener());
    panel.start();
    EXPECT_EQ(panel.lengthShown(), 1536);
    h.ui.advance(1000ms); // tick 768 at 120 BPM
    panel.setTempo(400);
    EXPECT_EQ(panel.tempo(), 300);
    EXPECT_NEAR(static_cast<double>(panel.position()), 768, 2);
    EXPECT_EQ(panel.player()->tempo(), 300);
    panel.setTempo(301); // Tempo + at 300: restarts at 300
    EXPECT_EQ(panel.player()->tempo(), 300);
    panel.setTempo(10);
    EXPECT_EQ(panel.tempo(), 30);
    panel.setTempo(120);

    // Loop off: the element plays to its end, then the panel stops and gives the output back.
    panel.toggleLoop();
    EXPECT_FALSE(panel.loop());
    EXPECT_TRUE(panel.playing());
    EXPECT_NEAR(static_cast<double>(panel.position()), 768, 2);
    h.ui.advance(1100ms);
    EXPECT_FALSE(panel.playing());
    EXPECT_FALSE(h.leaseOpen.back());
    EXPECT_EQ(h.ui.activeTimers(), 0u); // the refresh stops too

    // A style without elements: the mixer shows no tracks, the tempo buttons play nothing.
    Harness none;
    QuickPlayPanelState empty(none.ui, QuickPlayStyle{}, none.opener());
    empty.setTempo(130);
    EXPECT_FALSE(empty.playing());
    EXPECT_EQ(empty.displayedElement(), nullptr);
    EXPECT_EQ(none.opened, 0);
}

// A lease whose device stops taking messages after `allowed` of them.
class RefusingPort final : public devices::MidiOutPort {
  public:
    explicit RefusingPort(int& allowed) : m_allowed(allowed) {}
    void send(const Message&) override
    {
        if (m_allowed-- <= 0)
            throw devices::MidiStateError("midiOutShortMsg dështoi (7)");
    }
    void close() override { markClosed(); }

  private:
    int& m_allowed;
};

TEST(QuickPlayPanelState, APortThatRefusesAMessageShowsItsTextAndStops)
{
    for (int allowed : {0, 40}) {
        testing::ManualUiThread ui;
        int left = allowed;
        QuickPlayPanelState panel(ui, threeElements(), [&] { return std::make_unique<RefusingPort>(left); });
        panel.start();
        ui.advance(3000ms); // a refusal while playing reaches the panel on the next turn
        EXPECT_FALSE(panel.playing()) << allowed;
        EXPECT_EQ(panel.errorText(), "midiOutShortMsg dështoi (7)") << allowed;
        EXPECT_EQ(ui.activeTimers(), 0u) << allowed;
    }
}

} // namespace
} // namespace brovane::players
