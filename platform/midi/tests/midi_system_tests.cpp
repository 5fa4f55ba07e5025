/*
 * Checks the packed-message and device-list helpers without a MIDI device, then the real service
 * with no server to reach. The first two tests need no service: one runs a table of packed words,
 * the other lists a stub system with a gap in its ids. The last goes through the process-wide
 * service, so its environment variable has to be set before anything else in the process makes
 * that service contact JACK.
 */
#include "platform/midi/midi_system.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brovane::platform::midi {
namespace {

TEST(ShortMessage, PackedWordGoesOutWithTheBytesItsStatusNeeds)
{
    struct Case {
        std::uint32_t packed;
        std::vector<std::uint8_t> bytes;
    };
    // The length must come from the status, not from which bytes are zero: 0x00007F80 still sends
    // its zero third byte, while 0x7F7F40D3 drops two bytes that are set.
    const Case cases[] = {
        {0x00643C90, {0x90, 0x3C, 0x64}}, // note on
        {0x00007F80, {0x80, 0x7F, 0x00}}, // note off keeps its zero velocity
        {0x0000074B, {}},                 // a data byte first: no status, nothing goes out
        {0x000010C5, {0xC5, 0x10}},       // program change: two bytes
        {0x7F7F40D3, {0xD3, 0x40}},       // channel pressure ignores the upper bytes
        {0x004000E1, {0xE1, 0x00, 0x40}}, // pitch bend
        {0x00007BB0, {0xB0, 0x7B, 0x00}}, // controller
        {0x00000AF3, {0xF3, 0x0A}},       // song select
        {0x00102AF2, {0xF2, 0x2A, 0x10}}, // song position
        {0x000000F8, {0xF8}},             // clock
        {0x000000FE, {0xFE}},             // active sensing
        {0x000000F0, {}},                 // system exclusive never travels as a short message
        {0x000000F7, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unpackShortMessage(c.packed), c.bytes) << std::hex << c.packed;
    }
}

TEST(DeviceList, PositionsKeepTheIdOfTheDeviceTheyShow)
{
    // Only the two output listing calls matter here; the other overrides exist because the base
    // declares them pure virtual.
    class TwoOfThree final : public MidiSystem {
      public:
        std::uint32_t outGetNumDevs() override { return 3; }
        MidiResult outGetDevCaps(std::uint32_t id, std::string& name) override
        {
            // The gap is in the middle so that later positions differ from their ids; if the last
            // device failed instead, returning the position itself would pass.
            if (id == 1) {
                return result::noDriver;
            }
            name = "port " + std::to_string(id);
            return result::ok;
        }
        MidiResult outOpen(MidiOutHandle&, std::uint32_t) override { return result::error; }
        MidiResult outShortMsg(MidiOutHandle, std::uint32_t) override { return result::error; }
        MidiResult outPrepareHeader(MidiOutHandle, MidiHeader&) override { return result::error; }
        MidiResult outLongMsg(MidiOutHandle, MidiHeader&) override { return result::error; }
        MidiResult outUnprepareHeader(MidiOutHandle, MidiHeader&) override { return result::error; }
        MidiResult outReset(MidiOutHandle) override { return result::error; }
        MidiResult outClose(MidiOutHandle) override { return result::error; }
        std::uint32_t inGetNumDevs() override { return 0; }
        MidiResult inGetDevCaps(std::uint32_t, std::string&) override { return result::error; }
        MidiResult inOpen(MidiInHandle&, std::uint32_t, MidiInProc, std::uintptr_t) override { return result::error; }
        MidiResult inStart(MidiInHandle) override { return result::error; }
        MidiResult inStop(MidiInHandle) override { return result::error; }
        MidiResult inReset(MidiInHandle) override { return result::error; }
        MidiResult inClose(MidiInHandle) override { return result::error; }
    } system;

    const MidiDeviceList list = listOutputDevices(system);
    EXPECT_EQ(list.names, (std::vector<std::string>{"port 0", "port 2"}));
    EXPECT_EQ(list.idAt(0), 0u);
    EXPECT_EQ(list.idAt(1), 2u);
    // 2 is a device id but lies past the end of the two-entry list, so a lookup by id instead of
    // position would show up here.
    EXPECT_EQ(list.idAt(2), std::nullopt);
}

} // namespace
} // namespace brovane::platform::midi

namespace brovane::platform::midi {
namespace {

TEST(SystemMidi, WithoutAServerTheListsAreEmptyAndOpensFail)
{
    // A server name nobody runs, set before this process first reaches the MIDI service.
    ::setenv("JACK_DEFAULT_SERVER", "brovane-no-such-server", 1);
    MidiSystem& system = systemMidi();
    EXPECT_EQ(system.outGetNumDevs(), 0u);
    EXPECT_EQ(system.inGetNumDevs(), 0u);
    MidiOutHandle out = 0;
    // The listing above left the table empty, so id 0 fails the range check before any client is
    // made.
    EXPECT_EQ(system.outOpen(out, 0), result::badDeviceId);
    MidiInHandle in = 0;
    EXPECT_EQ(system.inOpen(
                  in, 0, [](MidiInHandle, std::uint32_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) {}, 0),
              result::badDeviceId);
    // Handles are written only when an open succeeds, so both keep the invalid value 0.
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(in, 0u);
    // The message itself must be well formed, because an unusable status is answered with
    // invalidParam before the handle is looked up.
    EXPECT_EQ(system.outShortMsg(1, 0x00643C90), result::invalidHandle);
}

} // namespace
} // namespace brovane::platform::midi
