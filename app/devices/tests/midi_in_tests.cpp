#include "app/devices/midi_errors.h"
#include "app/devices/midi_in.h"
#include "recording_midi_system.h"
#include "testing/manual_ui_thread.h"
#include "testing/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace brovane::devices {
namespace {

using namespace std::chrono_literals;
using test::RecordingMidiSystem;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

class MidiInTest : public ::testing::Test {
  protected:
    MidiInTest()
        : log({folder / "midi-lidhja.log", true, [this] { return ui.now(); }}),
          ble(ui, std::filesystem::path("/nonexistent/libbrovane_ble.so")), in(&system, ui, log, ble)
    {
        system.inputs = {{"Pa4X MIDI IN"}, {"Pa5X MIDI IN"}};
    }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> texts;
        std::ifstream file(log.file());
        for (std::string line; std::getline(file, line);) {
            texts.push_back(line.substr(25));
        }
        return texts;
    }
    std::size_t count(const std::string& call) const
    {
        return static_cast<std::size_t>(std::count(system.calls.begin(), system.calls.end(), call));
    }

    testing::ScratchFolder folder;
    testing::ManualUiThread ui;
    RecordingMidiSystem system;
    MidiLog log;
    BleMidi ble;
    MidiIn in;
};

TEST_F(MidiInTest, ListenersShareOneOpenInputThatClosesTwoSecondsAfterTheLastLeft)
{
    auto first = in.listen(1, [](const MidiMessage&) {});
    auto second = in.listen(1, [](const MidiMessage&) {});
    EXPECT_EQ(count("inOpen 1"), 1u);
    EXPECT_EQ(count("inStart 1"), 1u);

    first.close();
    second.close();
    ui.advance(1999ms);
    EXPECT_TRUE(in.isOpen(1));
    auto third = in.listen(1, [](const MidiMessage&) {}); // arrives in time: the close is off
    ui.advance(10s);
    EXPECT_TRUE(in.isOpen(1));
    EXPECT_EQ(count("inOpen 1"), 1u);

    third.close();
    ui.advance(2s);
    EXPECT_FALSE(in.isOpen(1));
    EXPECT_THAT(system.calls, IsSupersetOf({"inStop 1", "inReset 1", "inClose 1"}));
    EXPECT_THAT(entries(), IsSupersetOf({"→ midiInOpen #1 «Pa5X MIDI IN»", "→ midiInClose #1 «Pa5X MIDI IN»"}));
}

TEST_F(MidiInTest, IdleInputsCloseAtOnceWhenAskedAndInputsWithListenersStayOpen)
{
    // The service hands out handles 1, 2, 3... in the order the inputs open.
    auto left = in.listen(0, [](const MidiMessage&) {}); // handle 1
    int heard = 0;
    auto kept = in.listen(1, [&heard](const MidiMessage&) { ++heard; }); // handle 2
    left.close();                                                        // input 0 now waits its 2 seconds
    ASSERT_TRUE(in.isOpen(0));

    in.closeIdleMidiInputPorts();
    EXPECT_FALSE(in.isOpen(0));
    EXPECT_THAT(system.calls, IsSupersetOf({"inStop 1", "inReset 1", "inClose 1"}));
    EXPECT_TRUE(in.isOpen(1));
    EXPECT_EQ(count("inStop 2"), 0u);
    EXPECT_EQ(count("inClose 2"), 0u);
    system.deliver(0, platform::midi::in_message::data, 0x00643C90, 0); // closed: nobody hears it
    system.deliver(1, platform::midi::in_message::data, 0x00643C90, 0);
    ui.runPending();
    EXPECT_EQ(heard, 1);

    // The wait that was cut short closes nothing a second time, and the input opens afresh when asked.
    ui.advance(3s);
    EXPECT_EQ(count("inClose 1"), 1u);
    auto again = in.listen(0, [](const MidiMessage&) {});
    EXPECT_EQ(count("inOpen 0"), 2u);
    EXPECT_EQ(system.openInputs(), 2u);
    in.closeIdleMidiInputPorts();
    EXPECT_EQ(system.openInputs(), 2u);
}

TEST_F(MidiInTest, MessagesArriveOnTheUiThreadAsThreeBytesAndTheFirstOfEachKindIsLogged)
{
    std::vector<MidiMessage> received;
    auto subscription = in.listen(0, [&](const MidiMessage& m) { received.push_back(m); });
    system.deliver(0, platform::midi::in_message::data, 0x00643C90, 0);
    EXPECT_TRUE(received.empty()); // posted, not run on the service's thread
    system.deliver(0, platform::midi::in_message::data, 0x000010C5, 0);
    system.deliver(0, platform::midi::in_message::longData, 0, 0);
    system.deliver(0, platform::midi::in_message::data, 0x00003C80, 0);
    ui.runPending();
    EXPECT_THAT(received, ElementsAre(MidiMessage{0x90, 0x3C, 0x64}, MidiMessage{0xC5, 0x10, 0x00},
                                      MidiMessage{0x80, 0x3C, 0x00}));
    const auto lines = entries();
    const auto firsts = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("njoftimi i parë") != std::string::npos;
    });
    EXPECT_EQ(firsts, 3);
    EXPECT_THAT(lines, IsSupersetOf({"#0 «Pa4X MIDI IN»: njoftimi i parë 0x3c1 (MIM_OPEN)",
                                     "#0 «Pa4X MIDI IN»: njoftimi i parë 0x3c3 (MIM_DATA) 90 3c 64",
                                     "#0 «Pa4X MIDI IN»: njoftimi i parë 0x3c4 (MIM_LONGDATA)"}));
}

TEST_F(MidiInTest, TheDelayIsMeasuredAgainstTheQuickestMessageOfThePort)
{
    auto subscription = in.listen(0, [](const MidiMessage&) {});
    struct Step {
        std::chrono::milliseconds wait;
        std::uintptr_t stamp;
        long long delay;
    };
    for (const Step& s : {Step{10ms, 8, 0}, Step{10ms, 15, 3}, Step{10ms, 29, 0}, Step{0ms, 29, 0}}) {
        ui.advance(s.wait);
        system.deliver(0, platform::midi::in_message::data, 0x00643C90, s.stamp);
        ui.runPending();
        EXPECT_EQ(in.lastDelayMs, s.delay) << s.stamp;
    }
}

TEST_F(MidiInTest, APositionOpensTheInputItShowsAfterOneWasLeftOut)
{
    system.inputs = {{"Pa4X MIDI IN"}, {"Broken", true}, {"Pa5X MIDI IN"}};
    EXPECT_THAT(in.devices(), ElementsAre("Pa4X MIDI IN", "Pa5X MIDI IN"));
    auto subscription = in.listen(1, [](const MidiMessage&) {});
    EXPECT_EQ(count("inOpen 2"), 1u);
    EXPECT_EQ(in.label(1), "#1 «Pa5X MIDI IN»");
    EXPECT_EQ(in.label(5), "#5 «?»");
    EXPECT_THAT(entries(), IsSupersetOf({"  #1: kodi 6 (kapërcehet)"}));
}

TEST_F(MidiInTest, AnInputThatDoesNotOpenIsLoggedWithItsCodeAndLeavesNothingOpen)
{
    system.refuseOpen = {0};
    try {
        in.listen(0, [](const MidiMessage&) {});
        FAIL() << "no error";
    }
    catch (const MidiStateError& e) {
        EXPECT_STREQ(e.what(), "Hyrja MIDI nuk u hap (kodi 4)");
    }
    EXPECT_FALSE(in.isOpen(0));
    EXPECT_EQ(system.openInputs(), 0u);
    EXPECT_THAT(entries(),
                IsSupersetOf({"  midiInOpen #0 «Pa4X MIDI IN»: kodi 4 (pajisja është e zënë nga një program tjetër)"}));
    // Past the list there is no device.
    EXPECT_THROW(in.listen(7, [](const MidiMessage&) {}), MidiStateError);

    MidiIn none(nullptr, ui, log, ble);
    EXPECT_TRUE(none.devices().empty());
    try {
        none.listen(0, [](const MidiMessage&) {});
        FAIL() << "no error";
    }
    catch (const MidiUnsupportedError& e) {
        EXPECT_STREQ(e.what(), "MIDI In mbështetet vetëm në Windows");
    }
}

TEST_F(MidiInTest, TheWatchReportsAChangedListOnceAndNotOnItsFirstTick)
{
    int events = 0;
    auto watch = in.subscribeDeviceChanges([&] { ++events; });
    ui.advance(2s);
    EXPECT_EQ(events, 0);
    system.inputs.push_back({"Pa1000 MIDI IN"});
    ui.advance(2s);
    EXPECT_EQ(events, 1);
    ui.advance(10s);
    EXPECT_EQ(events, 1);
    EXPECT_THAT(entries(), IsSupersetOf({"— programi nis kontrollin e pajisjeve MIDI —",
                                         "lista ndryshoi: [Pa4X MIDI IN | Pa5X MIDI IN | Pa1000 MIDI IN]"}));
    watch.close();
    EXPECT_EQ(ui.activeTimers(), 0u);
}

// The system's outputs are watched as the inputs are, told by the service at once: one that goes, one that comes,
// and one cut from its device that came back under its name before anyone looked are each one change.
TEST_F(MidiInTest, AnOutputGoingComingOrCutIsAChangeWhileTheInputsStayAsTheyWere)
{
    system.outputs = {{"Pa4X MIDI OUT"}};
    int changes = 0;
    auto watch = in.subscribeDeviceChanges([&] { ++changes; });
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"an output comes", [&] { system.outputs.push_back({"Pa5X MIDI OUT"}); }},
        {"an output goes", [&] { system.outputs.erase(system.outputs.begin()); }},
        {"an open output is cut and back", [&] { ++system.cutCount; }},
    };
    for (const auto& [what, change] : steps) {
        SCOPED_TRACE(what);
        const int before = changes;
        change();
        system.devicesChanged();
        ui.runPending();
        EXPECT_EQ(changes, before + 1);
        system.devicesChanged(); // nothing new
        ui.runPending();
        EXPECT_EQ(changes, before + 1);
    }
    EXPECT_THAT(entries(), ::testing::Contains("lista ndryshoi: [Pa4X MIDI IN | Pa5X MIDI IN] [Pa5X MIDI OUT]"));
    watch.close();
}

TEST_F(MidiInTest, OpenInputsFollowTheirDevicesThroughAChangedList)
{
    auto keyboard = in.listen(1, [](const MidiMessage&) {}); // "Pa5X MIDI IN"
    // A device before it goes: the open input moves with its device, a new listener shares it, nothing reopens.
    system.inputs.erase(system.inputs.begin());
    in.devices();
    EXPECT_TRUE(in.isOpen(0));
    EXPECT_FALSE(in.isOpen(1));
    auto second = in.listen(0, [](const MidiMessage&) {});
    EXPECT_EQ(count("inOpen 0"), 0u);
    EXPECT_EQ(count("inOpen 1"), 1u);
    second.close();
    // Its own device goes: the input is no longer handed out, and closes as soon as its listener leaves.
    system.inputs.clear();
    in.devices();
    EXPECT_FALSE(in.isOpen(0));
    EXPECT_EQ(count("inClose 1"), 0u) << "its listener still holds it";
    keyboard.close();
    EXPECT_EQ(count("inClose 1"), 1u) << "closed at once, not two seconds later";
    EXPECT_EQ(system.openInputs(), 0u);
    // The device back: opened afresh.
    system.inputs = {{"Pa5X MIDI IN"}};
    in.devices();
    auto back = in.listen(0, [](const MidiMessage&) {});
    EXPECT_EQ(count("inOpen 0"), 1u);
    EXPECT_EQ(system.openInputs(), 1u);
}

// The device of an open input unplugged and plugged in again: same name, same place in the list, but the input
// hears nothing. Its listeners get the note-offs for what it left sounding and the watch reports it, so a listener
// opens it afresh; told by the service at once, without waiting for the watch's tick.
TEST_F(MidiInTest, ADeviceBackUnderItsNameIsAChangeAndWhatItsInputLeftSoundingEnds)
{
    std::vector<MidiMessage> got;
    auto keyboard = in.listen(1, [&](const MidiMessage& m) { got.push_back(m); });
    int changes = 0;
    auto watch = in.subscribeDeviceChanges([&] { ++changes; });
    for (const std::uint32_t packed :
         {0x00643C90u, 0x007F40B0u, 0x00782499u, 0x00503E90u, 0x00003E80u, 0x00403291u, 0x00007BB1u}) {
        system.deliver(1, platform::midi::in_message::data, packed, 0);
    }
    ui.runPending();
    ASSERT_EQ(got.size(), 7u);

    // Another device comes: names differ, nothing of the keyboard is released.
    system.inputs.push_back({"Ridu"});
    system.devicesChanged();
    ui.runPending();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(got.size(), 7u);
    EXPECT_TRUE(keyboard.connected());

    const auto handles = system.handlesOf(1);
    ASSERT_EQ(handles.size(), 1u);
    system.deaf.insert(handles.front());
    system.devicesChanged();
    ui.runPending();
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(keyboard.connected());
    EXPECT_FALSE(in.isOpen(1));
    // Ch. 1: 60 and the pedal; ch. 10: 36. 62 ended, and ch. 2's 50 by all-notes-off.
    EXPECT_THAT(std::vector<MidiMessage>(got.begin() + 7, got.end()),
                ElementsAre(MidiMessage{0x80, 60, 0}, MidiMessage{0xB0, 64, 0}, MidiMessage{0x89, 36, 0}));

    // Nothing twice; the keyboard opened afresh and heard.
    system.devicesChanged();
    ui.runPending();
    EXPECT_EQ(got.size(), 10u);
    keyboard.close();
    EXPECT_EQ(system.openInputs(), 0u);
    auto again = in.listen(1, [&](const MidiMessage& m) { got.push_back(m); });
    EXPECT_EQ(count("inOpen 1"), 2u);
    EXPECT_TRUE(again.connected());
    system.deliver(1, platform::midi::in_message::data, 0x00643C90, 0);
    ui.runPending();
    EXPECT_EQ(got.back(), (MidiMessage{0x90, 60, 100}));
}

// A listener that closes and opens its input again (as the synth page does on every change) while a note is held:
// the note is still released when the device goes.
TEST_F(MidiInTest, NotesHeldAcrossAReopenAreReleasedWhenTheDeviceGoes)
{
    std::vector<MidiMessage> got;
    auto keyboard = in.listen(0, [&](const MidiMessage& m) { got.push_back(m); });
    system.deliver(0, platform::midi::in_message::data, 0x00643C90, 0);
    ui.runPending();
    keyboard.close();
    in.closeIdleMidiInputPorts();
    keyboard = in.listen(0, [&](const MidiMessage& m) { got.push_back(m); });
    EXPECT_EQ(count("inOpen 0"), 2u);
    system.inputs.erase(system.inputs.begin());
    system.devicesChanged();
    ui.runPending();
    EXPECT_FALSE(keyboard.connected());
    EXPECT_THAT(got, ElementsAre(MidiMessage{0x90, 60, 100}, MidiMessage{0x80, 60, 0}));
}

class MidiInBluetooth : public MidiInTest {
  protected:
    MidiInBluetooth() : standinBle(ui, std::filesystem::path(BLE_STANDIN_PATH)), btIn(&system, ui, log, standinBle)
    {
        EXPECT_TRUE(script.open(BLE_STANDIN_PATH));
        setList = script.function<void (*)(const char16_t*)>("standin_set_list");
        fire = script.function<void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t)>("standin_fire");
        lastHandle = script.function<std::int32_t (*)()>("standin_last_handle");
    }

    platform::DynamicLibrary script;
    void (*setList)(const char16_t*) = nullptr;
    void (*fire)(std::int32_t, std::int32_t, std::int32_t, std::int32_t) = nullptr;
    std::int32_t (*lastHandle)() = nullptr;
    BleMidi standinBle;
    MidiIn btIn;
};

TEST_F(MidiInBluetooth, BluetoothDevicesFollowTheSystemInputsUnlessTheSystemListsThemToo)
{
    system.inputs = {{"Piano (Bluetooth MIDI IN)"}, {"Organ"}};
    setList(u"Piano\tBLEGATT:1\nOrgan (Bluetooth MIDI IN)\tBLEGATT:2\nViolin\tBLEGATT:3\nRefuser\tBLEGATT:refuse");
    EXPECT_THAT(btIn.devices(), ElementsAre("Piano (Bluetooth MIDI IN)", "Organ", "BT: Violin", "BT: Refuser"));

    std::vector<MidiMessage> received;
    auto subscription = btIn.listen(2, [&](const MidiMessage& m) { received.push_back(m); });
    ASSERT_TRUE(btIn.isOpen(2));
    fire(lastHandle(), 0xC5, 0x10, 0);
    fire(lastHandle(), 0x90, 0x3C, 0x64);
    ui.runPending();
    EXPECT_THAT(received, ElementsAre(MidiMessage{0xC5, 0x10}, MidiMessage{0x90, 0x3C, 0x64}));
    EXPECT_THAT(entries(),
                IsSupersetOf({"→ BleMidi.open #2 «BT: Violin»", "mesazhi i parë nga #2 «BT: Violin»: c5 10"}));

    try {
        btIn.listen(3, [](const MidiMessage&) {});
        FAIL() << "no error";
    }
    catch (const MidiStateError& e) {
        EXPECT_STREQ(e.what(), "Pajisja Bluetooth MIDI nuk u hap (moduli Bluetooth mungon në këtë instalim).");
    }
    subscription.close();
    ui.advance(2s);
    EXPECT_FALSE(btIn.isOpen(2));
    EXPECT_THAT(entries(), IsSupersetOf({"→ BleMidi.close #2 «BT: Violin»"}));
}

} // namespace
} // namespace brovane::devices
