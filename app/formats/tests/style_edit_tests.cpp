/*
 * Exercises editStyleVerified, which hands a style item's decoded content to a callback and builds
 * a new item from what the callback changed. The cases work on the small two-pattern style of
 * twoPatterns and share raiseFirstNote as the plain, valid edit. Between them they pin down the
 * contract: a change counts only once the content is marked dirty, entries that did not change
 * stay shared with the old item, a range error earns one retry, and a result that no longer
 * decodes is refused unless a DeferredStyleDecode scope is open.
 */
#include "app/formats/style_edit.h"

#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/oc31.h"
#include "app/formats/set_style.h"
#include "app/formats/tests/style_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brovane::formats {
namespace {

StyleFixture twoPatterns()
{
    StyleFixture f;
    f.patterns = {FixturePattern{0x0200, 1536, {styleNoteOn(0, 40, 100), styleNoteOff(96, 40)}},
                  FixturePattern{0x0200, 768, {styleNoteOn(0, 36, 100), styleNoteOff(48, 36)}}};
    FixtureElement var1;
    var1.chordVariations = {FixtureChordVariation{1536, {{0, 0, 1, 0, {}}, {1, 2, 2, 0, {}}}}};
    f.elements = {{0, var1}};
    return f;
}

// Moves the first note of pattern 1 up a semitone.
void raiseFirstNote(StyleContent& content)
{
    // Works on a copy and hands it back through setEvents. The note-on and the note-off both go
    // from 40 to 41, because a note-off left at 40 would no longer end the raised note.
    PatternData data = content.patternPool.at(0).data;
    data.events.at(0).data[0] = 41;
    data.events.at(1).data[0] = 41;
    content.patternPool[0].setEvents(std::move(data));
    // Without this flag editStyleVerified treats the content as clean and returns the item
    // unchanged.
    content.dirty = true;
}

TEST(StyleEdit, ChangedContentGivesANewItemThatReads)
{
    const KorfItem item = twoPatterns().item();
    const SharedBytes dataBefore = item.entries[0].chunk;
    const StyleEditResult edited = editStyleVerified(item, raiseFirstNote);
    ASSERT_TRUE(edited.changed);
    EXPECT_EQ(decodeSetStyle(edited.item).patterns[0].data.events[0].data[0], 41);

    // The old item is untouched; the new one shares every entry but the style data and keeps its record.
    EXPECT_TRUE(item.entries[0].chunk.isSameSliceAs(dataBefore));
    ASSERT_EQ(edited.item.entries.size(), 2u);
    EXPECT_FALSE(edited.item.entries[0].chunk == dataBefore);
    EXPECT_TRUE(edited.item.entries[0].record.isSameSliceAs(item.entries[0].record));
    EXPECT_TRUE(edited.item.entries[1].chunk.isSameSliceAs(item.entries[1].chunk));
}

TEST(StyleEdit, CleanContentGivesTheSameItem)
{
    const KorfItem item = twoPatterns().item();
    int runs = 0;
    // A change the edit does not declare is not written.
    const StyleEditResult result = editStyleVerified(item, [&](StyleContent& c) {
        // Counting the runs shows that the callback is called even when nothing gets written, and
        // only once.
        ++runs;
        c.patternPool.at(0).tail = {9, 9};
    });
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(result.item.entries.size(), item.entries.size());
    for (std::size_t i = 0; i < item.entries.size(); ++i) {
        EXPECT_TRUE(result.item.entries[i].chunk.isSameSliceAs(item.entries[i].chunk));
        EXPECT_TRUE(result.item.entries[i].record.isSameSliceAs(item.entries[i].record));
    }
}

TEST(StyleEdit, RangeErrorOnAShortStyleRetriesWithFifteenElements)
{
    // An index-order style holding only its first three elements.
    const StyleFixture f = twoPatterns();
    StyleContent shortContent = parseStyleContent(f.dataPayload());
    shortContent.elements.resize(3);
    const KorfItem item = withDataBytes(f.item(), shortContent.encode());
    // The retry below depends on this style really being short, so the premise is asserted first.
    ASSERT_EQ(presentElementIndices(chunkPayload(item.entries[0])).size(), 3u);

    int runs = 0;
    const KorfItem edited = editStyleVerified(item, [&](StyleContent& c) {
                                ++runs;
                                // Index 14 is the last of fifteen elements. On the first run there
                                // are three, so at() throws before anything is changed; the second
                                // run finds fifteen and the edit goes through.
                                ContentElement& fill4 = c.elements.at(14);
                                fill4.attr[0] = 7;
                                c.dirty = true;
                            }).item;
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(presentElementIndices(chunkPayload(edited.entries[0])).size(), 15u);
    EXPECT_EQ(parseStyleContent(chunkPayload(edited.entries[0])).elements.at(14).attr[0], 7);

    // A second range error, and one from a style that already has 15 elements, reach the caller.
    runs = 0;
    const auto alwaysOutOfRange = [&](StyleContent&) {
        ++runs;
        throw std::out_of_range("no such element");
    };
    EXPECT_THROW(editStyleVerified(item, alwaysOutOfRange), std::out_of_range);
    EXPECT_EQ(runs, 2);
    runs = 0;
    EXPECT_THROW(editStyleVerified(f.item(), alwaysOutOfRange), std::out_of_range);
    EXPECT_EQ(runs, 1);
    EXPECT_THROW(editStyleVerified(item, [](StyleContent&) { throw std::invalid_argument("refused"); }),
                 std::invalid_argument);
}

TEST(StyleEdit, ContentThatNoLongerReadsIsRefused)
{
    const KorfItem item = twoPatterns().item();
    try {
        editStyleVerified(item, [](StyleContent& c) {
            c.elements.at(0).chordVariations().at(0)->refs.at(0).poolIndex = 9; // past the pool
            c.dirty = true;
        });
        FAIL() << "an edit pointing past the pattern pool was accepted";
    }
    catch (const KorgFormatException& e) {
        EXPECT_EQ(e.message(), "Pattern table inconsistent");
    }

    KorfItem noSettings = item;
    // The edit itself is valid here; what causes the refusal is the missing second entry, which
    // the copy loses while item keeps it.
    noSettings.entries.pop_back();
    EXPECT_THROW(editStyleVerified(noSettings, raiseFirstNote), KorgFormatException);
}

TEST(StyleEdit, ADeferredDecodeLeavesTheBrokenItemToItsCaller)
{
    const KorfItem item = twoPatterns().item();
    const auto pastThePool = [](StyleContent& c) {
        c.elements.at(0).chordVariations().at(0)->refs.at(0).poolIndex = 9;
        c.dirty = true;
    };
    // Declared outside the scope so that both results can be examined after deferral has ended.
    KorfItem broken;
    KorfItem raised;
    {
        const DeferredStyleDecode deferred;
        {
            // The nested scope closes before the edits run. If its end also ended the outer
            // deferral, the next edit would throw instead of returning a broken item.
            const DeferredStyleDecode nested;
        }
        broken = editStyleVerified(item, pastThePool).item;
        raised = editStyleVerified(item, raiseFirstNote).item;
    }
    EXPECT_FALSE(styleDecodesWhole(broken));
    EXPECT_TRUE(styleDecodesWhole(raised));
    // A deferred edit stores what the proven one stores; once the scope ends every edit decodes its item again.
    EXPECT_TRUE(bytesEqual(raised.entries[0].chunk.view(),
                           editStyleVerified(item, raiseFirstNote).item.entries[0].chunk.view()));
    EXPECT_THROW(editStyleVerified(item, pastThePool), KorgFormatException);
}

TEST(StyleEdit, CompressedDataStaysCompressedAndReadsBack)
{
    KorfItem item = twoPatterns().item();
    const ByteVector payload = chunkPayload(item.entries[0]);
    // The compressed chunk is put together by hand: four leading bytes, the block length as a
    // big-endian 32-bit number, then the OC31 block. The length is that of the compressed block,
    // not of the payload.
    ByteVector chunk{0x06, 0x00, 0x00, 0x30};
    const ByteVector block = encodeOc31(payload);
    appendBe32(chunk, static_cast<std::uint32_t>(block.size()));
    appendBytes(chunk, block);
    item.entries[0].chunk = SharedBytes(std::move(chunk));
    ASSERT_TRUE(isCompressedKorfEntry(item.entries[0]));

    const KorfItem edited = editStyleVerified(item, raiseFirstNote).item;
    EXPECT_TRUE(isCompressedKorfEntry(edited.entries[0]));
    EXPECT_EQ(decodeSetStyle(edited).patterns[0].data.events[0].data[0], 41);
}

} // namespace
} // namespace brovane::formats
