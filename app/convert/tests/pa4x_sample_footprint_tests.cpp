#include "app/convert/pa4x_sample_footprint.h"

#include "app/formats/korf_container.h"
#include "app/formats/set_document.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::convert {
namespace {

using formats::ByteVector;

// A sample whose stored chunk holds the 8-byte head and a body of the optional prefix and a 66-byte header.
formats::PcmSampleRef sampleOf(bool prefixed, std::uint8_t channelByte, std::uint8_t formatByte, std::uint32_t frames,
                               std::size_t cutBodyTo = SIZE_MAX)
{
    ByteVector body;
    if (prefixed)
        body = {0, 0, 0, 8, 0, 0, 0, 0x42};
    const std::size_t h = body.size();
    body.resize(h + 66, 0);
    body[h + 8] = channelByte;
    body[h + 9] = formatByte;
    for (int i = 0; i < 4; ++i)
        body[h + 14 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(frames >> (24 - 8 * i));
    body.resize(std::min(body.size(), cutBodyTo));
    ByteVector chunk = {0x06, 0x00, 0x00, 0x08};
    for (int i = 0; i < 4; ++i)
        chunk.push_back(static_cast<std::uint8_t>(body.size() >> (24 - 8 * i)));
    chunk.insert(chunk.end(), body.begin(), body.end());
    formats::PcmSampleRef sample;
    sample.entry.chunk = formats::SharedBytes(std::move(chunk));
    sample.size = body.size();
    return sample;
}

TEST(Pa4xSampleFootprint, HeaderFactsAndBytesCounted)
{
    struct Case {
        bool prefixed;
        std::uint8_t channelByte;
        std::uint8_t formatByte;
        std::uint32_t frames;
        int channels;
        bool is16;
        std::int64_t footprint;
    };
    // clang-format off
    const Case cases[] = {
        {false, 1, 0x80, 1000, 1, false, 1000},            // 8-bit mono
        {false, 1, 0x10, 1000, 1, true, 2000},             // 16-bit mono
        {true, 2, 0x80, 1000, 2, false, 2000},             // 8-bit stereo counts as one 16-bit channel
        {true, 2, 0x10, 1000, 2, true, 2000},              // 16-bit stereo also counts twice, not four times
        {false, 2, 0x80, 1000, 1, false, 1000},            // no prefix: byte 8 says nothing
        {true, 1, 0x10, 0x01020304, 1, true, 2LL * 0x01020304},
        {true, 2, 0x10, 0xFFFFFFFFu, 2, true, 2LL * 0xFFFFFFFFu}, // the whole unsigned range
    };
    // clang-format on
    for (const Case& c : cases) {
        const formats::PcmSampleRef sample = sampleOf(c.prefixed, c.channelByte, c.formatByte, c.frames);
        SCOPED_TRACE(::testing::Message() << "prefix " << c.prefixed << " channel byte " << int(c.channelByte)
                                          << " format " << int(c.formatByte) << " frames " << c.frames);
        EXPECT_EQ(sample.frameCount(), c.frames);
        EXPECT_EQ(sample.channelCount(), c.channels);
        EXPECT_EQ(sample.is16Bit(), c.is16);
        EXPECT_EQ(pa4xSampleFootprint(sample), c.footprint);
    }
}

TEST(Pa4xSampleFootprint, ChunkTooShortForTheFieldIsARangeError)
{
    // The frame count ends at header byte 17: 8 + 18 bytes of body are the least that holds it in the prefixed form.
    EXPECT_EQ(sampleOf(true, 1, 0x10, 7, 26).frameCount(), 7u);
    EXPECT_THROW(sampleOf(true, 1, 0x10, 7, 25).frameCount(), std::out_of_range);
    EXPECT_THROW(pa4xSampleFootprint(sampleOf(false, 1, 0x10, 7, 9)), std::out_of_range);
    EXPECT_THROW(sampleOf(false, 1, 0x10, 7, 9).is16Bit(), std::out_of_range);
    formats::PcmSampleRef empty;
    EXPECT_THROW(empty.frameCount(), std::out_of_range) << "a chunk without a body holds no header";
    EXPECT_EQ(empty.channelCount(), 1) << "without the prefix the channel byte is never read";
}

TEST(NewPa4xSet, TwoEmptySetsShareNothing)
{
    formats::SetDocument a = formats::newEmptySetDocument();
    const formats::SetDocument b = formats::newEmptySetDocument();
    ASSERT_EQ(a.banks.size(), 1u);
    EXPECT_EQ(a.banks[0].file.encode(), formats::emptyKorfContainer().encode());
    a.banks[0].file.items.push_back(formats::KorfItem{});
    a.banks[0].changed = true;
    EXPECT_TRUE(b.banks[0].file.items.empty());
    EXPECT_FALSE(b.banks[0].changed);
}

} // namespace
} // namespace brovane::convert
