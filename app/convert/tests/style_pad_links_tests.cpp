#include "app/convert/style_pad_links.h"
#include "app/shell/user_error.h"

#include "app/convert/style_pads.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"
#include "app/formats/style_content.h"
#include "app/style_ops/style_settings.h"
#include "testing/style_conversion_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

using formats::ByteVector;
using formats::ChunkRef;
using formats::makeStyleChunk;

// A kind-1 pad record: a head chunk, then the 0x2300 chunk whose first child holds the link body.
ByteVector padLinkRecord(const ByteVector& linkBody)
{
    ByteVector link = makeStyleChunk(0x0100, 0, 8, linkBody);
    formats::appendBytes(link, makeStyleChunk(0x0200, 0, 8, ByteVector{7, 7}));
    ByteVector body = makeStyleChunk(0x0100, 0, 8, ByteVector{1, 2, 3});
    formats::appendBytes(body, makeStyleChunk(0x2300, 0, 0, link));
    return makeStyleChunk(0x0800, 1, 0, body);
}

const ByteVector kEmptyLink{255, 255, 255, 255, 0, 0, 0, 0, 0, 0};
// A USER pad's link: USER02.PAD slot 2, a bank text, then the part a new link takes over.
const ByteVector kUserLink{9, 2, 21, 1, 'U', 's', 'e', 'r', '0', '2', 0, 0xAA, 0xBB};

formats::KorfItem styleWithRecords(const std::vector<ByteVector>& records)
{
    const testing::StyleFixture fixture = testing::conversionStyleFixture();
    return testing::styleItem(fixture.name, fixture.dataPayload(),
                              testing::withSettingsRecords(fixture.settingsPayload(), records));
}

formats::KorfItem twoPadStyle()
{
    return styleWithRecords({testing::padAssignmentRecord(255, 255, 100, 64),
                             testing::padAssignmentRecord(21, 2, 90, 30), padLinkRecord(kEmptyLink),
                             padLinkRecord(kUserLink)});
}

// The body a kind-1 record's link lies in, read through the chunk tree from the top (so every size on the way must
// be right).
ByteVector linkBodyOf(const formats::KorfItem& style, std::size_t record)
{
    const ByteVector settings = style_ops::settingsBytes(style);
    const ChunkRef top(settings, 0);
    EXPECT_EQ(top.end(), settings.size());
    const auto records = styleSettingsRecords(settings, 1);
    const ChunkRef target = records.at(record).child(0x2300).children().front();
    return ByteVector(target.body().begin(), target.body().end());
}

ByteVector assignmentBytes(const formats::KorfItem& style, std::size_t record)
{
    const ByteVector settings = style_ops::settingsBytes(style);
    const ChunkRef assignment = styleSettingsRecords(settings, 0).at(record);
    return ByteVector(assignment.body().begin() + 4, assignment.body().begin() + 8);
}

TEST(StylePadLinks, AssigningAndClearingWriteBothRecordsAndEverySize)
{
    const formats::KorfItem style = twoPadStyle();
    const std::size_t before = style_ops::settingsBytes(style).size();

    // USER03.PAD slot 5: the empty link grows from 10 to 11 bytes, modelled on the other pad's record.
    const formats::KorfItem linked = setStylePadRef(style, 0, 2, 5);
    EXPECT_EQ(assignmentBytes(linked, 0), (ByteVector{9, 22, 0, 5}));
    EXPECT_EQ(linkBodyOf(linked, 0), (ByteVector{9, 5, 22, 2, 'U', 's', 'e', 'r', 0, 0xAA, 0xBB}));
    EXPECT_EQ(linkBodyOf(linked, 1), kUserLink);
    EXPECT_EQ(style_ops::settingsBytes(linked).size(), before + 1);
    EXPECT_EQ(stylePadRefs(linked).at(0), (StylePadRef{22, 5, 100, 64}));
    // The rest of the settings still read: the track settings of the same group.
    EXPECT_EQ(formats::decodeSetStyle(linked).trackSettings.size(), 8u);

    // Clearing the second pad: the empty assignment and the ten-byte empty link (13 bytes down to 10).
    const formats::KorfItem cleared = setStylePadRef(linked, 1, std::nullopt, 7);
    EXPECT_EQ(assignmentBytes(cleared, 1), (ByteVector{255, 255, 0, 255}));
    EXPECT_EQ(linkBodyOf(cleared, 1), kEmptyLink);
    EXPECT_EQ(style_ops::settingsBytes(cleared).size(), before + 1 - 3);
    EXPECT_EQ(stylePadRefs(cleared).at(1), (StylePadRef{255, 255, 90, 30}));

    // The same link written again keeps the settings as they are.
    const formats::KorfItem again = setStylePadRef(linked, 0, 2, 5);
    EXPECT_EQ(style_ops::settingsBytes(again), style_ops::settingsBytes(linked));
}

TEST(StylePadLinks, LinksThatCannotBeWrittenSayWhy)
{
    const formats::KorfItem style = twoPadStyle();
    const formats::KorfItem noModel = styleWithRecords(
        {testing::padAssignmentRecord(255, 255, 100, 64), padLinkRecord(kEmptyLink), padLinkRecord({9, 1, 2})});
    const formats::KorfItem withoutLink = styleWithRecords(
        {testing::padAssignmentRecord(255, 255, 100, 64), testing::padDataRecord(0x11), padLinkRecord(kUserLink)});
    const formats::KorfItem emptyLink =
        styleWithRecords({testing::padAssignmentRecord(255, 255, 100, 64),
                          makeStyleChunk(0x0800, 1, 0, makeStyleChunk(0x2300, 0, 0, ByteVector{}))});

    struct Case {
        const formats::KorfItem* style;
        int pad;
        std::optional<int> bank;
        std::string message;
    };
    const std::vector<Case> arguments{
        {&style, 2, 0, "Ky stil s'ka këtë Pad."},
        {&style, -1, std::nullopt, "Ky stil s'ka këtë Pad."},
        {&noModel, 0, 3, "Te ky stil s'ka asnjë Pad USER për model."},
    };
    for (const Case& c : arguments) {
        try {
            setStylePadRef(*c.style, c.pad, c.bank, 1);
            ADD_FAILURE() << "no error for " << c.message;
        }
        catch (const shell::UserError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Clearing needs no model.
    EXPECT_EQ(linkBodyOf(setStylePadRef(noModel, 0, std::nullopt, std::nullopt), 0), kEmptyLink);
    // Bank indexes name the ten USER pad banks only; a slot is one byte.
    EXPECT_THROW(setStylePadRef(style, 0, 10, 1), std::invalid_argument);
    EXPECT_THROW(setStylePadRef(style, 0, 0, 256), std::invalid_argument);
    try {
        setStylePadRef(withoutLink, 0, 0, 1);
        ADD_FAILURE() << "a pad record without its link chunk";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_EQ(e.message(), "Missing chunk 0x2300");
    }
    EXPECT_THROW(setStylePadRef(emptyLink, 0, 0, 1), std::logic_error);
}

TEST(StylePadLinks, ModelBytesOfAUserPadRecord)
{
    const std::vector<std::pair<ByteVector, std::optional<ByteVector>>> cases{
        {{}, std::nullopt},
        {{9, 1, 20, 0, 'U', 's', 'e', 'r', 0}, ByteVector{'U', 's', 'e', 'r', 0}},
        {{9, 1, 20, 0, 'U', 's', 0, 'r'}, std::nullopt},            // under 9 bytes
        {{0xFF, 1, 20, 0, 'U', 's', 'e', 'r', 0, 5}, std::nullopt}, // no pad
        {{9, 1, 20, 0, 0, 0, 0, 0, 'x', 'y'}, std::nullopt},        // no zero from byte 8 on
        {{9, 1, 20, 0, 0, 0, 0, 0, 'x', 0, 3, 0}, ByteVector{'U', 's', 'e', 'r', 0, 3, 0}},
    };
    for (const auto& [body, model] : cases)
        EXPECT_EQ(userPadModelBytes(body), model) << body.size();
}

TEST(StylePadLinks, ReplacedBodiesResizeOnlyTheChunksAroundThem)
{
    const formats::KorfItem style = twoPadStyle();
    const ByteVector settings = style_ops::settingsBytes(style);
    const auto assignments = styleSettingsRecords(settings, 0);
    const ChunkRef first = assignments[0];
    const ChunkRef second = assignments[1];
    const ByteVector longer(first.bodySize() + 2, 0x44);
    // The first record named twice grows once; its sibling does not grow.
    const ByteVector out = replaceChunkBody(settings, first, longer, {first, first, second});
    ASSERT_EQ(out.size(), settings.size() + 2);
    EXPECT_EQ(ChunkRef(out, 0).end(), out.size());
    const auto after = styleSettingsRecords(out, 0);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(ByteVector(after[0].body().begin(), after[0].body().end()), longer);
    EXPECT_EQ(after[1].chunkBytes().size(), second.chunkBytes().size());
    EXPECT_EQ(styleSettingsRecords(out, 1).size(), 2u);
    // The same length: only the body changes.
    const ByteVector same(first.bodySize(), 0x55);
    const ByteVector replaced = replaceChunkBody(settings, first, same, {});
    ASSERT_EQ(replaced.size(), settings.size());
    EXPECT_TRUE(std::equal(replaced.begin(), replaced.begin() + static_cast<std::ptrdiff_t>(first.bodyOffset()),
                           settings.begin()));
}

} // namespace
} // namespace brovane::convert
