/*
 * Checks how KORF list records are read, built and changed, using records made in memory by the
 * testing builders. Two layouts appear: a 24-byte compact record with fixed fields, and a long
 * record that is a list of typed properties closed by a 4-byte check word. The readers for name,
 * kind, bank and slot take either layout, while the check word belongs to the long one. Tests that
 * patch, rename or reseal a record read the result back through the same readers and then test its
 * check word. The last tests convert between the layouts and make changed copies of an entry,
 * which pairs a record with its chunk.
 */
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"

#include "testing/korf_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace brovane::formats {
namespace {

using brovane::testing::Bytes;
using brovane::testing::compactRecord;
using brovane::testing::KorfRecordFields;
using brovane::testing::longRecord;
using brovane::testing::longRecordFromProperties;

// Copies the characters without a closing zero, so a name property made from "sine2" holds exactly
// 5 bytes.
ByteVector text(std::string_view s)
{
    return ByteVector(s.begin(), s.end());
}

// A record as the sample bank of one set holds it: a 5-byte name and no save time or system text (40 bytes).
Bytes shortNamedRecord()
{
    // The size adds up as 2 leading bytes, four 4-byte property headers, 5 + 3 + 2 + 8 bytes of
    // values and the 4-byte check word: 2 + 16 + 18 + 4 = 40. The values of property 0 are kind 6,
    // bank 1 and slot 0, in that order.
    return longRecordFromProperties({{2, text("sine2")},
                                     {0, Bytes{6, 1, 0}},
                                     {1, Bytes{0, 0}},
                                     {4, Bytes{0x12, 0x14, 0xC7, 0x10, 0x45, 0x72, 0xB3, 0x39}}});
}

// The input is 8 bytes long, which gives the 0x00, 0x08 that go in first. Its last four bytes,
// "efgh", stand where a check word would be and are left out, so a checksum can be taken over a
// record that already carries one.
TEST(KorfRecord, ChecksumOfThePartsTestVector)
{
    // The register takes 0x00, 0x08 and the letters abcd.
    EXPECT_EQ(korfRecordChecksum(text("abcdefgh")), 0xDE31CE40u);
}

TEST(KorfRecord, ChecksumKeepsItsLowFiveBitsClear)
{
    // Starts at 0 so that inputs shorter than a check word are covered too. The cast wraps the
    // fill values: for n = 8 and i = 7, 7 * 37 + 8 = 267 is stored as 11.
    for (std::size_t n = 0; n < 64; ++n) {
        ByteVector r(n);
        for (std::size_t i = 0; i < n; ++i) {
            r[i] = static_cast<std::uint8_t>(i * 37 + n);
        }
        EXPECT_EQ(korfRecordChecksum(r) & 0x1Fu, 0u);
    }
}

TEST(KorfRecord, KeyboardShapedRecordReadsAtFixedOffsets)
{
    const Bytes r = longRecord({"My Style", 2, 17, 5, 0, 0});
    ASSERT_EQ(r.size(), 82u);
    EXPECT_TRUE(hasStandardKorfRecordShape(r));
    EXPECT_TRUE(hasKorfCheckWord(r));
    EXPECT_TRUE(korfRecordCheckWordMatches(r));
    EXPECT_EQ(korfRecordName(r), "My Style");
    EXPECT_EQ(korfEntryName(r), "My Style");
    // The name value fills bytes 6 to 33 and the next property header bytes 34 to 37, so kind,
    // bank and slot sit at 38, 39 and 40.
    EXPECT_EQ(r[38], 2);
    EXPECT_EQ(korfRecordKind(r), 2);
    EXPECT_EQ(korfRecordBank(r), 17);
    EXPECT_EQ(korfRecordSlot(r), 5);
}

TEST(KorfRecord, OtherShapesReadByPropertyType)
{
    const Bytes r = shortNamedRecord();
    ASSERT_EQ(r.size(), 40u);
    EXPECT_FALSE(hasStandardKorfRecordShape(r));
    EXPECT_TRUE(hasKorfCheckWord(r)) << "every long record ends with a check word";
    EXPECT_TRUE(korfRecordCheckWordMatches(r));
    EXPECT_EQ(korfEntryName(r), "sine2");
    EXPECT_EQ(korfRecordKind(r), 6);
    EXPECT_EQ(korfRecordBank(r), 1);
    // Slot 0 is a real slot; a record with no slot gives -1, so callers have to test for >= 0 and
    // not for nonzero.
    EXPECT_EQ(korfRecordSlot(r), 0);
    // Properties 0, 1, 2 in that order, as another writer puts them.
    const Bytes other = longRecordFromProperties({{0, Bytes{4, 9, 77}}, {1, Bytes{3, 0}}, {2, text("Piano")}});
    EXPECT_EQ(korfEntryName(other), "Piano");
    EXPECT_EQ(korfRecordSlot(other), 77);
}

TEST(KorfRecord, CompactRecordFields)
{
    // The name has 20 letters and its field 18, so "ST" is dropped. The field is then full and has
    // no closing zero, and the reader has to stop at the field's end.
    const Bytes r = compactRecord({"ABCDEFGHIJKLMNOPQRST", 4, 9, 3, 3, 0});
    ASSERT_EQ(r.size(), 24u);
    EXPECT_EQ(korfEntryName(r), "ABCDEFGHIJKLMNOPQR") << "18 characters";
    EXPECT_EQ(korfRecordKind(r), 4);
    EXPECT_EQ(korfRecordBank(r), 9);
    EXPECT_EQ(korfRecordSlot(r), 3);
    EXPECT_FALSE(hasKorfCheckWord(r));
    EXPECT_FALSE(korfRecordCheckWordMatches(r));
}

TEST(KorfRecord, NamesStopAtTheFirstZeroByte)
{
    Bytes r = longRecord({"Name", 2, 17, 0, 0, 0});
    // The name starts at byte 6, so "Name" ends with a zero at byte 10 and the X at byte 16 lies
    // in the padding.
    r[6 + 10] = 'X'; // after the zero that ends "Name"
    EXPECT_EQ(korfEntryName(r), "Name");
    const Bytes full = longRecord({std::string(40, 'L'), 2, 17, 0, 0, 0});
    // A name that fills all 28 bytes has no zero to stop at, so the width of the field ends it.
    EXPECT_EQ(korfEntryName(full), std::string(28, 'L'));
}

TEST(KorfRecord, RecordsThatAreNoPropertyListHaveNoFields)
{
    EXPECT_EQ(korfRecordSlot(text("abcdefgh")), -1);
    EXPECT_EQ(korfEntryName(text("abcdefgh")), "");
    EXPECT_FALSE(hasKorfCheckWord(text("abcdefgh")));
    EXPECT_FALSE(hasKorfCheckWord(ByteVector{}));
    // A property that runs into the check word.
    Bytes r = longRecord({"X", 2, 17, 0, 0, 0});
    // Byte 5 is the low byte of the first property's size. At 255 or more, the name would reach
    // past the end of the 82-byte record, so the walk fails and no check word is recognised.
    r[5] = 0xFF;
    EXPECT_FALSE(hasKorfCheckWord(r));
}

// The one-walk answer is the answer of the two readers it stands for, on every shape.
TEST(KorfRecord, APlacedLongRecordIsOneWithACheckWordAndASlot)
{
    Bytes runsOver = longRecord({"X", 2, 17, 0, 0, 0});
    runsOver[5] = 0xFF;
    // The first property of type 0 decides. With only two bytes it has no third byte for the slot,
    // and a complete one later in the list does not make up for it.
    const struct {
        const char* name;
        Bytes record;
        bool placed;
    } cases[] = {
        {"keyboard shape", longRecord({"My Style", 2, 17, 5, 0, 0}), true},
        {"short named", shortNamedRecord(), true},
        {"place first", longRecordFromProperties({{0, Bytes{4, 9, 77}}, {1, Bytes{3, 0}}, {2, text("Piano")}}), true},
        {"place of two bytes", longRecordFromProperties({{2, text("Piano")}, {0, Bytes{4, 9}}}), false},
        {"short place then a full one", longRecordFromProperties({{0, Bytes{4, 9}}, {0, Bytes{4, 9, 7}}}), false},
        {"no place", longRecordFromProperties({{2, text("Piano")}, {1, Bytes{3, 0}}}), false},
        {"property runs over", runsOver, false},
        {"compact", compactRecord({"ABC", 4, 9, 3, 3, 0}), false},
        {"no list", text("abcdefgh"), false},
        {"empty", Bytes{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The compact test is needed because a compact record also yields a slot. Checking this
        // value against the table as well as the one-walk answer shows that the two agree, and not
        // merely that one of them fits the table.
        const bool twoReaders =
            !isCompactKorfRecord(c.record) && hasKorfCheckWord(c.record) && korfRecordSlot(c.record) >= 0;
        EXPECT_EQ(twoReaders, c.placed);
        EXPECT_EQ(isPlacedLongKorfRecord(c.record), c.placed);
    }
}

TEST(KorfRecord, ResealedRecordPassesAndKeepsTheLowFiveBits)
{
    Bytes r = longRecord({"Style", 2, 17, 1, 0, 0});
    // Turns "Style" into "SXyle" without touching the check word, so the stored sum no longer
    // fits.
    r[7] = 'X';
    EXPECT_FALSE(korfRecordCheckWordMatches(r));
    // The check word is stored high byte first, so its low five bits are in the record's last
    // byte. The checksum leaves those bits clear, and resealing must carry them over from the old
    // word.
    r.back() |= 0x15; // flags in the low 5 bits
    const ByteVector sealed = resealKorfRecord(r);
    EXPECT_TRUE(korfRecordCheckWordMatches(sealed));
    EXPECT_EQ(korfRecordCheckWord(sealed) & 0x1Fu, 0x15u);
    EXPECT_EQ(korfRecordCheckWord(sealed) & ~0x1Fu, korfRecordChecksum(sealed));
    EXPECT_TRUE(std::equal(sealed.begin(), sealed.end() - 4, r.begin()));
}

TEST(KorfRecord, ACheckWordDifferingOnlyInItsLowFiveBitsMatches)
{
    Bytes r = longRecord({"Style", 2, 17, 1, 0, 0});
    // Flips all five ignored bits at once. The 0x20 below flips the next bit up, the lowest one
    // that is compared.
    r.back() ^= 0x1F;
    EXPECT_TRUE(korfRecordCheckWordMatches(r));
    r.back() ^= 0x20;
    EXPECT_FALSE(korfRecordCheckWordMatches(r));
}

TEST(KorfRecord, ARecordWithoutCheckWordKeepsItsLastFourBytes)
{
    const Bytes compact = compactRecord({"Sound", 4, 9, 7, 3, 0});
    EXPECT_EQ(resealKorfRecord(compact), compact);
    const ByteVector patched = patchKorfRecord(compact, std::nullopt, std::nullopt);
    EXPECT_EQ(patched, compact);
    const ByteVector renamed = renameKorfRecord(compact, "Other");
    // In a compact record the last four bytes are 20 to 23, and byte 20 is the slot. Writing a
    // check word there would destroy the slot.
    EXPECT_TRUE(std::equal(renamed.end() - 4, renamed.end(), compact.end() - 4));
    const ByteVector odd = text("abcdefgh");
    EXPECT_EQ(resealKorfRecord(odd), odd);
}

TEST(KorfRecord, PatchWritesBankAndSlotAndReseals)
{
    Bytes r = longRecord({"Style", 2, 17, 1, 0, 0});
    r.back() |= 0x03;
    const ByteVector both = patchKorfRecord(r, 20, 47);
    EXPECT_EQ(korfRecordBank(both), 20);
    EXPECT_EQ(korfRecordSlot(both), 47);
    EXPECT_TRUE(korfRecordCheckWordMatches(both));
    EXPECT_EQ(korfRecordCheckWord(both) & 0x1Fu, 3u);
    // An empty optional leaves its field alone, so the bank stays 17 while the slot goes from 1 to
    // 2.
    const ByteVector slotOnly = patchKorfRecord(r, std::nullopt, 2);
    EXPECT_EQ(korfRecordBank(slotOnly), 17);
    EXPECT_EQ(korfRecordSlot(slotOnly), 2);
    const ByteVector odd = patchKorfRecord(shortNamedRecord(), 5, 6);
    EXPECT_EQ(korfRecordBank(odd), 5);
    EXPECT_EQ(korfRecordSlot(odd), 6);
    EXPECT_TRUE(korfRecordCheckWordMatches(odd));
    const ByteVector compact = patchKorfRecord(compactRecord({"S", 2, 20, 0, 0, 0}), 21, 9);
    EXPECT_EQ(korfRecordBank(compact), 21);
    EXPECT_EQ(korfRecordSlot(compact), 9);
    // With no property list there is nowhere to write a bank or slot, so patching throws, whereas
    // resealing the same bytes returns them unchanged.
    EXPECT_THROW(patchKorfRecord(text("abcdefgh"), 1, 1), std::invalid_argument);
}

TEST(KorfRecord, RenameFillsTheNameFieldAndReseals)
{
    const Bytes r = longRecord({"Old Name That Is Long", 2, 17, 1, 0, 0});
    const ByteVector renamed = renameKorfRecord(r, "New");
    EXPECT_EQ(renamed.size(), r.size());
    EXPECT_EQ(korfEntryName(renamed), "New");
    // "New" takes bytes 6 to 8. The rest of the field, 9 to 33, must be zeroed, or parts of the
    // longer old name would stay in the record behind the new one.
    EXPECT_TRUE(std::all_of(renamed.begin() + 9, renamed.begin() + 34, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(korfRecordCheckWordMatches(renamed));
    EXPECT_EQ(korfEntryName(renameKorfRecord(r, std::string(30, 'Z'))), std::string(28, 'Z'));

    // Another shape: the name property grows to the name and the rest stays.
    const ByteVector odd = renameKorfRecord(shortNamedRecord(), "a longer name");
    EXPECT_EQ(korfEntryName(odd), "a longer name");
    EXPECT_EQ(korfRecordSlot(odd), 0);
    EXPECT_EQ(korfRecordKind(odd), 6);
    EXPECT_TRUE(korfRecordCheckWordMatches(odd));
    const ByteVector shorter = renameKorfRecord(shortNamedRecord(), "ab");
    EXPECT_EQ(shorter.size(), 40u) << "the field keeps its 5 bytes";
    EXPECT_EQ(korfEntryName(shorter), "ab");

    // A record without a name property gets one.
    const Bytes unnamed = longRecordFromProperties({{0, Bytes{4, 9, 1}}, {1, Bytes{3, 0}}});
    const ByteVector named = renameKorfRecord(unnamed, "Named");
    EXPECT_EQ(korfEntryName(named), "Named");
    EXPECT_EQ(korfRecordSlot(named), 1);
    EXPECT_TRUE(korfRecordCheckWordMatches(named));
    // The added name property has to come first and have the full 28-byte width for the fixed
    // offsets to hold.
    EXPECT_TRUE(hasStandardKorfRecordShape(named));

    const ByteVector compact = renameKorfRecord(compactRecord({"Old", 4, 9, 1, 3, 0}), "A compact name that is long");
    EXPECT_EQ(korfEntryName(compact), "A compact name tha");
    EXPECT_EQ(korfRecordSlot(compact), 1);
}

TEST(KorfRecord, MakeCompactRecordFromALongOne)
{
    const KorfEntry entry{longRecord({"A Name Longer Than Eighteen", 2, 17, 4, 9, 2}),
                          brovane::testing::chunk(0x0902, 0x01, 0x30, {1, 2, 3})};
    // Bank and slot come from the arguments, not from the record's 17 and 4, while the kind is
    // kept. The record's own version bytes, 9 and 2, differ from the chunk's, so the checks below
    // show which source is used.
    const ByteVector c = makeCompactKorfRecord(entry, 20, 7);
    ASSERT_EQ(c.size(), 24u);
    EXPECT_EQ(korfEntryName(c), "A Name Longer Than");
    EXPECT_EQ(c[18], 2);
    EXPECT_EQ(c[19], 20);
    EXPECT_EQ(c[20], 7);
    EXPECT_EQ(c[21], 0x02) << "the chunk's version bytes";
    EXPECT_EQ(c[22], 0x01);
    EXPECT_EQ(c[23], 0);
}

TEST(KorfRecord, MakeLongRecordFromACompactOne)
{
    const KorfEntry sound{compactRecord({"Grand", 4, 9, 12, 3, 0}),
                          brovane::testing::chunk(0x1003, 0x00, 0x38, {9, 9})};
    const ByteVector r = makeLongKorfRecord(sound);
    EXPECT_TRUE(hasStandardKorfRecordShape(r));
    EXPECT_TRUE(korfRecordCheckWordMatches(r));
    EXPECT_EQ(korfEntryName(r), "Grand");
    EXPECT_EQ(korfRecordKind(r), 4);
    EXPECT_EQ(korfRecordBank(r), 9);
    EXPECT_EQ(korfRecordSlot(r), 12);
    // Byte 45 follows the place value at 38 to 40 and a 4-byte header. It holds the first version
    // byte, here the low byte of 0x1003.
    EXPECT_EQ(r[45], 0x03);

    // A sample record names its object by the id at the start of the body.
    Bytes body{1, 2, 3, 4, 5, 6, 7, 8, 1, 0x10};
    body.resize(80);
    const KorfEntry sample{compactRecord({"Kick", 6, 0, 3, 0, 0}), brovane::testing::chunk(0x1200, 0, 0x18, body)};
    const ByteVector s = makeLongKorfRecord(sample);
    const auto props = korfRecordProperties(s);
    ASSERT_TRUE(props);
    ASSERT_EQ(props->size(), 4u);
    EXPECT_EQ((*props)[3].type, kPropertyObjectId);
    // A property's offset counts from the start of the record and points at its value, past the
    // header.
    EXPECT_TRUE(std::equal(s.begin() + static_cast<std::ptrdiff_t>((*props)[3].offset),
                           s.begin() + static_cast<std::ptrdiff_t>((*props)[3].offset + 8), body.begin()));
}

TEST(KorfRecord, EntryWithNameAndWithSlot)
{
    const KorfEntry entry{longRecord({"Old", 2, 17, 4, 0, 0}), brovane::testing::chunk(0x0600, 0, 0x30, {1})};
    const KorfEntry renamed = entry.withName("Brand New");
    EXPECT_EQ(korfEntryName(renamed), "Brand New");
    EXPECT_TRUE(renamed.chunk.isSameSliceAs(entry.chunk)) << "the chunk is shared";
    EXPECT_TRUE(korfRecordCheckWordMatches(renamed.record));
    const KorfEntry same = entry.withSlot(4);
    // Asking for the slot the entry already has returns the same bytes, not an equal copy, so
    // nothing is rebuilt or resealed.
    EXPECT_TRUE(same.record.isSameSliceAs(entry.record));
    const KorfEntry moved = entry.withSlot(9);
    EXPECT_EQ(korfRecordSlot(moved.record), 9);
    EXPECT_TRUE(korfRecordCheckWordMatches(moved.record));
    EXPECT_EQ(entry.chunkId(), 0x0600);
}

} // namespace
} // namespace brovane::formats
