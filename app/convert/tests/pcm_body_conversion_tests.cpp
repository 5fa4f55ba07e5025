#include "app/convert/pcm_body_conversion.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/predictive8.h"
#include "testing/pa4x_resource_fixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::convert {
namespace {

using formats::ByteVector;
using testing::FixtureSample;
using testing::ResourceLayout;

FixtureSample linearSample(int channels, std::vector<std::int16_t> audio)
{
    FixtureSample s;
    s.name = "S";
    s.id = testing::fixtureId(0x53, 1, 7);
    s.channels = channels;
    s.audio = std::move(audio);
    return s;
}

std::int16_t be16At(const ByteVector& b, std::size_t at)
{
    return static_cast<std::int16_t>(formats::readBe16(b.data() + at));
}

TEST(PcmBodyConversion, MonoLinearBodiesBecomeTheOtherModelsFormBothWays)
{
    const auto sample = linearSample(1, {0, 1, -1, 0x1234, -32768, 32767, 258});
    const ByteVector pa4x = testing::pcmSampleBody(ResourceLayout::Pa4X, sample);
    const ByteVector pa5x = testing::pcmSampleBody(ResourceLayout::Pa5X, sample);
    EXPECT_EQ(pa4xPcmSampleToPa5x(pa4x), pa5x);
    EXPECT_EQ(pa5xPcmSampleToPa4x(pa5x), pa4x);
}

TEST(PcmBodyConversion, CompressedCodesAreCarriedUnchanged)
{
    FixtureSample sample;
    sample.compressed = true;
    sample.codes = {1, 2, 3, 250, 128, 7, 9};
    const ByteVector pa4x = testing::pcmSampleBody(ResourceLayout::Pa4X, sample);
    const ByteVector pa5x = pa4xPcmSampleToPa5x(pa4x);
    EXPECT_EQ(pa5x.size(), pa4x.size() + 16);
    EXPECT_EQ(formats::readBe32(pa5x.data() + 78), pa4x.size() - 66);
    EXPECT_EQ(ByteVector(pa5x.begin() + 82, pa5x.end()), ByteVector(pa4x.begin() + 66, pa4x.end()));
    EXPECT_EQ(pa5xPcmSampleToPa4x(pa5x), pa4x);
}

TEST(PcmBodyConversion, AnOddLastDataByteStaysWherePairsAreSwapped)
{
    ByteVector pa5x = testing::pcmSampleBody(ResourceLayout::Pa5X, linearSample(1, {}));
    pa5x.insert(pa5x.end(), {0x11, 0x22, 0x33});
    const ByteVector pa4x = pa5xPcmSampleToPa4x(pa5x);
    EXPECT_EQ(ByteVector(pa4x.begin() + 66, pa4x.end()), (ByteVector{0x22, 0x11, 0x33}));
    const ByteVector again = pa4xPcmSampleToPa5x(pa4x);
    EXPECT_EQ(ByteVector(again.begin() + 82, again.end()), (ByteVector{0x11, 0x22, 0x33}));
}

TEST(PcmBodyConversion, StereoSixteenBitIsMixedTowardZero)
{
    // Frames (left, right) -> mono: truncation toward zero, and no overflow at the ends of the range.
    const auto stereo = linearSample(2, {-3, 0, 3, 0, -32768, -32768, 32767, 32767, 100, -101, -7, -8});
    const ByteVector mono = pa5xPcmSampleToPa4x(testing::pcmSampleBody(ResourceLayout::Pa5X, stereo));
    ASSERT_EQ(mono.size(), 66u + 2 * 6);
    EXPECT_EQ(mono[8], 1);
    EXPECT_EQ(mono[9], 16);
    const std::vector<std::int16_t> expected{-1, 1, -32768, 32767, 0, -7};
    for (std::size_t j = 0; j < expected.size(); ++j)
        EXPECT_EQ(be16At(mono, 66 + 2 * j), expected[j]) << j;
}

TEST(PcmBodyConversion, StereoCodesAreDecodedPerChannelThenMixed)
{
    FixtureSample sample;
    sample.channels = 2;
    sample.compressed = true;
    sample.codes = {10, 200, 20, 190, 30, 180, 40, 170}; // left, right per frame
    const ByteVector mono = pa5xPcmSampleToPa4x(testing::pcmSampleBody(ResourceLayout::Pa5X, sample));
    ASSERT_EQ(mono.size(), 66u + 2 * 4);
    EXPECT_EQ(mono[8], 1);
    EXPECT_EQ(mono[9], 16);
    const auto left = formats::decodePredictive8(ByteVector{10, 20, 30, 40}, 4);
    const auto right = formats::decodePredictive8(ByteVector{200, 190, 180, 170}, 4);
    for (std::size_t j = 0; j < 4; ++j)
        EXPECT_EQ(be16At(mono, 66 + 2 * j), (left[j] + right[j]) / 2) << j;
}

TEST(PcmBodyConversion, BodiesShorterThanTheirHeadOrFramesAreRefused)
{
    EXPECT_THROW(pa4xPcmSampleToPa5x(ByteVector(65, 0)), std::out_of_range);
    EXPECT_THROW(pa5xPcmSampleToPa4x(ByteVector(81, 0)), std::out_of_range);

    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        FixtureSample sample = linearSample(2, {1, 2, 3, 4});
        if (compressed) {
            sample.audio.clear();
            sample.compressed = true;
            sample.codes = {1, 2, 3, 4};
        }
        ByteVector body = testing::pcmSampleBody(ResourceLayout::Pa5X, sample);
        EXPECT_NO_THROW(pa5xPcmSampleToPa4x(body));
        body.pop_back();
        EXPECT_THROW(
            {
                try {
                    pa5xPcmSampleToPa4x(body);
                }
                catch (const formats::KorgFormatException& e) {
                    EXPECT_EQ(e.message(), "PCM sample data shorter than its frame count");
                    throw;
                }
            },
            formats::KorgFormatException);
        // A frame count the file cannot hold is refused before anything is sized from it.
        body.push_back(0);
        formats::writeBe32(body.data() + 22, 0xFFFFFFFF);
        EXPECT_THROW(pa5xPcmSampleToPa4x(body), formats::KorgFormatException);
    }
}

} // namespace
} // namespace brovane::convert
