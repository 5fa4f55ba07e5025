// FastLZ streams: the faults of hand-made streams, the overlapping and long-distance matches, and round trips of
// both levels through the test encoder.
#include "app/sampler/import/kontakt/fastlz.h"
#include "app/sampler/import/tests/format_message.h"
#include "testing/kontakt_fixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace brovane::sampler {
namespace {

using formats::ByteVector;
using test::formatMessageOf;

// Feeds hand-made streams and fixture-encoded data to the decoder and compares either the bytes or
// the error text with what is expected. The helper here turns a refused stream into its message,
// so that faults can sit in a table beside their inputs. The hand-made streams test the decoder
// alone, while the round trips also depend on the fixture encoder.
std::string fastLzMessage(const ByteVector& input, std::int64_t expected = 1000)
{
    return formatMessageOf([&] { decodeFastLz(input, expected); });
}

TEST(KontaktFastLz, RefusesEachFaultWithItsMessage)
{
    // The top three bits of the first byte plus one give the level: 0x40 gives 3 and 0xE0 gives 8.
    // An opcode n below 32 copies n + 1 literals, so 0x02 asks for three where two fit. In the
    // last row one literal and a match of three make four bytes, over the limit of 3.
    const struct {
        ByteVector input;
        std::int64_t expected;
        const char* message;
    } cases[] = {
        {{0x00}, 10, "FastLZ: hyrje e prerë (literal)"},
        {{0x40, 1}, 10, "FastLZ: nivel i panjohur 3"},
        {{0xE0, 1}, 10, "FastLZ: nivel i panjohur 8"},
        {{0x00, 7}, -1, "FastLZ: madhësi dalje negative"},
        {{0x02, 1, 2, 3}, 2, "FastLZ: dalja tejkalon madhësinë"},
        {{0x00, 7, 0xE0}, 100, "FastLZ: hyrje e prerë (gjatësia)"},
        {{0x00, 7, 0x20}, 100, "FastLZ: hyrje e prerë (distanca)"},
        {{0x20, 7, 0x3F, 0xFF, 0x01}, 100, "FastLZ: hyrje e prerë (distanca e gjatë)"},
        {{0x00, 7, 0x20, 1}, 100, "FastLZ: referencë para fillimit të daljes"},
        {{0x00, 7, 0x20, 0}, 3, "FastLZ: dalja tejkalon madhësinë"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fastLzMessage(c.input, c.expected), c.message);
    }
}

TEST(KontaktFastLz, EmptyInputAndCleanEarlyEnd)
{
    EXPECT_TRUE(decodeFastLz({}, 100).empty());
    // 0x01 announces two literals. Input that runs out between opcodes ends the stream without an
    // error, even though 98 of the expected 100 bytes are missing.
    EXPECT_EQ(decodeFastLz(ByteVector{0x01, 5, 6}, 100), (ByteVector{5, 6}));
}

TEST(KontaktFastLz, DistanceZeroRepeatsTheLastByte)
{
    // One literal 9, then a match of count 5 at distance 0; then two literals and a level-1 long match of count
    // 6 + 10 + 3 at distance 1.
    EXPECT_EQ(decodeFastLz(ByteVector{0x00, 9, 0x60, 0}, 100), ByteVector(6, 9));
    // Distance 1 points two bytes back, so the copy reads bytes it has just written and alternates
    // 1 and 2. Two literals and 19 copied bytes make 21.
    EXPECT_EQ(decodeFastLz(ByteVector{0x01, 1, 2, 0xE0, 10, 1}, 100),
              (ByteVector{1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}));
}

TEST(KontaktFastLz, LevelTwoLongLengthAndLongDistance)
{
    ByteVector input;
    ByteVector literals(8192);
    std::mt19937 random(7);
    for (auto& byte : literals) {
        byte = static_cast<std::uint8_t>(random());
    }
    for (std::size_t at = 0; at < literals.size(); at += 32) {
        // Opcode 31 carries 32 literals, the longest run. Only the very first opcode holds the
        // level bits, here 0x20 for level 2.
        input.push_back(at == 0 ? 0x20 | 31 : 31);
        input.insert(input.end(), literals.begin() + static_cast<std::ptrdiff_t>(at),
                     literals.begin() + static_cast<std::ptrdiff_t>(at + 32));
    }
    // Length 6 + 255 + 3, distance (0 x 256 + 0) + 8191: the copy starts at the first byte.
    input.insert(input.end(), {0xFF, 255, 3, 255, 0, 0});
    const ByteVector output = decodeFastLz(input, 1 << 20);
    // The length bytes add up to 264 and a match copies three more than that, hence 267.
    ASSERT_EQ(output.size(), 8192u + 267u);
    EXPECT_TRUE(std::equal(output.begin() + 8192, output.end(), literals.begin()));
}

TEST(KontaktFastLz, EncodedStreamsOfBothLevelsDecodeBack)
{
    std::mt19937 random(3);
    ByteVector text;
    for (int i = 0; i < 30000; ++i) {
        text.push_back(static_cast<std::uint8_t>("abcab"[random() % 5]));
    }
    ByteVector noise(9000);
    for (auto& byte : noise) {
        byte = static_cast<std::uint8_t>(random());
    }
    // The repeat lies 9000 bytes back, beyond the 8192 that a short distance reaches, so level 2
    // needs its long form to use it.
    ByteVector farRepeat = noise;
    farRepeat.insert(farRepeat.end(), noise.begin(), noise.begin() + 600);
    for (const ByteVector& original : {text, ByteVector(5000, 42), farRepeat, ByteVector{1}}) {
        for (const int level : {1, 2}) {
            const ByteVector stream = testing::kontakt::encodeFastLz(original, level);
            EXPECT_EQ(decodeFastLz(stream, static_cast<std::int64_t>(original.size())), original) << level;
            // Data without matches costs one opcode per 32 literals, about 1/32 extra; the bound
            // allows twice that. The added 2 lets the one-byte input pass with its two-byte
            // stream.
            EXPECT_LT(stream.size(), original.size() + original.size() / 16 + 2);
        }
    }
}

TEST(KontaktFastLz, OutputIsBoundedByTheExpectedSizeAndTheInput)
{
    const ByteVector zeros(100000, 0);
    const ByteVector stream = testing::kontakt::encodeFastLz(zeros, 2);
    EXPECT_EQ(fastLzMessage(stream, 99999), "FastLZ: dalja tejkalon madhësinë");
    // A claim of a terabyte allocates no more than 255 bytes per input byte.
    EXPECT_EQ(decodeFastLz(stream, std::int64_t{1} << 40), zeros);
    // A cut may fall between opcodes, which is a valid early end, or inside one, which is a fault.
    // Both outcomes are accepted, but a message must start with the decoder's prefix.
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
        const ByteVector prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::string message = fastLzMessage(prefix, 100000);
        EXPECT_TRUE(message == "(no error)" || message.rfind("FastLZ: ", 0) == 0) << message;
    }
}

} // namespace
} // namespace brovane::sampler
