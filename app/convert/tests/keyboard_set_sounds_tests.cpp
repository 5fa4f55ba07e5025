// The four keyboard-part Sounds of a Pa4X Keyboard Set in both payload forms, which chunks count as parts, and the
// rewrite of those four calls alone.
#include "app/convert/keyboard_set_sounds.h"

#include "app/formats/korg_format_exception.h"

#include "testing/pa4x_keyboard_set_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

namespace bt = brovane::testing;
using formats::SoundAddress;

const std::vector<SoundAddress> kSix = {{121, 64, 1}, {121, 64, 2}, {121, 65, 3}, {0, 0, 4}, {120, 64, 5}, {8, 2, 6}};

// A part chunk of that id whose body carries the Sound at 12, 13 and 15.
bt::Bytes part(std::uint16_t id, const SoundAddress& sound)
{
    bt::Bytes body(16, 0);
    body[12] = static_cast<std::uint8_t>(sound.msb);
    body[13] = static_cast<std::uint8_t>(sound.lsb);
    body[15] = static_cast<std::uint8_t>(sound.program);
    return bt::chunk(id, 1, 8, body);
}

std::array<SoundAddress, 4> lastFour(const std::vector<SoundAddress>& calls)
{
    return {calls[calls.size() - 4], calls[calls.size() - 3], calls[calls.size() - 2], calls[calls.size() - 1]};
}

TEST(KeyboardSetSounds, TheLastFourCallsOfEitherFormAreTheKeyboardParts)
{
    struct Case {
        const char* name;
        bt::KeyboardSetForm form;
        std::vector<SoundAddress> calls;
    };
    const std::vector<Case> cases = {
        {"chunk form, eight style tracks before the four parts",
         bt::KeyboardSetForm::chunks,
         {kSix.begin() + 2, kSix.end()}},
        {"older chunk form", bt::KeyboardSetForm::oldChunks, {kSix.begin() + 2, kSix.end()}},
        {"marker form with six calls", bt::KeyboardSetForm::markers, kSix},
        {"marker form with exactly four", bt::KeyboardSetForm::markers, {kSix.begin(), kSix.begin() + 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bt::Bytes payload = bt::pa4xKeyboardSetPayload({"Set", 0, c.calls, c.form});
        EXPECT_EQ(keyboardSetSounds(payload), lastFour(c.calls));
    }
}

TEST(KeyboardSetSounds, PartChunksAre0901WhenThereAreFourElse0900)
{
    const SoundAddress a{121, 64, 1}, b{121, 64, 2}, c{121, 64, 3}, d{121, 64, 4}, e{121, 64, 5};
    // Three 0x0901 chunks and four 0x0900 chunks, nested one level apart: the 0x0900 chunks count.
    const bt::Bytes threeAndFour =
        bt::chunk(0x0000, 0, 0,
                  bt::concat({part(0x0901, e), part(0x0901, e),
                              bt::chunk(0x0200, 0, 0, bt::concat({part(0x0900, a), part(0x0900, b)})), part(0x0901, e),
                              part(0x0900, c), part(0x0900, d)}));
    EXPECT_EQ(keyboardSetPartChunks(threeAndFour).size(), 4u);
    EXPECT_EQ(keyboardSetPartChunks(threeAndFour).front().id(), 0x0900);
    EXPECT_EQ(keyboardSetSounds(threeAndFour), (std::array<SoundAddress, 4>{a, b, c, d}));

    // Five 0x0901 chunks (depth first across levels) beside four 0x0900: the last four 0x0901.
    const bt::Bytes five =
        bt::chunk(0x0000, 0, 0,
                  bt::concat({part(0x0901, e), bt::chunk(0x0300, 0, 0, bt::concat({part(0x0901, a), part(0x0901, b)})),
                              part(0x0900, e), part(0x0900, e), part(0x0900, e), part(0x0900, e), part(0x0901, c),
                              part(0x0901, d)}));
    EXPECT_EQ(keyboardSetPartChunks(five).size(), 5u);
    EXPECT_EQ(keyboardSetSounds(five), (std::array<SoundAddress, 4>{a, b, c, d}));
}

TEST(KeyboardSetSounds, FewerThanFourPartsOrABrokenPayloadIsAFormatError)
{
    const SoundAddress x{121, 64, 1};
    const std::vector<bt::Bytes> payloads = {
        bt::pa4xKeyboardSetPayload({"Set", 0, {x, x, x}, bt::KeyboardSetForm::markers}),
        bt::chunk(0x0000, 0, 0, bt::concat({part(0x0901, x), part(0x0901, x), part(0x0901, x), part(0x0900, x)})),
    };
    for (const bt::Bytes& payload : payloads) {
        try {
            keyboardSetSounds(payload);
            ADD_FAILURE() << "three parts were accepted";
        }
        catch (const formats::KorgFormatException& e) {
            EXPECT_EQ(e.message(), kKeyboardSetPartsMissingText);
        }
    }
    // The chunk walk's own errors pass through: a head that promises more than the payload holds, an empty payload,
    // and part chunks too short to hold a Sound.
    bt::Bytes cut = bt::pa4xKeyboardSetPayload({"Set", 0, kSix, bt::KeyboardSetForm::chunks});
    cut.resize(cut.size() - 5);
    EXPECT_THROW(keyboardSetSounds(cut), formats::KorgFormatException);
    EXPECT_THROW(keyboardSetSounds(formats::ByteView{}), formats::KorgFormatException);
    bt::Bytes shortParts;
    for (int i = 0; i < 4; ++i)
        shortParts = bt::concat({shortParts, bt::chunk(0x0901, 1, 8, bt::Bytes(14, 0))});
    EXPECT_THROW(keyboardSetSounds(bt::chunk(0x0000, 0, 0, shortParts)), formats::KorgFormatException);
}

TEST(KeyboardSetSounds, RemappingRewritesOnlyTheFourPartCalls)
{
    for (bt::KeyboardSetForm form : {bt::KeyboardSetForm::chunks, bt::KeyboardSetForm::markers}) {
        SCOPED_TRACE(form == bt::KeyboardSetForm::chunks ? "chunks" : "markers");
        // The first two calls equal the moved Sound too; only the part calls may change.
        const std::vector<SoundAddress> calls = {{121, 64, 3}, {121, 64, 3}, {121, 64, 3},
                                                 {2, 0, 1},    {121, 64, 3}, {121, 65, 9}};
        const std::vector<SoundAddress> stored =
            form == bt::KeyboardSetForm::chunks ? std::vector<SoundAddress>(calls.begin() + 2, calls.end()) : calls;
        formats::ByteVector payload = bt::pa4xKeyboardSetPayload({"Set", 0, stored, form});
        const formats::ByteVector before = payload;
        const formats::SoundAddressMap moves = {{{121, 64, 3}, {121, 66, 0}}, {{121, 65, 9}, {121, 65, 10}}};
        EXPECT_EQ(remapKeyboardSetSounds(payload, moves), 3);
        EXPECT_EQ(keyboardSetSounds(payload),
                  (std::array<SoundAddress, 4>{{{121, 66, 0}, {2, 0, 1}, {121, 66, 0}, {121, 65, 10}}}));
        std::size_t differing = 0;
        for (std::size_t i = 0; i < payload.size(); ++i)
            differing += payload[i] != before[i] ? 1 : 0;
        EXPECT_EQ(differing, 5u) << "three programs and two LSBs, nothing else";
        EXPECT_EQ(remapKeyboardSetSounds(payload, {}), 0);
    }
}

} // namespace
} // namespace brovane::convert
