// An engine stream of the real engine library (silent) on a JACK server of the test's own, pumped by the UI
// thread's 1 ms timer on Qt's event loop.
#include "app/devices/engine_binding.h"
#include "app/devices/tests/jack/jack_fixture.h"
#include "app/shell/heavy_screen.h"

namespace brovane::devices {
namespace {

TEST(EngineStreamOnJack, NoUnderrunAfterTheFirstSecond)
{
    test::JackServer server;
    ASSERT_TRUE(server.running()) << "jackd did not start";
    ASSERT_TRUE(engineAvailable());
    shell::QtUiThread ui;
    // As behind an editor, after stalls of up to 50 ms were measured: a machine shared with a parallel test run
    // stalls the UI thread for longer than the Live Play queue of a few milliseconds covers.
    shell::setHeavyScreenOpen(true);
    measuredStallsMs() = {0.0, 50.0};
    setAudioEnvironment({&ui, &systemWaveOut(), nullptr, nullptr, nullptr});
    auto out = openAudioOutput(16, platform::kWaveMapper, 512, 48000);
    ASSERT_TRUE(out->isEngineStream());
    out->start(test::Sine{});
    ASSERT_NE(out->autoBuffer(), nullptr);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(test::runUntil([&] { return clock.elapsed() >= 1000; }, 5000));
    EXPECT_GE(engineSincePullUs(), 0) << "the device pulls";
    const int afterOneSecond = engineStreamUnderruns(out->stream());
    ASSERT_TRUE(test::runUntil([&] { return clock.elapsed() >= 2000; }, 5000));
    EXPECT_EQ(engineStreamUnderruns(out->stream()), afterOneSecond);
    EXPECT_GT(engineStreamFill(out->stream()), 0);
    out->close();
    setAudioEnvironment({});
}

} // namespace
} // namespace brovane::devices

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::setenv("BROVANE_VST_DLL", BROVANE_VST_LIBRARY, 1);
    ::setenv("BROVANE_VST_SILENT", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
