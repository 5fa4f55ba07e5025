// The program's resampler against libsoxr's very-high-quality converter on a 1 kHz tone.
#include "app/sampler/import/sinc_resampler.h"

#include <gtest/gtest.h>
#include <soxr.h>

#include <cmath>

namespace brovane::sampler {
namespace {

// A one-second sine goes through resampleSinc and through soxr, once up to 48000 Hz and once down
// to 22050 Hz, and the two outputs are subtracted frame by frame, so a shift in time or gain
// counts as error too.
TEST(ResampleSoxrPeer, ToneMatchesSoxrVeryHighQuality)
{
    std::vector<std::int16_t> tone(44100);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<std::int16_t>(std::lround(20000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0)));
    }
    for (const auto& [from, to] : {std::pair{44100, 48000}, std::pair{44100, 22050}}) {
        SCOPED_TRACE(to);
        const std::vector<std::int16_t> ours = resampleSinc(tone, from, to);
        std::vector<std::int16_t> theirs(ours.size());
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        std::size_t done = 0;
        // soxr writes at most theirs.size() frames, so done never exceeds ours.size() and can
        // bound the index into both.
        ASSERT_EQ(soxr_oneshot(from, to, 1, tone.data(), tone.size(), nullptr, theirs.data(), theirs.size(), &done, &io,
                               &quality, nullptr),
                  nullptr);
        ASSERT_GT(done, ours.size() / 2);
        double signal = 0.0;
        double difference = 0.0;
        // The edges, where each fades in its own way, are left out.
        for (std::size_t j = 500; j + 500 < done; ++j) {
            signal += static_cast<double>(theirs[j]) * theirs[j];
            difference += static_cast<double>(ours[j] - theirs[j]) * (ours[j] - theirs[j]);
        }
        // 60 dB is a power ratio of 1e6: the tone's RMS is about 14142, so the difference must
        // stay below an RMS of about 14.
        EXPECT_GT(10.0 * std::log10(signal / difference), 60.0);
    }
}

} // namespace
} // namespace brovane::sampler
