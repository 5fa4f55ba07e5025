// The virtual arranger on a hand clock: computer keys and octaves, chords below C4, the output opened at its first
// need, element requests idle and running, the mixer on the running sequencer, and Space as START/STOP.
#include "app/players/tests/player_test_support.h"
#include "app/players/virtual_arranger.h"
#include "app/shell/translator.h"

#include "testing/list_midi_port.h"
#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::players {
namespace {

using devices::MidiMessage;
using namespace std::chrono_literals;

struct Arranger {
    testing::ManualUiThread ui;
    shell::Translator translate;
    std::vector<MidiMessage> sent;
    std::vector<std::string> outputs{"Pa4X MIDI OUT"};
    int opened = 0;
    std::unique_ptr<VirtualArrangerState> state;

    Arranger()
    {
        state = std::make_unique<VirtualArrangerState>(
            ui, translate, test::kickStyle(),
            ArrangerOutputs{[this] { return outputs; },
                            [this] {
                                ++opened;
                                return std::make_unique<testing::ListMidiPort>(sent);
                            }});
    }
    int drumNotes() const { return static_cast<int>(std::count(sent.begin(), sent.end(), MidiMessage{0x99, 36, 100})); }
};

TEST(VirtualArranger, ComputerKeysPlayTheRightHandAndTheFirstNoteOpensTheOutput)
{
    Arranger a;
    EXPECT_EQ(a.opened, 0); // nothing opens with the page
    a.state->shiftOctave(1);
    EXPECT_TRUE(a.state->onKey('A', true, false));
    EXPECT_EQ(a.opened, 1);
    EXPECT_EQ(a.sent, (std::vector<MidiMessage>{{0xCF, 0}, {0x9F, 72, 100}}));
    EXPECT_TRUE(a.state->onKey('A', true, true)); // repeats do nothing
    a.state->shiftOctave(-1);
    a.state->onKey('A', false, false);
    // The note the key started ends, so nothing is left hanging after the shift.
    EXPECT_EQ(a.sent.back(), (MidiMessage{0x8F, 72, 0}));
    EXPECT_TRUE(a.state->heldNotes().empty());

    a.sent.clear();
    a.state->onKey('W', true, false);
    a.state->onKey('W', true, true);
    a.state->onKey('W', true, true);
    EXPECT_EQ(a.sent, (std::vector<MidiMessage>{{0x9F, 61, 100}}));
    EXPECT_FALSE(a.state->onKey('Z', true, false));
    EXPECT_FALSE(a.state->onKey(' ', false, false)); // only Space's key-down counts

    for (int i = 0; i < 5; ++i)
        a.state->shiftOctave(1);
    EXPECT_EQ(a.state->octave(), 2);
    EXPECT_EQ(a.state->upperReadout(), "Piano Oct +2");
    for (int i = 0; i < 9; ++i)
        a.state->shiftOctave(-1);
    EXPECT_EQ(a.state->octave(), -2);
    a.state->setTempo(10);
    EXPECT_EQ(a.state->tempoBpm(), 40);
    a.state->setTempo(400);
    EXPECT_EQ(a.state->tempoBpm(), 250);
}

TEST(VirtualArranger, NotesBelowC4MakeChordsAndAreNeverSent)
{
    Arranger a;
    a.state->playNote(59, true);
    EXPECT_TRUE(a.state->heldNotes().contains(59));
    EXPECT_TRUE(a.sent.empty());
    EXPECT_EQ(a.opened, 0);
    a.state->playNote(59, false);
    for (int note : {45, 48, 52}) // A minor
        a.state->handleNoteMessage({0x90, static_cast<std::uint8_t>(note), 80});
    EXPECT_EQ(a.state->chord().root, 9);
    EXPECT_EQ(a.state->chord().label(), "Am");
    // Other messages from the input are not passed on.
    a.state->handleNoteMessage({0xB0, 64, 127});
    a.state->handleNoteMessage({0xE0, 0, 64});
    a.state->handleNoteMessage({0x90, 60});
    EXPECT_TRUE(a.sent.empty());
}

TEST(VirtualArranger, StartStopElementsAndTheMixerOnTheRunningStyle)
{
    Arranger a;
    a.state->selectElement(6); // idle: at once
    EXPECT_EQ(a.state->currentElement(), 6);
    EXPECT_FALSE(a.state->pendingElement());
    a.state->selectElement(0);

    EXPECT_TRUE(a.state->onKey(' ', true, false));
    ASSERT_TRUE(a.state->isRunning());
    EXPECT_EQ(a.state->tempoBpm(), 120); // the style's own
    a.ui.advance(900ms);                 // 691 ticks: the second beat
    EXPECT_GE(a.drumNotes(), 2);
    EXPECT_EQ(a.state->beat(), 1);

    a.state->selectElement(6);
    EXPECT_EQ(a.state->pendingElement(), 6);
    EXPECT_EQ(a.state->elementReadout(), "Var1 → Fill1");

    // Muted, or at gain 0, the drums start no notes.
    a.state->toggleTrackMute(0);
    int before = a.drumNotes();
    a.ui.advance(200ms);                     // past the end of Var1's loop at 768, inside the fill
    EXPECT_EQ(a.state->currentElement(), 6); // the sequencer switched at its moment
    EXPECT_FALSE(a.state->pendingElement());
    a.ui.advance(1000ms); // the fill ends, Var1 again
    EXPECT_EQ(a.state->currentElement(), 0);
    EXPECT_EQ(a.drumNotes(), before);
    a.state->toggleTrackMute(0);
    a.state->setTrackGain(0, 0.0);
    before = a.drumNotes();
    a.ui.advance(1100ms);
    EXPECT_EQ(a.drumNotes(), before);
    a.state->setTrackGain(0, 1.0);

    // Space stops; Space again starts the same playback, whose tick count goes on.
    a.state->onKey(' ', true, false);
    EXPECT_FALSE(a.state->isRunning());
    EXPECT_EQ(a.state->beat(), 0);
    const std::int64_t ticks = a.state->playback()->tickCount();
    const StylePlayback* playback = a.state->playback();
    a.state->onKey(' ', true, false);
    EXPECT_TRUE(a.state->isRunning());
    EXPECT_EQ(a.state->playback(), playback);
    a.ui.advance(200ms);
    EXPECT_GT(a.state->playback()->tickCount(), ticks);
    EXPECT_EQ(a.opened, 1); // one port for the page's life

    a.state->close();
    EXPECT_FALSE(a.state->isRunning());
    EXPECT_EQ(a.ui.activeTimers(), 0u);
}

TEST(VirtualArranger, WithoutAnOutputStartDoesNothingAndSaysSo)
{
    Arranger a;
    a.outputs.clear();
    a.state->startStop();
    EXPECT_FALSE(a.state->hasPlayback());
    EXPECT_EQ(a.state->errorText(), "Asnjë dalje MIDI në këtë kompjuter.");
    a.state->playNote(64, true); // silent, but the chord side still works
    EXPECT_EQ(a.opened, 0);
    a.state->playNote(48, true);
    a.state->playNote(52, true);
    a.state->playNote(55, true);
    EXPECT_EQ(a.state->chord().label(), "C");
}

} // namespace
} // namespace brovane::players
