#include "app/devices/capture.h"

#include "platform/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace brovane::devices {
namespace {

using ::testing::ElementsAre;

TEST(CaptureDeviceList, LinesOfANameAndAnIdBecomeInputs)
{
    struct Case {
        const char* text;
        std::vector<CaptureDevice> devices;
    };
    const Case cases[] = {
        {"USB Audio\t{0.0.1.00000000}.{abc}\n", {{"USB Audio", "{0.0.1.00000000}.{abc}"}}},
        {" \tx\n", {}},             // the name is empty once trimmed
        {"Line In\ta\tb\n", {}},    // three fields
        {"Mic\t\n", {{"Mic", ""}}}, // an empty id is kept
        {"No tab at all\n", {}},    // one field
        {"  Mic 2 \t id-2 \r\n", {{"Mic 2", "id-2"}}},
        {"A\t1\n\nB\t2", {{"A", "1"}, {"B", "2"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseCaptureDeviceList(c.text), c.devices) << c.text;
    }
}

TEST(CaptureLibraryLoad, OnlyAnAbsolutePathToALibraryWithTheCaptureExportsLoads)
{
    EXPECT_NE(CaptureLibrary::load(BLE_STANDIN_PATH), nullptr);
    // The Bluetooth-only build of the stand-in lacks every capture export.
    EXPECT_EQ(CaptureLibrary::load(BLE_PARTIAL_PATH), nullptr);
    EXPECT_EQ(CaptureLibrary::load(std::filesystem::path(BLE_STANDIN_PATH).filename()), nullptr);
    EXPECT_EQ(CaptureLibrary::load("/nonexistent/libbrovane_ble.so"), nullptr);

    const auto notALibrary = std::filesystem::temp_directory_path() / "capture-tests-not-a-library.so";
    std::ofstream(notALibrary) << "plain text";
    EXPECT_EQ(CaptureLibrary::load(notALibrary), nullptr);
    std::filesystem::remove(notALibrary);

    EXPECT_TRUE(listCaptureDevices(nullptr).empty());
    EXPECT_EQ(openCaptureStream(std::nullopt, nullptr), nullptr);
}

TEST(CaptureLibraryLoad, TheProcessWideLibraryIsDecidedOnce)
{
    ::setenv("BROVANE_BLE_DLL", BLE_STANDIN_PATH, 1);
    EXPECT_TRUE(captureAvailable());
    const CaptureLibrary* first = captureLibrary();
    ::setenv("BROVANE_BLE_DLL", "/nonexistent/libbrovane_ble.so", 1);
    EXPECT_EQ(captureLibrary(), first);
    ::unsetenv("BROVANE_BLE_DLL");
}

class CaptureStandIn : public ::testing::Test {
  protected:
    void SetUp() override
    {
        library = CaptureLibrary::load(BLE_STANDIN_PATH);
        ASSERT_NE(library, nullptr);
        ASSERT_TRUE(script.open(BLE_STANDIN_PATH)) << script.lastError();
        setList = script.function<void (*)(const char16_t*)>("standin_cap_set_list");
        feed = script.function<void (*)(std::int32_t, const float*, std::int32_t, float, std::int32_t, std::int32_t)>(
            "standin_cap_script");
        calls = script.function<int (*)(const char*)>("standin_cap_calls");
        lastIdCall = script.function<std::int32_t (*)(char16_t*, std::int32_t)>("standin_cap_last_id");
    }

    std::string lastId()
    {
        std::u16string buffer(256, u'\0');
        lastIdCall(buffer.data(), 256);
        return platform::utf16ToUtf8(buffer.c_str());
    }

    // `frames` stereo frames: left = frame, right = -frame.
    std::vector<float> ramp(int frames)
    {
        std::vector<float> values;
        for (int f = 0; f < frames; ++f) {
            values.push_back(static_cast<float>(f));
            values.push_back(static_cast<float>(-f));
        }
        return values;
    }

    std::unique_ptr<CaptureLibrary> library;
    platform::DynamicLibrary script;
    void (*setList)(const char16_t*) = nullptr;
    void (*feed)(std::int32_t, const float*, std::int32_t, float, std::int32_t, std::int32_t) = nullptr;
    int (*calls)(const char*) = nullptr;
    std::int32_t (*lastIdCall)(char16_t*, std::int32_t) = nullptr;
};

TEST_F(CaptureStandIn, TheListIsReadFromTheLibraryAndEmptyWhenItFails)
{
    setList(u"USB Audio\tid-1\n\tid-2\nMic\t\n");
    EXPECT_THAT(listCaptureDevices(library.get()),
                ElementsAre(CaptureDevice{"USB Audio", "id-1"}, CaptureDevice{"Mic", ""}));
    setList(u"");
    EXPECT_TRUE(listCaptureDevices(library.get()).empty());
    setList(nullptr);
    EXPECT_TRUE(listCaptureDevices(library.get()).empty());

    // A text longer than the buffer arrives cut at its last unit: the line that starts past it is not there.
    std::u16string longText = u"First\tid-first\n";
    longText += std::u16string(static_cast<std::size_t>(captureListUnits) - 1 - longText.size() - 1, u'x') + u"\n";
    longText += u"Past the end\tid-past\n";
    setList(longText.c_str());
    EXPECT_THAT(listCaptureDevices(library.get()), ElementsAre(CaptureDevice{"First", "id-first"}));
}

TEST_F(CaptureStandIn, NoIdOpensTheDefaultInputAndARefusedOpenGivesNone)
{
    auto stream = openCaptureStream(std::nullopt, library.get());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(lastId(), "");
    EXPECT_GE(stream->handle(), 1);
    auto named = openCaptureStream("{0.0.1}.{ë-id}", library.get());
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(lastId(), "{0.0.1}.{ë-id}");
    EXPECT_NE(named->handle(), stream->handle());
    EXPECT_EQ(openCaptureStream("refuse", library.get()), nullptr);
}

TEST_F(CaptureStandIn, ReadsCopyTheFramesTheLibraryHasUpToTheMostOneReadAsksFor)
{
    auto stream = openCaptureStream(std::nullopt, library.get());
    ASSERT_NE(stream, nullptr);
    const std::vector<float> frames = ramp(captureReadFrames + 100);
    feed(stream->handle(), frames.data(), static_cast<std::int32_t>(frames.size() / 2), 0.75f, 44100, 1);

    EXPECT_EQ(stream->sampleRate(), 44100);
    EXPECT_EQ(stream->state(), 1);
    EXPECT_FLOAT_EQ(stream->peak(), 0.75f);
    EXPECT_FLOAT_EQ(stream->peak(), 0.0f); // reading the peak resets it

    const int readsBefore = calls("read");
    EXPECT_TRUE(stream->read(0).empty());
    EXPECT_TRUE(stream->read(-5).empty());
    EXPECT_EQ(calls("read"), readsBefore); // nothing asked of the library

    EXPECT_EQ(stream->read(3), (std::vector<float>{0, 0, 1, -1, 2, -2}));
    const std::vector<float> most = stream->read(captureReadFrames + 100);
    ASSERT_EQ(most.size(), static_cast<std::size_t>(captureReadFrames) * 2);
    EXPECT_EQ(most.front(), 3.0f);
    EXPECT_EQ(most.back(), -static_cast<float>(captureReadFrames + 2));
    EXPECT_EQ(stream->read(1000).size(), 2u * 97);
    EXPECT_TRUE(stream->read(1000).empty());

    feed(stream->handle(), frames.data(), 10, 0.0f, 44100, 1);
    stream->flush();
    EXPECT_TRUE(stream->read(10).empty());
}

TEST_F(CaptureStandIn, ACloseActsOnceAndAClosedStreamAsksTheLibraryNothing)
{
    auto stream = openCaptureStream(std::nullopt, library.get());
    ASSERT_NE(stream, nullptr);
    const std::vector<float> frames = ramp(4);
    feed(stream->handle(), frames.data(), 4, 0.5f, 48000, 1);

    const int closes = calls("close");
    stream->close();
    stream->close();
    EXPECT_TRUE(stream->closed());
    EXPECT_EQ(calls("close"), closes + 1);

    const int peaks = calls("peak");
    const int reads = calls("read");
    const int rates = calls("rate");
    const int states = calls("state");
    const int flushes = calls("flush");
    EXPECT_FLOAT_EQ(stream->peak(), 0.0f);
    EXPECT_TRUE(stream->read(4).empty());
    EXPECT_EQ(stream->sampleRate(), 0);
    EXPECT_EQ(stream->state(), -2);
    stream->flush();
    EXPECT_EQ(calls("peak"), peaks);
    EXPECT_EQ(calls("read"), reads);
    EXPECT_EQ(calls("rate"), rates);
    EXPECT_EQ(calls("state"), states);
    EXPECT_EQ(calls("flush"), flushes);

    stream.reset(); // the destructor of a closed stream does not close again
    EXPECT_EQ(calls("close"), closes + 1);
    auto open = openCaptureStream(std::nullopt, library.get());
    open.reset(); // while an open one is closed by it
    EXPECT_EQ(calls("close"), closes + 2);
}

} // namespace
} // namespace brovane::devices
