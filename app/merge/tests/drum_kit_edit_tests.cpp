// An edited Drum Kit written back into its bank: only the entries at its bank and slot change, in the bank's own
// heads and directory form, compressed as before, and a bank it cannot be written into is refused.
#include "app/merge/drum_kit_edit.h"

#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/merge/sound_replace.h"

#include "testing/korf_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::merge {
namespace {

namespace bt = brovane::testing;
using Form = bt::KorfBankBuilder::Form;

constexpr std::uint16_t kSoundChunk = 0x1009;

// A bank with a root tag, header and directory head of its own (not the built-in ones).
formats::SharedBytes ownHeadsBank(bt::KorfBankBuilder builder, Form form)
{
    // The builder is taken by value, so the caller's copy keeps its own head. The second byte has
    // to suit the form, 0x00 for compact and 0x01 for long; the other three are the same.
    builder.withDirectoryHead(form == Form::Compact ? std::array<std::uint8_t, 4>{0x05, 0x00, 0x00, 0x1C}
                                                    : std::array<std::uint8_t, 4>{0x05, 0x01, 0x00, 0x1C});
    // The two bytes are changed after build(), so they differ from what the builder writes. A
    // writer that put in heads of its own would lose them and fail the comparison.
    bt::Bytes bytes = builder.build();
    bytes[2] = 0x02;  // root tag 01 00 02 14
    bytes[17] = 0x07; // a header byte of this bank's own
    return formats::SharedBytes::copyOf(bytes);
}

// The reference points into the caller's vector, so the list must be kept in a variable for as
// long as the entry is used. The first entry of that name wins.
const formats::SoundEntry& kitOf(const std::vector<formats::SoundEntry>& sounds, const std::string& name)
{
    for (const formats::SoundEntry& sound : sounds)
        if (sound.name() == name)
            return sound;
    // A name missing from the bank is a mistake in the test itself, and throwing ends that test at
    // once.
    throw std::logic_error("no " + name);
}

// Copies count bytes starting at any offset, not just from the start. Nothing is checked: at +
// count must not go past the end of bytes.
formats::ByteVector head(const formats::ByteVector& bytes, std::size_t at, std::size_t count)
{
    return formats::ByteVector(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
}

TEST(ReplaceDrumKitData, ChangesOnlyTheKitAndKeepsTheBanksOwnFormAndHeads)
{
    // The new data has 900 bytes where the Kit had 700, so the chunk changes its length and what
    // is stored after it has to move.
    const bt::Bytes data = bt::patternedPayload(900, 7);
    for (const Form form : {Form::Compact, Form::Long})
        for (const bool compressed : {false, true}) {
            // The trace reads form/compression, for example "1/0" for a compact bank whose Kit is
            // stored uncompressed.
            SCOPED_TRACE(std::to_string(form == Form::Compact) + "/" + std::to_string(compressed));
            bt::KorfBankBuilder builder(form);
            builder.add({"Other", 4, 11, 0}, kSoundChunk, bt::patternedPayload(600, 1), true)
                .add({"Kit", 4, 11, 1}, kSoundChunk, bt::patternedPayload(700, 2), compressed)
                // The same slot in another bank is another Drum Kit.
                .add({"Far", 4, 12, 1}, kSoundChunk, bt::patternedPayload(500, 3), false);
            const formats::SharedBytes bank = ownHeadsBank(builder, form);
            const auto sounds = formats::listSoundEntries(bank, "SOUND/USERDK01.PCG");
            const formats::ByteVector out = replaceDrumKitData(bank, kitOf(sounds, "Kit"), data);

            const formats::ByteVector original = bank.toVector();
            // Root tag, header and directory head are the bank's own.
            EXPECT_EQ(head(out, 0, 4), head(original, 0, 4));
            // Bytes 4 to 7 are left out. The range from 8 to 27 includes byte 17, which was
            // changed above, and 28 to 31 is the directory head.
            EXPECT_EQ(head(out, 8, 20), head(original, 8, 20));
            EXPECT_EQ(head(out, 28, 4), head(original, 28, 4));
            const formats::KorfListing before = formats::readKorfListing(bank);
            const formats::KorfListing after = formats::readKorfListing(formats::SharedBytes::copyOf(out));
            EXPECT_EQ(after.directoryKind, before.directoryKind);
            EXPECT_TRUE(after.indexMatches);
            ASSERT_EQ(after.entries.size(), 3u);
            for (std::size_t i = 0; i < 3; ++i) {
                // The records stay the same for all three entries, the Kit's own included. Only
                // the chunk at index 1 may differ.
                EXPECT_TRUE(formats::bytesEqual(after.entries[i].record.view(), before.entries[i].record.view()));
                if (i != 1) {
                    EXPECT_TRUE(formats::bytesEqual(after.entries[i].chunk.view(), before.entries[i].chunk.view()));
                }
            }
            // The payload is compared as read back through chunkPayload, so the same check serves
            // for both storage forms. The next check then makes sure the form is the one the old
            // entry had.
            EXPECT_EQ(formats::chunkPayload(after.entries[1]), data);
            EXPECT_EQ(formats::isCompressedKorfEntry(after.entries[1]), compressed);
        }
}

TEST(ReplaceDrumKitData, AnElevenByteOc31BodyIsRawAndEveryEntryAtTheKitsPlaceChanges)
{
    // Four letters and seven bytes make eleven. The body begins like a compressed one but is too
    // short to count as such, so the new data must be stored raw as well.
    const bt::Bytes shortBody{'O', 'C', '3', '1', 1, 2, 3, 4, 5, 6, 7};
    const bt::Bytes data = bt::patternedPayload(300, 9);
    // Kit and Twin share bank 11, slot 2, while Else is at slot 3 and must not change.
    const formats::SharedBytes bank = formats::SharedBytes::copyOf(bt::KorfBankBuilder(Form::Long)
                                                                       .add({"Kit", 4, 11, 2}, kSoundChunk, shortBody)
                                                                       .add({"Twin", 4, 11, 2}, kSoundChunk, shortBody)
                                                                       .add({"Else", 4, 11, 3}, kSoundChunk, shortBody)
                                                                       .build());
    const auto sounds = formats::listSoundEntries(bank, "SOUND/USERDK01.PCG");
    const formats::KorfListing after =
        formats::readKorfListing(formats::SharedBytes::copyOf(replaceDrumKitData(bank, kitOf(sounds, "Kit"), data)));
    ASSERT_EQ(after.entries.size(), 3u);
    // Only Kit was passed in, yet both entries get the data: the place decides, not the name.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(formats::isCompressedKorfEntry(after.entries[i]));
        EXPECT_EQ(formats::chunkPayload(after.entries[i]), data);
    }
    // The untouched short body also shows the reading side: it comes back as all eleven bytes,
    // with nothing unpacked.
    EXPECT_EQ(formats::chunkPayload(after.entries[2]), shortBody);
}

TEST(ReplaceDrumKitData, RefusesAnEmptySlotAndABankThatIsNoKorgContainer)
{
    const formats::SharedBytes bank = formats::SharedBytes::copyOf(
        bt::KorfBankBuilder(Form::Compact).add({"Kit", 4, 11, 0}, kSoundChunk, bt::patternedPayload(64, 1)).build());
    // The entry comes from a bank where Kit is at slot 0. The bank below has a Kit too, but at
    // slot 5, so matching by name would wrongly succeed.
    formats::SoundEntry kit = formats::listSoundEntries(bank, "SOUND/USERDK01.PCG").at(0);
    const formats::SharedBytes elsewhere = formats::SharedBytes::copyOf(
        bt::KorfBankBuilder(Form::Compact).add({"Kit", 4, 11, 5}, kSoundChunk, bt::patternedPayload(64, 1)).build());
    EXPECT_THROW(replaceDrumKitData(elsewhere, kit, bt::Bytes(64, 1)), std::runtime_error);
    // Forty zero bytes do not read as a container, so the error is the format one and not the
    // runtime_error of an empty slot.
    EXPECT_THROW(replaceDrumKitData(formats::SharedBytes::copyOf(bt::Bytes(40, 0)), kit, bt::Bytes(64, 1)),
                 formats::KorgFormatException);
}

} // namespace
} // namespace brovane::merge
