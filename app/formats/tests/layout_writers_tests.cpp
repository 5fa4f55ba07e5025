/*
 * Checks helpers that write into stored bytes: Sound fields, sample map rows and container chunks.
 * The tests build a small buffer, change it through a helper and read it back through the matching
 * reader, so writer and reader are tested as a pair. Raw byte checks at known offsets back this up
 * where both could share a mistake. Out-of-range or foreign input has to end in an exception.
 */
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/sound_layout.h"
#include "app/formats/style_layout.h"

#include "testing/korf_builder.h"

#include <gtest/gtest.h>

namespace brovane::formats {
namespace {

using brovane::testing::Bytes;
using brovane::testing::KorfBankBuilder;
using brovane::testing::patternedPayload;

TEST(SoundFields, PackedAndSettingsFormsReadWriteAndRemapOnlyTheirBytes)
{
    struct Case {
        SoundFieldForm form;
        std::size_t offset;
        std::string outside;
    };
    // Both forms start at offset 2 of the same bytes. Packed takes bytes 2, 3 and 4 and gives
    // {121, 3, 44}; settings takes 2, 3 and 5 and gives {121, 3, 45}.
    const std::vector<Case> cases{{SoundFieldForm::packed, 2, "Sound field outside its chunk at 6"},
                                  {SoundFieldForm::settings, 2, "Sound field outside the settings at 6"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.form));
        const ByteVector original{9, 9, 121, 3, 44, 45, 9, 9};
        const SoundAddress read = readSoundField(original, c.offset, c.form);
        EXPECT_EQ(read, (c.form == SoundFieldForm::packed ? SoundAddress{121, 3, 44} : SoundAddress{121, 3, 45}));

        ByteVector payload = original;
        // The new address differs from the old one in each of its bytes. With a shared byte, the
        // count of changed bytes below would drop under 3.
        const SoundAddressMap map{{read, {120, 0, 7}}, {{1, 1, 1}, {2, 2, 2}}};
        EXPECT_EQ(remapSoundFields(payload, {c.offset, c.offset}, c.form, map), 1); // the second finds the new Sound
        EXPECT_EQ(readSoundField(payload, c.offset, c.form), (SoundAddress{120, 0, 7}));
        // Only the field's own three bytes change: the settings form skips the byte between LSB and program.
        std::size_t changed = 0;
        for (std::size_t i = 0; i < payload.size(); ++i)
            changed += payload[i] != original[i];
        EXPECT_EQ(changed, 3u);
        if (c.form == SoundFieldForm::settings) {
            EXPECT_EQ(payload[c.offset + 2], original[c.offset + 2]);
        }

        try {
            // Offset 6 of 8 leaves two bytes, one short of a packed field, and the settings form
            // reaches one byte further still.
            readSoundField(original, original.size() - 2, c.form);
            ADD_FAILURE() << "a field past the end was read";
        }
        catch (const KorgFormatException& e) {
            EXPECT_EQ(e.message(), c.outside);
        }
    }
}

TEST(KmpRowWriters, IndexesZonesAndDrumRowsInBothLayouts)
{
    for (const KmpLayout* layout : {&pa4xKmpLayout(), &pa5xKmpLayout()}) {
        SCOPED_TRACE(layout->name);
        ByteVector drum(layout->drumSampleRowSize, 0);
        layout->writeIndex(drum, layout->drumSampleFirstIndexOffset, 3);
        // An empty second index means the row plays one sample, so the list read back holds only
        // 3.
        layout->writeIndex(drum, layout->drumSampleSecondIndexOffset, layout->emptyIndex());
        EXPECT_EQ(kmpDrumSampleRowIndexes(*layout, drum), (std::vector<std::uint32_t>{3}));
        // 3 + 254 is 257, or 0x101, which does not fit in one byte. A renumbering that kept only
        // the low byte would read back as 1.
        renumberKmpDrumSampleRow(*layout, drum, [](std::uint32_t index) { return index + 254; });
        EXPECT_EQ(layout->readIndex(drum, layout->drumSampleFirstIndexOffset), 257u);
        EXPECT_EQ(layout->readIndex(drum, layout->drumSampleSecondIndexOffset), std::nullopt); // empty stays empty

        KmpZone zone{ByteVector(layout->zoneRowSize, 0), {}, std::nullopt, layout};
        const ByteVector row(layout->sampleRowSize, 7);
        // A zone holds its sample as the index inside the record, as sampleIndex and as the row
        // itself. All three have to move together.
        setKmpZoneSample(zone, 5, row);
        EXPECT_EQ(layout->readIndex(zone.record, 0), 5u);
        EXPECT_EQ(zone.sampleIndex, 5u);
        EXPECT_EQ(zone.sample, row);
        // The zone's content after its index does not depend on which row it plays.
        EXPECT_EQ(zoneRowAfterIndex(zone).size(), layout->zoneRowSize - layout->indexWidth);

        ByteVector sample(layout->sampleRowSize, 0);
        placeKmpSampleRow(*layout, sample, 12, 34);
        setKmpSampleRowId(*layout, sample, ByteVector{1, 2, 3, 4, 5, 6, 7, 8});
        EXPECT_EQ(sample[layout->samplePcmBankOffset], 12);
        EXPECT_EQ(sample[layout->samplePcmSlotOffset], 34);
        EXPECT_EQ(kmpSampleRowIdHex(*layout, sample), "0102030405060708");
        // Bank, slot and id do not count as content, so this row still equals one that is all
        // zeros.
        EXPECT_EQ(zoneSampleContent(*layout, sample), zoneSampleContent(*layout, ByteVector(layout->sampleRowSize, 0)));

        ByteVector tooShort(layout->indexWidth - 1, 0);
        EXPECT_THROW(layout->writeIndex(tooShort, 0, 1), std::out_of_range);
    }
}

TEST(KorfChunkReplacement, ReplacesOneChunkInPlaceAndKeepsTheRest)
{
    KorfBankBuilder b(KorfBankBuilder::Form::Compact);
    b.add({"Sound A", 4, 9, 0}, 0x1003, patternedPayload(200, 1));
    b.add({"Sound B", 4, 9, 1}, 0x1003, patternedPayload(200, 2));
    const SharedBytes file(b.build());
    const KorfListing listing = readKorfListing(file);
    const ByteVector longer = packKorfChunk(listing.entries[0], patternedPayload(500, 3));

    const ByteVector out = replaceKorfEntryChunk(file, listing.entries[0], longer);
    // The big-endian size at offset 4 leaves out the first eight bytes of the file and has to
    // follow the new chunk's length.
    EXPECT_EQ(readBe32(out.data() + 4), out.size() - 8);
    const KorfListing again = readKorfListing(SharedBytes(out));
    ASSERT_EQ(again.entries.size(), 2u);
    EXPECT_TRUE(bytesEqual(again.entries[0].chunk, longer));
    EXPECT_TRUE(bytesEqual(again.entries[1].chunk, listing.entries[1].chunk));
    EXPECT_TRUE(bytesEqual(again.entries[1].record, listing.entries[1].record));

    // The record is the listed one, but the chunk is a separate buffer of 16 zeros. A matching
    // record alone does not make an entry part of the file.
    const KorfEntry foreign{listing.entries[0].record, SharedBytes(ByteVector(16, 0))};
    EXPECT_THROW(replaceKorfEntryChunk(file, foreign, longer), std::invalid_argument);
}

} // namespace
} // namespace brovane::formats
