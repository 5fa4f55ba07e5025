// One pattern of a style replaced byte for byte in place, and its refusals; one referenced pattern replaced by its
// number through a verified edit.
#include "app/shell/user_error.h"
#include "app/style_ops/pattern_write.h"

#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"
#include "app/formats/style_data_parts.h"
#include "app/formats/style_layout.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::style_ops {
namespace {

using formats::PatternData;

formats::ByteVector dataPayload(const formats::KorfItem& item)
{
    return formats::chunkPayload(*formats::styleDataEntry(item));
}

// Pattern 1 of the style with its first note-on one velocity step louder and one more note near its end.
PatternData louder(const formats::SetStyle& style)
{
    PatternData data = style.patterns[0].data.parsed();
    for (formats::PatternEvent& e : data.events)
        if (e.kind == 1) {
            e.data[1] = static_cast<std::uint8_t>(0x80 | std::min(127, (e.data[1] & 0x7F) + 1));
            break;
        }
    data.events.insert(data.events.end() - 1, testing::styleNoteOn(data.length - 10, 70, 90));
    data.events.insert(data.events.end() - 1, testing::styleNoteOff(data.length - 2, 70));
    return data;
}

TEST(PatternChunkReplace, ChangesOnlyThePatternsEventChunkAndTheThreeSizes)
{
    const formats::KorfItem item = testing::denseStyleFixture().item();
    const formats::SetStyle old = formats::decodeSetStyle(item);
    ASSERT_EQ(old.patterns.size(), 12u);
    const PatternData data = louder(old);
    const formats::KorfItem edited = replacePatternChunk(item, 1, data);

    const formats::ByteVector before = dataPayload(item);
    const formats::ByteVector after = dataPayload(edited);
    const formats::StyleDataParts parts = formats::readStyleDataParts(before);
    const formats::ChunkRef container = parts.topChildren.at(1);
    const formats::ChunkRef pattern = parts.sectionChildren.at(1); // after the reference table
    const formats::ChunkRef events(before, pattern.bodyOffset());
    const formats::ByteVector encoded = formats::encodePatternEvents(data);
    ASSERT_EQ(after.size(), before.size() + encoded.size() + 8 - events.chunkBytes().size());
    // Every byte before the event chunk is the same but for the three size fields.
    const auto inASizeField = [&](std::size_t i) {
        for (const std::size_t chunk : {std::size_t{0}, container.offset(), pattern.offset()})
            if (i >= chunk + 4 && i < chunk + 8)
                return true;
        return false;
    };
    int differing = 0;
    for (std::size_t i = 0; i < events.offset(); ++i)
        if (before[i] != after[i]) {
            ++differing;
            EXPECT_TRUE(inASizeField(i)) << i;
        }
    EXPECT_GT(differing, 0);
    // The event chunk keeps its head and holds the new events; everything after it is the same.
    EXPECT_TRUE(std::equal(before.begin() + events.offset(), before.begin() + events.offset() + 4,
                           after.begin() + events.offset()));
    EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), after.begin() + events.offset() + 8));
    EXPECT_TRUE(std::equal(before.begin() + events.end(), before.end(),
                           after.begin() + events.offset() + 8 + encoded.size(), after.end()));

    const formats::SetStyle reread = formats::decodeSetStyle(edited);
    EXPECT_EQ(reread.patterns[0].data.parsed(), data);
    for (std::size_t j = 1; j < 12; ++j)
        EXPECT_EQ(formats::encodePatternEvents(reread.patterns[j].data.parsed()),
                  formats::encodePatternEvents(old.patterns[j].data.parsed()))
            << j;
}

TEST(PatternChunkReplace, RefusesWhatWouldNotFit)
{
    const formats::KorfItem item = testing::denseStyleFixture().item();
    const formats::SetStyle old = formats::decodeSetStyle(item);
    const PatternData good = old.patterns[0].data.parsed();
    PatternData longer = good;
    longer.length += 384;
    longer.events.back().tick = longer.length;
    PatternData noEnd = good;
    noEnd.events.pop_back();
    PatternData earlyEnd = good;
    earlyEnd.events.back().tick = good.length - 1;
    struct Case {
        int number;
        PatternData data;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {0, good, "Pattern i panjohur"},
             {13, good, "Pattern i panjohur"},
             {1, longer, "Gjatësia e pattern-it nuk ndryshohet"},
             {1, noEnd, "Pattern-i duhet të mbarojë me shenjën e fundit te gjatësia e tij"},
             {1, earlyEnd, "Pattern-i duhet të mbarojë me shenjën e fundit te gjatësia e tij"},
             {1, PatternData{good.length, {}}, "Pattern-i duhet të mbarojë me shenjën e fundit te gjatësia e tij"}}) {
        try {
            replacePatternChunk(item, c.number, c.data);
            ADD_FAILURE() << c.message;
        }
        catch (const shell::UserError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

} // namespace
} // namespace brovane::style_ops
