/*
 * Checks MIDI output without hardware or a server: a recording system notes each driver call as
 * text, and the tests compare those texts with the expected order. The first tests drive one port
 * directly, the next go through the output list, where a position is turned into a device or a
 * registered opener. The last group leases one shared connection whose idle time runs on a
 * hand-driven clock, so nothing waits in real time. Opened ports get handles 1, 2 and so on in the
 * recordings, which is how the tests tell two connections apart.
 */
#include "app/devices/midi_errors.h"
#include "app/devices/midi_outputs.h"
#include "recording_midi_system.h"
#include "testing/manual_ui_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::devices {
namespace {

using test::RecordingMidiSystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The exact 32 messages expected when a port is silenced: for each channel, controller 123 (all
// notes off) and then controller 120 (all sound off), both with value 0. The status byte is the
// lowest of the packed number, so channel index 3 gives "short 00007bb3" and "short 000078b3". The
// order matters, since the tests compare whole lists.
std::vector<std::string> panicCalls()
{
    std::vector<std::string> calls;
    for (int channel = 0; channel < 16; ++channel) {
        char text[32];
        std::snprintf(text, sizeof text, "short 00007bb%x", channel);
        calls.emplace_back(text);
        std::snprintf(text, sizeof text, "short 000078b%x", channel);
        calls.emplace_back(text);
    }
    return calls;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MidiOutPort, MessagesGoOutPackedOrAsSystemExclusive)
{
    struct Case {
        MidiMessage message;
        std::vector<std::string> calls;
    };
    // A short message is packed with its first byte lowest: 0x90, 0x3C, 0x64 becomes 0x00643C90. A
    // missing third byte counts as 0, so 0xC5, 0x10 becomes 0x000010C5. A first byte of 0xF0
    // selects the long path whatever the length, and its header is unprepared after the send.
    const Case cases[] = {
        {{0x90, 0x3C, 0x64}, {"short 00643c90"}},
        {{0xC5, 0x10}, {"short 000010c5"}},
        {{0x90, 0x3C, 0x64, 0x01, 0x02}, {"short 00643c90"}}, // bytes after the third are dropped
        {{0xF0}, {"long f0", "unprepare"}},                   // a lone 0xF0 is system exclusive too
        {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {"long f0 7e 7f 09 01 f7", "unprepare"}},
        {{}, {}}, // an empty message sends nothing
    };
    for (const auto& c : cases) {
        // A new recorder for each case keeps calls from leaking into the next one. The comparison
        // runs while the port is still in scope, so nothing done at its destruction is counted.
        RecordingMidiSystem system;
        MidiOutPort port(system, 7);
        port.send(c.message);
        EXPECT_EQ(system.calls, c.calls);
    }
}

TEST(MidiOutPort, ClosingSendsThePanicThenResetsAndClosesOnce)
{
    RecordingMidiSystem system;
    MidiOutPort port(system, 7);
    port.close();
    EXPECT_EQ(system.calls, concat(panicCalls(), {"reset 7", "close 7"}));
    EXPECT_FALSE(port.isOpen());

    // Emptied so that the check below sees only what happens after the close; neither kind of send
    // throws on a closed port, and a second close does not repeat the panic.
    system.calls.clear();
    port.send({0x90, 0x3C, 0x64});
    port.sendLong({0xF0, 0xF7});
    port.close();
    EXPECT_TRUE(system.calls.empty()); // a closed port calls nothing
}

// The driver's result code ends up in the error text, here 5 for an invalid handle. A failed send
// leaves the port open, so the caller still has to close it.
TEST(MidiOutPort, RefusedShortMessageIsAnErrorButCloseStillResetsAndCloses)
{
    RecordingMidiSystem system;
    system.shortResult = platform::midi::result::invalidHandle;
    MidiOutPort port(system, 3);
    try {
        port.send({0x90, 0x3C, 0x64});
        FAIL() << "no error";
    }
    catch (const MidiStateError& e) {
        EXPECT_STREQ(e.what(), "midiOutShortMsg dështoi (5)");
    }
    EXPECT_TRUE(port.isOpen());
    system.calls.clear();
    port.close();
    // The panic stops at its first refused message instead of trying the other 31, and the error
    // does not escape from close. Reset and close must still follow, or the device would stay
    // held.
    EXPECT_THAT(system.calls, ElementsAre("short 00007bb0", "reset 3", "close 3"));
}

// A list position is not a device id. Device 1 cannot be described and is left out, so position 1
// shows "Pa5X MIDI" and has to open device 2.
TEST(MidiOutputs, PositionsOpenTheDeviceTheyShowAfterOneWasLeftOut)
{
    RecordingMidiSystem system;
    system.outputs = {{"Pa4X MIDI"}, {"Broken", true}, {"Pa5X MIDI"}};
    // No UI thread and no choice function are given: listing and opening by position need neither.
    MidiOutputs outputs({&system, nullptr, {}, std::chrono::seconds(45)});
    EXPECT_THAT(outputs.listMidiOutputs(), ElementsAre("Pa4X MIDI", "Pa5X MIDI"));

    auto port = outputs.openMidiOutput(1);
    EXPECT_EQ(system.calls.back(), "open 2");
    ASSERT_TRUE(port->isOpen());

    // The refusal is by device id, and position 0 is also device 0 here.
    system.refuseOpen = {0};
    try {
        outputs.openMidiOutput(0);
        FAIL() << "no error";
    }
    catch (const MidiStateError& e) {
        EXPECT_STREQ(e.what(), "midiOutOpen dështoi (4)");
    }
    // Past the list there is no device: the driver's "bad device id".
    EXPECT_THROW(
        {
            try {
                // Position 2 is refused although a device with id 2 exists, because the list has
                // only two entries. The inner catch checks the text and throws again so that the
                // outer check still sees the type.
                outputs.openMidiOutput(2);
            }
            catch (const MidiStateError& e) {
                EXPECT_STREQ(e.what(), "midiOutOpen dështoi (2)");
                throw;
            }
        },
        MidiStateError);
}

// The slot decides the place in the list, not the order of registration: the VST output is
// registered first yet listed last. Position 2 therefore runs the VST opener, and the system's
// driver is never called.
TEST(MidiOutputs, RegisteredOutputsFollowTheSystemsAndOpenThroughTheirOpener)
{
    RecordingMidiSystem system;
    system.outputs = {{"Pa4X MIDI"}};
    MidiOutputs outputs({&system, nullptr, {}, std::chrono::seconds(45)});
    int opened = 0;
    outputs.registerOutput(MidiOutputSlot::vst, brovaneVstOutputName, [&] {
        ++opened;
        return std::make_unique<CollectingMidiPort>();
    });
    outputs.registerOutput(MidiOutputSlot::synth, brovaneSynthOutputName,
                           [] { return std::make_unique<CollectingMidiPort>(); });
    EXPECT_THAT(outputs.listMidiOutputs(), ElementsAre("Pa4X MIDI", "Brovane Synth", "Brovane VST"));
    auto port = outputs.openMidiOutput(2);
    EXPECT_EQ(opened, 1);
    EXPECT_NE(dynamic_cast<CollectingMidiPort*>(port.get()), nullptr);
    EXPECT_TRUE(system.calls.empty());

    outputs.clearOutput(MidiOutputSlot::vst);
    EXPECT_THAT(outputs.listMidiOutputs(), ElementsAre("Pa4X MIDI", "Brovane Synth"));
}

// A null system is a supported state: the list is empty, and opening reports an unsupported error
// rather than the state error used for a bad position.
TEST(MidiOutputs, WithoutAMidiServiceListsNothingAndOpensNothing)
{
    MidiOutputs outputs({nullptr, nullptr, {}, std::chrono::seconds(45)});
    EXPECT_TRUE(outputs.listMidiOutputs().empty());
    try {
        outputs.openMidiOutput(0);
        FAIL() << "no error";
    }
    catch (const MidiUnsupportedError& e) {
        EXPECT_STREQ(e.what(), "MIDI vetëm në Windows");
    }
}

// Each test keeps its outputs in a local variable, so they are destroyed before the recorder,
// clock and choice they point to. The choice is read through a function, so a test can change it
// between two leases.
class SharedOutput : public ::testing::Test {
  protected:
    std::unique_ptr<MidiOutputs> make(std::chrono::milliseconds idle)
    {
        system.outputs = {{"Pa4X MIDI"}, {"Pa5X MIDI"}};
        return std::make_unique<MidiOutputs>(MidiOutputs::Options{&system, &ui, [this] { return choice; }, idle});
    }
    std::size_t count(const std::string& call) const
    {
        return static_cast<std::size_t>(std::count(system.calls.begin(), system.calls.end(), call));
    }

    RecordingMidiSystem system;
    testing::ManualUiThread ui;
    std::optional<std::string> choice;
};

// Both leases share one open port, yet the first release already sends the panic while the second
// lease is still held. The idle time counts from the last release, and the panic is sent once more
// before the close.
TEST_F(SharedOutput, EachReleaseSilencesAndThePortClosesFortyFiveSecondsAfterTheLast)
{
    auto outputs = make(std::chrono::seconds(45));
    auto first = outputs->acquireSharedMidiOutput();
    auto second = outputs->acquireSharedMidiOutput();
    EXPECT_EQ(count("open 0"), 1u);

    system.calls.clear();
    first->release();
    first->send({0x90, 0x3C, 0x64}); // a released lease ignores messages
    first->release();                // and releasing twice does nothing
    EXPECT_EQ(system.calls, panicCalls());

    system.calls.clear();
    second->release();
    EXPECT_EQ(system.calls, panicCalls());

    system.calls.clear();
    // One millisecond short of 45 s nothing may happen; the next millisecond makes it exactly
    // 45,000 and closes the port.
    ui.advance(std::chrono::milliseconds(44'999));
    EXPECT_TRUE(system.calls.empty());
    ui.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(system.calls, concat(panicCalls(), {"reset 1", "close 1"}));
    EXPECT_EQ(outputs->sharedConnectionName(), std::nullopt);
}

TEST_F(SharedOutput, ALeaseWithinTheIdleTimeReusesTheOpenPort)
{
    auto outputs = make(std::chrono::seconds(45));
    outputs->acquireSharedMidiOutput()->release();
    ui.advance(std::chrono::seconds(30));
    auto again = outputs->acquireSharedMidiOutput();
    // 90 s have now passed since the release, twice the idle time, so a timer left running would
    // have closed the port under the new lease.
    ui.advance(std::chrono::seconds(60)); // the idle timer was cancelled
    EXPECT_EQ(count("open 0"), 1u);
    EXPECT_EQ(count("close 1"), 0u);
    again->send({0x90, 0x3C, 0x64});
    EXPECT_EQ(system.calls.back(), "short 00643c90");
}

// With an idle time of 0 the close happens inside the release itself: no timer is started and the
// clock is never advanced.
TEST_F(SharedOutput, InTestModeThePortClosesWithTheLastRelease)
{
    auto outputs = make(std::chrono::milliseconds(0));
    auto lease = outputs->acquireSharedMidiOutput();
    lease->release();
    EXPECT_EQ(system.calls.back(), "close 1");
    EXPECT_EQ(ui.activeTimers(), 0u);
    EXPECT_EQ(outputs->sharedConnectionName(), std::nullopt);
}

// Handle 1 belongs to the old choice and handle 2 to the new one. Only the new connection is the
// kept one, so the old port skips the idle time and closes with its last lease.
TEST_F(SharedOutput, AChangedChoiceOpensANewConnectionWhileTheOldServesItsLease)
{
    auto outputs = make(std::chrono::seconds(45));
    choice = "Pa4X MIDI";
    auto old = outputs->acquireSharedMidiOutput();
    choice = "Pa5X MIDI";
    auto fresh = outputs->acquireSharedMidiOutput();
    EXPECT_EQ(count("open 1"), 1u);
    EXPECT_EQ(outputs->sharedConnectionName(), "Pa5X MIDI");
    EXPECT_EQ(count("close 1"), 0u); // the old port still serves its lease

    old->send({0x90, 0x3C, 0x64});
    EXPECT_EQ(system.calls.back(), "short 00643c90");
    old->release();
    EXPECT_EQ(count("close 1"), 1u); // no longer kept: closed at once
    EXPECT_EQ(count("close 2"), 0u);
}

TEST_F(SharedOutput, NoOutputAtAllFailsWithTheOpenErrorAndKeepsNothing)
{
    auto outputs = make(std::chrono::seconds(45));
    // Cleared after the outputs were made, since the helper fills in two devices. The failed lease
    // must leave no connection name behind.
    system.outputs.clear();
    try {
        outputs->acquireSharedMidiOutput();
        FAIL() << "no error";
    }
    catch (const MidiStateError& e) {
        EXPECT_STREQ(e.what(), "midiOutOpen dështoi (2)");
    }
    EXPECT_EQ(outputs->sharedConnectionName(), std::nullopt);
}

TEST_F(SharedOutput, WithoutAChoiceTheProgramsOwnOutputsComeFirst)
{
    auto outputs = make(std::chrono::seconds(45));
    int synthOpened = 0;
    // The first function answers whether the synth can be used, the second makes its port. The
    // update that follows puts the output into its slot.
    outputs->installSynthOutputSource(SynthOutputSource{[] { return true; },
                                                        [&] {
                                                            ++synthOpened;
                                                            return std::make_unique<CollectingMidiPort>();
                                                        }});
    outputs->updateSynthMidiOutput();
    // A choice that matches no listed output counts as none, and the synth is then taken ahead of
    // "Pa4X MIDI", although that comes first in the list.
    choice = "Not listed";
    auto lease = outputs->acquireSharedMidiOutput();
    EXPECT_EQ(synthOpened, 1);
    EXPECT_EQ(outputs->sharedConnectionName(), "Brovane Synth");
}

// The released connection is still open and waiting out its 45 s when the update closes it at once
// and cancels the timer. No synth source was installed, so the list shows just the system's two
// devices.
TEST_F(SharedOutput, UpdatingTheSynthOutputDropsTheConnectionAndLeavesTheSlotEmptyWithoutAnEngine)
{
    auto outputs = make(std::chrono::seconds(45));
    outputs->acquireSharedMidiOutput()->release();
    outputs->updateSynthMidiOutput();
    EXPECT_EQ(count("close 1"), 1u);
    EXPECT_EQ(ui.activeTimers(), 0u);
    EXPECT_THAT(outputs->listMidiOutputs(), ElementsAre("Pa4X MIDI", "Pa5X MIDI"));
}

} // namespace
} // namespace brovane::devices
