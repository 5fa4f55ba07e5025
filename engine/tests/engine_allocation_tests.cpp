// No allocation on the thread that renders blocks: this program counts every allocation (operator new and the
// malloc family, forwarded to the C library's own allocator) made on a thread once it has run the test's
// fast-engine callback.

#include "engine/tests/engine_library.h"

#include "testing/allocation_hooks.h"

namespace {

thread_local bool renderingThread = false;
std::atomic<long> allocations{0};

void note()
{
    if (renderingThread)
        allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void brovaneNoteAllocation()
{
    note();
}

namespace brovane::engine::testing {
namespace {

struct Render {
    std::atomic<long> calls{0};
    bool allocate = false;
};

void fastEngine(void* context, std::int16_t* buffer, std::int32_t frames)
{
    auto* render = static_cast<Render*>(context);
    renderingThread = true;
    render->calls.fetch_add(1);
    for (std::int32_t i = 0; i < 2 * frames; ++i)
        buffer[i] = static_cast<std::int16_t>(i % 200);
    if (render->allocate) {
        void* p = std::malloc(64);
        std::free(p);
        delete new int(3);
    }
}

struct NoAllocation : ::testing::Test {
    EngineLibrary bv;
    Render render;

    void SetUp() override
    {
        ::setenv("BROVANE_TEST_MODE", "1", 1);
        ASSERT_TRUE(bv.open()) << bv.library.lastError();
    }
    void TearDown() override
    {
        if (bv.fast_engine != nullptr) {
            bv.fast_engine(nullptr, nullptr);
            bv.closeAllRings();
        }
    }

    // A second of four rings and the fast engine, fed from this thread; the allocations counted meanwhile.
    long playASecond()
    {
        std::vector<int> rings;
        for (int i = 0; i < 4; ++i)
            rings.push_back(bv.stream_open());
        for (int ring : rings)
            EXPECT_GE(ring, 0);
        EXPECT_EQ(bv.fast_engine(&fastEngine, &render), 1);
        EXPECT_TRUE(eventually([&] { return render.calls.load() > 0; }));
        allocations.store(0);
        const long before = render.calls.load();
        const auto frames = sineFrames(4096, 0.1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            for (int ring : rings)
                bv.stream_write(ring, frames.data(), std::min(4096, 32768 - bv.stream_fill(ring)));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GT(render.calls.load(), before + 20) << "the device kept rendering";
        for (int ring : rings)
            EXPECT_GT(bv.stream_fill(ring) + bv.stream_under(ring), 0);
        return allocations.load();
    }
};

TEST_F(NoAllocation, OnJack)
{
    JackServer server;
    ASSERT_TRUE(server.running());
    ASSERT_EQ(bv.audio_config(nullptr, 48000, 256, 16, 0), 0);
    EXPECT_EQ(playASecond(), 0);
}

TEST_F(NoAllocation, OnJackAtAConvertedRate)
{
    JackServer server;
    ASSERT_TRUE(server.running());
    ASSERT_EQ(bv.audio_config(nullptr, 44100, 512, 16, 0), 0);
    EXPECT_EQ(playASecond(), 0);
}

TEST_F(NoAllocation, OnTheTestAsioDriver)
{
    ::setenv("JACK_DEFAULT_SERVER", ("brovane-none-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ::setenv("BROVANE_ASIO_TEST", BROVANE_FAKE_ASIO_DRIVER, 1);
    FakeAsioDriver driver;
    ASSERT_TRUE(driver.open());
    FakeAsioSettings settings;
    settings.realtime = 1;
    driver.configure(&settings);
    ASSERT_EQ(bv.audio_config(u"ASIO: Brovane Test", 48000, 256, 16, 0), 0);
    EXPECT_EQ(playASecond(), 0);
    EXPECT_EQ(bv.asio_on(), 1);
}

TEST_F(NoAllocation, OnJackWithSeventeenInstrumentsPlayingNotesAndControllers)
{
    JackServer server;
    ASSERT_TRUE(server.running());
    ASSERT_EQ(bv.audio_config(nullptr, 48000, 256, 16, 0), 0);
    const std::string dir = BROVANE_TEST_VST3_DIR;
    const std::string path = dir + "/BrovaneTest.vst3";
    const std::u16string module(path.begin(), path.end());
    for (int slot = 0; slot < 17; ++slot) {
        char16_t error[256];
        ASSERT_EQ(bv.load(slot, module.c_str(), slot % 2 == 0 ? u"Brovane Synth" : u"Brovane Test Mono", error, 256),
                  0);
    }
    EXPECT_EQ(bv.fast_engine(&fastEngine, &render), 1);
    ASSERT_TRUE(eventually([&] { return render.calls.load() > 0; }));
    allocations.store(0);
    const long before = render.calls.load();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
        for (int channel = 0; channel < 16; ++channel) {
            bv.midi(0x90 + channel, 40 + round % 40, 90);
            bv.midi(0xB0 + channel, 7, round % 128);
            bv.midi(0xB0 + channel, 1, round % 128);
            bv.midi(0xE0 + channel, round % 128, 64);
            if (round % 5 == 4)
                bv.midi(0xB0 + channel, 123, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bv.all_off();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(render.calls.load(), before + 20) << "the device kept rendering";
    EXPECT_EQ(allocations.load(), 0);
    bv.fast_engine(nullptr, nullptr);
    bv.unloadAllSlots();
}

TEST_F(NoAllocation, ACallbackThatAllocatesIsCounted)
{
    ::setenv("JACK_DEFAULT_SERVER", ("brovane-none-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    render.allocate = true;
    ASSERT_EQ(bv.audio_config(nullptr, 48000, 256, 16, 0), 0);
    EXPECT_GT(playASecond(), 20);
}

} // namespace
} // namespace brovane::engine::testing
