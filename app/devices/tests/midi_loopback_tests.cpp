// Real MIDI through a JACK server: the layer's output and input joined port to port. The server has no MIDI
// hardware, so the test makes a client of its own whose ports the layer opens as devices.
#include "app/devices/midi_devices.h"
#include "app/devices/midi_errors.h"
#include "app/devices/tests/midi_loopback_devices.h"
#include "testing/manual_ui_thread.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace brovane::devices {
namespace {

namespace midi = platform::midi;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

std::size_t positionOf(const std::vector<std::string>& names, const std::string& name)
{
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

TEST(MidiLoopback, ShortMessagesArriveInOrderWithRisingTimeStampsAndSystemExclusiveDoesNot)
{
    LoopbackDevices loop;
    if (!loop.running()) {
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    }
    midi::MidiSystem& system = midi::systemMidi();
    const midi::MidiDeviceList outputs = midi::listOutputDevices(system);
    const std::size_t out = positionOf(outputs.names, loop.sink());
    ASSERT_LT(out, outputs.names.size());

    std::vector<std::string> inputs;
    std::vector<std::uint32_t> inputIds;
    for (std::uint32_t id = 0, n = system.inGetNumDevs(); id < n; ++id) {
        std::string name;
        if (system.inGetDevCaps(id, name) == midi::result::ok) {
            inputs.push_back(name);
            inputIds.push_back(id);
        }
    }
    const std::size_t in = positionOf(inputs, loop.source());
    ASSERT_LT(in, inputs.size());

    struct Received {
        std::mutex mutex;
        std::vector<std::pair<std::uint32_t, std::uintptr_t>> data; // packed message, time stamp
        std::vector<std::uint32_t> codes;
    } received;
    const midi::MidiInProc record = [](midi::MidiInHandle, std::uint32_t code, std::uintptr_t instance,
                                       std::uintptr_t p1, std::uintptr_t p2) {
        auto* r = reinterpret_cast<Received*>(instance);
        std::lock_guard lock(r->mutex);
        r->codes.push_back(code);
        if (code == midi::in_message::data) {
            r->data.emplace_back(static_cast<std::uint32_t>(p1), p2);
        }
    };
    midi::MidiInHandle input = 0;
    ASSERT_EQ(system.inOpen(input, inputIds[in], record, reinterpret_cast<std::uintptr_t>(&received)),
              midi::result::ok);
    ASSERT_EQ(system.inStart(input), midi::result::ok);
    midi::MidiOutHandle output = 0;
    ASSERT_EQ(system.outOpen(output, outputs.ids[out]), midi::result::ok);
    ASSERT_TRUE(loop.joinLayerPorts());

    const std::uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    midi::MidiHeader header;
    header.data = sysex;
    header.bufferLength = sizeof sysex;
    const std::uint32_t shorts[] = {0x00643C90, 0x000010C5, 0x00003C80};
    constexpr std::size_t rounds = 5;
    // A server that overruns on a busy machine drops what a late client would have read in that period; only
    // then is the exchange tried again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        {
            std::lock_guard lock(received.mutex);
            received.data.clear();
        }
        const int overruns = loop.overruns();
        for (std::size_t round = 0; round < rounds; ++round) {
            ASSERT_EQ(system.outShortMsg(output, shorts[0]), midi::result::ok);
            if (round == 0) {
                ASSERT_EQ(system.outPrepareHeader(output, header), midi::result::ok);
                ASSERT_EQ(system.outLongMsg(output, header), midi::result::ok);
                EXPECT_TRUE(header.flags.load() & midi::headerDone);
                ASSERT_EQ(system.outUnprepareHeader(output, header), midi::result::ok);
            }
            ASSERT_EQ(system.outShortMsg(output, shorts[1]), midi::result::ok);
            ASSERT_EQ(system.outShortMsg(output, shorts[2]), midi::result::ok);
            std::this_thread::sleep_for(2ms); // spread over several JACK periods
        }
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        std::size_t arrived = 0;
        while (arrived < 3 * rounds && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
            std::lock_guard lock(received.mutex);
            arrived = received.data.size();
        }
        if (arrived == 3 * rounds || loop.overruns() == overruns) {
            break;
        }
    }
    system.outClose(output);
    system.inClose(input);

    std::lock_guard lock(received.mutex);
    ASSERT_EQ(received.data.size(), 3 * rounds); // and no system exclusive among them
    for (std::size_t i = 0; i < received.data.size(); ++i) {
        EXPECT_EQ(received.data[i].first, shorts[i % 3]) << i;
        if (i > 0) {
            EXPECT_GE(received.data[i].second, received.data[i - 1].second) << i;
        }
    }
    EXPECT_EQ(received.codes.front(), midi::in_message::open);
    EXPECT_EQ(received.codes.back(), midi::in_message::close);
}

TEST(MidiLoopback, ListenersShareTheInputAndGetEveryMessageOnTheUiThread)
{
    static testing::ManualUiThread ui; // outlives the program's devices
    LoopbackDevices loop;
    if (!loop.running()) {
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    }
    // No Bluetooth library: the watch's refresh would run on the one built beside this test, in a worker whose
    // answer races the hand clock.
    ::setenv("BROVANE_BLE_DLL", "/nonexistent/libbrovane_ble.so", 1);
    startMidiDevices(ui);
    const std::vector<std::string> outputs = listMidiOutputs();
    const std::vector<std::string> inputs = midiIn().devices();
    const std::size_t out = positionOf(outputs, loop.sink());
    const std::size_t in = positionOf(inputs, loop.source());
    ASSERT_LT(out, outputs.size());
    ASSERT_LT(in, inputs.size());

    std::vector<MidiMessage> first;
    std::vector<MidiMessage> second;
    bool offThread = false;
    auto a = listenMidiInput(static_cast<int>(in), [&](const MidiMessage& m) {
        offThread = offThread || !ui.onUiThread();
        first.push_back(m);
    });
    auto b = listenMidiInput(static_cast<int>(in), [&](const MidiMessage& m) { second.push_back(m); });
    EXPECT_EQ(loop.layerInputPorts(), 1u);

    // The JACK tests run two at a time on one server: a port the other test makes or drops between the listing and
    // the open moves the devices' positions, and the open then names no device. The list is read again for a retry.
    auto port = [&]() -> std::unique_ptr<MidiOutPort> {
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                return openMidiOutput(attempt == 0 ? out : positionOf(listMidiOutputs(), loop.sink()));
            }
            catch (const MidiStateError&) {
            }
        }
        return nullptr;
    }();
    ASSERT_TRUE(port);
    ASSERT_TRUE(loop.joinLayerPorts());
    for (int attempt = 0; attempt < 5; ++attempt) {
        first.clear();
        second.clear();
        const int overruns = loop.overruns();
        port->send({0x90, 0x3C, 0x64});
        port->send({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});
        port->send({0xC5, 0x10});
        port->send({0x80, 0x3C, 0x00});
        if (pumpUntil(ui, [&] { return first.size() >= 3; }) || loop.overruns() == overruns) {
            break;
        }
    }
    EXPECT_THAT(first, ElementsAre(MidiMessage{0x90, 0x3C, 0x64}, MidiMessage{0xC5, 0x10, 0x00},
                                   MidiMessage{0x80, 0x3C, 0x00}));
    EXPECT_EQ(second, first);
    EXPECT_FALSE(offThread);

    // The watch reports the new input. The JACK server is shared with the other tests that run beside this one,
    // whose ports may come and go meanwhile: each such change is reported too, so the count is at least one and the
    // new input is listed.
    int changes = 0;
    auto watch = midiIn().subscribeDeviceChanges([&] { ++changes; });
    ui.advance(2s);
    loop.addPort("extra");
    ui.advance(2s);
    ui.advance(4s);
    EXPECT_GE(changes, 1);
    const std::vector<std::string> withExtra = midiIn().devices();
    EXPECT_TRUE(std::any_of(withExtra.begin(), withExtra.end(),
                            [](const std::string& name) { return name.find("extra") != std::string::npos; }));
    watch.close();

    a.close();
    b.close();
    ui.advance(2s);
    EXPECT_EQ(loop.layerInputPorts(), 0u);
    port->close();
    stopMidiDevices();
}

} // namespace
} // namespace brovane::devices
