// ASIO output through the test driver library named by BROVANE_ASIO_TEST.

#include "engine/tests/engine_library.h"

#include <cstring>

namespace brovane::engine::testing {
namespace {

// The driver is declared after the engine and so is destroyed before it; TearDown therefore moves
// the engine off the test driver first.
struct ThroughAsio : ::testing::Test {
    EngineLibrary bv;
    FakeAsioDriver driver;

    void SetUp() override
    {
        ::setenv("JACK_DEFAULT_SERVER", ("brovane-none-" + std::to_string(::getpid())).c_str(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        ::setenv("BROVANE_TEST_MODE", "1", 1);
        ::setenv("BROVANE_ASIO_TEST", BROVANE_FAKE_ASIO_DRIVER, 1);
        ASSERT_TRUE(driver.open()) << driver.library.lastError();
        ASSERT_TRUE(bv.open()) << bv.library.lastError();
    }
    void TearDown() override
    {
        // Still null if SetUp stopped before the engine library was opened.
        if (bv.stream_close != nullptr) {
            bv.closeAllRings();
            bv.audio_config(nullptr, 48000, 512, 16, 0);
        }
    }

    // Opens a ring on the Null endpoint, then moves the device to the test driver: the open status comes back.
    int switchToAsio(const FakeAsioSettings& settings, int wanted = 300, int rate = 48000)
    {
        // Settings go in before the device opens, as the driver is set up during the switch. The
        // ring is opened first so that the configuration call has a device to open and can return
        // its status. It must get index 0, so callers close earlier rings before using this again.
        // Note that wanted and rate swap places in the engine's call.
        driver.configure(&settings);
        EXPECT_EQ(bv.audio_config(nullptr, 48000, 512, 16, 0), 0);
        ring = bv.stream_open();
        EXPECT_EQ(ring, 0);
        return bv.audio_config(u"ASIO: Brovane Test", rate, wanted, 16, 0);
    }

    int ring = -1;
};

float floatAt(const FakeAsioRecord& record, int channel, int index)
{
    // The record keeps raw bytes, so the float is copied out rather than read through a cast
    // pointer. Index 255 starts at byte 1020.
    float v;
    std::memcpy(&v, record.lastOutput[channel] + 4 * index, 4);
    return v;
}

TEST_F(ThroughAsio, TheTestDriverIsListedLastAndNamesAreCopiedByTheRules)
{
    const int count = bv.asio_count();
    ASSERT_GE(count, 1);
    char16_t name[256];
    // Real drivers may be installed on the machine, so the test driver is looked up from the end
    // of the list.
    ASSERT_EQ(bv.asio_name(count - 1, name, 256), 1);
    EXPECT_EQ(std::u16string(name), u"Brovane Test");
    // The capacity includes the terminator: 5 leaves room for four characters.
    ASSERT_EQ(bv.asio_name(count - 1, name, 5), 1);
    EXPECT_EQ(std::u16string(name), u"Brov");
    EXPECT_EQ(bv.asio_name(count - 1, nullptr, 256), 0);
    ::setenv("BROVANE_ASIO_TEST", "", 1);
    EXPECT_EQ(bv.asio_count(), count - 1);
}

TEST_F(ThroughAsio, EachFailingStepGivesItsCodeAndLeavesNothingOpen)
{
    struct Case {
        const char* what;
        FakeAsioSettings settings;
        int code;
    };
    // Starts from default settings and applies one change, so that each row fails at a single
    // step.
    auto with = [](auto change) {
        FakeAsioSettings s;
        change(s);
        return s;
    };
    // The codes follow the order of the set-up steps, from -1 for init to -8 for start. Two rows
    // share -2, as a failed channel query and a driver without outputs count alike, and two share
    // -6 for unsupported sample types.
    const Case cases[] = {
        {"init", with([](auto& s) { s.failure = kFakeAsioFailInit; }), -1},
        {"getChannels", with([](auto& s) { s.failure = kFakeAsioFailGetChannels; }), -2},
        {"no output", with([](auto& s) { s.outputs = 0; }), -2},
        {"rate", with([](auto& s) {
             // The driver stands at 44,100 while 48,000 is asked for, so the engine has to request
             // the change that is set to fail.
             s.rate = 44100.0;
             s.failure = kFakeAsioFailSetRate;
         }),
         -3},
        {"getBufferSize", with([](auto& s) { s.failure = kFakeAsioFailGetBufferSize; }), -4},
        {"getChannelInfo", with([](auto& s) { s.failure = kFakeAsioFailGetChannelInfo; }), -5},
        {"Int32MSB", with([](auto& s) { s.sampleType = 2; }), -6},
        {"DSD", with([](auto& s) { s.sampleType = 32; }), -6},
        {"createBuffers", with([](auto& s) { s.failure = kFakeAsioFailCreateBuffers; }), -7},
        {"start", with([](auto& s) { s.failure = kFakeAsioFailStart; }), -8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(switchToAsio(c.settings), c.code) << c.what;
        const FakeAsioRecord record = driver.record();
        // Expected to be 1 in every round, so the record has to start afresh with each
        // configure(). Equal counts show that a failed open gives the driver back.
        EXPECT_EQ(record.created, 1) << c.what;
        EXPECT_EQ(record.released, 1) << c.what;
        if (c.code == -8) {
            EXPECT_EQ(record.disposeCalls, 1) << "buffers made before a failed start are disposed";
        }
        EXPECT_EQ(bv.asio_on(), 0) << c.what;
        EXPECT_EQ(bv.since_pull_us(), -1) << c.what;
        EXPECT_EQ(bv.rate(), 0) << c.what;
        // Frees index 0 for the next round.
        bv.closeAllRings();
    }
    FakeAsioSettings fine;
    driver.configure(&fine);
    bv.audio_config(nullptr, 48000, 512, 16, 0);
    ASSERT_EQ(bv.stream_open(), 0);
    EXPECT_EQ(bv.audio_config(u"ASIO: Nobody", 48000, 256, 16, 0), -1) << "an unknown driver";
    // The settings were just renewed, so 0 shows that the test driver was not even created for a
    // name that does not match it.
    EXPECT_EQ(driver.record().created, 0);
    bv.closeAllRings();

    ::setenv("BROVANE_ASIO_TEST", "relative/driver.so", 1);
    bv.audio_config(nullptr, 48000, 512, 16, 0);
    ASSERT_EQ(bv.stream_open(), 0);
    EXPECT_EQ(bv.audio_config(u"ASIO: Brovane Test", 48000, 256, 16, 0), -1) << "only an absolute path is loaded";
    EXPECT_EQ(driver.record().created, 0);
}

TEST_F(ThroughAsio, OneOutputPlaysTheLeftMixAndTheStatusFollowsTheDriver)
{
    FakeAsioSettings settings;
    settings.outputs = 1;
    settings.rate = 44100.0;
    ASSERT_EQ(switchToAsio(settings, 300, 48000), 0);
    FakeAsioRecord record = driver.record();
    EXPECT_EQ(record.rateSet, 48000.0);
    EXPECT_EQ(record.bufferSize, 256);
    EXPECT_EQ(record.channels, 1);
    EXPECT_EQ(bv.asio_on(), 1);
    EXPECT_EQ(bv.exclusive(), 1);
    EXPECT_EQ(bv.asio_frames(), 256);
    EXPECT_EQ(bv.rate(), 48000);
    // 256 frames at 48,000 Hz are about 5.33 ms.
    EXPECT_FLOAT_EQ(bv.latency(), 256 * 1000.0f / 48000.0f);
    EXPECT_EQ(bv.since_pull_us(), -1) << "no switch yet";

    // The sides differ so that the single output reveals its source: left is 16384 / 32768 = 0.5
    // and right is -0.25. Playing the average would give 0.125.
    std::vector<std::int16_t> frames(2 * 1024);
    for (std::size_t i = 0; i < frames.size(); i += 2) {
        frames[i] = 16384;
        frames[i + 1] = -8192;
    }
    ASSERT_EQ(bv.stream_write(ring, frames.data(), 1024), 1024);
    // Without the realtime setting the driver switches only when stepped, so exactly one block of
    // 256 frames is played, and the ring keeps 768 of its 1,024.
    ASSERT_EQ(driver.step(1), 1);
    record = driver.record();
    EXPECT_EQ(record.switches, 1);
    EXPECT_EQ(floatAt(record, 0, 0), 0.5f);
    EXPECT_EQ(floatAt(record, 0, 255), 0.5f);
    EXPECT_EQ(record.outputReadyCalls, 2) << "the probe at set-up, then one per switch";
    EXPECT_GE(bv.since_pull_us(), 0);
    EXPECT_EQ(bv.pull_frames(), 256);
    EXPECT_EQ(bv.stream_fill(ring), 1024 - 256);
    EXPECT_FLOAT_EQ(bv.peak(), 0.5f);
}

TEST_F(ThroughAsio, IntegerSampleTypesAreRounded)
{
    FakeAsioSettings settings;
    settings.sampleType = 16;
    // Equal limits leave one possible size, so the 64 frames asked for become 128.
    settings.minimum = settings.maximum = settings.preferred = 128;
    ASSERT_EQ(switchToAsio(settings, 64), 0);
    EXPECT_EQ(driver.record().bufferSize, 128) << "min = max";
    std::vector<std::int16_t> frames(2 * 128, 16384);
    ASSERT_EQ(bv.stream_write(ring, frames.data(), 128), 128);
    // The samples are 0.5 before the master gain and 0.25 after it. Truncating 8191.75 would give
    // 8191, which tells it apart from rounding. The gain must be set before the step, because the
    // block is mixed during it.
    bv.master(0.5f);
    ASSERT_EQ(driver.step(1), 1);
    bv.master(1.0f);
    const FakeAsioRecord record = driver.record();
    std::int16_t left;
    std::int16_t right;
    std::memcpy(&left, record.lastOutput[0], 2);
    std::memcpy(&right, record.lastOutput[1], 2);
    EXPECT_EQ(left, 8192) << "0.25 x 32767 = 8191.75, rounded";
    EXPECT_EQ(right, 8192);
}

TEST_F(ThroughAsio, PanelResetAndMessagesWhilePlaying)
{
    FakeAsioSettings settings;
    // The driver now switches on its own, so the test polls with eventually() instead of stepping.
    settings.realtime = 1;
    settings.granularity = 32;
    settings.minimum = 32;
    settings.maximum = 1024;
    ASSERT_EQ(switchToAsio(settings, 100), 0);
    // Steps of 32 from a minimum of 32 allow 64, 96, 128 and so on; the 100 asked for becomes 96.
    EXPECT_EQ(driver.record().bufferSize, 96);
    ASSERT_TRUE(eventually([&] { return driver.record().switches > 10; }));

    EXPECT_EQ(bv.asio_panel(), 1);
    // The call returns before the panel is necessarily shown, so the driver's count is polled.
    EXPECT_TRUE(eventually([&] { return driver.record().panelCalls == 1; }));

    struct Case {
        std::int32_t selector, value, answer;
    };
    for (const Case& c : {Case{1, 3, 1}, Case{1, 7, 0}, Case{2, 0, 2}, Case{5, 0, 1}, Case{6, 0, 1}, Case{7, 0, 0}})
        EXPECT_EQ(driver.message(c.selector, c.value), c.answer) << c.selector;
    // Still the one creation from the first set-up; only the reset request below may raise it.
    EXPECT_EQ(driver.record().createBuffersCalls, 1) << "none of these resets";

    EXPECT_EQ(driver.message(3, 0), 1) << "reset request";
    // The request is answered at once and the rebuild is awaited separately. Two creations against
    // one disposal mean that the old buffers went and the new ones are in use.
    ASSERT_TRUE(eventually([&] { return driver.record().createBuffersCalls == 2; }));
    FakeAsioRecord record = driver.record();
    EXPECT_EQ(record.disposeCalls, 1);
    EXPECT_EQ(record.bufferSize, 96) << "set up again with the same configuration";
    // Taken after the rebuild, so the ten further switches must come from the new buffers.
    const int before = record.switches;
    EXPECT_TRUE(eventually([&] { return driver.record().switches > before + 10; })) << "sound resumes";
    EXPECT_EQ(bv.asio_on(), 1);

    // Closing the last ring shuts the device: the second disposal matches the second creation, and
    // the driver is released once, so the reset did not release it.
    bv.closeAllRings();
    record = driver.record();
    EXPECT_EQ(record.released, 1);
    EXPECT_EQ(record.disposeCalls, 2);
    EXPECT_EQ(bv.asio_on(), 0);
    EXPECT_EQ(bv.asio_frames(), 0);
    EXPECT_EQ(bv.asio_panel(), 0);
}

} // namespace
} // namespace brovane::engine::testing
