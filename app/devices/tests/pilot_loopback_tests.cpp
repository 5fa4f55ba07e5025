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
        m_in = jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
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

  private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* keys = static_cast<KeyboardClient*>(self);
        void* out = jack_port_get_buffer(keys->m_out, frames);
        jack_midi_clear_buffer(out);
        void* in = jack_port_get_buffer(keys->m_in, frames);
        std::unique_lock lock(keys->m_mutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            return 0;
        }
        const jack_nframes_t count = jack_midi_get_event_count(in);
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
    jack_port_t* m_out = nullptr;
    jack_port_t* m_in = nullptr;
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

} // namespace
} // namespace brovane::devices
