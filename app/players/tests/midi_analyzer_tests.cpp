// The MIDI analyser's texts: decoded messages, the system's device list as CSV and as read from sysfs and the
// Bluetooth store, the hints for each device, and Bluetooth devices the input list does not show.
#include "app/players/midi_analyzer.h"
#include "app/shell/translator.h"

#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::players {
namespace {

using devices::MidiMessage;

TEST(MidiAnalyzer, MessagesReadAsTheirKindChannelAndValues)
{
    const shell::Translator sq;
    const shell::Translator en("en");
    struct Case {
        MidiMessage bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{0x90, 60, 0}, "Kanali 1 · Note Off C4 (60)"},
        {{0x91, 61, 100}, "Kanali 2 · Note On C#4 (61) forca 100"},
        {{0x80, 21, 64}, "Kanali 1 · Note Off A0 (21)"},
        {{0xB3, 64, 127}, "Kanali 4 · CC 64 Sustain = 127"},
        {{0xB0, 3, 9}, "Kanali 1 · CC 3 = 9"},
        {{0xE0, 0, 64}, "Kanali 1 · Pitch Bend 0"},
        {{0xEF, 127, 127}, "Kanali 16 · Pitch Bend 8191"},
        {{0xA2, 60, 33}, "Kanali 3 · Aftertouch C4 (60) = 33"},
        {{0xC5, 16}, "Kanali 6 · Program 16"},
        {{0xD0, 90}, "Kanali 1 · Aftertouch = 90"},
        {{0xF0, 0x7E, 0x7F, 0xF7}, "SysEx (4 bajte)"},
        {{0xF8}, "Clock"},
        {{0xFE}, "Active Sensing"},
        {{0xF1, 5}, "System F1"},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describeMidiMessage(c.bytes, sq), c.text) << hexBytes(c.bytes);
    EXPECT_EQ(describeMidiMessage({0xF0, 1, 0xF7}, en), "SysEx (3 bytes)");
    EXPECT_EQ(describeMidiMessage({0x90, 60, 1}, en), "Channel 1 · Note On C4 (60) velocity 1");
    EXPECT_EQ(hexBytes({0x0A, 0xFF, 0}), "0A FF 00");
    EXPECT_EQ(hexBytes({}), "");
}

TEST(MidiAnalyzer, CsvLinesGiveDevicesAudioFirstAndBadLinesNone)
{
    const std::string csv = "\"Class\",\"FriendlyName\",\"Status\"\n"
                            "\"HIDClass\",\"USB Input Device\",\"OK\"\n"
                            "\"MEDIA\",\"Pa4X \"\"Pro\"\"\",\"OK\"\r\n"
                            "\"Ports\",\"USB Serial\"\n" // two fields only
                            "\"USB\",\"   \",\"OK\"\n"   // no name
                            "\"MEDIA\",\" axe \",\"Error\"\n"
                            "garbage line\n"
                            "\"Bluetooth\",\"Piano X\",\"OK\",\"extra\"\n"
                            "\"Unclosed,\"x\n";
    const std::vector<PnpDevice> devices = parsePnpCsv(csv);
    EXPECT_EQ(devices, (std::vector<PnpDevice>{{"MEDIA", "axe", "Error"},
                                               {"MEDIA", "Pa4X \"Pro\"", "OK"},
                                               {"Bluetooth", "Piano X", "OK"},
                                               {"HIDClass", "USB Input Device", "OK"}}));
    EXPECT_TRUE(parsePnpCsv("").empty());
}

TEST(MidiAnalyzer, EachDeviceGetsTheHintOfItsClassAndStatus)
{
    const shell::Translator t;
    const std::vector<std::pair<PnpDevice, std::string>> cases = {
        {{"MEDIA", "x", "Error"}, "Windows e sheh, por s'punon (gjendja: Error). Zakonisht mungon driver-i."},
        {{"media", "x", "ok"}, "Pajisje zëri / MIDI: duhet të dalë te MIDI IN."},
        {{"Ports", "x", "OK"}, "Portë serike (COM), jo MIDI: programet MIDI nuk e shohin."},
        {{"Mouse", "x", "OK"}, "Pajisje HID (tastierë / maus), jo MIDI."},
        {{"BLUETOOTH", "x", "OK"}, "Bluetooth: pas çiftimit te Windows-i, MIDI del vetë te lista si \"BT: emri\"."},
        {{"", "x", "OK"}, "E panjohur për Windows-in: mungon driver-i."},
        {{"Unknown", "x", "OK"}, "E panjohur për Windows-in: mungon driver-i."},
        {{"Camera", "x", "OK"}, "Camera"},
    };
    for (const auto& [device, hint] : cases)
        EXPECT_EQ(pnpDeviceHint(device, t), hint) << device.deviceClass;
}

TEST(MidiAnalyzer, BluetoothDevicesNotAmongTheInputsAreNamed)
{
    const auto names = bluetoothDeviceNames(" Piano X \tid1\nNo tab here\n\tid2\nOther Keys\tid3\tmore\n");
    EXPECT_EQ(names, (std::vector<std::string>{"Piano X", "", "Other Keys"}));
    EXPECT_EQ(hiddenBluetoothNames(names, {"BT: Piano X", "Pa4X MIDI IN"}), (std::vector<std::string>{"Other Keys"}));
    // An input name held in the device's name counts too, without its "BT: ".
    EXPECT_TRUE(hiddenBluetoothNames({"Other Keys Pro"}, {"BT: other keys"}).empty());
    EXPECT_EQ(hiddenBluetoothNames({"Piano"}, {}), (std::vector<std::string>{"Piano"}));
}

void write(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

TEST(MidiAnalyzer, TheSystemsDevicesAreReadFromSysfsAndTheBluetoothStore)
{
    testing::ScratchFolder root;
    const auto usb = root / "usb";
    // A keyboard with an audio interface and a driver, a serial adapter without driver, a mouse, a root hub and a
    // device without a name; one name with a control character.
    write(usb / "1-1" / "product", "Pa4X Musical Instrument");
    write(usb / "1-1" / "manufacturer", "Maker");
    write(usb / "1-1" / "1-1:1.0" / "bInterfaceClass", "03");
    write(usb / "1-1" / "1-1:1.1" / "bInterfaceClass", "01");
    write(usb / "1-1" / "1-1:1.1" / "driver" / "x", "");
    write(usb / "1-2" / "product", "Serial\x1b[2J Adapter");
    write(usb / "1-2" / "1-2:1.0" / "bInterfaceClass", "02");
    write(usb / "1-3" / "product", "Optical Mouse");
    write(usb / "1-3" / "1-3:1.0" / "bInterfaceClass", "03");
    write(usb / "1-3" / "1-3:1.0" / "driver" / "x", "");
    write(usb / "usb1" / "product", "xHCI Host Controller");
    write(usb / "1-4" / "idVendor", "0001");
    write(root / "bt" / "00:11:22:33:44:55" / "AA:BB:CC:DD:EE:FF" / "info", "[General]\nName=Piano X\nClass=0x1");
    const std::vector<PnpDevice> devices = listPnpMidiDevices({usb, root / "bt"});
    EXPECT_EQ(devices, (std::vector<PnpDevice>{{"MEDIA", "Maker Pa4X Musical Instrument", "OK"},
                                               {"HIDCLASS", "Optical Mouse", "OK"},
                                               {"BLUETOOTH", "Piano X", "OK"},
                                               {"PORTS", "Serial\xEF\xBF\xBD[2J Adapter", "Error"}}));
    // Without sysfs the list cannot be read; without a readable store there are just no Bluetooth devices.
    EXPECT_THROW(listPnpMidiDevices({root / "none", root / "bt"}), std::filesystem::filesystem_error);
    EXPECT_EQ(listPnpMidiDevices({usb, root / "none"}).size(), 3u);
}

} // namespace
} // namespace brovane::players
