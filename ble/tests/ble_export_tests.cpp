// The exports as the app binds them, on the system's own backends. The Bluetooth LE paths are tested without a
// system bus: they fail the way a machine without Bluetooth does.
#include "ble/tests/ble_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace brovane::ble::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Triples = std::vector<std::int32_t>;

class Exports : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(ble.load()) << ble.library.lastError(); }

    Triples decode(const Bytes& packet)
    {
        // Room for one message per byte and one more, so the capacity never cuts a result short.
        std::vector<std::int32_t> out(3 * packet.size() + 3, -1);
        const std::int32_t count = ble.decode(packet.data(), static_cast<std::int32_t>(packet.size()), out.data(),
                                              static_cast<std::int32_t>(out.size()));
        // Keeps the counted messages only. A surplus or missing message then changes the length
        // and fails the comparison.
        out.resize(3 * static_cast<std::size_t>(std::max(count, 0)));
        return out;
    }

    BleLibrary ble;
};

void noCallback(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}

TEST_F(Exports, PacketsDecodeToTheirMessages)
{
    struct Case {
        const char* what;
        Bytes packet;
        Triples messages;
    };
    // Some cases turn on one parser step. In "time stamp between status and data" 0x90 is kept as
    // running status, so 0x3C, 0x64 complete it after the second 0x80. In "interrupted note" the
    // 0x3C is dropped at the time stamp, and the 0x64 left after the clock is one byte short of a
    // message. In "real time inside system exclusive" 0xF8 is delivered without ending the
    // exclusive, so 0x09 is still skipped.
    const Case cases[] = {
        {"note on", {0x80, 0x80, 0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x64}},
        {"running status without a time stamp",
         {0x80, 0x80, 0x90, 0x3C, 0x64, 0x3E, 0x64},
         {0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64}},
        {"running status after a time stamp",
         {0x80, 0x80, 0x90, 0x3C, 0x64, 0x81, 0x3E, 0x64},
         {0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64}},
        {"time stamp between status and data", {0x80, 0x80, 0x90, 0x80, 0x3C, 0x64}, {0x90, 0x3C, 0x64}},
        {"program change", {0x80, 0x80, 0xC0, 0x05}, {0xC0, 0x05, 0x00}},
        {"clock", {0x80, 0x80, 0xF8}, {0xF8, 0, 0}},
        {"system exclusive dropped", {0x80, 0x80, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x80, 0xF7}, {}},
        {"real time inside system exclusive",
         {0x80, 0x80, 0xF0, 0x7E, 0x7F, 0x80, 0xF8, 0x09, 0x80, 0xF7, 0x80, 0x90, 0x3C, 0x64},
         {0xF8, 0, 0, 0x90, 0x3C, 0x64}},
        {"system common clears running status", {0x80, 0x80, 0xF2, 0x10, 0x20, 0x30, 0x40}, {0xF2, 0x10, 0x20}},
        {"time code", {0x80, 0x80, 0xF1, 0x10, 0x20}, {0xF1, 0x10, 0x00}},
        {"tune request then a stray data byte", {0x80, 0x80, 0xF6, 0x3C}, {0xF6, 0, 0}},
        {"incomplete", {0x80, 0x80, 0x90, 0x3C}, {}},
        {"interrupted note", {0x80, 0x80, 0x90, 0x3C, 0x80, 0xF8, 0x64}, {0xF8, 0, 0}},
        {"no running status yet", {0x80, 0x3C, 0x64}, {}},
        {"header without bit 7", {0x00, 0x80, 0x90, 0x3C, 0x64}, {}},
        {"one byte", {0x80}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.packet), c.messages) << c.what;
    }
}

TEST_F(Exports, DecodeCountsMessagesBeyondTheCapacityWithoutWritingThem)
{
    const Bytes two = {0x80, 0x80, 0x90, 0x3C, 0x64, 0x3E, 0x64};
    std::int32_t out[6] = {-1, -1, -1, -1, -1, -1};
    // A capacity of 5 holds one whole message; the second is counted, but none of its bytes are
    // written, not even the two that would fit.
    EXPECT_EQ(ble.decode(two.data(), 7, out, 5), 2);
    EXPECT_THAT(out, ::testing::ElementsAre(0x90, 0x3C, 0x64, -1, -1, -1));
    // A null output only counts, which lets a caller size its buffer first.
    EXPECT_EQ(ble.decode(two.data(), 7, nullptr, 0), 2);
    EXPECT_EQ(ble.decode(nullptr, 7, out, 6), 0);
    // One byte can only be a header, so nothing is parsed.
    EXPECT_EQ(ble.decode(two.data(), 1, out, 6), 0);
}

TEST_F(Exports, BadArgumentsAndUnknownHandlesChangeNothing)
{
    EXPECT_EQ(ble.open(nullptr, &noCallback), -1);
    EXPECT_EQ(ble.open(u"BLEGATT:x", nullptr), -1);
    // No open has succeeded yet, so 1 is as unknown as 99. Each export has its own answer for
    // that: -2 for states, -1 for the note, 0 for rate, peak and frames.
    for (std::int32_t handle : {0, -1, 1, 99}) {
        EXPECT_EQ(ble.state(handle), -2) << handle;
        EXPECT_EQ(ble.note(handle, nullptr, 0), -1) << handle;
        ble.close(handle);
        EXPECT_EQ(ble.capState(handle), -2) << handle;
        EXPECT_EQ(ble.capRate(handle), 0) << handle;
        EXPECT_EQ(ble.capPeak(handle), 0.0f) << handle;
        float frames[4] = {};
        EXPECT_EQ(ble.capRead(handle, frames, 2), 0) << handle;
        ble.capFlush(handle);
        ble.capClose(handle);
    }
    // The refused opens made no handle: the first real one is 1.
    const std::int64_t first = ble.open(u"BLEGATT:x", &noCallback);
    // The exact numbers hold only if no earlier open has used this handle table.
    EXPECT_EQ(first, 1);
    ble.close(1);
    // The handle is unknown as soon as close returns, even if its connection worker is still
    // running.
    EXPECT_EQ(ble.state(1), -2);
    EXPECT_EQ(ble.note(1, nullptr, 0), -1);
    ble.close(1);
    // A closed handle's number is not given out again.
    EXPECT_EQ(ble.open(u"BLEGATT:x", &noCallback), 2);
    ble.close(2);
}

TEST_F(Exports, WithoutABluetoothStackListingAnswersAndDirectOpensFailWithANote)
{
    // No system bus, whatever the machine has: the library connects at its first Bluetooth call.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/brovane-test-bus", 1);
    // Having no Bluetooth must not make the whole listing fail. What else it contains depends on
    // the machine, so the text is not compared.
    EXPECT_NE(ble.listText(), u"<failed>");

    struct Case {
        const char16_t* id;
        const char16_t* note; // null: a platform code "0x" + 8 digits
    };
    // The malformed ids end in fixed notes, while the well-formed ones end in a platform error.
    // Its value is left open and only its form is checked.
    const Case cases[] = {
        {u"BLEGATT:not-a-device-path", u"direct: device null"},
        {u"BLEGATT:ADDR:xyz", u"direct: device not in range"},
        {u"BLEGATT:/org/bluez/hci0/dev_00_11_22_33_44_55", nullptr},
        {u"BLEGATT:ADDR:001122334455", nullptr},
    };
    for (const Case& c : cases) {
        const std::int64_t handle = ble.open(c.id, &noCallback);
        ASSERT_GE(handle, 1);
        const auto h = static_cast<std::int32_t>(handle);
        // Opening returns before the attempt is over, so the failure has to be waited for.
        ASSERT_TRUE(eventually([&] { return ble.state(h) == -1; })) << narrow(c.id);
        // Read before the close, which removes the handle and its note with it.
        const std::u16string note = ble.noteOf(h);
        if (c.note != nullptr) {
            EXPECT_EQ(note, c.note) << narrow(c.id);
        }
        else {
            EXPECT_THAT(narrow(note), ::testing::MatchesRegex("direct: 0x[0-9A-F]{8}")) << narrow(c.id);
        }
        ble.close(h);
    }
}

TEST_F(Exports, TextsAreCutToTheCapacityAndAlwaysTerminated)
{
    // The note of a failed direct open is a known text to cut.
    const auto h = static_cast<std::int32_t>(ble.open(u"BLEGATT:not-a-device-path", &noCallback));
    // The note must be final before its length is compared, so this waits for the attempt to fail.
    ASSERT_TRUE(eventually([&] { return ble.state(h) == -1; }));
    const std::u16string full = u"direct: device null";
    const auto length = static_cast<std::int32_t>(full.size());
    struct Case {
        std::int32_t capacity;
        std::u16string written; // what the buffer holds before its NUL; "#" when untouched
    };
    // The full text has 19 units. Capacity 1 leaves room for the NUL only, 8 gives the 7 units
    // "direct:", and 20 is the smallest that holds everything. Zero and negative capacities write
    // nothing.
    const Case cases[] = {{0, u"#"}, {-3, u"#"}, {1, u""}, {8, full.substr(0, 7)}, {length + 1, full}};
    for (const Case& c : cases) {
        std::u16string buffer(64, u'#');
        // The full length comes back whatever was written, so a caller can ask again with length +
        // 1.
        EXPECT_EQ(ble.note(h, buffer.data(), c.capacity), length) << c.capacity;
        if (c.written == u"#") {
            // Compares all 64 units, since without a NUL the text has no end and a stray write
            // could be anywhere.
            EXPECT_EQ(buffer, std::u16string(64, u'#')) << c.capacity;
        }
        else {
            EXPECT_EQ(std::u16string(buffer.c_str()), c.written) << c.capacity;
        }
    }
    // A null buffer asks for the length only, even with a positive capacity.
    EXPECT_EQ(ble.note(h, nullptr, 100), length);
    ble.close(h);
}

} // namespace
} // namespace brovane::ble::testing
