// Wave output into a JACK server of the test's own, heard by a JACK listener.
#include "app/devices/engine_binding.h"
#include "app/devices/tests/jack/jack_fixture.h"

#include <algorithm>

namespace brovane::devices {
namespace {

struct WaveOnJack : test::ListeningOnJack {
    WaveOnJack() : ListeningOnJack("wave") {}
};

TEST_F(WaveOnJack, ASinePlaysWholeAndInOrderAt16And24Bits)
{
    for (int bits : {16, 24}) {
        auto out = openAudioOutput(bits, listenerPosition(), 2048, 48000);
        ASSERT_FALSE(out->isEngineStream());
        out->start(test::Sine{0, true});
        listener->startRecording(48000 * 2);
        ASSERT_TRUE(test::runUntil([&] { return listener->finished(); }, 20'000)) << bits;
        out->close();
        const std::vector<float> left = listener->left();
        const std::vector<float> right = listener->right();
        // Every frame that sounds follows the one that sounded before it: buffers play whole and in order. A
        // late refill on a busy machine may leave silence between them, never a frame out of place. The server
        // itself may skip or repeat a period of a client that was late on a loaded machine: a break or two, where
        // a buffer out of order or lost breaks the count at every one of the 47 buffers.
        int previous = 0, played = 0, outOfOrder = 0;
        double sum = 0.0;
        for (std::size_t i = 0; i < right.size(); ++i) {
            const int number = test::frameNumber(right[i]);
            if (number == 0)
                continue;
            if (previous != 0 && number != previous % 16384 + 1)
                ++outOfOrder;
            previous = number;
            ++played;
            sum += static_cast<double>(left[i]) * left[i];
        }
        EXPECT_GT(played, 48000) << bits << " bit: over a second of the two heard";
        EXPECT_LE(outOfOrder, 2) << bits << " bit";
        EXPECT_NEAR(std::sqrt(sum / std::max(played, 1)), 0.5 / std::sqrt(2.0), 0.01)
            << bits << " bit: the sine's level";
    }
}

TEST_F(WaveOnJack, ARateTheServerDoesNotRunIsRefused)
{
    try {
        openAudioOutput(16, listenerPosition(), 512, 44100);
        FAIL() << "44100 Hz opened on a 48000 Hz server";
    }
    catch (const AudioStateError& e) {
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
