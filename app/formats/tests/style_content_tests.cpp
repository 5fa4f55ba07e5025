#include "app/formats/style_content.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/tests/style_test_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace brovane::formats {
namespace {

StyleFixture twoElementStyle(std::uint16_t rootId, bool maskLayout)
{
    StyleFixture f;
    f.rootId = rootId;
    f.maskLayout = maskLayout;
    f.patterns = {
        FixturePattern{0x0200, 768, {styleNoteOn(0, 36, 100), styleNoteOff(96, 36)}},
        FixturePattern{0x0300, 1536, {styleControl(0, 7, 90), styleNoteOn(10, 40, 80), styleNoteOff(20, 40)}}};
    FixtureElement var1;
    var1.chordVariations = {FixtureChordVariation{1536, {{1, 0, 1, 0, {}}, {1, 2, 2, 0, 1536}}}};
    FixtureElement intro1;
    intro1.chordVariations = {FixtureChordVariation{3072, {{0, 0, 1, 0, {}}}}};
    f.elements = {{0, var1}, {4, intro1}};
    return f;
}

TEST(StyleContent, UntouchedStylesReencodeByteForByte)
{
    for (std::uint16_t rootId : {0x0100, 0x0104, 0x0105}) {
        for (bool maskLayout : {false, true}) {
            if (rootId == 0x0105 && maskLayout)
                continue; // a 0x0105 style never uses the mask layout
            const ByteVector payload = twoElementStyle(rootId, maskLayout).dataPayload();
            StyleContent content = parseStyleContent(payload);
            EXPECT_EQ(content.elements.size(), 15u);
            EXPECT_EQ(content.expandedFromMask, maskLayout);
            EXPECT_EQ(hasElementMask(payload), maskLayout);
            EXPECT_EQ(content.encode(), payload) << std::hex << rootId << " mask " << maskLayout;
        }
    }
}

TEST(StyleContent, MaskLayoutExpandsAndWritesNewMusic)
{
    const ByteVector payload = twoElementStyle(0x0100, true).dataPayload();
    EXPECT_EQ(presentElementIndices(payload), (std::vector<int>{0, 4}));
    StyleContent content = parseStyleContent(payload);
    EXPECT_TRUE(content.elements[1].chordVariations().empty());
    EXPECT_EQ(content.elementMask(), 0x0011);

    // Music written into the empty Var2 is kept once the mask is refreshed.
    ChordVariation cv = *content.elements[0].chordVariations()[0];
    content.elements[1].parts.emplace_back(cv);
    content.updateElementMask();
    EXPECT_EQ(content.elementMask(), 0x0013);
    const ByteVector encoded = content.encode();
    EXPECT_EQ(presentElementIndices(encoded), (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(parseStyleContent(encoded).elements[1].chordVariations().size(), 1u);
}

TEST(StyleContent, NormalisationSortsRefsCompactsPoolAndAddsMarkers)
{
    StyleFixture f = twoElementStyle(0x0105, false);
    f.patterns.push_back(FixturePattern{0x0400, 384, {styleNoteOn(0, 60, 1), styleNoteOff(1, 60)}}); // unused
    f.elements[0].chordVariations[0].refs = {{1, 3, 2, 0, {}}, {1, 1, 1, 0, {}}};
    StyleContent content = parseStyleContent(f.dataPayload());
    ChordVariation& cv = *content.elements[0].chordVariations()[0];
    // Drop the start command of the second reference: encoding restores it at tick 0.
    PatternData meta = cv.metaTrack;
    std::erase_if(meta.events, [](const PatternEvent& e) { return e.metaType == 0x7E && e.data[1] == 1; });
    cv.setMetaTrack(meta);

    StyleContent back = parseStyleContent(content.encode());
    EXPECT_EQ(back.patternPool.size(), 2u);
    const ChordVariation& sorted = *back.elements[0].chordVariations()[0];
    ASSERT_EQ(sorted.refs.size(), 2u);
    EXPECT_EQ(sorted.refs[0].track, 1);
    EXPECT_EQ(sorted.refs[1].track, 3);
    // Pool order of first use: the track-1 pattern comes first.
    EXPECT_EQ(sorted.refs[0].poolIndex, 1);
    EXPECT_EQ(back.patternPool[0].data, content.patternPool[0].data);
    const auto& events = sorted.metaTrack.events;
    // The command of old reference 0 (track 3) now names position 1; the added one for position 0 comes first.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].data, (ByteVector{3, 0, 0, 0}));
    EXPECT_EQ(events[1].data, (ByteVector{3, 1, 0, 0}));
}

TEST(StyleContent, OutOfPoolReferenceStopsCompaction)
{
    StyleFixture f = twoElementStyle(0x0105, false);
    f.patterns.push_back(FixturePattern{0x0400, 384, {}});
    f.elements[0].chordVariations[0].refs.push_back({1, 5, 0, 0, {}});
    const ByteVector payload = f.dataPayload();
    StyleContent content = parseStyleContent(payload);
    const ByteVector encoded = content.encode();
    EXPECT_EQ(parseStyleContent(encoded).patternPool.size(), 3u);
    EXPECT_EQ(encoded, payload);
}

TEST(StyleContent, ReferencesReadFromTheStructureMatchTheParse)
{
    // Both layouts, unsorted references, an unused pattern and a reference to nothing.
    StyleFixture unsorted = twoElementStyle(0x0105, false);
    unsorted.patterns.push_back(FixturePattern{0x0400, 384, {}});
    unsorted.elements[0].chordVariations[0].refs = {{2, 3, 2, 0, {}}, {1, 1, 1, 0, {}}, {1, 5, 0, 0, {}}};
    std::vector<ByteVector> payloads{twoElementStyle(0x0100, true).dataPayload(),
                                     twoElementStyle(0x0104, false).dataPayload(), unsorted.dataPayload()};
    for (const ByteVector& payload : payloads) {
        const StyleContent content = parseStyleContentForReading(payload);
        StyleReferences parsed;
        for (const TrackPattern& p : content.patternPool)
            parsed.poolIds.push_back(p.id);
        for (const ContentElement& e : content.elements)
            for (const ChordVariation* cv : e.chordVariations())
                parsed.refs.insert(parsed.refs.end(), cv->refs.begin(), cv->refs.end());
        const StyleReferences read = readStyleReferences(payload);
        EXPECT_EQ(read.poolIds, parsed.poolIds);
        EXPECT_EQ(read.refs, parsed.refs);
    }

    // A payload cut short fails as the parse does.
    ByteVector cut = payloads[1];
    cut.resize(cut.size() - 3);
    std::string parseError;
    try {
        parseStyleContent(cut);
    }
    catch (const KorgFormatException& e) {
        parseError = e.describe();
    }
    EXPECT_FALSE(parseError.empty());
    try {
        readStyleReferences(cut);
        ADD_FAILURE() << "a cut payload read";
    }
    catch (const KorgFormatException& e) {
        EXPECT_EQ(e.describe(), parseError);
    }
}

TEST(StyleContent, EventEncodingAndOrder)
{
    PatternData p{400, {styleNoteOn(0, 60, 100), styleNoteOff(200, 60)}};
    p.events.push_back({400, kStyleKindMeta, {}, kStyleMetaEndOfTrack, {}});
    const ByteVector bytes = encodePatternEvents(p);
    EXPECT_EQ(bytes, (ByteVector{0x01, 0x3C, 0xE4, 0x81, 0xC8, 0x00, 0x3C, 0xC0, 0x81, 0xC8, 0x09, 0x2F, 0x00, 0x00}));
    EXPECT_EQ(parseStyleEventStream(400, bytes), p);

    PatternEvent prefixed{5, 1, {0x3C, 0x10}, -1, std::uint8_t{0x7F}};
    PatternData q{5, {prefixed, {5, kStyleKindMeta, {}, kStyleMetaEndOfTrack, {}}}};
    EXPECT_EQ(parseStyleEventStream(5, encodePatternEvents(q)), q);

    PatternData backwards{10, {styleNoteOn(10, 60, 1), styleNoteOff(5, 60)}};
    try {
        encodePatternEvents(backwards);
        FAIL();
    }
    catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Events out of order");
    }
}

TEST(StyleContent, DamagedStreamsGiveTheirTexts)
{
    const std::vector<std::tuple<std::int64_t, ByteVector, std::string>> cases{
        {0, {0x09, 0x2F, 0x00}, "Meta event truncated"},
        {0, {0x09, 0x2F, 0x00, 0x03, 0x01}, "Meta event overrun"},
        {0, {0x01, 0x3C}, "Event truncated at 0"},
        {10, {0x81, 0x02, 0x3C, 0x90}, "Unknown event 0x02 at 1"},
        {0, {0x01, 0xBC, 0xE4}, "Event operands malformed at 0"},
        {0, {0x05, 0x10}, "Event operands malformed at 0"},
        {10, {0x85, 0x09, 0x2F, 0x00, 0x00}, "Pattern ends at 5, declared 10"},
        {10, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "Pattern ends at 127, declared 10"},
        {0, {0x01, 0x3C, 0xE4}, "Pattern without end marker"},
        {0, {0x09, 0x2F, 0x00, 0x00, 0x01}, "Pattern without end marker"},
    };
    // The message alone, and everything the error carries.
    const auto failure = [](const auto& read) -> std::pair<std::string, std::string> {
        try {
            read();
        }
        catch (const KorgFormatException& e) {
            return {e.message(), e.describe()};
        }
        return {"no error", {}};
    };
    for (const auto& [length, bytes, text] : cases) {
        const auto parsed = failure([&] { parseStyleEventStream(length, bytes); });
        EXPECT_EQ(parsed.first, text);
        // The check that builds no events fails exactly as the parse does, place included.
        EXPECT_EQ(failure([&] { checkStyleEventStream(length, bytes); }), parsed);
    }
}

// The check reads common events by a shorter road than the parse. Every byte of a stream holding each form of delta
// and event is changed to values that matter to the reader, and the stream is cut and lengthened at every place:
// the check and the parse must agree on each, error and place included, and on the events the parse keeps.
TEST(StyleContent, TheCheckAgreesWithTheParseOnEveryNearbyStream)
{
    const ByteVector valid{0x01, 0x3C, 0xE4,                      // note on at 0
                           0x81, 0x80, 0x00, 0x3C, 0xC0,          // a two-byte delta, note off
                           0x85, 0x05, 0x90,                      // one operand
                           0x41, 0x7F, 0x3C, 0x10,                // prefixed
                           0x83, 0x01, 0x3C, 0x90,                // a one-byte delta, note on
                           0x00, 0x3C, 0x80,                      // note off at the same tick
                           0x09, 0x7E, 0x00, 0x04, 3,    0, 0, 0, // sequence commands
                           0x09, 0x7E, 0x00, 0x04, 4,    0, 0, 0, //
                           0x87, 0x09, 0x2F, 0x00, 0x00};         // end at 143
    const auto outcome = [](const auto& read) -> std::string {
        try {
            read();
        }
        catch (const KorgFormatException& e) {
            return e.describe();
        }
        return "read";
    };
    const auto compare = [&](std::int64_t length, const ByteVector& bytes) {
        const std::string checked = outcome([&] { checkStyleEventStream(length, bytes); });
        std::vector<PatternEvent> events;
        const std::string parsed = outcome([&] { events = parseStyleEventStream(length, bytes).events; });
        EXPECT_EQ(checked, parsed) << "length " << length << ", " << bytes.size() << " bytes";
        // The short road reads no stream the parse rejects, and hands on the very events the parse keeps.
        for (const auto& quick : {quickStyleEvents<StyleStreamForms::notes>(length, bytes),
                                  quickStyleEvents<StyleStreamForms::commands>(length, bytes)})
            if (quick) {
                EXPECT_EQ(parsed, "read") << "length " << length << ", " << bytes.size() << " bytes";
                EXPECT_EQ(*quick, events) << "length " << length << ", " << bytes.size() << " bytes";
            }
        return parsed == "read";
    };
    ASSERT_TRUE(compare(143, valid));
    // The stream holds each form the short road takes on its own, so it must read it to the end.
    ASSERT_TRUE(quickStyleEvents<StyleStreamForms::notes>(143, valid).has_value());
    ASSERT_TRUE(quickStyleEvents<StyleStreamForms::commands>(143, valid).has_value());
    int readOnes = 0;
    for (const std::int64_t length : {std::int64_t{0}, std::int64_t{142}, std::int64_t{143}, std::int64_t{144}})
        for (std::size_t at = 0; at <= valid.size(); ++at) {
            compare(length, ByteVector(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(at)));
            ByteVector longer = valid;
            longer.insert(longer.begin() + static_cast<std::ptrdiff_t>(at), 0x80);
            readOnes += compare(length, longer);
            if (at == valid.size())
                continue;
            for (const std::uint8_t value : {0x00, 0x01, 0x02, 0x05, 0x09, 0x2F, 0x3C, 0x40, 0x41, 0x45, 0x49, 0x7E,
                                             0x7F, 0x80, 0x81, 0x87, 0x90, 0xC0, 0xFF}) {
                ByteVector changed = valid;
                changed[at] = value;
                readOnes += compare(length, changed);
            }
        }
    // Some of the changed streams still read (another key, another operand value), so both roads were taken.
    EXPECT_GT(readOnes, 0);

    // The end marker and what may stand just before it: the short road takes the last bytes of a stream at once.
    const ByteVector command{0x09, 0x7E, 0x00, 0x04, 3, 0, 0, 0};
    struct TailCase {
        std::int64_t length;
        ByteVector tail;
        bool reads;
    };
    const TailCase tails[] = {
        {0, {0x09, 0x2F, 0x00, 0x00}, true},
        {1, {0x09, 0x2F, 0x00, 0x00}, false},
        {5, {0x85, 0x09, 0x2F, 0x00, 0x00}, true},
        {4, {0x85, 0x09, 0x2F, 0x00, 0x00}, false},
        {133, {0x81, 0x85, 0x09, 0x2F, 0x00, 0x00}, true},
        {5, {0x81, 0x85, 0x09, 0x2F, 0x00, 0x00}, false},
        {135, {0x81, 0x07, 0x09, 0x2F, 0x00, 0x00}, false}, // the second byte is no delta byte
        {7, {0x81, 0x07, 0x09, 0x2F, 0x00, 0x00}, false},
        {5, {0x05, 0x85, 0x09, 0x2F, 0x00, 0x00}, false},
        {5, {0x05, 0x09, 0x2F, 0x00, 0x00}, false},
        {(1 << 14) | (2 << 7) | 3, {0x81, 0x82, 0x83, 0x09, 0x2F, 0x00, 0x00}, true},
        {0, {0x09, 0x2F, 0x00, 0x01, 0x00}, true},
        {0, {0x09, 0x2F, 0x00, 0x00, 0x00}, false},
        {3, {0x83, 0x09, 0x2F, 0x00}, false},
    };
    for (const TailCase& t : tails)
        for (const bool afterCommand : {false, true}) {
            ByteVector stream = afterCommand ? command : ByteVector{};
            stream.insert(stream.end(), t.tail.begin(), t.tail.end());
            EXPECT_EQ(compare(t.length, stream), t.reads) << t.length << (afterCommand ? " after a command" : "");
        }
}

// Every event stream of a content: its patterns, then its chord variations' meta tracks.
std::vector<PatternData> streamsOf(const StyleContent& content)
{
    std::vector<PatternData> out;
    for (const TrackPattern& p : content.patternPool)
        out.push_back(p.data);
    for (const ContentElement& e : content.elements)
        for (const ChordVariation* cv : e.chordVariations())
            out.push_back(cv->metaTrack);
    return out;
}

std::string parseFailure(const ByteVector& payload)
{
    try {
        parseStyleContent(payload);
    }
    catch (const KorgFormatException& e) {
        return e.describe();
    }
    return "no error";
}

TEST(StyleContent, AMemoReadsLikeAFreshParseAndNeverServesAStaleStream)
{
    const StyleFixture f = twoElementStyle(0x0105, false);
    const ByteVector payload = f.dataPayload();
    StyleFixture other = f;
    other.patterns[1].events = {styleControl(0, 7, 90), styleNoteOn(10, 41, 80), styleNoteOff(30, 41)};
    const ByteVector changed = other.dataPayload();
    // The first pattern's declared length one tick off: the same event bytes no longer read.
    ByteVector damaged = payload;
    const ChunkRef section = ChunkRef(damaged, 0).children().at(1);
    const ChunkRef events = leadingStyleChunk(damaged, section.children().at(1));
    damaged[events.offset() + 3] ^= 1;

    const std::vector<PatternData> fresh = streamsOf(parseStyleContent(payload));
    const std::vector<PatternData> freshChanged = streamsOf(parseStyleContent(changed));
    const std::string failure = parseFailure(damaged);
    ASSERT_NE(failure, "no error");
    ASSERT_NE(fresh, freshChanged);
    {
        const StyleEventsMemo memo;
        EXPECT_EQ(streamsOf(parseStyleContent(payload)), fresh);
        EXPECT_EQ(streamsOf(parseStyleContent(payload)), fresh);
        EXPECT_EQ(streamsOf(parseStyleContent(changed)), freshChanged);
        EXPECT_EQ(parseFailure(damaged), failure);
        {
            const StyleEventsMemo inner;
            EXPECT_EQ(streamsOf(parseStyleContent(changed)), freshChanged);
        }
        EXPECT_EQ(streamsOf(parseStyleContent(payload)), fresh);
        // What a memo gives is the content's own: changing it changes no later reading.
        StyleContent first = parseStyleContent(payload);
        first.patternPool[0].data.events.clear();
        EXPECT_EQ(streamsOf(parseStyleContent(payload)), fresh);
        // Events handed back serve the next reading; changed ones, whose chunk is no longer kept, are never kept.
        for (int round = 0; round < 3; ++round) {
            StyleContent edited = parseStyleContent(payload);
            ASSERT_EQ(streamsOf(edited), fresh);
            edited.patternPool[1].setEvents({1536, {styleNoteOn(0, 50, 1)}});
            ChordVariation& cv = *edited.elements[0].chordVariations()[0];
            cv.setMetaTrack({1536, {}});
            returnStyleEvents(edited);
        }
        EXPECT_EQ(streamsOf(parseStyleContent(payload)), fresh);
    }
    EXPECT_EQ(streamsOf(parseStyleContent(payload)), fresh);
}

} // namespace
} // namespace brovane::formats
