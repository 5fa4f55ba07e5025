// The NCW decoder on files made by the test encoder: block layout, delta and absolute coding, the reduction of
// 24- and 32-bit and float values to 16 bits, mid/side, and every refusal; then the mix-down to one channel.
#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/ncw_decoder.h"
#include "testing/sampler_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace brovane::sampler {
namespace {

using formats::ByteVector;
using namespace brovane::testing;

std::string ncwMessage(const ByteVector& bytes)
{
    try {
        decodeNcw(bytes);
    }
    catch (const NcwException& error) {
        return error.message();
    }
    return "(decoded)";
}

std::vector<std::int32_t> ramp(std::int32_t from, std::size_t count)
{
    std::vector<std::int32_t> values(count);
    std::iota(values.begin(), values.end(), from);
    return values;
}

std::vector<std::int16_t> as16(const std::vector<std::int32_t>& values)
{
    return {values.begin(), values.end()};
}

TEST(NcwDecoder, BlocksOf512FramesDecodeInDeltaAndAbsoluteCoding)
{
    for (const NcwCoding coding : {NcwCoding::Delta, NcwCoding::Absolute}) {
        for (const bool tableEnd : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "absolute " << (coding == NcwCoding::Absolute) << " end " << tableEnd);
            const std::vector<std::int32_t> left = ramp(100, 1000);
            const std::vector<std::int32_t> right = ramp(-500, 1000);
            const NcwAudio audio = decodeNcw(encodeNcw(
                {left, right}, NcwSpec{.channels = 2, .sampleRate = 96000, .coding = coding, .tableEnd = tableEnd}));
            EXPECT_EQ(audio.sampleRate, 96000);
            EXPECT_EQ(audio.bitDepth, 16);
            EXPECT_EQ(audio.frameCount, 1000);
            ASSERT_EQ(audio.channels.size(), 2u);
            EXPECT_EQ(audio.channels[0], as16(left)); // the second block writes its 488 frames
            EXPECT_EQ(audio.channels[1], as16(right));
        }
    }
    // The delta block's first sample is its base: 100, 101, ... 611.
    const NcwAudio one = decodeNcw(encodeNcw({ramp(100, 512)}, NcwSpec{}));
    EXPECT_EQ(one.channels[0].front(), 100);
    EXPECT_EQ(one.channels[0].back(), 611);
}

TEST(NcwDecoder, NoBlockMeansNoFrames)
{
    for (const bool tableEnd : {false, true}) {
        const NcwAudio audio = decodeNcw(encodeNcw({{}, {}}, NcwSpec{.channels = 2, .tableEnd = tableEnd}));
        EXPECT_EQ(audio.frameCount, 0);
        EXPECT_EQ(audio.channels, (std::vector<std::vector<std::int16_t>>{{}, {}}));
    }
}

TEST(NcwDecoder, WideAndFloatValuesBecome16Bits)
{
    constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
    // Delta sums wrap at 32 bits; 32-bit values keep their top 16 bits.
    const NcwAudio wrapped = decodeNcw(encodeNcw({{top, std::numeric_limits<std::int32_t>::min()}},
                                                 NcwSpec{.bitsPerSample = 32, .coding = NcwCoding::Delta}));
    EXPECT_EQ(wrapped.channels[0], (std::vector<std::int16_t>{32767, -32768}));

    const NcwAudio shifted =
        decodeNcw(encodeNcw({{512, -128, -257}}, NcwSpec{.bitsPerSample = 24, .coding = NcwCoding::Absolute}));
    EXPECT_EQ(shifted.channels[0], (std::vector<std::int16_t>{2, -1, -2}));

    const std::vector<std::int32_t> floats = {floatBits(1.0f),  floatBits(-1.0f),
                                              floatBits(0.5f),  floatBits(std::numeric_limits<float>::quiet_NaN()),
                                              floatBits(-2.5f), floatBits(1.0f / 65536.0f)};
    const NcwAudio fromFloat = decodeNcw(
        encodeNcw({floats}, NcwSpec{.bitsPerSample = 32, .coding = NcwCoding::Absolute, .width = 32, .isFloat = true}));
    EXPECT_EQ(fromFloat.channels[0], (std::vector<std::int16_t>{32767, -32768, 16384, 0, -32768, 1}));
}

TEST(NcwDecoder, MidSideGivesLeftAndRight)
{
    const NcwAudio integer = decodeNcw(encodeNcw({{100, -5}, {20, 7}}, NcwSpec{.channels = 2, .midSide = true}));
    EXPECT_EQ(integer.channels[0], (std::vector<std::int16_t>{120, 2}));
    EXPECT_EQ(integer.channels[1], (std::vector<std::int16_t>{80, -12}));

    const NcwAudio floating =
        decodeNcw(encodeNcw({{floatBits(0.25f)}, {floatBits(0.25f)}}, NcwSpec{.channels = 2,
                                                                              .bitsPerSample = 32,
                                                                              .coding = NcwCoding::Absolute,
                                                                              .width = 32,
                                                                              .midSide = true,
                                                                              .isFloat = true}));
    EXPECT_EQ(floating.channels[0], (std::vector<std::int16_t>{16384}));
    EXPECT_EQ(floating.channels[1], (std::vector<std::int16_t>{0}));

    EXPECT_EQ(ncwMessage(encodeNcw({{1, 2}}, NcwSpec{.midSide = true})), "mid/side kërkon 2 kanale");
}

ByteVector patched(ByteVector bytes, std::size_t at, std::vector<std::uint8_t> values)
{
    std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

TEST(NcwDecoder, DamagedFilesAreRefusedWithTheirMessage)
{
    const ByteVector good = encodeNcw({ramp(0, 1000)}, NcwSpec{});
    const std::size_t data = formats::readLe32(good.data() + 24);
    const std::size_t second = data + formats::readLe32(good.data() + 124);
    const ByteVector wide = encodeNcw({ramp(0, 1000)}, NcwSpec{.bitsPerSample = 32});
    const std::size_t wideSecond = formats::readLe32(wide.data() + 24) + formats::readLe32(wide.data() + 124);
    ByteVector huge = patched(good, 16, {0xFF, 0xFF, 0xFF, 0xFF});
    huge.resize(200);
    const struct {
        const char* name;
        ByteVector bytes;
        const char* message;
    } cases[] = {
        {"119 bytes", ByteVector(good.begin(), good.begin() + 119), "kokë e prerë (119 bajt)"},
        {"magic", patched(good, 0, {0x02}), "nuk është NCW (magic i gabuar)"},
        {"version", patched(good, 4, {0x32, 0x01}), "version i panjohur 0x132"},
        {"channels", patched(good, 8, {3}), "3 kanale nuk mbështeten"},
        {"bits", patched(good, 10, {8}), "8 bit nuk mbështeten"},
        {"table below header", patched(good, 20, {100}), "zhvendosje të pavlefshme në kokë"},
        {"data past file", patched(good, 24, {0, 0, 0, 0x10}), "zhvendosje të pavlefshme në kokë"},
        {"table not whole entries", patched(good, 24, {static_cast<std::uint8_t>(data - 2)}),
         "zhvendosje të pavlefshme në kokë"},
        {"frames beyond data", huge, "numri i kampionëve (4294967295) tejkalon të dhënat e skedarit"},
        {"table size", patched(good, 16, {0x01, 0x04}), "tabela ka 2 hyrje për 3 blloqe"},
        {"first entry", patched(good, 120, {4}), "hyrja e parë e tabelës nuk është 0"},
        {"block past end", patched(good, 124, {0xFF, 0xFF}), "blloku 0 del jashtë skedarit"},
        {"sub-block magic", patched(good, second, {0}), "blloku 1: magic i gabuar i nën-bllokut"},
        {"flags", patched(good, second + 10, {4}), "blloku 1: flamuj të panjohur 4"},
        {"raw", patched(good, data + 8, {0, 0}), "blloku 0: mënyra raw (Bits = 0) nuk është e përcaktuar"},
        {"width", patched(good, data + 8, {0xDF, 0xFF}), "blloku 0: gjerësi e pavlefshme -33"},
        {"payload", patched(good, data + 8, {32, 0}), "blloku 0: të dhëna të prera"},
        {"mixed float", patched(wide, wideSecond + 10, {2}), "blloqe float dhe jo-float të përziera"},
        {"float 16 bit", patched(good, data + 10, {2}), "float me 16 bit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ncwMessage(c.bytes), c.message);
    }
}

TEST(NcwDecoder, MonoIsTheRoundedMeanAndFailuresNameTheDecoder)
{
    const DecodedSample mono = decodeNcwMono(
        encodeNcw({{32767, -32768, 1, -1}, {32767, -32767, 2, -2}}, NcwSpec{.channels = 2, .sampleRate = 32000}));
    EXPECT_EQ(mono.samples, (std::vector<std::int16_t>{32767, -32768, 2, -2}));
    EXPECT_EQ(mono.sampleRate, 32000);
    EXPECT_EQ(mono.bitDepth, 16);
    EXPECT_FALSE(mono.loop);
    EXPECT_FALSE(mono.rootKey);

    const DecodedSample empty = decodeNcwMono(encodeNcw({{}}, NcwSpec{.sampleRate = 11025}));
    EXPECT_TRUE(empty.samples.empty());
    EXPECT_EQ(empty.sampleRate, 11025);

    try {
        decodeNcwMono(ByteVector{0x01, 0xA8, 0x9E, 0xD6});
        FAIL() << "decoded";
    }
    catch (const formats::KorgFormatException& error) {
        EXPECT_EQ(error.message(), "NCW nuk u lexua: kokë e prerë (4 bajt)");
    }
}

} // namespace
} // namespace brovane::sampler
