/*
 * Runs a style's KORF item through functions that drop repeated track references, replace user
 * sounds with no converted counterpart and match each entry's compression to a template. The input
 * comes from fixtures. Reference and sound results are decoded again and checked as content, while
 * the compression cases look at chunk bytes, since the flag, length and body there have to change
 * together. Each test builds its own items, so their order does not matter.
 */
#include "app/convert/pa4x_style_finish.h"

#include "app/formats/korf_container.h"
#include "app/formats/oc31.h"
#include "app/formats/set_style.h"
#include "testing/style_conversion_fixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::convert {
namespace {

using formats::KorfEntry;
using formats::KorfItem;
using formats::SoundAddress;

// Builds the compressed twin of a plain entry: the record stays as it is, and the new chunk takes
// its tag from the old one and its body from the OC31 encoding of the payload.
KorfEntry compressed(const KorfEntry& plain)
{
    return {plain.record,
            formats::makeKorfChunk(plain.chunk.view(), formats::encodeOc31(formats::chunkPayload(plain)), true)};
}

// Per element, per chord variation, the tracks referenced.
std::vector<std::vector<std::vector<int>>> referencedTracks(const KorfItem& style)
{
    std::vector<std::vector<std::vector<int>>> out;
    for (const formats::StyleElement& element : formats::decodeSetStyle(style).elements) {
        out.emplace_back();
        for (const formats::StyleChordVariation& cv : element.chordVariations) {
            out.back().emplace_back();
            for (const formats::ChordVariationRef& ref : cv.refs)
                out.back().back().push_back(ref.track);
        }
    }
    return out;
}

TEST(Pa4xStyleFinish, OnlyTheFirstChordVariationUsingATrackKeepsItsReferences)
{
    const KorfItem dense = testing::denseStyleFixture().item();
    const auto kept = referencedTracks(keepFirstTrackReferences(dense));
    EXPECT_EQ(kept[0][0], (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // The first variation of the first element already uses tracks 0 to 7, so every later
    // variation must come out with no references, in the other elements too.
    for (std::size_t e = 0; e < kept.size(); ++e)
        for (std::size_t k = 0; k < kept[e].size(); ++k)
            if (e != 0 || k != 0) {
                EXPECT_TRUE(kept[e][k].empty()) << "element " << e << " variation " << k;
            }

    // Track 2 appears first in the second element, which also repeats track 0.
    testing::StyleFixture fixture;
    fixture.patterns = {testing::FixturePattern{}};
    const auto refs = [](std::vector<std::uint8_t> tracks) {
        testing::FixtureChordVariation cv;
        for (const std::uint8_t t : tracks)
            cv.refs.push_back({1, t, 1, 0, std::nullopt});
        return cv;
    };
    // Tracks count as used across the whole style, not per element. The first variation claims 0,
    // 1 and 3, so {0, 2} keeps only 2, and {0, 2, 4} in the second element keeps only 4.
    fixture.elements[0].chordVariations = {refs({0, 1, 3}), refs({0, 2})};
    fixture.elements[1].chordVariations = {refs({0, 2, 4})};
    const auto mixed = referencedTracks(keepFirstTrackReferences(fixture.item()));
    EXPECT_EQ(mixed[0], (std::vector<std::vector<int>>{{0, 1, 3}, {2}}));
    EXPECT_EQ(mixed[1], (std::vector<std::vector<int>>{{4}}));
}

TEST(Pa4xStyleFinish, UserSoundsWithoutAConvertedSoundFallBackToTheDefaults)
{
    testing::StyleFixture fixture = testing::denseStyleFixture();
    const SoundAddress sounds[] = {{121, 64, 3}, {121, 70, 1}, {120, 65, 10}, {121, 10, 4}, {120, 66, 2}};
    for (std::size_t t = 0; t < 5; ++t)
        fixture.elements[0].tracks[t].sound = sounds[t];
    SoundConversionPlan plan;
    // A user sound survives when it is a target of this map, not a key. {121, 64, 3} and {120, 66,
    // 2} are targets and stay. {121, 70, 1} is not and becomes {121, 0, 0}, with its first number
    // kept. {121, 10, 4} stays although the map does not mention it.
    plan.addressMap[{121, 66, 5}] = {121, 64, 3};
    plan.addressMap[{120, 70, 1}] = {120, 66, 2};
    const KorfItem style = fixture.item();
    const formats::SetStyle result = formats::decodeSetStyle(replaceMissingUserSounds(style, plan));
    const SoundAddress expected[] = {{121, 64, 3}, {121, 0, 0}, {120, 0, 0}, {121, 10, 4}, {120, 66, 2}};
    for (std::size_t t = 0; t < 5; ++t)
        EXPECT_EQ(result.elements[0].tracks[t].sound, expected[t]) << "track " << t;

    testing::StyleFixture factory = testing::denseStyleFixture();
    factory.elements[0].tracks[0].sound = {121, 10, 4};
    const KorfItem untouched = factory.item();
    const KorfItem same = replaceMissingUserSounds(untouched, plan);
    EXPECT_TRUE(same.entries[0].chunk.isSameSliceAs(untouched.entries[0].chunk)) << "nothing to send back";
}

TEST(Pa4xStyleFinish, CompressionFollowsTheTemplateEntryByEntry)
{
    const KorfItem plain = testing::conversionStyleFixture().item();
    KorfItem style = plain;
    style.entries.push_back(plain.entries[1]); // a third entry the template does not have
    KorfItem templateStyle = plain;
    for (KorfEntry& e : templateStyle.entries)
        e = compressed(e);

    const KorfItem packed = compressLikeTemplate(style, templateStyle);
    ASSERT_EQ(packed.entries.size(), 3u);
    for (std::size_t j = 0; j < 3; ++j) {
        // Entries are paired with the template's by position, so the third, which has no partner,
        // must stay plain. Payload and record are compared as well, because compression may change
        // only how the body is stored.
        EXPECT_EQ(formats::isCompressedKorfEntry(packed.entries[j]), j < 2) << j;
        EXPECT_EQ(formats::chunkPayload(packed.entries[j]), formats::chunkPayload(style.entries[j])) << j;
        EXPECT_EQ(packed.entries[j].record, style.entries[j].record) << j;
        // The flag sits in the fourth byte of the chunk head and must agree with the body, or the
        // payload would be read in the wrong form.
        EXPECT_EQ((packed.entries[j].chunk[3] & formats::kChunkFlagCompressed) != 0, j < 2) << j;
    }
    EXPECT_EQ(packed.entries[2].chunk, style.entries[2].chunk);
    EXPECT_EQ(compressLikeTemplate(templateStyle, plain).entries[0].chunk, templateStyle.entries[0].chunk)
        << "a compressed entry stays compressed against a plain template";

    const KorfItem unpacked = decompressKorfItem(packed);
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_FALSE(formats::isCompressedKorfEntry(unpacked.entries[j])) << j;
        // Comparing whole chunks also proves that the compressed flag is cleared and the length
        // set back.
        EXPECT_EQ(unpacked.entries[j].chunk, style.entries[j].chunk) << j;
    }
    EXPECT_EQ(formats::decodeSetStyle(unpacked).name, formats::decodeSetStyle(plain).name);

    // Three bytes cannot supply the four head bytes that a rebuilt chunk takes over from the old
    // one.
    KorfEntry stub{plain.entries[0].record, formats::SharedBytes({0x06, 0x00, 0x00})};
    EXPECT_THROW(rebuildEntryChunk(stub, formats::ByteVector{1}, false), std::out_of_range);
    // The old head bytes stay, then come the new length as four big-endian bytes (0, 0, 0, 2) and
    // the two payload bytes.
    EXPECT_EQ(
        rebuildEntryChunk(plain.entries[0], formats::ByteVector{7, 8}, false),
        (formats::ByteVector{0x06, 0x00, plain.entries[0].chunk[2], plain.entries[0].chunk[3], 0, 0, 0, 2, 7, 8}));
}

} // namespace
} // namespace brovane::convert
