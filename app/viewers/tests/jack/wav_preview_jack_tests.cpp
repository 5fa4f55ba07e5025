// The preview on a JACK server of the test's own: it opens a client there, plays to the end and lets it go.
#include "app/viewers/wav_preview.h"
#include "engine/tests/engine_library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace brovane::viewers {
namespace {

using engine::testing::JackListener;
using engine::testing::JackServer;

// A stereo 16-bit PCM file of `frames` frames of a quiet square wave.
std::vector<std::uint8_t> stereoWav(std::uint32_t frames)
{
    std::vector<std::uint8_t> out;
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    const auto tag = [&](std::string_view text) {
        for (const char c : text) {
            out.push_back(static_cast<std::uint8_t>(c));
        }
    };
    tag("RIFF");
    put(36 + frames * 4, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(48000, 4);
    put(48000 * 4, 4);
    put(4, 2);
    put(16, 2);
    tag("data");
    put(frames * 4, 4);
    for (std::uint32_t i = 0; i < frames * 2; ++i) {
        put((i / 64) % 2 ? 2000 : static_cast<std::uint16_t>(-2000), 2);
    }
    return out;
}

bool eventuallyTrue(const std::function<bool()>& done)
{
    for (int i = 0; i < 1000; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(WavPreviewOnJack, PlaysThroughTheServerAndStops)
{
    const JackServer server;
    ASSERT_TRUE(server.running()) << "jackd did not start";
    const JackListener listener(::brovane::platform::ownJackClientName("preview-listen"));
    ASSERT_TRUE(listener.ok());

    ASSERT_TRUE(playWavPreview(stereoWav(4800))) << "a tenth of a second";
    EXPECT_TRUE(eventuallyTrue([&] { return listener.engineOpens() == 1; })) << "a client on the server";
    EXPECT_TRUE(eventuallyTrue([] { return !wavPreviewPlaying(); })) << "the end came";

    ASSERT_TRUE(playWavPreview(stereoWav(48000 * 20)));
    EXPECT_TRUE(eventuallyTrue([&] { return listener.engineOpens() == 2; }));
    stopPlaySound();
    EXPECT_FALSE(wavPreviewPlaying());
}

} // namespace
} // namespace brovane::viewers
