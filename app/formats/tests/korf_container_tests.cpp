/*
 * Checks how KORF banks are read, edited and written, mostly by building a bank in memory, reading
 * it as a listing (entries in file order) or as a container (items sorted by slot), and comparing
 * bytes after writing it back. styleBank supplies the bank that many tests start from; the damage
 * tests use the offsets that come with it to hit one field at a time, and compare the error text
 * through listingError. Further tests cover chunk packing, streamed writing and file access,
 * including what is checked before a whole file is read and when a read buffer is used again.
 */
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/oc31.h"

#include "testing/korf_builder.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <unistd.h>

namespace brovane::formats {
namespace {

using brovane::testing::Bytes;
using brovane::testing::KorfBankBuilder;
using brovane::testing::patternedPayload;
using brovane::testing::setBe16;
using brovane::testing::setBe32;
using Form = KorfBankBuilder::Form;

// A style bank: per slot a style data entry and a settings entry, some bodies OC31-compressed.
KorfBankBuilder styleBank(Form form, bool compressed)
{
    // Three slots with two entries each give six entries, so the record and chunk indices used by
    // the damage tests run from 0 to 5: index 2 is slot 3's style data and index 5 is slot 47's
    // settings. The payload seeds depend on the slot, so a body that ends up at the wrong entry is
    // noticed.
    KorfBankBuilder b(form);
    for (std::uint8_t slot : {0, 3, 47}) {
        b.add({"Style " + std::to_string(slot), 2, 17, slot}, 0x0600, patternedPayload(3000 + slot, slot), compressed,
              0x30);
        // Slot 3's settings stay raw even in a compressed bank. Such a bank therefore mixes both
        // body forms, and the form has to be decided per entry, not per bank.
        b.add({"Style " + std::to_string(slot), 7, 17, slot, 0, 1}, 0x0902, patternedPayload(900, slot + 100),
              compressed && slot != 3, 0x30);
    }
    return b;
}

// Gives the reader's message, or "(read)" when the bank is accepted, which equals none of the
// expected messages. An exception of another type is not caught here and so fails the calling
// test.
std::string listingError(const Bytes& bytes)
{
    try {
        readKorfListing(SharedBytes(bytes));
    }
    catch (const KorgFormatException& e) {
        return e.message();
    }
    return "(read)";
}

// The root size at offset 4 counts what follows the 8-byte root head, so a 60-byte file holds 52
// there. Needed after bytes are inserted or erased: otherwise the reader stops at the root, with
// another error than the one a case is about.
void fixRootSize(Bytes& bytes)
{
    setBe32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8));
}

// An entry's payload counted apart from the file it was read from: the same slice of the same storage, which it
// keeps alive on its own once the file's bytes and every other slice are gone.
TEST(KorfContainer, APayloadCountedApartIsTheSameSliceAndKeepsTheFile)
{
    SharedBytes file(ByteVector{1, 2, 3, 4, 5, 6});
    // Offset 2 and length 3 of {1, 2, 3, 4, 5, 6} are {3, 4, 5}, the bytes expected once the other
    // handles are gone.
    SharedBytes slice = file.slice(2, 3);
    SharedBytes apart = SharedBytes(slice).withOwnCount();
    EXPECT_TRUE(apart.isSameSliceAs(slice));
    const SharedBytes copy = apart;
    // With these three handles dropped, copy is the last holder. The comparison below holds only
    // if copying a slice with its own count also passes on the ownership of the storage.
    file = SharedBytes();
    slice = SharedBytes();
    apart = SharedBytes();
    EXPECT_EQ(copy.toVector(), (ByteVector{3, 4, 5}));
    EXPECT_TRUE(SharedBytes().withOwnCount().empty());
}

TEST(KorfContainer, EmptyContainerBytes)
{
    const KorfContainer c = emptyKorfContainer();
    // A new container takes the long form, which is why its directory chunk starts 0x05 0x01
    // below; the compact form starts 0x05 0x00.
    EXPECT_FALSE(c.fromCompactDirectory);
    EXPECT_TRUE(c.items.empty());
    const ByteVector bytes = c.encode();
    // The sizes fit together: 8 bytes of root head, 20 of header, 8 of empty directory and 24 of
    // index make 60, so the root size is 60 - 8 = 52 = 0x34. The index holds 0x1C = 28, the offset
    // of the directory chunk (8 + 20).
    const Bytes expected = brovane::testing::concat({
        {0x01, 0x00, 0x01, 0x14, 0x00, 0x00, 0x00, 0x34},
        {0x02, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x0C, 0x0B, 0x00,
         0x00, 0x00, 0x00, 0x00, 0x00, 'K',  'O',  'R',  'F',  0x00},
        {0x05, 0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00},
        {0xFE, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x10, 'K',  'B',  'E',  'G',
         0x00, 0x00, 0x00, 0x1C, 'K',  'E',  'N',  'D',  0x00, 0x00, 0x00, 0x01},
    });
    EXPECT_EQ(bytes, expected);
    const KorfContainer back = readKorfContainer(SharedBytes(bytes));
    EXPECT_TRUE(back.items.empty());
    EXPECT_EQ(back.encode(), expected);
}

TEST(KorfContainer, RoundTripsBothDirectoryFormsWithAndWithoutOc31)
{
    for (const Form form : {Form::Compact, Form::Long}) {
        for (const bool compressed : {false, true}) {
            SCOPED_TRACE(std::string(form == Form::Compact ? "compact" : "long") + (compressed ? ", OC31" : ", raw"));
            const Bytes bytes = styleBank(form, compressed).build();
            const KorfContainer c = readKorfContainer(SharedBytes(bytes));
            EXPECT_EQ(c.fromCompactDirectory, form == Form::Compact);
            EXPECT_EQ(c.encode(), bytes);
            // An unchanged container gives back the bytes it read, so encode alone would not test
            // the writer. encodeRebuilt lays the bank out anew, and it can match byte for byte
            // here because the builder was given its entries in slot order.
            EXPECT_EQ(c.encodeRebuilt(), bytes);
            ASSERT_EQ(c.items.size(), 3u);
            EXPECT_EQ(c.items[0].slot(), 0);
            EXPECT_EQ(c.items[1].slot(), 3);
            EXPECT_EQ(c.items[2].slot(), 47);
            for (const auto& item : c.items) {
                ASSERT_EQ(item.entries.size(), 2u);
                EXPECT_EQ(item.entries[0].chunkId(), 0x0600);
                EXPECT_EQ(item.entries[1].chunkId(), 0x0902);
                // Just the style data entry is checked for its form, because slot 3's settings
                // entry is raw in both kinds of bank.
                EXPECT_EQ(isCompressedKorfEntry(item.entries[0]), compressed);
                EXPECT_EQ(chunkPayload(item.entries[0]), patternedPayload(3000 + item.slot(), item.slot()));
            }
            const KorfListing listing = readKorfListing(SharedBytes(bytes));
            EXPECT_EQ(listing.directoryKind, form == Form::Compact ? kCompactDirectory : kLongDirectory);
            EXPECT_EQ(listing.entries.size(), 6u);
            EXPECT_TRUE(listing.hasIndex);
            EXPECT_TRUE(listing.indexMatches);
        }
    }
}

// The lookup goes by slot number, not by position: slot 3 is the second item. Slot 1 lies in a gap
// and slot 48 past the last item; both give null, so a caller must check the pointer before using
// it.
TEST(KorfContainer, ItemAtSlot)
{
    const KorfContainer c = readKorfContainer(SharedBytes(styleBank(Form::Long, true).build()));
    ASSERT_NE(c.itemAtSlot(3), nullptr);
    EXPECT_EQ(korfEntryName(c.itemAtSlot(3)->entries[0]), "Style 3");
    EXPECT_EQ(c.itemAtSlot(1), nullptr);
    EXPECT_EQ(c.itemAtSlot(48), nullptr);
}

TEST(KorfContainer, ItemsAreSortedBySlotAndAnUnchangedFileStillWritesBackAsRead)
{
    KorfBankBuilder b(Form::Long);
    b.add({"Five", 4, 9, 5}, 0x1003, patternedPayload(100, 1));
    b.add({"Two", 4, 9, 2}, 0x1003, patternedPayload(100, 2));
    b.add({"Five again", 4, 9, 5}, 0x1003, patternedPayload(100, 3));
    const Bytes bytes = b.build();
    KorfContainer c = readKorfContainer(SharedBytes(bytes));
    // Three entries make two items, since the two entries of slot 5 share one. Within an item the
    // entries keep their file order, which is why "Five again" comes second.
    ASSERT_EQ(c.items.size(), 2u);
    EXPECT_EQ(korfEntryName(c.items[0].entries[0]), "Two");
    ASSERT_EQ(c.items[1].entries.size(), 2u);
    EXPECT_EQ(korfEntryName(c.items[1].entries[1]), "Five again");
    // The file has slots 5, 2, 5 while the items are sorted 2, 5. Writing from the items would
    // change the order, so this passes only if the bytes that were read are given back.
    EXPECT_EQ(c.encode(), bytes);
    // Rebuilt, the entries come in item order.
    const ByteVector rebuilt = c.encodeRebuilt();
    EXPECT_NE(rebuilt, bytes);
    const KorfListing listing = readKorfListing(SharedBytes(rebuilt));
    ASSERT_EQ(listing.entries.size(), 3u);
    EXPECT_EQ(korfEntryName(listing.entries[0]), "Two");
    EXPECT_TRUE(listing.indexMatches);
    // Any change makes encode rebuild.
    c.items.erase(c.items.begin());
    // No call tells the container that slot 2's item was erased; encode has to find out by itself
    // that its items no longer match what was read. The two entries of slot 5 remain.
    const KorfListing after = readKorfListing(SharedBytes(c.encode()));
    ASSERT_EQ(after.entries.size(), 2u);
    EXPECT_EQ(korfEntryName(after.entries[0]), "Five");
}

TEST(KorfContainer, AFileWithoutIndexOrWithAWrongIndexReadsAndWritesBackAsRead)
{
    // A missing index is no error. The listing reports it, encode leaves it missing, and a rebuild
    // adds one that matches.
    const Bytes noIndex = styleBank(Form::Long, false).withoutIndex().build();
    const KorfListing listing = readKorfListing(SharedBytes(noIndex));
    EXPECT_FALSE(listing.hasIndex);
    const KorfContainer c = readKorfContainer(SharedBytes(noIndex));
    EXPECT_EQ(c.encode(), noIndex);
    EXPECT_TRUE(readKorfListing(SharedBytes(c.encodeRebuilt())).indexMatches);

    auto built = styleBank(Form::Compact, false).buildWithLayout();
    // The position skips the index chunk's 8-byte head, the 4 bytes "KBEG" and the 4-byte first
    // offset, 16 bytes in all. The chunk keeps its length, so the bank still parses and just the
    // index disagrees with it.
    setBe32(built.bytes, built.indexOffset + 8 + 4 + 4, 12345); // second offset
    const KorfListing wrong = readKorfListing(SharedBytes(built.bytes));
    EXPECT_TRUE(wrong.hasIndex);
    EXPECT_FALSE(wrong.indexMatches);
    const KorfContainer w = readKorfContainer(SharedBytes(built.bytes));
    // A wrong index is also kept while the container is unchanged; it is replaced when the bank is
    // rebuilt.
    EXPECT_EQ(w.encode(), built.bytes);
    EXPECT_TRUE(readKorfListing(SharedBytes(w.encodeRebuilt())).indexMatches);
}

TEST(KorfContainer, ChangedEntriesAreWrittenInTheFormTheContainerWasReadIn)
{
    for (const Form form : {Form::Compact, Form::Long}) {
        SCOPED_TRACE(form == Form::Compact ? "compact" : "long");
        KorfContainer c = readKorfContainer(SharedBytes(styleBank(form, true).build()));
        KorfItem& item = *c.itemAtSlot(3);
        const ByteVector payload = patternedPayload(5000, 77);
        // withPayload keeps the form of the entry it is called on, so this body is stored
        // OC31-compressed, as checked after reading back. Setting the slot to the 3 it already has
        // must leave the entry in the same item.
        item.entries[0] = item.entries[0].withPayload(payload).withSlot(3);
        // Items stay sorted by slot: the new one goes between slots 3 and 47.
        const KorfEntry copy = item.entries[0].withSlot(10);
        // The copy has to be made before this insert, which can invalidate the reference item;
        // item is not used after it. Position 2 is right behind slots 0 and 3.
        c.items.insert(c.items.begin() + 2, KorfItem{{copy}});
        const ByteVector bytes = c.encode();
        const KorfContainer back = readKorfContainer(SharedBytes(bytes));
        EXPECT_EQ(back.fromCompactDirectory, form == Form::Compact);
        ASSERT_EQ(back.items.size(), 4u);
        EXPECT_EQ(chunkPayload(back.itemAtSlot(3)->entries[0]), payload);
        EXPECT_TRUE(isCompressedKorfEntry(back.itemAtSlot(3)->entries[0]));
        ASSERT_NE(back.itemAtSlot(10), nullptr);
        EXPECT_EQ(back.encode(), bytes);
        EXPECT_EQ(back.encodeRebuilt(), bytes);
        for (const auto& it : back.items) {
            for (const auto& e : it.entries) {
                EXPECT_EQ(form == Form::Compact, isCompactKorfRecord(e.record));
                // A long record carries a check word over its contents, so an edit such as
                // withSlot must leave it matching. Compact records are not checked for one.
                if (form == Form::Long) {
                    EXPECT_TRUE(korfRecordCheckWordMatches(e.record));
                }
            }
        }
    }
}

// Chunks written in place give the bytes the container would encode holding them; a writer must keep to its size.
TEST(KorfContainer, ChunksWrittenInPlaceGiveTheRebuiltBytes)
{
    for (const Form form : {Form::Compact, Form::Long}) {
        SCOPED_TRACE(form == Form::Compact ? "compact" : "long");
        const KorfContainer read = readKorfContainer(SharedBytes(styleBank(form, true).build()));
        KorfContainer changed = read;
        std::vector<KorfChunkWriter> writers;
        for (KorfItem& item : changed.items) {
            for (KorfEntry& entry : item.entries) {
                // The payload size follows the number of writers so far, 700 for the first entry
                // and 705 for the sixth, so the bodies differ and writers applied to the wrong
                // entries would show up in the result.
                entry = entry.withPayload(patternedPayload(700 + writers.size(), 5));
                const SharedBytes chunk = entry.chunk;
                // The lambda holds its own handle on the chunk, which keeps the bytes alive when
                // entry.chunk is emptied on the next line. The size is stated apart from the
                // bytes, and the two must agree.
                writers.push_back({chunk.size(), [chunk](ByteVector& out) { appendBytes(out, chunk); }});
                entry.chunk = SharedBytes(); // the writers alone carry the chunks
            }
        }
        KorfContainer expected = read;
        std::size_t k = 0;
        // Must visit the entries in the same order as the loop above: k runs from 0 to 5 just as
        // writers.size() did, so both containers get equal payloads.
        for (KorfItem& item : expected.items)
            for (KorfEntry& entry : item.entries)
                entry = entry.withPayload(patternedPayload(700 + k++, 5));
        EXPECT_EQ(encodeKorfContainerWith(changed, writers), expected.encode());
        // A piece is a view that does not own its bytes, so they are copied while the callback
        // runs.
        const auto streamed = [&](const std::vector<KorfChunkWriter>& chunks) {
            ByteVector all;
            streamKorfContainerWith(changed, chunks, [&](ByteView piece) { appendBytes(all, piece); });
            return all;
        };
        EXPECT_EQ(streamed(writers), expected.encode());

        // Writers and entries pair up one to one. With six entries, both five and seven writers
        // are refused as a bad argument.
        std::vector<KorfChunkWriter> fewer(writers.begin(), writers.end() - 1);
        EXPECT_THROW(encodeKorfContainerWith(changed, fewer), std::invalid_argument);
        EXPECT_THROW(streamed(fewer), std::invalid_argument);
        std::vector<KorfChunkWriter> more = writers;
        more.push_back(writers.front());
        EXPECT_THROW(encodeKorfContainerWith(changed, more), std::invalid_argument);
        // Has to come after fewer and more were copied from this list, since it spoils the last
        // writer. That writer now announces one byte more than it appends, a mismatch that shows
        // when it runs.
        writers.back().size += 1;
        EXPECT_THROW(encodeKorfContainerWith(changed, writers), std::logic_error);
        EXPECT_THROW(streamed(writers), std::logic_error);
    }
}

TEST(KorfContainer, RecordsOfTheOtherFormAreConverted)
{
    // A long bank takes an entry from a compact bank, and the other way round.
    const KorfContainer compact = readKorfContainer(SharedBytes(styleBank(Form::Compact, false).build()));
    KorfContainer longBank = readKorfContainer(SharedBytes(styleBank(Form::Long, false).build()));
    longBank.items.push_back(compact.items[0]);
    // Both entries of the item need the new slot, because reading groups entries into items by
    // slot; with one left at 0 the item would be split. The item was appended behind slot 47, so
    // the items are out of slot order until the bank is read back.
    longBank.items.back().entries[0] = longBank.items.back().entries[0].withSlot(20);
    longBank.items.back().entries[1] = longBank.items.back().entries[1].withSlot(20);
    const KorfContainer back = readKorfContainer(SharedBytes(longBank.encode()));
    const KorfItem* moved = back.itemAtSlot(20);
    ASSERT_NE(moved, nullptr);
    // The record came from a compact bank, so this shows that encode converted it to the form of
    // the container it was put in. Name and kind must survive the conversion.
    EXPECT_FALSE(isCompactKorfRecord(moved->entries[0].record));
    EXPECT_TRUE(korfRecordCheckWordMatches(moved->entries[0].record));
    EXPECT_EQ(korfEntryName(moved->entries[0]), "Style 0");
    EXPECT_EQ(korfRecordKind(moved->entries[1].record), 7);

    // encodeCompact converts in the other direction, whatever form the container was read in:
    // three items with long records and the one that is still compact end up in one compact
    // directory.
    const ByteVector asCompact = longBank.encodeCompact();
    const KorfContainer c2 = readKorfContainer(SharedBytes(asCompact));
    EXPECT_TRUE(c2.fromCompactDirectory);
    ASSERT_EQ(c2.items.size(), 4u);
    for (const auto& item : c2.items) {
        for (const auto& e : item.entries) {
            ASSERT_TRUE(isCompactKorfRecord(e.record));
            // Bytes 21 and 22 of a compact record repeat the second and third bytes of its chunk's
            // head, so a record and its chunk must stay in step when either is changed.
            EXPECT_EQ(e.record[21], e.chunk[1]);
            EXPECT_EQ(e.record[22], e.chunk[2]);
        }
    }
    EXPECT_EQ(korfEntryName(c2.itemAtSlot(47)->entries[0]), "Style 47");
    EXPECT_EQ(korfRecordBank(c2.itemAtSlot(47)->entries[0].record), 17);
}

TEST(KorfContainer, NewBankIsCompactWithOneItemPerPairInOrder)
{
    const KorfContainer source = readKorfContainer(SharedBytes(styleBank(Form::Long, true).build()));
    std::vector<std::pair<SharedBytes, SharedBytes>> pairs;
    for (const auto& item : source.items) {
        pairs.emplace_back(item.entries[0].record, item.entries[0].chunk);
    }
    // Reversing gives the slots 47, 3, 0, so a writer that sorted by slot would be caught. The
    // result is read as a listing because a container would sort the items again.
    std::reverse(pairs.begin(), pairs.end());
    const ByteVector bytes = newKorfBank(pairs);
    const KorfListing listing = readKorfListing(SharedBytes(bytes));
    EXPECT_EQ(listing.directoryKind, kCompactDirectory);
    ASSERT_EQ(listing.entries.size(), 3u);
    EXPECT_EQ(korfEntryName(listing.entries[0]), "Style 47");
    EXPECT_EQ(listing.entries[0].chunk, pairs[0].second);
    EXPECT_TRUE(listing.indexMatches);
    // The directory's head starts at offset 28, behind the root head and the header, and its first
    // two bytes tell the kind.
    EXPECT_EQ(bytes[28], 0x05);
    EXPECT_EQ(bytes[29], 0x00);

    // No pairs at all is valid input and gives a readable compact bank without entries.
    const ByteVector empty = newKorfBank({});
    const KorfListing none = readKorfListing(SharedBytes(empty));
    EXPECT_EQ(none.directoryKind, kCompactDirectory);
    EXPECT_TRUE(none.entries.empty());
}

TEST(KorfContainer, DirectoryKindFromTheFirstBytesOfAFile)
{
    const ByteVector compact = newKorfBank({});
    const ByteVector longForm = styleBank(Form::Long, true).build();
    // The size is capped because a bank without entries can be shorter than the 64 bytes asked
    // for; the empty long one has 60.
    const auto head = [](const ByteVector& bytes, std::size_t size) {
        return ByteView(bytes.data(), std::min(size, bytes.size()));
    };
    EXPECT_EQ(korfDirectoryKindOfHead(head(compact, 64)), kCompactDirectory);
    EXPECT_EQ(korfDirectoryKindOfHead(head(longForm, 64)), kLongDirectory);
    EXPECT_EQ(korfDirectoryKindOfHead(head(longForm, 30)), kLongDirectory); // the kind's two bytes are enough
    // The kind sits at offsets 28 and 29. A head of 29 bytes ends after the first of them, and
    // half a kind gives no answer instead of a guess.
    EXPECT_EQ(korfDirectoryKindOfHead(head(longForm, 29)), std::nullopt);
    ByteVector otherKind = compact;
    otherKind[28] = 0x07;
    EXPECT_EQ(korfDirectoryKindOfHead(otherKind), std::nullopt);
    ByteVector hugeHeader = compact;
    // Offset 12 is the top byte of the header's big-endian size, so 0x0000000C becomes 0x7F00000C
    // and the directory would start far outside the bytes given.
    hugeHeader[12] = 0x7F; // a header that runs past the bytes at hand
    EXPECT_EQ(korfDirectoryKindOfHead(hugeHeader), std::nullopt);
    const ByteVector text(64, 'x');
    EXPECT_EQ(korfDirectoryKindOfHead(text), std::nullopt);
}

TEST(KorfContainer, WritesItsFileThroughATemporarySibling)
{
    // The process id keeps test runs going on at the same time apart. The folder is removed first
    // in case an earlier run with the same id left one behind.
    const auto dir = std::filesystem::temp_directory_path() / ("brovane-korf-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    const auto path = dir / "SET" / "STYLE" / "USER01.STY";
    const KorfContainer c = readKorfContainer(SharedBytes(styleBank(Form::Long, true).build()));
    // The folders SET and STYLE do not exist at this point, so the writer has to create them.
    writeKorfContainerFile(c, path);
    EXPECT_EQ(readFileBytes(path), SharedBytes(c.encode()));
    writeKorfContainerFile(emptyKorfContainer(), path);
    // The second write replaces a longer file. 60 bytes is the full size of an empty bank, so
    // nothing of the first content is left behind it.
    EXPECT_EQ(readFileBytes(path).size(), 60u);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path.parent_path())) {
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no temporary file left behind";
    std::filesystem::remove_all(dir);
}

// Banks of several megabytes are read and rebuilt in buffers that ask for huge pages: the bytes are the same.
TEST(KorfContainer, LargeBanksReadAndRebuildByteForByte)
{
    KorfBankBuilder b(Form::Long);
    for (std::uint8_t slot = 0; slot < 3; ++slot)
        b.add({"Big " + std::to_string(slot), 6, 1, slot}, 0x0600, patternedPayload(std::size_t{3} << 20, slot));
    const Bytes bytes = b.build();
    // Three payloads of 3 MiB come to 9 MiB. The assertion stops the test if the payloads are ever
    // made too small to count as a large bank.
    ASSERT_GT(bytes.size(), std::size_t{8} << 20);
    const testing::ScratchFolder scratch;
    const auto path = scratch / "RAM01.PCM";
    writeFileBytes(path, bytes);
    const SharedBytes read = readFileBytes(path);
    EXPECT_TRUE(bytesEqual(read, bytes));
    EXPECT_EQ(readKorfContainer(read).encodeRebuilt(), bytes);

    // Streamed, the bank arrives in order in pieces, none much over a mebibyte beyond its one chunk.
    const KorfContainer container = readKorfContainer(read);
    std::vector<KorfChunkWriter> writers;
    for (const KorfItem& item : container.items)
        for (const KorfEntry& entry : item.entries)
            writers.push_back(
                {entry.chunk.size(), [chunk = entry.chunk](ByteVector& out) { appendBytes(out, chunk); }});
    ByteVector streamed;
    std::size_t pieces = 0;
    streamKorfContainerWith(container, writers, [&](ByteView piece) {
        // The limit is 1 MiB, plus one 3 MiB chunk, plus 4096 bytes: 4,198,400 in all. A stream
        // that gathered two of the chunks into one piece would break it.
        EXPECT_LT(piece.size(), (std::size_t{1} << 20) + (std::size_t{3} << 20) + 4096);
        appendBytes(streamed, piece);
        ++pieces;
    });
    EXPECT_EQ(streamed, bytes);
    // This follows from the limit above: two pieces hold less than 8,396,800 bytes, while the
    // payloads alone take 9,437,184.
    EXPECT_GE(pieces, 3u);
}

TEST(KorfContainer, ChunkHelpers)
{
    // A chunk is an 8-byte head followed by the body. Byte 3 of the head is 0x18 here, and its
    // last four bytes hold the body's size, big-endian.
    const Bytes rawChunk = brovane::testing::chunk(0x1003, 0x00, 0x18, {1, 2, 3, 4});
    const KorfEntry raw{brovane::testing::compactRecord({"S", 4, 9, 0}), rawChunk};
    const ByteVector payload = patternedPayload(2000, 5);

    // Raw stays raw; the head is the template's, the length the payload's.
    const ByteVector packedRaw = packKorfChunk(raw, payload);
    EXPECT_EQ(packedRaw[3], 0x18);
    EXPECT_EQ(readBe32(packedRaw.data() + 4), payload.size());
    EXPECT_TRUE(std::equal(packedRaw.begin() + 8, packedRaw.end(), payload.begin(), payload.end()));

    // OC31 stays OC31, flag and all.
    const KorfEntry compressed{raw.record,
                               brovane::testing::chunk(0x1003, 0x00, 0x38, encodeOc31(ByteVector{9, 9, 9, 9, 9}))};
    const KorfEntry repacked = compressed.withPayload(payload);
    EXPECT_TRUE(isCompressedKorfEntry(repacked));
    // 0x38 is 0x18 with the bit 0x20 added, and that bit marks an OC31 body. The other bits come
    // from the template's head: below, a template with 0x10 gives 0x10 for a raw body.
    EXPECT_EQ(repacked.chunk[3], 0x38);
    EXPECT_EQ(chunkPayload(repacked), payload);
    // storedChunkPayload decodes a compressed body as well, so a caller gets the plain payload
    // without looking at the flag.
    EXPECT_EQ(storedChunkPayload(repacked), SharedBytes(payload));
    // A new payload replaces the chunk alone; the record is still the same slice, not a copy.
    EXPECT_TRUE(repacked.record.isSameSliceAs(compressed.record));

    // The flag is what the caller says the body is, whatever the template's head.
    EXPECT_EQ(makeKorfChunk(rawChunk, encodeOc31(payload), true)[3], 0x38);
    EXPECT_EQ(makeKorfChunk(compressed.chunk, payload, false)[3], 0x18);
    // Four bytes are enough for a template, since the size is taken from the body and not from the
    // template.
    EXPECT_EQ(makeKorfChunk(ByteVector{0x06, 0x00, 0x00, 0x10}, payload, false)[3], 0x10);

    // A raw body is a view of the stored chunk; chunkPayload is a copy.
    const SharedBytes view = storedChunkPayload(raw);
    EXPECT_EQ(view.data(), raw.chunk.data() + 8);
    EXPECT_EQ(chunkPayload(raw), (ByteVector{1, 2, 3, 4}));

    // Eleven bytes starting "OC31" are no block.
    const KorfEntry eleven{raw.record,
                           brovane::testing::chunk(0x1003, 0, 0x18, {'O', 'C', '3', '1', 0, 0, 0, 0, 1, 0, 0})};
    EXPECT_FALSE(isCompressedKorfEntry(eleven));
    EXPECT_EQ(chunkPayload(eleven).size(), 11u);
    // The entry counts as raw, so the new payload is stored as it is: 2000 bytes behind an 8-byte
    // head make 2008.
    EXPECT_EQ(packKorfChunk(eleven, payload).size(), payload.size() + 8);

    // A damaged block fails with the decoder's error.
    Bytes damaged = compressed.chunk.toVector();
    // Inverting the last byte leaves the chunk's head and size alone, so the failure comes from
    // decoding the body.
    damaged.back() ^= 0xFF;
    EXPECT_THROW(chunkPayload(KorfEntry{raw.record, damaged}), KorgFormatException);
}

TEST(KorfContainer, ABodyIsCompressedOnlyWhenTheWriterSaidSo)
{
    const Bytes rawChunk = brovane::testing::chunk(0x1200, 0x00, 0x18, {1, 2, 3, 4});
    const ByteVector payload = patternedPayload(3000, 7);
    // A plain sample whose bytes happen to form a whole OC31 block: nothing but the writer's word tells them apart.
    const ByteVector looksPacked = encodeOc31(payload);
    struct Case {
        std::string name;
        ByteVector body;
        bool compressed;
        ByteVector readBack;
    };
    // The second and third cases both store the payload packed by encodeOc31. They differ in the
    // flag alone, and with it in what must be read back: the packed bytes themselves, or the
    // payload.
    const std::vector<Case> cases{
        {"plain", payload, false, payload},
        {"plain that reads OC31", looksPacked, false, looksPacked},
        {"compressed", encodeOc31(payload), true, payload},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVector chunk = makeKorfChunk(rawChunk, c.body, c.compressed);
        // Sending the chunk through a bank and back shows that the form is carried by the stored
        // bytes, as the listing has nothing else to go by.
        const SharedBytes bank(
            newKorfBank({{SharedBytes(brovane::testing::compactRecord({"Smp", 6, 0, 0})), SharedBytes(chunk)}}));
        const KorfEntry entry = readKorfListing(bank).entries.at(0);
        EXPECT_EQ(isCompressedKorfEntry(entry), c.compressed);
        EXPECT_EQ(chunkPayload(entry), c.readBack);
        EXPECT_EQ(storedChunkPayload(entry).toVector(), c.readBack);
        // Rewritten in its own form it keeps that form.
        EXPECT_EQ(isCompressedKorfEntry(entry.withPayload(payload)), c.compressed);
    }
}

TEST(KorfContainer, EveryListingErrorOfADamagedFile)
{
    // Each call builds a bank together with the offsets of its directory, records, chunks and
    // index. The offsets describe the bank before it is damaged, so a damage function that moves
    // bytes must allow for the shift.
    const auto longBank = [] { return styleBank(Form::Long, true).buildWithLayout(); };
    const auto compactBank = [] { return styleBank(Form::Compact, false).buildWithLayout(); };
    struct Case {
        const char* what;
        KorfBankBuilder::Built built;
        std::function<void(KorfBankBuilder::Built&)> damage;
        std::string message;
    };
    // Offset 4 is the root's size, 12 the header's, and 24 lies within the "KORF" mark at 23 to
    // 26. Sizes near 2^32 check for wrap-around: 0xFFFFFFF8 + 8 is 0 in 32 bits and would look
    // small enough. A header reaching the end leaves 7 bytes, one too few for the directory's
    // head.
    const std::vector<Case> cases = {
        {"empty file", longBank(), [](auto& b) { b.bytes.clear(); }, "Not a KORF bank"},
        {"26 bytes", longBank(), [](auto& b) { b.bytes.resize(26); }, "Not a KORF bank"},
        {"no KORF magic", longBank(), [](auto& b) { b.bytes[24] = 'X'; }, "Not a KORF bank"},
        {"bytes after the root chunk", longBank(), [](auto& b) { b.bytes.push_back(0); }, "Not a KORF bank"},
        {"directory of an unknown kind", longBank(), [](auto& b) { b.bytes[b.directoryOffset + 1] = 0x02; },
         "Not a KORF bank"},
        {"truncated file", longBank(), [](auto& b) { b.bytes.pop_back(); }, "Chunk overrun at 0"},
        {"root size near 2^32", longBank(), [](auto& b) { setBe32(b.bytes, 4, 0xFFFFFFF8u); }, "Chunk overrun at 0"},
        {"header body of 10 bytes", longBank(), [](auto& b) { setBe32(b.bytes, 12, 10); }, "Header size out of range"},
        {"header size near 2^32", longBank(), [](auto& b) { setBe32(b.bytes, 12, 0xFFFFFFFFu); },
         "Header size out of range"},
        {"header reaching the end", longBank(),
         [](auto& b) { setBe32(b.bytes, 12, static_cast<std::uint32_t>(b.bytes.size() - 16 - 7)); },
         "Header size out of range"},
        {"directory size past the end", longBank(),
         [](auto& b) { setBe32(b.bytes, b.directoryOffset + 4, static_cast<std::uint32_t>(b.bytes.size())); },
         "Directory size out of range"},
        {"directory size near 2^32", compactBank(),
         [](auto& b) { setBe32(b.bytes, b.directoryOffset + 4, 0xFFFFFFE8u); }, "Directory size out of range"},
        {"compact directory of 25 bytes per record", compactBank(),
         [](auto& b) { setBe32(b.bytes, b.directoryOffset + 4, 6 * 24 + 1); }, "Compact directory size invalid"},
        {"long record past the directory", longBank(),
         [](auto& b) { setBe16(b.bytes, b.recordOffsets[5] - 2, 0xFFFF); }, "Directory overrun"},
        {"one byte left in the directory", longBank(),
         [](auto& b) {
             // Counts from the directory's first body byte up to the length field of the last
             // record, then adds 1. The single byte left over cannot hold a two-byte record
             // length.
             const std::uint32_t size = static_cast<std::uint32_t>(b.recordOffsets[5] - 2 - b.directoryOffset - 8 + 1);
             setBe32(b.bytes, b.directoryOffset + 4, size);
         },
         "Directory overrun"},
        {"record of length 0", longBank(),
         [](auto& b) {
             // The directory of one empty record: its u16 length 0, then the rest of the old directory as chunks.
             setBe16(b.bytes, b.recordOffsets[0] - 2, 0);
             // A directory of 2 bytes has room for the length field and nothing else. The error
             // names offset 36, that field's place: 28 for the directory chunk plus its 8-byte
             // head.
             setBe32(b.bytes, b.directoryOffset + 4, 2);
         },
         "Directory entry invalid at " + std::to_string(28 + 8)},
        {"record whose property runs into the check word", longBank(),
         [](auto& b) { setBe16(b.bytes, b.recordOffsets[2] + 4, 200); },
         "Directory entry invalid at " + std::to_string(0)},
        {"record without kind, bank and slot", longBank(),
         [](auto& b) { setBe16(b.bytes, b.recordOffsets[1] + 34, 9); },
         "Directory entry invalid at " + std::to_string(0)},
        {"chunk size near 2^32", longBank(), [](auto& b) { setBe32(b.bytes, b.chunkOffsets[2] + 4, 0xFFFFFFFFu); },
         "Chunk overrun at "},
        {"chunk past the end", compactBank(), [](auto& b) { setBe32(b.bytes, b.indexOffset + 4, 100); },
         "Chunk overrun at "},
        {"a few bytes after the last chunk", compactBank(),
         [](auto& b) {
             b.bytes.insert(b.bytes.end(), {1, 2, 3});
             // Without this the three added bytes would lie outside the root chunk, and the bank
             // would be refused as "Not a KORF bank" before the reader got to them. Inside the
             // root they are too short for an 8-byte chunk head.
             fixRootSize(b.bytes);
         },
         "Chunk overrun at "},
        {"fewer chunks than entries", compactBank(),
         [](auto& b) {
             // Cuts from the start of the sixth chunk up to the index, so five chunks remain for
             // six records. The index itself is not counted as an entry's chunk.
             b.bytes.erase(b.bytes.begin() + static_cast<std::ptrdiff_t>(b.chunkOffsets[5]),
                           b.bytes.begin() + static_cast<std::ptrdiff_t>(b.indexOffset));
             fixRootSize(b.bytes);
         },
         "Directory has 6 entries but 5 chunks"},
        {"more chunks than entries", compactBank(),
         [](auto& b) {
             const Bytes extra = brovane::testing::chunk(0x0600, 0, 0x10, {1, 2, 3, 4});
             // The extra chunk goes in front of the index, among the entries' chunks, and so makes
             // seven.
             b.bytes.insert(b.bytes.begin() + static_cast<std::ptrdiff_t>(b.indexOffset), extra.begin(), extra.end());
             fixRootSize(b.bytes);
         },
         "Directory has 6 entries but 7 chunks"},
        {"a 24-byte record in a long directory", longBank(),
         [](auto& b) {
             // Replace the whole directory by one 24-byte property list with a valid check word.
             const Bytes odd = brovane::testing::longRecordFromProperties({{0, Bytes{2, 17, 0}}, {9, Bytes(7, 0)}});
             Bytes dir;
             // 24 bytes is the length of a compact record. A long directory refuses a record of
             // that length even though its check word is valid.
             brovane::testing::putBe16(dir, 24);
             dir.insert(dir.end(), odd.begin(), odd.end());
             const std::size_t begin = b.directoryOffset + 8;
             b.bytes.erase(b.bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                           b.bytes.begin() + static_cast<std::ptrdiff_t>(b.chunkOffsets[0]));
             b.bytes.insert(b.bytes.begin() + static_cast<std::ptrdiff_t>(begin), dir.begin(), dir.end());
             // The directory now holds 26 bytes, a two-byte length and the 24-byte record. One
             // record then faces six chunks, but the error about the record comes before the one
             // about the count.
             setBe32(b.bytes, b.directoryOffset + 4, static_cast<std::uint32_t>(dir.size()));
             fixRootSize(b.bytes);
         },
         "Directory entry invalid at 36"},
    };
    // Taken by value because damage changes the bank, while the cases themselves are const.
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        c.damage(c.built);
        const std::string error = listingError(c.built.bytes);
        // Entry errors at an offset other than 36 are compared by their opening words, so the
        // number in those cases does not count. The test OffsetsInErrorsAreFileOffsets checks such
        // an offset exactly.
        if (c.message.rfind("Directory entry invalid at ", 0) == 0 && c.message != "Directory entry invalid at 36") {
            EXPECT_EQ(error.rfind("Directory entry invalid at ", 0), 0u) << error;
        }
        else if (c.message == "Chunk overrun at ") {
            EXPECT_EQ(error.rfind("Chunk overrun at ", 0), 0u) << error;
            // The message must go on after "at ", so an error without an offset fails.
            EXPECT_GT(error.size(), c.message.size());
        }
        else {
            EXPECT_EQ(error, c.message);
        }
        // The container reader fails with the same text.
        try {
            readKorfContainer(SharedBytes(c.built.bytes));
            // Reached when the container reader accepts a bank; the listing's text alone would not
            // show that the two readers disagree.
            ADD_FAILURE() << "read";
        }
        catch (const KorgFormatException& e) {
            EXPECT_EQ(e.message(), error);
            EXPECT_EQ(std::string(e.what()), "KorgFormatException: " + error);
        }
    }
}

TEST(KorfContainer, OffsetsInErrorsAreFileOffsets)
{
    auto b = styleBank(Form::Long, false).buildWithLayout();
    // Overwrites a property length inside the third record, so that the property runs past the
    // record's end. The error names the place of the record's two-byte length field, hence the 2
    // taken off the record's offset.
    setBe16(b.bytes, b.recordOffsets[2] + 4, 200);
    EXPECT_EQ(listingError(b.bytes), "Directory entry invalid at " + std::to_string(b.recordOffsets[2] - 2));
    auto c = styleBank(Form::Compact, false).buildWithLayout();
    setBe32(c.bytes, c.chunkOffsets[3] + 4, 0xFFFFFFF0u);
    // For a chunk the offset in the error is the start of its head, not of the size field that was
    // damaged.
    EXPECT_EQ(listingError(c.bytes), "Chunk overrun at " + std::to_string(c.chunkOffsets[3]));
}

TEST(KorfContainer, RandomDamageNeverCrashes)
{
    const Bytes good = styleBank(Form::Long, true).build();
    // The fixed seed makes the edits the same on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        Bytes bytes = good;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < edits; ++k) {
            bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
        }
        if (rng() % 4 == 0) {
            // The remainder is below the current size, so this cuts the bank short, possibly down
            // to nothing, and never lengthens it.
            bytes.resize(rng() % bytes.size());
        }
        try {
            const KorfContainer c = readKorfContainer(SharedBytes(bytes));
            // Damage that the reader accepts, for example in a payload, must still be written back
            // unchanged.
            EXPECT_EQ(c.encode(), bytes);
            for (const auto& item : c.items) {
                for (const auto& e : item.entries) {
                    // A bank can read well and still hold a body that does not decode. Only the
                    // format's own exception is accepted, here and around the whole read; another
                    // type fails the test.
                    try {
                        (void)chunkPayload(e);
                    }
                    catch (const KorgFormatException&) {
                    }
                }
            }
        }
        catch (const KorgFormatException&) {
        }
    }
}

} // namespace
} // namespace brovane::formats

namespace brovane::formats {
namespace {

TEST(ReadKorfFileBytes, LooksAtTheHeadBeforeReadingTheWholeFile)
{
    brovane::testing::ScratchFolder scratch;
    const Bytes bank = KorfBankBuilder(Form::Long).build();
    const auto write = [&](const std::string& name, const Bytes& bytes, std::uintmax_t size) {
        const auto path = scratch / name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before it is resized.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::filesystem::resize_file(path, size); // beyond the bytes written, a sparse hole of zeros
        return path;
    };
    EXPECT_EQ(readKorfFileBytes(write("GOOD.STY", bank, bank.size())).toVector(), bank);

    Bytes bigHead = bank;
    // 0x7FFFFFF8 plus the 8-byte root head is 0x80000000, which is 2 GiB, while the file itself
    // has just the few bytes of an empty bank.
    setBe32(bigHead, 4, 0x7FFFFFF8); // a root that claims 2 GiB
    const std::uintmax_t twoGiB = std::uintmax_t{2} << 30;
    const struct {
        const char* name;
        Bytes bytes;
        std::uintmax_t size;
    } refused[] = {
        {"EMPTY.STY", {}, 0},
        {"CUT.PCG", Bytes(bank.begin(), bank.begin() + 12), 12},
        {"TEXT.KMP", Bytes{'r', 'o', 'o', 't', ':', 'x', ':', '0', ':', '0', ':', 'r', 'o', 'o', 't'}, 15},
        {"SPARSE.STY", bank, twoGiB},            // a good head, then gigabytes the root does not hold
        {"CLAIMS.STY", bigHead, bigHead.size()}, // a root longer than the file
        {"SPARSEHEAD.STY", {}, twoGiB},          // no head at all
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const SharedBytes read = readKorfFileBytes(write(c.name, c.bytes, c.size));
        // 27 bytes reach to the end of the "KORF" mark (23 + 4). A refused file thus costs a small
        // read even at 2 GiB, and what is returned must still make both readers fail.
        EXPECT_LE(read.size(), 27u);
        EXPECT_THROW(readKorfContainer(read), KorgFormatException);
        EXPECT_THROW(readKorfListing(read), KorgFormatException);
    }
}

// A file's buffer is used again once nothing holds its bytes, and only then; a shorter file read into it gives its own
// bytes alone.
TEST(ReadFileBytes, ReusesTheBufferOfAFileNoLongerHeld)
{
    const testing::ScratchFolder scratch;
    const Bytes longer = patternedPayload(777'001, 1);
    const Bytes shorter = patternedPayload(700'003, 2);
    writeFileBytes(scratch / "A.STY", longer);
    writeFileBytes(scratch / "B.STY", shorter);

    const std::uint8_t* first = nullptr;
    {
        const SharedBytes a = readFileBytes(scratch / "A.STY");
        // Just the address is kept, not a handle, so the buffer is free again when a goes out of
        // scope.
        first = a.data();
        EXPECT_TRUE(bytesEqual(a, longer));
    }
    SharedBytes again = readFileBytes(scratch / "A.STY");
    EXPECT_EQ(again.data(), first);
    EXPECT_TRUE(bytesEqual(again, longer));
    const SharedBytes held = readFileBytes(scratch / "A.STY");
    // again still holds the first buffer, so reading the same file once more must use another one;
    // otherwise two live handles would share a buffer that gets overwritten.
    EXPECT_NE(held.data(), again.data());
    EXPECT_TRUE(bytesEqual(held, longer));

    // Frees the buffer of 777,001 bytes while held keeps its own. The file read next has 700,003
    // bytes, so its size must come from the file and not from the buffer.
    again = SharedBytes();
    const SharedBytes b = readFileBytes(scratch / "B.STY");
    EXPECT_EQ(b.size(), shorter.size());
    EXPECT_TRUE(bytesEqual(b, shorter));
    // Fails if the last read went into the buffer that held is still using.
    EXPECT_TRUE(bytesEqual(held, longer));
}

} // namespace
} // namespace brovane::formats
