// The keyboard-written files: every container reads and writes back byte for byte, its records and index check out,
// and every OC31 block decodes and re-encodes.
#include "app/formats/tests/korg_corpus.h"

#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/oc31.h"

#include <gtest/gtest.h>

namespace brovane::formats {
namespace {

using test::corpusName;
using test::korgContainerFiles;

TEST(KorgCorpus, HoldsTheExpectedFiles)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    EXPECT_GE(korgContainerFiles().size(), 70u);
}

TEST(KorgCorpus, EveryContainerReadsAndEncodesToItsOwnBytes)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    for (const auto& path : korgContainerFiles()) {
        SCOPED_TRACE(corpusName(path));
        const SharedBytes bytes = readFileBytes(path);
        KorfContainer container;
        ASSERT_NO_THROW(container = readKorfContainer(bytes));
        EXPECT_TRUE(bytesEqual(container.encode(), bytes));
        // Rebuilding from the parsed fields gives the same bytes too: nothing of these files is lost in reading.
        EXPECT_TRUE(bytesEqual(container.encodeRebuilt(), bytes));
        // The listing sees the same entries.
        const KorfListing listing = readKorfListing(bytes);
        std::size_t entries = 0;
        for (const auto& item : container.items) {
            entries += item.entries.size();
            for (const auto& e : item.entries) {
                EXPECT_EQ(korfRecordSlot(e.record), item.slot());
            }
        }
        EXPECT_EQ(entries, listing.entries.size());
        EXPECT_EQ(container.fromCompactDirectory, listing.directoryKind == kCompactDirectory);
    }
}

TEST(KorgCorpus, EveryLongRecordCheckWordVerifies)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    int longRecords = 0;
    for (const auto& path : korgContainerFiles()) {
        SCOPED_TRACE(corpusName(path));
        const KorfListing listing = readKorfListing(readFileBytes(path));
        for (const auto& entry : listing.entries) {
            const ByteView record = entry.record;
            if (listing.directoryKind == kCompactDirectory) {
                EXPECT_TRUE(isCompactKorfRecord(record));
                EXPECT_FALSE(hasKorfCheckWord(record));
                continue;
            }
            ++longRecords;
            ASSERT_TRUE(hasKorfCheckWord(record));
            EXPECT_TRUE(korfRecordCheckWordMatches(record));
            EXPECT_EQ(korfRecordCheckWord(record), korfRecordChecksum(record)) << "the low 5 bits are 0 as written";
            EXPECT_TRUE(bytesEqual(resealKorfRecord(record), record));
            if (korfRecordKind(record) != 5) { // the Pa1000 leaves its multisample record unnamed
                EXPECT_FALSE(korfEntryName(record).empty());
            }
        }
    }
    EXPECT_GE(longRecords, 25);
}

TEST(KorgCorpus, EveryIndexListsItsChunks)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    for (const auto& path : korgContainerFiles()) {
        SCOPED_TRACE(corpusName(path));
        const KorfListing listing = readKorfListing(readFileBytes(path));
        EXPECT_TRUE(listing.hasIndex);
        EXPECT_TRUE(listing.indexMatches);
    }
}

TEST(KorgCorpus, RecordsAgreeWithTheirChunks)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    for (const auto& path : korgContainerFiles()) {
        SCOPED_TRACE(corpusName(path));
        const KorfListing listing = readKorfListing(readFileBytes(path));
        for (const auto& entry : listing.entries) {
            // Flag 0x20 of the chunk head marks exactly the OC31 bodies.
            EXPECT_EQ((entry.chunk[3] & kChunkFlagCompressed) != 0, isCompressedKorfEntry(entry));
            EXPECT_GE(korfRecordKind(entry.record), 1);
            EXPECT_GE(korfRecordBank(entry.record), 0);
        }
    }
}

TEST(KorgCorpus, EveryOc31BlockDecodesAndReencodesCloseToTheKeyboardSize)
{
    BROVANE_REQUIRE_KORG_CORPUS();
    int blocks = 0;
    std::size_t keyboardTotal = 0;
    std::size_t oursTotal = 0;
    for (const auto& path : korgContainerFiles()) {
        SCOPED_TRACE(corpusName(path));
        const KorfListing listing = readKorfListing(readFileBytes(path));
        for (const auto& entry : listing.entries) {
            const SharedBytes body = storedChunkBody(entry);
            if (!isOc31Block(body)) {
                continue;
            }
            ++blocks;
            ByteVector decoded;
            ASSERT_NO_THROW(decoded = decodeOc31(body));
            EXPECT_EQ(decoded.size(), readLe32(body.data() + 4));
            const ByteVector ours = encodeOc31(decoded);
            EXPECT_EQ(decodeOc31(ours), decoded);
            EXPECT_LE(ours.size(), body.size() * 110 / 100) << "keyboard " << body.size() << ", ours " << ours.size();
            keyboardTotal += body.size();
            oursTotal += ours.size();
        }
    }
    EXPECT_GE(blocks, 50);
    RecordProperty("keyboard_bytes", static_cast<int>(keyboardTotal));
    RecordProperty("encoder_bytes", static_cast<int>(oursTotal));
    std::cout << "OC31 corpus: " << blocks << " blocks, keyboard " << keyboardTotal << " bytes, encoder " << oursTotal
              << " bytes\n";
}

} // namespace
} // namespace brovane::formats
