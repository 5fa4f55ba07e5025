// The Ridu Zadav page on real MIDI through a JACK server: a client of the test plays the keyboard, its MIDI OUT the
// page's input and its MIDI IN the page's output, and keeps every event the page sends it.
#include "app/devices/midi_devices.h"
#include "app/devices/pilot_page_state.h"
#include "app/devices/tests/midi_loopback_devices.h"
#include "platform/jack_client.h"
#include "testing/manual_ui_thread.h"
#include "testing/screens/page_context_fixture.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace brovane::devices {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class KeyboardClient {
  public:
    KeyboardClient()
    {
        client_ =
            jack_client_open(::brovane::platform::ownJackClientName("pilotkeys").c_str(), JackNoStartServer, nullptr);
        if (client_ == nullptr) {
            return;
        }
        m_name = jack_get_client_name(client_);
        m_out = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        m_in.store(jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0));
        jack_set_process_callback(client_, &KeyboardClient::process, this);
        jack_activate(client_);
    }
    ~KeyboardClient()
    {
        if (client_ != nullptr) {
            jack_client_close(client_);
        }
    }
    bool running() const { return client_ != nullptr; }
    std::string midiOut() const { return m_name + ":midi_out"; }
    std::string midiIn() const { return m_name + ":midi_in"; }

    void play(MidiMessage message)
    {
        std::lock_guard lock(m_mutex);
        m_toSend.push_back(std::move(message));
    }
    std::vector<MidiMessage> heard()
    {
        std::lock_guard lock(m_mutex);
        return m_heard;
    }

    // The keyboard's MIDI OUT unplugged and plugged in again at once: the port goes and a new one of the same name
    // comes, well within 200 ms. What was not sent yet is dropped with it.
    void replugMidiOut()
    {
        jack_port_t* old = m_out.exchange(nullptr);
        while (m_busy.load()) {
            std::this_thread::yield(); // the process callback is past its use of the old port
        }
        {
            std::lock_guard lock(m_mutex);
            m_toSend.clear();
        }
        jack_port_unregister(client_, old);
        std::this_thread::sleep_for(50ms);
        m_out.store(jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0));
    }

    // The keyboard's MIDI IN unplugged and plugged in again at once, well within 200 ms: what reached the old port
    // was heard, the new one is joined to nothing.
    void replugMidiIn()
    {
        jack_port_t* old = m_in.exchange(nullptr);
        while (m_busy.load()) {
            std::this_thread::yield();
        }
        jack_port_unregister(client_, old);
        std::this_thread::sleep_for(50ms);
        m_in.store(jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0));
    }

  private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* keys = static_cast<KeyboardClient*>(self);
        struct Busy {
            std::atomic<bool>& flag;
            ~Busy() { flag.store(false); }
        } busy{keys->m_busy};
        keys->m_busy.store(true);
        jack_port_t* outPort = keys->m_out.load();
        if (outPort == nullptr) {
            return 0;
        }
        void* out = jack_port_get_buffer(outPort, frames);
        jack_midi_clear_buffer(out);
        jack_port_t* inPort = keys->m_in.load();
        void* in = inPort != nullptr ? jack_port_get_buffer(inPort, frames) : nullptr;
        std::unique_lock lock(keys->m_mutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            return 0;
        }
        const jack_nframes_t count = in != nullptr ? jack_midi_get_event_count(in) : 0;
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, in, i) == 0) {
                keys->m_heard.emplace_back(event.buffer, event.buffer + event.size);
            }
        }
        if (!keys->m_toSend.empty()) {
            const MidiMessage& m = keys->m_toSend.front();
            jack_midi_event_write(out, 0, m.data(), m.size());
            keys->m_toSend.pop_front();
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    std::string m_name;
    std::atomic<jack_port_t*> m_out{nullptr};
    std::atomic<bool> m_busy{false};
    std::atomic<jack_port_t*> m_in{nullptr};
    std::mutex m_mutex;
    std::deque<MidiMessage> m_toSend;
    std::vector<MidiMessage> m_heard;
};

TEST(PilotOnJack, ANoteComesBackWithItsHarmonyAndTheTuningArrivesWhole)
{
    static testing::ManualUiThread ui; // outlives the program's devices
    KeyboardClient keyboard;
    if (!keyboard.running()) {
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    }
    ::setenv("BROVANE_BLE_DLL", "/nonexistent/libbrovane_ble.so", 1);
    startMidiDevices(ui);
    {
        testing::PageContextFixture page;
        PilotPageState state(page.context, PilotPorts{devices::midiIn(), midiOutputs()});
        state.setShown(true);
        state.chooseInput(keyboard.midiOut());
        state.chooseOutput(keyboard.midiIn());
        state.connect();
        ASSERT_TRUE(state.connected());
        ASSERT_TRUE(state.listening());
        state.changeHarmony([](TercaHarmonizer& m) { m.on = true; });

        keyboard.play({0x90, 60, 100});
        ASSERT_TRUE(pumpUntil(ui, [&] { return !keyboard.heard().empty(); }));
        keyboard.play({0x80, 60, 0});
        ASSERT_TRUE(pumpUntil(ui, [&] { return keyboard.heard().size() >= 2; }));
        state.choosePreset("Rast"); // auto-send: the tuning goes out at once
        ASSERT_TRUE(pumpUntil(ui, [&] { return keyboard.heard().size() >= 3; }));
        EXPECT_THAT(keyboard.heard(),
                    ElementsAre(MidiMessage{0x90, 64, 80}, MidiMessage{0x80, 64, 0},
                                MidiMessage{0xF0, 0x7F, 0x7F, 0x08, 0x08, 0x03, 0x7F, 0x7F, 0x40, 0x40, 0x40,
                                            0x40, 0x0E, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x0E, 0xF7}));
        state.disconnect();
    }
    ui.advance(3s);
    stopMidiDevices();
}

// Runs the device watch's two-second ticks (and the posted work) until `done` holds or 10 s have passed.
template <class Done> bool watchUntil(testing::ManualUiThread& ui, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        ui.advance(2s);
        std::this_thread::sleep_for(5ms);
    }
    ui.runPending();
    return done();
}

TEST(PilotOnJack, AKeyboardThatGoesAndComesBackIsReconnectedAndAnswersAgain)
{
    static testing::ManualUiThread ui; // outlives the program's devices
    auto keyboard = std::make_unique<KeyboardClient>();
    if (!keyboard->running()) {
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    }
    const std::string midiOut = keyboard->midiOut();
    const std::string midiIn = keyboard->midiIn();
    ::setenv("BROVANE_BLE_DLL", "/nonexistent/libbrovane_ble.so", 1);
    startMidiDevices(ui);
    {
        testing::PageContextFixture page;
        PilotPageState state(page.context, PilotPorts{devices::midiIn(), midiOutputs()});
        state.setShown(true);
        state.chooseInput(midiOut);
        state.chooseOutput(midiIn);
        state.connect();
        ASSERT_TRUE(state.connectedBothWays());
        state.changeHarmony([](TercaHarmonizer& m) { m.on = true; });
        keyboard->play({0x90, 60, 100});
        ASSERT_TRUE(pumpUntil(ui, [&] { return !keyboard->heard().empty(); }));

        // The keyboard goes (its client and both its ports): the page says so.
        keyboard.reset();
        ASSERT_TRUE(watchUntil(ui, [&] { return !state.listening() && !state.connected(); }))
            << (state.status() ? showText(*state.status(), page.translator) : "(none)");
        EXPECT_EQ(showText(*state.status(), page.translator).rfind("U shkëput: ", 0), 0u);

        // It comes back under the same names: connected again both ways, and it is answered again.
        keyboard = std::make_unique<KeyboardClient>();
        ASSERT_TRUE(keyboard->running());
        ASSERT_EQ(keyboard->midiOut(), midiOut);
        ASSERT_TRUE(watchUntil(ui, [&] { return state.connectedBothWays(); }))
            << (state.status() ? showText(*state.status(), page.translator) : "(none)");
        EXPECT_EQ(showText(*state.status(), page.translator), "U rilidh: " + midiOut + " → " + midiIn);
        keyboard->play({0x90, 62, 100});
        ASSERT_TRUE(pumpUntil(ui, [&] { return !keyboard->heard().empty(); }));
        state.choosePreset("Rast");
        ASSERT_TRUE(pumpUntil(ui, [&] { return keyboard->heard().size() >= 2; }));
        EXPECT_THAT(keyboard->heard(),
                    ElementsAre(MidiMessage{0x90, 65, 80},
                                MidiMessage{0xF0, 0x7F, 0x7F, 0x08, 0x08, 0x03, 0x7F, 0x7F, 0x40, 0x40, 0x40,
                                            0x40, 0x0E, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x0E, 0xF7}));
        state.disconnect();
    }
    ui.advance(3s);
    stopMidiDevices();
}

std::size_t inputAt(const std::string& name)
{
    const std::vector<std::string> names = midiIn().devices();
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

bool has(const std::vector<MidiMessage>& got, const MidiMessage& message)
{
    return std::find(got.begin(), got.end(), message) != got.end();
}

// Only posted work runs here, no timer: what happens, happens because the MIDI service told of the change.
TEST(InputOnJack, AKeyboardReplugged200msLaterIsHeardAgainAndItsHeldNoteEndsWhenItsPortGoes)
{
    static testing::ManualUiThread ui; // outlives the program's devices
    KeyboardClient keyboard;
    if (!keyboard.running()) {
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    }
    ::setenv("BROVANE_BLE_DLL", "/nonexistent/libbrovane_ble.so", 1);
    startMidiDevices(ui);
    {
        std::vector<MidiMessage> got;
        const auto record = [&](const MidiMessage& m) { got.push_back(m); };
        const std::size_t at = inputAt(keyboard.midiOut());
        ASSERT_NE(at, midiIn().devices().size());
        MidiInputSubscription input = listenMidiInput(static_cast<int>(at), record);
        // Other tests' ports come and go on the same server meanwhile: an input still connected is kept (a message
        // sent while it was opened again would be lost); one that is not is closed and opened again from a fresh
        // listing, as the synth page does.
        int changes = 0;
        auto watch = midiIn().subscribeDeviceChanges([&] {
            ++changes;
            if (input.connected()) {
                return;
            }
            input.close();
            midiIn().closeIdleMidiInputPorts();
            const std::size_t now = inputAt(keyboard.midiOut());
            if (now < midiIn().devices().size()) {
                input = listenMidiInput(static_cast<int>(now), record);
            }
        });

        keyboard.play({0x90, 60, 100});
        ASSERT_TRUE(pumpUntil(ui, [&] { return has(got, {0x90, 60, 100}); }));
        ASSERT_TRUE(input.connected());

        keyboard.replugMidiOut();
        ASSERT_TRUE(pumpUntil(ui, [&] {
            return changes > 0 && input.connected() && has(got, {0x80, 60, 0});
        })) << changes;
        keyboard.play({0x90, 62, 100});
        ASSERT_TRUE(pumpUntil(ui, [&] { return has(got, {0x90, 62, 100}); }));
        keyboard.play({0x80, 62, 0});
        ASSERT_TRUE(pumpUntil(ui, [&] { return has(got, {0x80, 62, 0}); }));
        // The note-off for 60 came once, before anything from the device that came back.
        EXPECT_EQ(std::count(got.begin(), got.end(), MidiMessage{0x80, 60, 0}), 1);
        EXPECT_LT(std::find(got.begin(), got.end(), MidiMessage{0x80, 60, 0}) - got.begin(),
                  std::find(got.begin(), got.end(), MidiMessage{0x90, 62, 100}) - got.begin());
        watch.close();
        input.close();
    }
    ui.advance(3s);
    stopMidiDevices();
}

TEST(InputOnJack, AKeyboardThatVanishesMidNoteLeavesNothingSounding)
{
    static testing::ManualUiThread ui; // outlives the program's devices
    auto keyboard = std::make_unique<KeyboardClient>();
    if (!keyboard->running()) {
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    }
    ::setenv("BROVANE_BLE_DLL", "/nonexistent/libbrovane_ble.so", 1);
    startMidiDevices(ui);
    {
        struct Case {
            MidiMessage played;
            bool stillSounding; // after everything before the unplug
        };
        // Sounding at the unplug: ch1 60 and 64 under the pedal, ch10 36. Ended before it: 67 by a note-off,
        // ch4 50 by a note-on of velocity 0, ch2 48 by all-notes-off.
        const std::vector<MidiMessage> played = {
            {0x90, 60, 100}, {0x90, 64, 90}, {0xB0, 64, 127}, {0x99, 36, 120}, {0x90, 67, 80}, {0x80, 67, 0},
            {0x93, 50, 70},  {0x93, 50, 0},  {0x91, 48, 60},  {0xB1, 123, 0},  {0xC0, 5, 0},
        };
        std::vector<MidiMessage> got;
        const std::size_t at = inputAt(keyboard->midiOut());
        ASSERT_NE(at, midiIn().devices().size());
        MidiInputSubscription input =
            listenMidiInput(static_cast<int>(at), [&](const MidiMessage& m) { got.push_back(m); });
        for (const auto& m : played) {
            keyboard->play(m);
        }
        ASSERT_TRUE(pumpUntil(ui, [&] { return got.size() >= played.size(); }));
        ASSERT_EQ(got.size(), played.size());

        keyboard.reset(); // the whole device goes, its notes held
        ASSERT_TRUE(pumpUntil(ui, [&] { return !input.connected(); }));
        const std::vector<MidiMessage> after(got.begin() + static_cast<std::ptrdiff_t>(played.size()), got.end());
        EXPECT_THAT(after, ElementsAre(MidiMessage{0x80, 60, 0}, MidiMessage{0x80, 64, 0}, MidiMessage{0xB0, 64, 0},
                                       MidiMessage{0x89, 36, 0}));
        // Listing again sends nothing twice.
        midiIn().devices();
        ui.runPending();
        EXPECT_EQ(got.size(), played.size() + after.size());
        input.close();
    }
    ui.advance(3s);
    stopMidiDevices();
}

// A quick replug of either of the keyboard's ports, the other staying as it was. Only posted work runs, no timer:
// the MIDI service's notice is what the page acts on.
TEST(PilotOnJack, AQuickReplugOfEitherPortIsConnectedAgainAndOnlyThenSaysSo)
{
    static testing::ManualUiThread ui; // outlives the program's devices
    const std::pair<const char*, void (KeyboardClient::*)()> replugs[] = {
        {"its MIDI OUT, the page's input", &KeyboardClient::replugMidiOut},
        {"its MIDI IN, the page's output", &KeyboardClient::replugMidiIn},
    };
    for (const auto& [what, replug] : replugs) {
        SCOPED_TRACE(what);
        KeyboardClient keyboard;
        if (!keyboard.running()) {
            GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
        }
        ::setenv("BROVANE_BLE_DLL", "/nonexistent/libbrovane_ble.so", 1);
        startMidiDevices(ui);
        {
            testing::PageContextFixture page;
            PilotPageState state(page.context, PilotPorts{devices::midiIn(), midiOutputs()});
            state.setShown(true);
            state.chooseInput(keyboard.midiOut());
            state.chooseOutput(keyboard.midiIn());
            state.connect();
            ASSERT_TRUE(state.connectedBothWays());
            state.changeHarmony([](TercaHarmonizer& m) { m.on = true; });
            keyboard.play({0x90, 60, 100});
            ASSERT_TRUE(pumpUntil(ui, [&] { return !keyboard.heard().empty(); }));
            const MidiMessage harmony = keyboard.heard().front();
            ASSERT_THAT(harmony, ElementsAre(0x90, ::testing::_, 80));

            (keyboard.*replug)();
            const std::string again = "U rilidh: " + keyboard.midiOut() + " → " + keyboard.midiIn();
            ASSERT_TRUE(pumpUntil(ui, [&] {
                return state.status() && showText(*state.status(), page.translator) == again;
            })) << (state.status() ? showText(*state.status(), page.translator) : "(none)");
            EXPECT_TRUE(state.connectedBothWays());
            // The harmony of the note held at the unplug was ended, on the port that came back where that one went.
            ASSERT_TRUE(pumpUntil(ui, [&] { return has(keyboard.heard(), {0x80, harmony[1], 0}); }));
            keyboard.play({0x90, 62, 100});
            ASSERT_TRUE(pumpUntil(ui, [&] { return has(keyboard.heard(), {0x90, 65, 80}); }));
            state.disconnect();
        }
        ui.advance(3s);
        stopMidiDevices();
    }
}

} // namespace
} // namespace brovane::devices
