// The WAV head every writer of the program puts in front of its samples, byte for byte.
#include "app/formats/wav_header.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace brovane::formats {
namespace {

// Each int is narrowed to one byte, so a list can mix literals such as 0xAC without casts. The
// cast keeps only the low eight bits, so values belong in 0 to 255.
ByteVector bytes(std::initializer_list<int> values)
{
    ByteVector out;
    for (const int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Copies exactly four characters and leaves the terminating zero out. A shorter text would be read
// past its end.
ByteVector tag(const char* text)
{
    return ByteVector(text, text + 4);
}

ByteVector join(std::initializer_list<ByteVector> parts)
{
    ByteVector out;
    for (const ByteVector& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(WavHeader, FieldsForEveryKindOfWriter)
{
    struct Case {
        const char* name;
        WavFormat format;
        std::uint64_t dataBytes;
        ByteVector expected;
    };
    // The expected numbers follow from the format. In the first case the RIFF size is 8 + 36 = 44,
    // the byte rate is 44100 * 1 * 2 = 88200 = 0x00015888, stored low byte first as 88 58 01 00,
    // and the block is 2 bytes. In the last case 0xFFFFFFDB bytes of data plus 36 make 0xFFFFFFFF,
    // the highest value of the RIFF size field.
    const std::vector<Case> cases{
        {"PCM16 mono 44.1 kHz (an exported sample)",
         {44100, 1, 16, WavSampleKind::integer},
         8,
         join({tag("RIFF"), bytes({44, 0, 0, 0}), tag("WAVE"), tag("fmt "), bytes({16, 0, 0, 0, 1, 0, 1, 0}),
               bytes({0x44, 0xAC, 0, 0, 0x88, 0x58, 0x01, 0, 2, 0, 16, 0}), tag("data"), bytes({8, 0, 0, 0})})},
        {"PCM16 stereo 48 kHz (a song render)",
         {48000, 2, 16, WavSampleKind::integer},
         0x01020304,
         join({tag("RIFF"), bytes({0x28, 0x03, 0x02, 0x01}), tag("WAVE"), tag("fmt "), bytes({16, 0, 0, 0, 1, 0, 2, 0}),
               bytes({0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0, 4, 0, 16, 0}), tag("data"),
               bytes({0x04, 0x03, 0x02, 0x01})})},
        {"PCM24 stereo 44.1 kHz (a stem)",
         {44100, 2, 24, WavSampleKind::integer},
         6,
         join({tag("RIFF"), bytes({42, 0, 0, 0}), tag("WAVE"), tag("fmt "), bytes({16, 0, 0, 0, 1, 0, 2, 0}),
               bytes({0x44, 0xAC, 0, 0, 0x98, 0x09, 0x04, 0, 6, 0, 24, 0}), tag("data"), bytes({6, 0, 0, 0})})},
        {"float stereo 96 kHz (a stem)",
         {96000, 2, 32, WavSampleKind::ieeeFloat},
         0,
         join({tag("RIFF"), bytes({36, 0, 0, 0}), tag("WAVE"), tag("fmt "), bytes({16, 0, 0, 0, 3, 0, 2, 0}),
               bytes({0x00, 0x77, 0x01, 0, 0x00, 0xB8, 0x0B, 0, 8, 0, 32, 0}), tag("data"), bytes({0, 0, 0, 0})})},
        {"the largest data the sizes can count",
         {22050, 1, 16, WavSampleKind::integer},
         kWavDataLimit,
         join({tag("RIFF"), bytes({0xFF, 0xFF, 0xFF, 0xFF}), tag("WAVE"), tag("fmt "), bytes({16, 0, 0, 0, 1, 0, 1, 0}),
               bytes({0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0}), tag("data"),
               bytes({0xDB, 0xFF, 0xFF, 0xFF})})},
    };
    for (const Case& c : cases) {
        const ByteVector header = wavHeader(c.format, c.dataBytes);
        EXPECT_EQ(header.size(), kWavHeaderBytes) << c.name;
        EXPECT_EQ(header, c.expected) << c.name;
    }
}

TEST(WavHeader, SizesThatDoNotFitTheirFieldsAreRefused)
{
    // One byte more than the limit brings the RIFF size to 2^32, which needs a 33rd bit.
    EXPECT_THROW(wavHeader({44100, 2, 16}, kWavDataLimit + 1), std::length_error);
    // 0x40000000 frames of 4 bytes make exactly 2^32 bytes a second.
    EXPECT_THROW(wavHeader({0x40000000, 2, 16}, 0), std::length_error) << "a byte rate past 32 bits";
    // 0xFFFF channels of 4 bytes make a block of 262140 bytes, past 65535.
    EXPECT_THROW(wavHeader({44100, 0xFFFF, 32}, 0), std::length_error) << "a block past 16 bits";
    // 0x3FFFFFFF * 4 = 0xFFFFFFFC still fits in 32 bits, so together with the rate refused above
    // this pins the boundary.
    EXPECT_NO_THROW(wavHeader({0x3FFFFFFF, 2, 16}, 0)) << "the highest rate a stereo 16-bit render may have";
}

} // namespace
} // namespace brovane::formats
