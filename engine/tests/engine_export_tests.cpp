// The exports bound by path, without a sound server: bad input, status before and after a device, the Null
// endpoint of test mode, the master gain and peak, ring reopening while the device plays, unloading.

#include "engine/tests/engine_library.h"
#include "platform/audio.h"

#include <dlfcn.h>

#include <limits>

namespace brovane::engine::testing {
namespace {

// No sound server for these tests: a JACK server name nobody runs, and never one started on demand.
struct NoServer : ::testing::Test {
    EngineLibrary bv;

    void SetUp() override
    {
        ::setenv("JACK_DEFAULT_SERVER", ("brovane-none-" + std::to_string(::getpid())).c_str(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        ::setenv("BROVANE_TEST_MODE", "1", 1);
        ASSERT_TRUE(bv.open()) << bv.library.lastError();
    }
    void TearDown() override
    {
        if (bv.stream_close != nullptr)
            bv.closeAllRings();
    }
};

// A constant 16-bit stereo value.
std::vector<std::int16_t> constant(int frames, std::int16_t value)
{
    return std::vector<std::int16_t>(static_cast<std::size_t>(frames) * 2, value);
}

TEST_F(NoServer, BadRingsCountsAndPointersAreRefusedWithoutEffect)
{
    const auto frames = constant(64, 1000);
    for (int ring : {-1, 4, 1000, std::numeric_limits<int>::min()}) {
        EXPECT_EQ(bv.stream_write(ring, frames.data(), 64), 0) << ring;
        EXPECT_EQ(bv.stream_fill(ring), 0) << ring;
        EXPECT_EQ(bv.stream_under(ring), 0) << ring;
        bv.stream_close(ring);
    }
    EXPECT_EQ(bv.stream_write(0, frames.data(), 64), 0) << "never opened";
    const int ring = bv.stream_open();
    ASSERT_EQ(ring, 0);
    EXPECT_EQ(bv.stream_write(ring, frames.data(), 0), 0);
    EXPECT_EQ(bv.stream_write(ring, frames.data(), -3), 0);
    EXPECT_EQ(bv.stream_write(ring, nullptr, 64), 0);
    EXPECT_EQ(bv.stream_fill(ring), 0) << "nothing was written";
    bv.stream_close(ring);
    EXPECT_EQ(bv.stream_write(ring, frames.data(), 64), 0) << "closed";

    char16_t name[8] = {u'x'};
    EXPECT_EQ(bv.asio_name(0, nullptr, 8), 0);
    EXPECT_EQ(bv.asio_name(0, name, 0), 0);
    EXPECT_EQ(bv.asio_name(-1, name, 8), 0);
    EXPECT_EQ(bv.asio_name(bv.asio_count(), name, 8), 0);
    EXPECT_EQ(name[0], u'x');
    EXPECT_EQ(bv.fast_engine(nullptr, nullptr), 0);
}

TEST_F(NoServer, StatusIsQuietBeforeAnyDeviceAndAfterItCloses)
{
    EXPECT_EQ(bv.since_pull_us(), -1);
    EXPECT_EQ(bv.pull_frames(), 0);
    EXPECT_EQ(bv.latency(), 0.0f);
    EXPECT_EQ(bv.exclusive(), 0);
    EXPECT_EQ(bv.asio_on(), 0);
    EXPECT_EQ(bv.asio_frames(), 0);
    EXPECT_EQ(bv.asio_panel(), 0);
    EXPECT_EQ(bv.rate(), 0);
    EXPECT_EQ(bv.peak(), 0.0f);
    // A configuration given while no device ever ran is only stored.
    EXPECT_EQ(bv.audio_config(u"nowhere", 44100, 256, 24, 1), 0);
    EXPECT_EQ(bv.rate(), 0);

    const int ring = bv.stream_open();
    ASSERT_EQ(ring, 0);
    EXPECT_EQ(bv.rate(), 44100);
    EXPECT_TRUE(eventually([&] { return bv.since_pull_us() >= 0; }));
    EXPECT_EQ(bv.pull_frames(), 256);
    EXPECT_GT(bv.latency(), 0.0f);
    EXPECT_EQ(bv.exclusive(), 0) << "the Null endpoint is shared";
    bv.stream_close(ring);
    EXPECT_EQ(bv.since_pull_us(), -1);
    EXPECT_EQ(bv.pull_frames(), 0);
    EXPECT_EQ(bv.rate(), 44100) << "the rate stays after an orderly close";
}

TEST_F(NoServer, TestModePlaysOnTheNullEndpointAtRealTimePace)
{
    const auto endpoints = platform::audioRenderEndpoints();
    ASSERT_FALSE(endpoints.empty());
    EXPECT_EQ(endpoints.back().name, "Null");
    EXPECT_TRUE(endpoints.back().isDefault);

    ASSERT_EQ(bv.audio_config(nullptr, 48000, 480, 16, 0), 0);
    const int ring = bv.stream_open();
    ASSERT_EQ(ring, 0);
    const auto frames = constant(9600, 8192);
    ASSERT_EQ(bv.stream_write(ring, frames.data(), 9600), 9600);
    // 9,600 frames at 48 kHz last 200 ms; most of them are still queued after 50 ms, none after a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(bv.stream_fill(ring), 4800);
    EXPECT_TRUE(eventually([&] { return bv.stream_fill(ring) == 0; }, std::chrono::milliseconds(1000)));
    EXPECT_FLOAT_EQ(bv.peak(), 0.25f);
    EXPECT_TRUE(eventually([&] { return bv.stream_under(ring) > 0; })) << "ran dry after it started";
}

TEST_F(NoServer, MasterGainIsClampedAndANaNKeepsTheLastGain)
{
    const int ring = bv.stream_open();
    ASSERT_EQ(ring, 0);
    const auto half = constant(512, 16384);
    struct Case {
        float gain;
        float peak;
    };
    for (const Case& c : {Case{1.0f, 0.5f}, Case{0.5f, 0.25f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.25f},
                          Case{2.0f, 0.75f}, Case{-0.5f, 0.0f}}) {
        bv.master(c.gain);
        // Let the gain reach the mix before the frames do, then read the peak of those frames only.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        bv.peak();
        ASSERT_EQ(bv.stream_write(ring, half.data(), 512), 512);
        ASSERT_TRUE(eventually([&] { return bv.stream_fill(ring) == 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FLOAT_EQ(bv.peak(), c.peak) << c.gain;
    }
    bv.master(1.0f);
}

TEST_F(NoServer, ARingReopenedTenThousandTimesWhileTheDevicePlaysNeverOverfills)
{
    const int keep = bv.stream_open();
    const int ring = bv.stream_open();
    ASSERT_EQ(keep, 0);
    ASSERT_EQ(ring, 1);
    ASSERT_EQ(bv.audio_config(nullptr, 48000, 32, 16, 0), 0) << "a short buffer mixes often";
    const auto frames = constant(4096, 100);
    int worst = 0;
    for (int i = 0; i < 10000; ++i) {
        bv.stream_close(ring);
        ASSERT_EQ(bv.stream_open(), ring);
        bv.stream_write(ring, frames.data(), 4096);
        worst = std::max(worst, bv.stream_fill(ring));
    }
    EXPECT_LE(worst, 32768);
    EXPECT_GE(worst, 1);
}

TEST_F(NoServer, UnknownNamesPlayOnTheDefaultEndpointAndAFailedOpenGivesItsCode)
{
    const int ring = bv.stream_open();
    ASSERT_EQ(ring, 0);
    struct Case {
        const char16_t* name;
    };
    // A name no endpoint starts with, and the ASIO prefix in the wrong case, both mean the default endpoint.
    for (const Case& c : {Case{u"No Such Card"}, Case{u"asio: Brovane Test"}, Case{u"Nu"}}) {
        EXPECT_EQ(bv.audio_config(c.name, 48000, 256, 16, 0), 0);
        EXPECT_EQ(bv.asio_on(), 0);
        EXPECT_TRUE(eventually([&] { return bv.since_pull_us() >= 0; }));
        bv.audio_config(nullptr, 48000, 512, 16, 0);
    }
    EXPECT_EQ(bv.audio_config(nullptr, 0, 512, 16, 0), static_cast<std::int32_t>(0x80004005u));
    EXPECT_EQ(bv.rate(), 0) << "a failed open";
    EXPECT_EQ(bv.since_pull_us(), -1);
    EXPECT_EQ(bv.audio_config(nullptr, 48000, 512, 16, 0), 0)
        << "after a failed open a new configuration is only stored";
    EXPECT_EQ(bv.since_pull_us(), -1);
    EXPECT_EQ(bv.stream_open(), 1) << "the next ring opens the device again";
    EXPECT_TRUE(eventually([&] { return bv.since_pull_us() >= 0; }));
}

TEST_F(NoServer, WithoutTestModeNoServerMeansNoDevice)
{
    ::unsetenv("BROVANE_TEST_MODE");
    if (!platform::audioRenderEndpoints().empty())
        GTEST_SKIP() << "this machine has a sound device";
    EXPECT_EQ(bv.stream_open(), -1);
    EXPECT_EQ(bv.rate(), 0);
    EXPECT_EQ(bv.stream_write(0, constant(4, 1).data(), 4), 0) << "the ring was closed again";
    EXPECT_EQ(bv.audio_config(u"", 48000, 512, 16, 0), 0) << "nothing ran, so nothing reopens";
    ::setenv("BROVANE_TEST_MODE", "1", 1);
}

TEST(EngineLoading, TheLibraryLoadsPlaysAndUnloadsTwice)
{
    ::setenv("JACK_DEFAULT_SERVER", ("brovane-none-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    for (int round = 0; round < 2; ++round) {
        void* handle = ::dlopen(BROVANE_VST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        auto open = reinterpret_cast<decltype(&bv_stream_open)>(::dlsym(handle, "bv_stream_open"));
        auto since = reinterpret_cast<decltype(&bv_since_pull_us)>(::dlsym(handle, "bv_since_pull_us"));
        ASSERT_NE(open, nullptr);
        ASSERT_EQ(open(), 0) << "a fresh library has every ring closed, round " << round;
        EXPECT_TRUE(eventually([&] { return since() >= 0; }));
        // Unloading with the device playing and the host thread alive stops both first.
        ASSERT_EQ(::dlclose(handle), 0);
        EXPECT_EQ(::dlopen(BROVANE_VST_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "unloaded, round " << round;
    }
}

} // namespace
} // namespace brovane::engine::testing
