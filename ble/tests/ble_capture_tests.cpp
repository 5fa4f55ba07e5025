// Capture on endpoints fed from WAV files: formats, the ring, the meter and a lost endpoint.
#include "ble/capture.h"
#include "ble/tests/ble_library.h"
#include "ble/tests/wav_capture_standin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brovane::ble::testing {
namespace {

// Low byte first, as WAV data is stored. Taking int lets a case write samples with their sign:
// -0x8000 becomes the bytes 00 80.
std::string le16(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    }
    return out;
}

// Unsigned elements let 0xC0000000 stand in a braced list, where int would be a narrowing error.
std::string le32(std::initializer_list<std::uint32_t> values)
{
    std::string out;
    for (std::uint32_t v : values) {
        for (int k = 0; k < 4; ++k) {
            out += static_cast<char>((v >> (8 * k)) & 0xFF);
        }
    }
    return out;
}

// Copying the bytes is the defined way to read a float's representation; a pointer cast would
// break the aliasing rules.
std::uint32_t floatBits(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

class Capture : public ::testing::Test {
  protected:
    void SetUp() override { useCaptureSystem(&system); }
    void TearDown() override
    {
        // Handles are closed while the test's system is still installed. The system is a member of
        // the fixture, so it outlives this step.
        for (std::int32_t h : handles) {
            brovane_cap_close(h);
        }
        useCaptureSystem(nullptr);
    }

    std::int32_t open(const std::string& name)
    {
        // Widens character by character, which is right for the ASCII names used here. A name that
        // was never added makes an unknown endpoint.
        const std::u16string id = u"wav:" + std::u16string(name.begin(), name.end());
        const std::int32_t h = brovane_cap_open(id.c_str());
        handles.push_back(h);
        return h;
    }

    // Reads until `frames` frames came, or nothing more comes for a while.
    std::vector<float> readFrames(std::int32_t h, std::size_t frames)
    {
        std::vector<float> all;
        std::vector<float> buffer(2 * 4096);
        eventually([&] {
            const std::int32_t n = brovane_cap_read(h, buffer.data(), 4096);
            // A frame is two floats, so n frames take 2 * n of them. What came is returned even on
            // a timeout, and the caller's comparison then shows what is missing.
            all.insert(all.end(), buffer.begin(), buffer.begin() + 2 * n);
            return all.size() >= 2 * frames;
        });
        return all;
    }

    WavCaptureSystem system;
    std::vector<std::int32_t> handles;
};

TEST_F(Capture, SamplesBecomeFloatStereo)
{
    struct Case {
        const char* name;
        std::string wav;
        std::vector<float> frames; // left, right, ...
    };
    // Expected values are the sample over its full scale: 0x4000 / 32768 = 0.5, and the 24-bit
    // bytes 00 00 80 are -8388608 / 8388608 = -1. Mono fills both sides; six channels keep the
    // first two, and the 0x7FFF in the others would show up if they were mixed in. Byte strings
    // carry their length because they contain NULs.
    const Case cases[] = {
        {"mono16", makeWav(1, 1, 48000, 16, le16({0x4000, -0x8000})), {0.5f, 0.5f, -1.0f, -1.0f}},
        {"stereo16", makeWav(1, 2, 48000, 16, le16({0x4000, -0x4000})), {0.5f, -0.5f}},
        {"six16", makeWav(1, 6, 48000, 16, le16({0x2000, 0x1000, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF})), {0.25f, 0.125f}},
        {"mono24", makeWav(1, 1, 48000, 24, std::string("\x00\x00\x80\x00\x00\x40", 6)), {-1.0f, -1.0f, 0.5f, 0.5f}},
        {"stereo32", makeWav(1, 2, 44100, 32, le32({0x40000000u, 0xC0000000u})), {0.5f, -0.5f}},
        {"float", makeWav(3, 2, 48000, 32, le32({floatBits(0.25f), floatBits(-0.75f)})), {0.25f, -0.75f}},
        {"extensible float", makeWav(3, 1, 48000, 32, le32({floatBits(0.125f)}), true), {0.125f, 0.125f}},
        {"extensible 24", makeWav(1, 2, 48000, 24, std::string("\x00\x00\x40\x00\x00\xC0", 6), true), {0.5f, -0.5f}},
    };
    for (const Case& c : cases) {
        system.add({c.name, c.wav});
        const std::int32_t h = open(c.name);
        ASSERT_GE(h, 1);
        // Waits only for the state to leave 0, so a refused format fails the next check at once
        // and not by a timeout.
        ASSERT_TRUE(eventually([&] { return brovane_cap_state(h) != 0; })) << c.name;
        EXPECT_EQ(brovane_cap_state(h), 1) << c.name;
        EXPECT_EQ(readFrames(h, c.frames.size() / 2), c.frames) << c.name;
    }
    // Index 4 is "stereo32", the one case not at 48000 Hz, which shows that the rate comes from
    // the file.
    EXPECT_EQ(brovane_cap_rate(handles[4]), 44100);
}

TEST_F(Capture, RefusedFormatsAndUnknownEndpointsFail)
{
    system.add({"eight", makeWav(1, 1, 48000, 8, std::string("\x80\x80", 2))});
    system.add({"double", makeWav(3, 1, 48000, 64, std::string(16, '\0'))});
    system.add({"forty", makeWav(1, 1, 48000, 40, std::string(10, '\0'))});
    // "missing" is never added to the system, so it covers the unknown endpoint next to the three
    // refused formats.
    for (const std::string name : {"eight", "double", "forty", "missing"}) {
        const std::int32_t h = open(name);
        // Opening succeeds even for these; the refusal arrives later through the state.
        ASSERT_GE(h, 1) << name;
        ASSERT_TRUE(eventually([&] { return brovane_cap_state(h) == -1; })) << name;
        EXPECT_EQ(brovane_cap_rate(h), 0) << name;
        float frames[2];
        EXPECT_EQ(brovane_cap_read(h, frames, 1), 0) << name;
    }
}

TEST_F(Capture, SilentPacketsAddZerosAndTheMeterReportsOnce)
{
    WavEndpoint e{"silent", makeWav(1, 1, 48000, 16, le16({0x4000, 0x2000, 0x4000, 0x2000})), 2, 3};
    system.add(e);
    const std::int32_t h = open("silent");
    // Seven frames: two from the file, three of silence, then the remaining two. Silence must take
    // its place in time and not be skipped.
    const std::vector<float> frames = readFrames(h, 7);
    EXPECT_EQ(frames, (std::vector<float>{0.5f, 0.5f, 0.25f, 0.25f, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.25f, 0.25f}));
    EXPECT_EQ(brovane_cap_peak(h), 0.5f);
    // Reading the peak resets it, so with no new frames the second answer is 0.
    EXPECT_EQ(brovane_cap_peak(h), 0.0f);
}

TEST_F(Capture, TheRingKeepsTheNewestThirtySecondsAndFlushDropsWhatIsUnread)
{
    // At 100 Hz the ring holds 3000 frames; 3500 arrive before the first read.
    std::string data;
    for (int i = 0; i < 3500; ++i) {
        data += le16({i});
    }
    system.add({"long", makeWav(1, 1, 100, 16, data), 700});
    const std::int32_t h = open("long");
    // The samples rise, so the last one is the peak, and seeing it means the end has arrived.
    // Earlier polls reset the meter but can't hide it. Reading frames to find out would empty the
    // ring.
    ASSERT_TRUE(eventually([&] { return brovane_cap_peak(h) >= 3499.0f / 32768.0f; }));
    std::vector<float> frames(2 * 4000);
    ASSERT_EQ(brovane_cap_read(h, frames.data(), 4000), 3000);
    // 3500 - 3000 = 500 frames were overwritten, so the oldest one left has the value 500. Index 2
    // * 2999 is the left side of the last frame.
    EXPECT_EQ(frames[0], 500.0f / 32768.0f);
    EXPECT_EQ(frames[2 * 2999], 3499.0f / 32768.0f);
    EXPECT_EQ(brovane_cap_read(h, frames.data(), 4000), 0);

    system.add({"again", makeWav(1, 1, 100, 16, le16({1, 2, 3}))});
    const std::int32_t h2 = open("again");
    // Waits on the meter, since a read would take the very frames the flush has to drop.
    ASSERT_TRUE(eventually([&] { return brovane_cap_peak(h2) > 0.0f; }));
    brovane_cap_flush(h2);
    EXPECT_EQ(brovane_cap_read(h2, frames.data(), 10), 0);
}

TEST_F(Capture, ALostEndpointFailsAndKeepsItsFramesReadable)
{
    system.add({"unplugged", makeWav(1, 1, 48000, 16, le16({0x4000, 0x4000})), 2, 0, true});
    const std::int32_t h = open("unplugged");
    ASSERT_TRUE(eventually([&] { return brovane_cap_state(h) == -1; }));
    float frames[8];
    // Asks for four frames and gets the two that arrived before the loss; the failed state doesn't
    // block reading.
    EXPECT_EQ(brovane_cap_read(h, frames, 4), 2);
    EXPECT_EQ(frames[0], 0.5f);
    // The rate stays known after a loss, unlike for a refused format, where it is 0.
    EXPECT_EQ(brovane_cap_rate(h), 48000);
}

TEST_F(Capture, HandlesCountUpAndUnknownOnesAnswerNothing)
{
    system.add({"a", makeWav(1, 1, 48000, 16, le16({1}))});
    const std::int32_t first = brovane_cap_open(nullptr); // the default endpoint
    EXPECT_EQ(first, 1);
    brovane_cap_close(first);
    // A second close of the same handle must do nothing.
    brovane_cap_close(first);
    EXPECT_EQ(brovane_cap_state(first), -2);
    const std::int32_t second = brovane_cap_open(u"");
    // Closing the first handle doesn't free its number for reuse, so a stale handle can't reach a
    // newer capture.
    EXPECT_EQ(second, 2);
    // Opened without the helper, so it is recorded by hand for TearDown to close.
    handles.push_back(second);
    float frames[2];
    // A null buffer, a zero count and a negative count all read nothing.
    EXPECT_EQ(brovane_cap_read(second, nullptr, 1), 0);
    EXPECT_EQ(brovane_cap_read(second, frames, 0), 0);
    EXPECT_EQ(brovane_cap_read(second, frames, -1), 0);
}

TEST_F(Capture, TheEndpointListIsNameTabIdLines)
{
    EXPECT_EQ(brovane_cap_list(nullptr, 0), 0);
    char16_t lone[2] = {u'#', u'#'};
    EXPECT_EQ(brovane_cap_list(lone, 2), 0);
    // The '#' is overwritten: even an empty list writes its terminator.
    EXPECT_EQ(lone[0], 0);
    system.add({"Line In", makeWav(1, 1, 48000, 16, le16({1}))});
    system.add({"Mic", makeWav(1, 1, 48000, 16, le16({1}))});
    const std::u16string text = u"Line In\twav:Line In\nMic\twav:Mic\n";
    std::u16string buffer(64, u'#');
    EXPECT_EQ(brovane_cap_list(buffer.data(), 64), static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(std::u16string(buffer.c_str()), text);
    // Returns the full 32 units although only 9 and the NUL fit in 10, so a caller can tell that
    // the text was cut.
    EXPECT_EQ(brovane_cap_list(buffer.data(), 10), static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(std::u16string(buffer.c_str()), text.substr(0, 9));
}

} // namespace
} // namespace brovane::ble::testing
