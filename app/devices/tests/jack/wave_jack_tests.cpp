// Wave output into a JACK server of the test's own, heard by a JACK listener.
#include "app/devices/engine_binding.h"
#include "app/devices/tests/jack/jack_fixture.h"

#include <algorithm>

namespace brovane::devices {
namespace {

struct WaveOnJack : ::testing::Test {
    std::unique_ptr<test::JackServer> server;
    std::unique_ptr<test::JackListener> listener;
    std::unique_ptr<shell::QtUiThread> ui;

    void SetUp() override
    {
        ::setenv("BROVANE_TEST_MODE", "1", 1);
        server = std::make_unique<test::JackServer>();
        ASSERT_TRUE(server->running()) << "jackd did not start";
        listener = std::make_unique<test::JackListener>();
        ASSERT_TRUE(listener->ok());
        ASSERT_FALSE(engineAvailable());
        ui = std::make_unique<shell::QtUiThread>();
        setAudioEnvironment({ui.get(), &systemWaveOut(), nullptr, nullptr, nullptr});
    }
    void TearDown() override { setAudioEnvironment({}); }

    std::uint32_t listenerPosition()
    {
        const auto names = listAudioOutputDevices();
        const auto found = std::find(names.begin(), names.end(), "brovane-listen");
        return static_cast<std::uint32_t>(found - names.begin());
    }
};

TEST_F(WaveOnJack, ASinePlaysWholeAndInOrderAt16And24Bits)
{
    for (int bits : {16, 24}) {
        auto out = openAudioOutput(bits, listenerPosition(), 2048, 48000);
        ASSERT_FALSE(out->isEngineStream());
        out->start(test::Sine{});
        listener->startRecording(48000 * 2);
        ASSERT_TRUE(test::runUntil([&] { return listener->finished(); }, 20'000)) << bits;
        out->close();
        const std::vector<float> left = listener->left();
        // From the first sound on, the signal is one continuous sine: a buffer out of order or missing would
        // break it with a jump far larger than a sine step.
        const auto first = std::find_if(left.begin(), left.end(), [](float v) { return std::abs(v) > 0.01f; });
        ASSERT_LT(first - left.begin(), 24000) << bits << " bit: no sound within half a second";
        const std::size_t start = static_cast<std::size_t>(first - left.begin());
        const std::size_t end = std::min(left.size(), start + 48000);
        double maxStep = 0.0, sum = 0.0;
        for (std::size_t i = start + 1; i < end; ++i) {
            maxStep = std::max(maxStep, static_cast<double>(std::abs(left[i] - left[i - 1])));
            sum += static_cast<double>(left[i]) * left[i];
        }
        EXPECT_LT(maxStep, 0.035) << bits << " bit";
        EXPECT_NEAR(std::sqrt(sum / static_cast<double>(end - start - 1)), 0.5 / std::sqrt(2.0), 0.01) << bits << " bit";
    }
}

TEST_F(WaveOnJack, ARateTheServerDoesNotRunIsRefused)
{
    try {
        openAudioOutput(16, listenerPosition(), 512, 44100);
        FAIL() << "44100 Hz opened on a 48000 Hz server";
    } catch (const AudioStateError& e) {
        EXPECT_STREQ(e.what(), "Karta e zërit nuk e pranoi këtë format (44100 Hz, 16 bit, kodi 32)");
    }
}

} // namespace
} // namespace brovane::devices

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::unsetenv("BROVANE_VST_DLL");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
