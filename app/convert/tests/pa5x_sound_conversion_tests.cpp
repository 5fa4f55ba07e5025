/*
 * Synthetic Pa5X payloads for Sounds and drum kits are converted to the Pa4X form, and the result
 * is compared with pieces cut from the source at fixed offsets. A Sound is checked part by part:
 * head, extra block, oscillators and tail. A drum kit is also checked for its key table, the
 * marker after it and the layer rows, whose indexes shift when layers are dropped. Forms that the
 * converter does not handle must give an empty result, not a partly converted one.
 */
#include "app/convert/pa5x_sound_conversion.h"

#include "app/formats/sound_layout.h"
#include "testing/pa5x_sound_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

using formats::ByteVector;
using testing::FixturePa5xDrumKit;
using testing::FixturePa5xSound;

// The range is not checked: `from + count` must not exceed the size, so callers assert the length
// first or slice a payload of known layout.
ByteVector slice(const ByteVector& b, std::size_t from, std::size_t count)
{
    return ByteVector(b.begin() + static_cast<std::ptrdiff_t>(from),
                      b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The Pa4X oscillator a record of the fixture becomes: every byte but 15 and 31 (and 83, 84 of a 202-byte one).
ByteVector expectedOscillator(const ByteVector& record)
{
    // Both source sizes end at 198 bytes: 200 less two, or 202 less four. The bytes behind a
    // dropped one move up, so result offsets differ from source offsets from 15 on.
    ByteVector out;
    for (std::size_t i = 0; i < record.size(); ++i)
        if (i != 15 && i != 31 && !(record.size() == 202 && (i == 83 || i == 84)))
            out.push_back(record[i]);
    return out;
}

TEST(Pa5xSoundConversion, ConvertibleFormsBecomeHeadExtraOscillatorsAndTail)
{
    struct Case {
        FixturePa5xSound sound;
        std::size_t length; // of the Pa5X payload
    };
    // clang-format off
    const std::vector<Case> cases{
        {{24, 27, 200, 3, 2}, 448 + 600 + 2},  // a 2-byte tail is kept
        {{24, 27, 202, 1, 0}, 448 + 202},
        {{22, 27, 202, 2, 0}, 852},            // 448 + 2 x 202: the short extra block
        {{22, 29, 202, 2, 0}, 854},            // otherwise the long one
        {{22, 29, 200, 4, 3}, 450 + 800 + 3}, // a tail shorter than one oscillator
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const ByteVector payload = testing::pa5xSoundPayload(c.sound);
        ASSERT_EQ(payload.size(), c.length);
        EXPECT_EQ(pa5xSoundExtraLength(payload), c.sound.extraLength);
        const auto converted = pa5xSoundToPa4x(payload);
        ASSERT_TRUE(converted);
        const ByteVector& out = *converted;
        // The fixed parts are a head of 286 bytes and an extra block of 27, whichever length the
        // source block had. Three oscillators and a tail of 2 give 286 + 27 + 594 + 2 = 909.
        // Asserting this first keeps the slices below in range.
        ASSERT_EQ(out.size(), 286 + 27 + 198 * c.sound.oscillators + c.sound.tail);

        // The head is joined from source bytes 0 to 14, 16 to 282 and 417 to 420, that is 15 + 267
        // + 4 = 286. Byte 1 is the format byte and becomes 19.
        ByteVector head = slice(payload, 0, 15);
        head[1] = 19;
        for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{16, 282}, {417, 420}}) {
            const auto part = slice(payload, from, to - from + 1);
            head.insert(head.end(), part.begin(), part.end());
        }
        EXPECT_EQ(slice(out, 0, 286), head);

        // The extra block starts at 421 in the source. The 29-byte form loses its bytes 10 and 11,
        // which brings it to the 27 of the short form.
        ByteVector extra = slice(payload, 421, c.sound.extraLength);
        if (c.sound.extraLength == 29)
            extra.erase(extra.begin() + 10, extra.begin() + 12);
        EXPECT_EQ(slice(out, 286, 27), extra);

        // Source oscillators start behind the extra block, at 448 or 450, while in the result they
        // always start at 313, which is 286 + 27.
        const std::size_t body = 421 + c.sound.extraLength;
        for (std::size_t i = 0; i < c.sound.oscillators; ++i)
            EXPECT_EQ(slice(out, 313 + 198 * i, 198),
                      expectedOscillator(slice(payload, body + c.sound.oscillatorSize * i, c.sound.oscillatorSize)))
                << i;
        EXPECT_EQ(slice(out, out.size() - c.sound.tail, c.sound.tail),
                  slice(payload, payload.size() - c.sound.tail, c.sound.tail));
    }
}

TEST(Pa5xSoundConversion, FormsNotHandledAreNotConverted)
{
    // The base payload must convert; otherwise the cases derived from it could be refused for a
    // reason other than the one byte or length they change.
    const ByteVector good = testing::pa5xSoundPayload({24, 27, 200, 3, 0});
    ASSERT_TRUE(pa5xSoundToPa4x(good));

    std::vector<std::pair<const char*, ByteVector>> cases;
    // The tail blurs the oscillator size: 610 bytes shared by three oscillators give 203 each,
    // rounded down, which is neither 200 nor 202.
    cases.emplace_back("10-byte tail: oscillators of 203", testing::pa5xSoundPayload({24, 27, 200, 3, 10}));
    ByteVector pa4xFormat = good;
    pa4xFormat[1] = 19;
    cases.emplace_back("other format byte", pa4xFormat);
    ByteVector notFf = good;
    notFf[422] = 0;
    cases.emplace_back("byte 422 not 0xFF", notFf);
    ByteVector none = testing::pa5xSoundPayload({24, 27, 200, 0, 0});
    // Padding to 700 bytes takes the payload well past the 450-byte minimum, so the missing
    // oscillators are what is tested and not the length.
    none.resize(700, 0x41);
    cases.emplace_back("no oscillators", none);
    cases.emplace_back("under 450 bytes", slice(good, 0, 449));
    cases.emplace_back("three bytes", slice(good, 0, 3));
    cases.emplace_back("empty", ByteVector{});
    ByteVector wrongMark = testing::pa5xSoundPayload({24, 27, 202, 2, 0});
    // Changes byte 83 of the second oscillator. The first one is still valid, so a check of that
    // one alone would let this payload through.
    wrongMark[448 + 202 + 83] = 14;
    cases.emplace_back("202-byte oscillator without 15 at 83", wrongMark);
    for (const auto& [name, payload] : cases)
        EXPECT_FALSE(pa5xSoundToPa4x(payload)) << name;
}

TEST(Pa5xSoundConversion, OscillatorModeFourWithoutParametersBecomesZero)
{
    ByteVector record(200, 0x33);
    // Source byte 16 lands at 15 because source byte 15 is dropped. Its value 4 becomes 0 only
    // while source bytes 17 to 23 are all zero.
    record[16] = 4; // result byte 15
    std::fill(record.begin() + 17, record.begin() + 24, 0);
    ASSERT_TRUE(pa5xOscillatorToPa4x(record));
    EXPECT_EQ((*pa5xOscillatorToPa4x(record))[15], 0);
    // Byte 23 is the last of that range. Setting it alone is enough to keep mode 4, which pins the
    // end of the range.
    record[23] = 1;
    EXPECT_EQ((*pa5xOscillatorToPa4x(record))[15], 4);
    EXPECT_FALSE(pa5xOscillatorToPa4x(ByteVector(201, 0)));
}

TEST(Pa5xSoundConversion, DrumKitsKeepAtMostEightLayersPerKeyAndRenumber)
{
    // Runs all four pairs of key entry size and oscillator size. The source offsets vary with
    // them, but the converted kit must have the same layout each time.
    for (const std::size_t keyEntry : {std::size_t{22}, std::size_t{29}}) {
        for (const std::size_t oscillator : {std::size_t{200}, std::size_t{202}}) {
            SCOPED_TRACE(keyEntry * 1000 + oscillator);
            FixturePa5xDrumKit kit;
            kit.keyEntrySize = keyEntry;
            kit.oscillatorSize = oscillator;
            kit.format = 24;
            kit.layersPerKey[36] = 11;
            kit.layersPerKey[38] = 3;
            const ByteVector payload = testing::pa5xDrumKitPayload(kit);
            const auto converted = pa5xSoundToPa4x(payload);
            ASSERT_TRUE(converted);
            const ByteVector& out = *converted;

            // The Pa4X form: 20-byte key entries with the count at byte 5, 32-byte layer rows.
            const auto layout = formats::findDrumKitLayout(out);
            ASSERT_TRUE(layout);
            EXPECT_EQ(layout->recordSize, 32u);
            // The other 126 keys have one layer each, so 126 + 8 + 3 = 137 layers remain, written
            // as 128 + 7 + 2. The three rows dropped from key 36 must not be counted.
            const std::size_t total = 128 + 7 + 2; // key 36 keeps 8 of 11
            // The key table begins behind the head, the extra block and one 198-byte oscillator,
            // at 511.
            const std::size_t keys = 286 + 27 + 198;
            ASSERT_EQ(out.size(), keys + 128 * 20 + 3 + 32 * total);
            EXPECT_EQ(layout->keys[36].size(), 8u);
            EXPECT_EQ(layout->keys[38].size(), 3u);
            // Bytes 1 and 2 of a key entry hold the number of layers before that key, counted
            // after the cut. Key 37 therefore starts at 36 + 8 = 44, not 47, and key 39 at 44 + 1
            // + 3 = 48. A stale index would point a key at another key's layers.
            EXPECT_EQ(formats::readBe16(out.data() + keys + 37 * 20 + 1), 36u + 8);
            EXPECT_EQ(formats::readBe16(out.data() + keys + 39 * 20 + 1), 36u + 8 + 1 + 3);
            // Three bytes separate the key table from the rows: 0x01, then the layer total with
            // the top bit set on its high byte. For 137 layers they are 01 80 89.
            const std::size_t marker = keys + 128 * 20;
            EXPECT_EQ(out[marker], 0x01);
            EXPECT_EQ(out[marker + 1], 0x80 | (total >> 8));
            EXPECT_EQ(out[marker + 2], total & 0xFF);

            // Key 37's layer is source row 36 + 11 (the three dropped rows of key 36 are skipped); byte 22 gone.
            const std::size_t sourceRows = 421 + 27 + oscillator + 128 * keyEntry + 3;
            ByteVector expectedRow = slice(payload, sourceRows + 33 * 47, 33);
            expectedRow.erase(expectedRow.begin() + 22);
            EXPECT_EQ(slice(out, layout->keys[37][0].recordOffset, 32), expectedRow);
            EXPECT_EQ(*layout->keys[37][0].sampleId, "d00000000000002f");

            // Key entry: source bytes 0..11 and 14..21, with the running index and count rewritten.
            const std::size_t source = 421 + 27 + oscillator + keyEntry * 40;
            ByteVector entry = slice(payload, source, 12);
            const auto rest = slice(payload, source + 14, 8);
            entry.insert(entry.end(), rest.begin(), rest.end());
            entry[1] = 0;
            entry[2] = static_cast<std::uint8_t>(36 + 8 + 1 + 3 + 1);
            entry[5] = 1;
            EXPECT_EQ(slice(out, keys + 40 * 20, 20), entry);
        }
    }
}

TEST(Pa5xSoundConversion, DrumKitsWithAKeyTableOfAnotherSizeAreNotConverted)
{
    FixturePa5xDrumKit kit;
    kit.keyEntrySize = 25;
    EXPECT_FALSE(pa5xSoundToPa4x(testing::pa5xDrumKitPayload(kit)));
    // Goes back to an accepted key entry size, so that the second refusal can come only from the
    // oscillator size of 201.
    kit.keyEntrySize = 22;
    kit.oscillatorSize = 201;
    EXPECT_FALSE(pa5xSoundToPa4x(testing::pa5xDrumKitPayload(kit)));
}

} // namespace
} // namespace brovane::convert
