// The library on real components: a JACK server with the dummy driver (scripts/test.sh starts one; without it these
// tests skip). The server has no MIDI hardware, so the test's own client offers the port a keyboard would.
#include "app/devices/ble_midi.h"
#include "ble/tests/ble_library.h"
#include "platform/jack_client.h"
#include "testing/manual_ui_thread.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace brovane::ble::testing {
namespace {

using namespace std::chrono_literals;

// A JACK client with one MIDI output named as the system names a Bluetooth keyboard's port.
class KeyboardPort {
  public:
    // Without a server the client stays null, and so does the port. Callers check running() before
    // they use id() or send().
    KeyboardPort()
    {
        client_ =
            jack_client_open(::brovane::platform::ownJackClientName("bletest").c_str(), JackNoStartServer, nullptr);
        if (client_ == nullptr) {
            return;
        }
        port_ = jack_port_register(client_, "Keys (Bluetooth MIDI IN)", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        // Callbacks are set before activation, because JACK refuses them on an active client. The
        // port must exist by then too, since process() uses it from the first period on.
        jack_set_process_callback(client_, &KeyboardPort::process, this);
        jack_set_xrun_callback(client_, &KeyboardPort::overrun, this);
        jack_activate(client_);
    }
    // Closing the client ends its callbacks while the queue and the mutex they use still exist.
    ~KeyboardPort()
    {
        if (client_ != nullptr) {
            jack_client_close(client_);
        }
    }
    bool running() const { return client_ != nullptr; }
    // The full JACK name, client and port joined by a colon, which the library also uses as the
    // port's id. Needs a running client.
    std::string id() const { return jack_port_name(port_); }

    // Called on the test's thread. The message waits in the queue until process() sends it from
    // JACK's thread in a later period.
    void send(std::vector<std::uint8_t> message)
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(message));
    }

    int overruns() const { return m_overruns.load(); }

  private:
    static int overrun(void* self)
    {
        ++static_cast<KeyboardPort*>(self)->m_overruns;
        return 0;
    }

    static int process(jack_nframes_t frames, void* self)
    {
        auto* keyboard = static_cast<KeyboardPort*>(self);
        void* buffer = jack_port_get_buffer(keyboard->port_, frames);
        // The buffer has to be cleared in each period before anything is written, even when
        // nothing is sent, or old events could go out again.
        jack_midi_clear_buffer(buffer);
        // The process callback must not block. If send() holds the lock, the message simply waits
        // for the next period.
        std::unique_lock lock(keyboard->m_mutex, std::try_to_lock);
        if (lock.owns_lock() && !keyboard->m_queue.empty()) {
            // One message per period keeps their order plain.
            const std::vector<std::uint8_t>& m = keyboard->m_queue.front();
            // The write copies the bytes into the port's buffer, so the message may be removed
            // right after it, but not before, as m refers to it.
            jack_midi_event_write(buffer, 0, m.data(), m.size());
            keyboard->m_queue.pop_front();
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::mutex m_mutex;
    std::deque<std::vector<std::uint8_t>> m_queue;
    std::atomic<int> m_overruns{0};
};

// The callback is a plain function without a user argument, so messages are collected in globals.
// The lock is needed because they arrive on a thread other than the test's.
std::mutex receivedMutex;
std::vector<std::array<std::int32_t, 3>> received;

void onMessage(std::int32_t, std::int32_t status, std::int32_t data1, std::int32_t data2)
{
    std::lock_guard lock(receivedMutex);
    received.push_back({status, data1, data2});
}

std::size_t receivedCount()
{
    std::lock_guard lock(receivedMutex);
    return received.size();
}

TEST(BleOnJack, AMidiPortIsListedOpensAndDeliversShortMessagesOnly)
{
    KeyboardPort keyboard;
    if (!keyboard.running()) {
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    }
    BleLibrary ble;
    ASSERT_TRUE(ble.load()) << ble.library.lastError();
    const std::u16string text = ble.listText();
    const std::string line = "Keys (Bluetooth MIDI IN)\t" + keyboard.id() + "\n";
    EXPECT_NE(narrow(text).find(line), std::string::npos) << narrow(text);

    const std::string id = keyboard.id();
    const std::u16string id16(id.begin(), id.end());
    const auto h = static_cast<std::int32_t>(ble.open(id16.c_str(), &onMessage));
    ASSERT_TRUE(eventually([&] { return ble.state(h) == 1; })) << narrow(ble.noteOf(h));
    EXPECT_EQ(ble.noteOf(h), u"MIDI port: ok");

    // A server that overran may have dropped a message: the exchange is tried again then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        {
            std::lock_guard lock(receivedMutex);
            received.clear();
        }
        // Read before sending, so that an overrun anywhere in this exchange shows as a difference.
        // Without one, missing messages are a real failure and no further attempt is made.
        const int overruns = keyboard.overruns();
        keyboard.send({0x90, 0x3C, 0x64});
        keyboard.send({0xC5, 0x10});
        keyboard.send({0xF8});
        // Six bytes of system exclusive, which must not arrive: five messages are sent and four
        // are expected.
        keyboard.send({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
        keyboard.send({0x80, 0x3C, 0x00});
        if (eventually([] { return receivedCount() >= 4; }) || keyboard.overruns() == overruns) {
            break;
        }
    }
    std::this_thread::sleep_for(50ms); // room for anything that should not come
    {
        std::lock_guard lock(receivedMutex);
        // Short messages are filled up with zeros: the two bytes C5 10 arrive as C5, 10, 0 and the
        // single byte F8 as F8, 0, 0.
        EXPECT_THAT(received, ::testing::ElementsAre(std::array<std::int32_t, 3>{0x90, 0x3C, 0x64},
                                                     std::array<std::int32_t, 3>{0xC5, 0x10, 0},
                                                     std::array<std::int32_t, 3>{0xF8, 0, 0},
                                                     std::array<std::int32_t, 3>{0x80, 0x3C, 0}));
    }
    ble.close(h);
}

TEST(BleOnJack, TheDefaultInputCapturesAtTheServersRate)
{
    // No message is sent here. The client only tells whether a server runs.
    KeyboardPort server;
    if (!server.running()) {
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    }
    BleLibrary ble;
    ASSERT_TRUE(ble.load());
    EXPECT_GT(ble.capList(nullptr, 0), 0);
    const std::int32_t h = ble.capOpen(nullptr);
    ASSERT_GE(h, 1);
    // State 0 means still opening, so the wait ends on success and on failure alike. The next line
    // tells them apart.
    ASSERT_TRUE(eventually([&] { return ble.capState(h) != 0; }));
    ASSERT_EQ(ble.capState(h), 1);
    // Holds only on a server that runs at 48000 Hz, the rate that also makes 4800 frames a tenth
    // of a second.
    EXPECT_EQ(ble.capRate(h), 48000);
    // Two floats for each of the 4096 frames asked for at a time.
    std::vector<float> frames(2 * 4096);
    std::int64_t total = 0;
    EXPECT_TRUE(eventually([&] {
        total += ble.capRead(h, frames.data(), 4096);
        return total >= 4800; // a tenth of a second
    }));
    EXPECT_EQ(ble.capState(h), 1);
    ble.capClose(h);
    // A closed handle is unknown from then on, which reads as -2 and not as a failed capture.
    EXPECT_EQ(ble.capState(h), -2);
}

TEST(BleOnJack, TheAppsBindingListsTheKeyboardAndItsNotesReachTheUiThread)
{
    KeyboardPort keyboard;
    if (!keyboard.running()) {
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    }
    ::setenv("BROVANE_BLE_DLL", BROVANE_BLE_LIBRARY, 1);
    brovane::testing::ManualUiThread ui;
    devices::BleMidi binding(ui, devices::defaultBleLibraryPath());
    ASSERT_TRUE(binding.available());
    const std::vector<devices::BleDeviceEntry> entries = binding.devices();
    // The binding shows the port without its "(Bluetooth MIDI IN)" ending and with "BT: " in
    // front, while the id stays the full port name.
    const devices::BleDeviceEntry expected{"BT: Keys", keyboard.id()};
    ASSERT_THAT(entries, ::testing::Contains(expected));

    std::vector<devices::MidiMessage> notes;
    bool onUiThread = true;
    const auto device = binding.open(keyboard.id(), [&](const devices::MidiMessage& m) {
        // Once a message has come on another thread the flag stays false, whatever follows. The
        // vector needs no lock as long as the flag holds.
        onUiThread = onUiThread && ui.onUiThread();
        notes.push_back(m);
    });
    ASSERT_TRUE(device.has_value());
    ASSERT_TRUE(eventually([&] { return binding.state(device->handle) == 1; }));
    keyboard.send({0x91, 0x40, 0x70});
    ASSERT_TRUE(eventually([&] {
        // Notes wait for the UI thread, which here runs only when told to. Without this call the
        // list would stay empty until the time is up.
        ui.runPending();
        return !notes.empty();
    }));
    EXPECT_EQ(notes.front(), (devices::MidiMessage{0x91, 0x40, 0x70}));
    EXPECT_TRUE(onUiThread);
    // Closed while the notes and the flag still exist, because the callback refers to both.
    binding.close(*device);
}

} // namespace
} // namespace brovane::ble::testing
