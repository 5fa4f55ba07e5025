#include "app/viewers/wav_preview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace brovane::viewers {
namespace {

void put16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A mono 16-bit PCM file of `frames` frames of a quiet ramp.
std::vector<std::uint8_t> monoWav(std::uint32_t frames, std::uint32_t rate)
{
    std::vector<std::uint8_t> out{'R', 'I', 'F', 'F'};
    put32(out, 36 + frames * 2);
    for (char c : std::string("WAVEfmt ")) {
        out.push_back(static_cast<std::uint8_t>(c));
    }
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    for (char c : std::string("data")) {
        out.push_back(static_cast<std::uint8_t>(c));
    }
    put32(out, frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        put16(out, (i % 64) * 16);
    }
    return out;
}

bool waitUntilSilent(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (wavPreviewPlaying()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Without a sound card the test mode's null output plays at real-time pace.
struct WavPreview : ::testing::Test {
    void SetUp() override { ::setenv("BROVANE_TEST_MODE", "1", 1); }
    void TearDown() override { stopPlaySound(); }
};

TEST_F(WavPreview, PlaysToTheEndAndLetsGo)
{
    ASSERT_TRUE(playWavPreview(monoWav(4410, 44100))) << "a tenth of a second";
    EXPECT_TRUE(wavPreviewPlaying());
    EXPECT_TRUE(waitUntilSilent(std::chrono::seconds(10))) << "the preview never ended";
}

TEST_F(WavPreview, StopAndANewPreviewEndTheOneSounding)
{
    ASSERT_TRUE(playWavPreview(monoWav(441000, 44100))) << "ten seconds";
    stopPlaySound();
    EXPECT_FALSE(wavPreviewPlaying());
    ASSERT_TRUE(playWavPreview(monoWav(441000, 22050)));
    ASSERT_TRUE(playWavPreview(monoWav(2205, 22050)));
    EXPECT_TRUE(waitUntilSilent(std::chrono::seconds(10))) << "the long one was replaced by the short one";
}

TEST_F(WavPreview, BytesThatAreNoAudioPlayNothing)
{
    ASSERT_TRUE(playWavPreview(monoWav(441000, 44100)));
    const std::vector<std::uint8_t> cases[] = {{}, {'R', 'I', 'F', 'F'}, monoWav(0, 44100)};
    for (const auto& bytes : cases) {
        EXPECT_FALSE(playWavPreview(bytes)) << bytes.size() << " bytes";
        EXPECT_FALSE(wavPreviewPlaying()) << "the previous preview stopped";
    }
}

} // namespace
} // namespace brovane::viewers
