#include "app/convert/pcm_body_conversion.h"

#include "app/formats/kmp_file.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/pcm_bank.h"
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

// The Pa4X keeps the codes of each pair of frames swapped, the Pa5X keeps them in frame order: the codes a sample
// decodes to are the same on both sides, an odd last code included.
TEST(PcmBodyConversion, CompressedCodesComeIntoEachModelsOrder)
{
    for (const std::size_t count : {7u, 8u}) {
        SCOPED_TRACE(count);
        FixtureSample sample;
        sample.compressed = true;
        sample.codes = ByteVector{1, 2, 3, 250, 128, 7, 9, 77};
        sample.codes.resize(count);
        const ByteVector pa4x = testing::pcmSampleBody(ResourceLayout::Pa4X, sample);
        const ByteVector pa5x = testing::pcmSampleBody(ResourceLayout::Pa5X, sample);
        EXPECT_EQ(pa4xPcmSampleToPa5x(pa4x), pa5x);
        EXPECT_EQ(pa5xPcmSampleToPa4x(pa5x), pa4x);
        const formats::PredictorCoefficients pair{31066, -14785};
        EXPECT_EQ(formats::decodePcmSampleBody(pa4xPcmSampleToPa5x(pa4x), pair)->samples,
                  formats::decodePcmSampleBody(pa4x, pair)->samples);
    }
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

// A compressed Pa4X sample made linear with its own row's pair before it moves to the Pa5X, whose rows lose the pair.
TEST(PcmBodyConversion, CompressedPa4xSamplesBecomeLinearWithTheirRowsPair)
{
    testing::FixtureResources resources = testing::sampleFixtureResources(ResourceLayout::Pa4X);
    const formats::KmpFile kmp = formats::parseKmpFileChecked(testing::kmpPayload(resources));
    const FixtureSample& piano = resources.samples[0];
    const ByteVector body = testing::pcmSampleBody(ResourceLayout::Pa4X, piano);
    const std::size_t frames = piano.codes.size();
    ASSERT_TRUE(piano.compressed);

    const ByteVector& row = kmp.sampleRows[0];
    const LinearPa4xSample linear = pa4xSampleToLinear(row, body);
    const auto expected = formats::decodePredictive8(piano.codes, frames, {31066, -14785});
    ASSERT_EQ(linear.body.size(), 66 + 2 * frames);
    EXPECT_EQ(ByteVector(linear.body.begin(), linear.body.begin() + 9), ByteVector(body.begin(), body.begin() + 9));
    EXPECT_EQ(linear.body[9], 0x10);
    for (std::size_t j = 0; j < frames; ++j)
        EXPECT_EQ(be16At(linear.body, 66 + 2 * j), expected[j]) << j;
    // The row: linear, no pair; every other byte as it was.
    ByteVector expectedRow = row;
    expectedRow[5] = 0x30;
    std::fill(expectedRow.begin() + 60, expectedRow.begin() + 64, 0);
    EXPECT_EQ(linear.row, expectedRow);
    // On to the Pa5X: the same values, little-endian.
    const ByteVector pa5x = pa4xPcmSampleToPa5x(linear.body);
    EXPECT_EQ(formats::decodePcmSampleBody(pa5x)->samples, expected);

    // A row of (0, 0) decodes with the fixed pair.
    ByteVector bareRow = row;
    std::fill(bareRow.begin() + 60, bareRow.begin() + 64, 0);
    const auto fixed = formats::decodePredictive8(piano.codes, frames);
    EXPECT_EQ(be16At(pa4xSampleToLinear(bareRow, body).body, 66 + 2 * (frames - 1)), fixed.back());

    // A linear sample comes back as it is; a short row or data short of the frame count are refused.
    const ByteVector shared = testing::pcmSampleBody(ResourceLayout::Pa4X, resources.samples[1]);
    const LinearPa4xSample same = pa4xSampleToLinear(kmp.sampleRows[1], shared);
    EXPECT_EQ(same.body, shared);
    EXPECT_EQ(same.row, kmp.sampleRows[1]);
    EXPECT_THROW(pa4xSampleToLinear(ByteVector(row.begin(), row.end() - 1), body), std::out_of_range);
    ByteVector cut = body;
    cut.resize(66 + frames / 2);
    EXPECT_THROW(pa4xSampleToLinear(row, cut), formats::KorgFormatException);
}

} // namespace
} // namespace brovane::convert
