/*
 * Checks the Bluetooth MIDI binding: reading the device text, choosing the library path, and
 * talking to a loaded library. The StandIn tests open a scripted library twice, once through the
 * binding and once directly, and both share one set of globals, so a test can set what the binding
 * will see. Messages start on a thread of that library, are queued by the binding and reach the
 * handler when the test runs the UI thread's pending work. The last test covers a library that
 * cannot be loaded and one that lacks the optional exports.
 */
#include "app/devices/ble_midi.h"
#include "testing/manual_ui_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace brovane::devices {
namespace {

using ::testing::ElementsAre;

// A line needs exactly two tab-separated fields, and the Bluetooth sign may be in either one: "My
// Bluetooth Keys" passes with a USB id. The "(Bluetooth MIDI IN)" ending is cut from the name
// unless nothing would remain, in which case the whole name stays. Blank lines are skipped and
// upper or lower case does not matter in the id.
TEST(BleDeviceList, LinesBecomeBluetoothInputsOnlyWithTwoFieldsAndABluetoothSign)
{
    struct Case {
        const char* text;
        std::vector<BleDeviceEntry> entries;
    };
    const Case cases[] = {
        {"Piano (Bluetooth MIDI IN)\tBLEGATT:ADDR:0123456789AB", {{"BT: Piano", "BLEGATT:ADDR:0123456789AB"}}},
        {"(Bluetooth MIDI IN)\tBLEGATT:x", {{"BT: (Bluetooth MIDI IN)", "BLEGATT:x"}}},
        {"Keyboard\tUSB\\VID_0944&PID_0117", {}},
        {"Keyboard\tBTHLE\\DEV_0123", {{"BT: Keyboard", "BTHLE\\DEV_0123"}}},
        {"Keyboard\tMIDI\\{03B80E5A-EDE8-4B33-A751-6CE34EC4C700}",
         {{"BT: Keyboard", "MIDI\\{03B80E5A-EDE8-4B33-A751-6CE34EC4C700}"}}},
        {"My Bluetooth Keys\tUSB\\1", {{"BT: My Bluetooth Keys", "USB\\1"}}},
        {"Piano\tBLEGATT:1\textra", {}},                        // three fields
        {"Piano BLEGATT:1", {}},                                // no tab
        {"Piano\t  BTHLE\\1  \r", {{"BT: Piano", "BTHLE\\1"}}}, // the id is trimmed
        {"A\tBLEGATT:1\n\nB\tUSB\\2\nC\tbluetooth#3\n", {{"BT: A", "BLEGATT:1"}, {"BT: C", "bluetooth#3"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseBleDeviceList(c.text), c.entries) << c.text;
    }
}

TEST(BleLibraryPath, OnlyAnAbsolutePathIsEverLoaded)
{
    ::setenv("BROVANE_BLE_DLL", "libbrovane_ble.so", 1);
    // A relative path in the variable gives no path at all, rather than falling back to the
    // default one.
    EXPECT_EQ(defaultBleLibraryPath(), std::nullopt);
    ::setenv("BROVANE_BLE_DLL", "/opt/ble/libbrovane_ble.so", 1);
    EXPECT_EQ(defaultBleLibraryPath(), std::filesystem::path("/opt/ble/libbrovane_ble.so"));
    ::unsetenv("BROVANE_BLE_DLL");
    // Without the variable there is a default, and it must be absolute as well.
    ASSERT_TRUE(defaultBleLibraryPath().has_value());
    EXPECT_EQ(defaultBleLibraryPath()->filename(), "libbrovane_ble.so");
    EXPECT_TRUE(defaultBleLibraryPath()->is_absolute());
}

class StandIn : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The function pointers below point into this library and are valid while script keeps it
        // open.
        ASSERT_TRUE(script.open(BLE_STANDIN_PATH)) << script.lastError();
        setList = script.function<void (*)(const char16_t*)>("standin_set_list");
        setNote = script.function<void (*)(const char16_t*)>("standin_set_note");
        fire = script.function<void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t)>("standin_fire");
        tapCalls = script.function<int (*)()>("standin_tap_calls");
    }

    platform::DynamicLibrary script; // the same library the binding loads, for scripting it
    void (*setList)(const char16_t*) = nullptr;
    void (*setNote)(const char16_t*) = nullptr;
    void (*fire)(std::int32_t, std::int32_t, std::int32_t, std::int32_t) = nullptr;
    int (*tapCalls)() = nullptr;
    testing::ManualUiThread ui;
};

TEST_F(StandIn, MessagesFromTheLibrarysThreadReachTheHandlerOnTheUiThread)
{
    BleMidi ble(ui, std::filesystem::path(BLE_STANDIN_PATH));
    std::vector<MidiMessage> received;
    const auto device = ble.open("BLEGATT:ADDR:0123456789AB", [&](const MidiMessage& m) {
        EXPECT_TRUE(ui.onUiThread());
        received.push_back(m);
    });
    ASSERT_TRUE(device.has_value());
    // fire() returns after the library's thread has finished its callback. The list being empty
    // afterwards therefore shows that the message was queued, not that it is still to come.
    fire(static_cast<std::int32_t>(device->handle), 0xC5, 0x10, 0);
    fire(static_cast<std::int32_t>(device->handle), 0xD2, 0x40, 0);
    fire(static_cast<std::int32_t>(device->handle), 0x90, 0x3C, 0x64);
    EXPECT_TRUE(received.empty()); // nothing runs on the library's thread
    ui.runPending();
    // Program change (0xC5) and channel pressure (0xD2) carry one data byte in MIDI, so the
    // expected messages have two bytes; the note has three.
    EXPECT_THAT(received, ElementsAre(MidiMessage{0xC5, 0x10}, MidiMessage{0xD2, 0x40}, MidiMessage{0x90, 0x3C, 0x64}));

    EXPECT_EQ(ble.state(device->handle), 1);
    setNote(u"direct: ok");
    EXPECT_EQ(ble.noteText(device->handle), "direct: ok");

    // A message already on its way when the device closes is dropped.
    fire(static_cast<std::int32_t>(device->handle), 0x80, 0x3C, 0);
    ble.close(*device);
    ui.runPending();
    EXPECT_EQ(received.size(), 3u);
    // After closing, the library no longer knows the handle and answers -2, where an open one
    // gives 1.
    EXPECT_EQ(ble.state(device->handle), -2);

    EXPECT_EQ(ble.open("refuse-this", [](const MidiMessage&) {}), std::nullopt);
}

TEST_F(StandIn, TheEngineTapIsRegisteredOnce)
{
    BleMidi ble(ui, std::filesystem::path(BLE_STANDIN_PATH));
    int sink = 0;
    // The count belongs to the library and may include calls from earlier tests, so just the
    // difference is checked.
    const int before = tapCalls();
    EXPECT_FALSE(ble.tapEngine(nullptr));
    EXPECT_TRUE(ble.tapEngine(&sink));
    EXPECT_TRUE(ble.tapEngine(&sink));
    // Three calls lead to a single registration: the null sink is turned down without reaching the
    // library, and the repeat reports success without registering again.
    EXPECT_EQ(tapCalls(), before + 1);
}

TEST_F(StandIn, TheDeviceTextIsReadAtOnceOrRefreshedInTheWorker)
{
    BleMidi ble(ui, std::filesystem::path(BLE_STANDIN_PATH));
    setList(u"Piano (Bluetooth MIDI IN)\tBLEGATT:1\nUSB Keys\tUSB\\2\n");
    EXPECT_THAT(ble.devices(), ElementsAre(BleDeviceEntry{"BT: Piano", "BLEGATT:1"}));
    setList(nullptr); // the listing fails
    // The failed listing gives an empty list and not the earlier Piano entry, so a direct read is
    // not kept for the next call.
    EXPECT_TRUE(ble.devices().empty());

    setList(u"Organ\tBLEGATT:2");
    std::optional<std::string> refreshed;
    ble.refresh([&](const std::string& text) { refreshed = text; });
    // The worker finishes at its own time, so pending UI work is run until the text arrives. The
    // deadline turns a missing callback into a failed assertion rather than a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!refreshed && std::chrono::steady_clock::now() < deadline) {
        ui.runPending();
        std::this_thread::yield();
    }
    // The callback receives the raw text, before it is parsed into entries.
    ASSERT_EQ(refreshed, "Organ\tBLEGATT:2");
    setList(u"");
    EXPECT_THAT(ble.devices(), ElementsAre(BleDeviceEntry{"BT: Organ", "BLEGATT:2"})); // the cached text
    ble.forgetDeviceList();
    // Once the kept text is forgotten, the library is asked again and now has an empty list.
    EXPECT_TRUE(ble.devices().empty());
}

TEST_F(StandIn, AMissingLibraryOrExportSwitchesBluetoothOff)
{
    BleMidi missing(ui, std::filesystem::path("/nonexistent/libbrovane_ble.so"));
    int sink = 0;
    EXPECT_FALSE(missing.available());
    EXPECT_TRUE(missing.devices().empty());
    EXPECT_EQ(missing.open("BLEGATT:1", [](const MidiMessage&) {}), std::nullopt);
    EXPECT_FALSE(missing.tapEngine(&sink));
    EXPECT_EQ(missing.noteText(1), "");
    EXPECT_EQ(missing.state(1), -2);
    std::optional<std::string> refreshed;
    missing.refresh([&](const std::string& text) { refreshed = text; });
    // Without a library the callback runs inside refresh() with empty text; no pending UI work has
    // to be run first.
    EXPECT_EQ(refreshed, "");

    BleMidi partial(ui, std::filesystem::path(BLE_PARTIAL_PATH));
    ASSERT_TRUE(partial.available());
    EXPECT_FALSE(partial.tapEngine(&sink));
    EXPECT_EQ(partial.noteText(1), "");
    // With a loaded library that has no state export, a handle counts as open and gives 1, even
    // though nothing was opened here. The missing library above gives -2.
    EXPECT_EQ(partial.state(1), 1);
}

} // namespace
} // namespace brovane::devices
