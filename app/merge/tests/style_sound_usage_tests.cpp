/*
 * Builds one style whose first four tracks each stand for a different case and runs
 * styleSoundUsage on it against the index of a set with Piano, Pad and Kit. The first test works
 * without an index of A and sets the called Sounds against the played ones. The second adds an A
 * that holds the same Piano and Pad and checks what would still have to be copied. The warnings
 * are compared as whole texts, so a change of wording fails here too.
 */
#include "app/merge/style_sound_usage.h"

#include "app/merge/tests/sound_set_test_support.h"

#include "testing/merge_resource_fixtures.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::merge {
namespace {

using namespace brovane::testing;

using test::indexOf;
using test::pianoPadKitSet;

// Track 0 calls Piano but only with velocity-0 notes, track 1 plays Pad, track 2 calls an empty USER slot, track 3
// is switched off.
StyleItemPtr style()
{
    StyleFixture fixture;
    fixture.patterns = {{0x0200, 1536, {styleNoteOn(0, 40, 0)}}, {0x0200, 1536, {styleNoteOn(0, 36, 100)}}};
    FixtureElement element;
    // The third number of a row picks the pattern, counted from 1: track 0 gets the first pattern,
    // with key 40 at velocity 0, and tracks 1 to 3 share the second, with key 36 at velocity 100.
    element.chordVariations = {{1536, {{1, 0, 1, 0}, {1, 1, 2, 0}, {1, 2, 2, 0}, {1, 3, 2, 0}}}};
    element.tracks[0].sound = {121, 64, 0};
    element.tracks[1].sound = {121, 64, 1};
    element.tracks[2].sound = {121, 64, 9};
    element.tracks[3].sound = {121, 64, 20};
    // The pattern of this track has audible notes, so expression 0 alone takes it out of the
    // played Sounds.
    element.tracks[3].expression = 0;
    for (std::size_t t = 4; t < 8; ++t)
        element.tracks[t].sound = {121, 0, 0};
    fixture.elements[0] = element;
    fixture.trackSounds.fill({121, 0, 0});
    return std::make_shared<const formats::KorfItem>(fixture.item());
}

TEST(StyleSoundUsage, UsesForeignAddressesAndUnusedSounds)
{
    const auto b = indexOf(resourceSetFiles(pianoPadKitSet()));
    const auto item = style();
    const auto broken = std::make_shared<const formats::KorfItem>();
    const auto usage = styleSoundUsage({item, broken}, b, {item, broken});
    ASSERT_EQ(usage.soundsByStyle.size(), 2u);
    EXPECT_TRUE(usage.soundsByStyle[1].second.empty()); // a style that does not parse calls nothing
    const auto used = usage.usedSounds();
    ASSERT_EQ(used.size(), 2u);
    // Without the played-only flag a track counts by its address, so slot 20 of the switched-off
    // track is listed beside the empty slot 9.
    EXPECT_EQ(usage.foreignAddresses, (std::set<SoundAddress>{{121, 64, 9}, {121, 64, 20}}));
    ASSERT_EQ(usage.unusedSounds.size(), 1u);
    EXPECT_EQ(usage.unusedSounds[0]->name(), "Kit");
    const auto warnings = styleUsageWarnings(usage);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[1], "Stilet referojnë 2 Sounds USER që mungojnë edhe te B: 121,64,9  121,64,20");

    // Played only: the velocity-0 track and the switched-off track drop out.
    const auto played = styleSoundUsage({item}, b, {item}, {nullptr, true});
    ASSERT_EQ(played.usedSounds().size(), 1u);
    EXPECT_EQ(played.usedSounds()[0]->name(), "Pad");

    // Keys count even at velocity 0; a switched-off track adds none.
    const auto parsed = formats::StyleFingerprint::forItem(item)->style;
    const auto keys = soundNotesUsed(*parsed);
    EXPECT_EQ(keys.at({121, 64, 0}), std::set<int>{40});
    EXPECT_EQ(keys.at({121, 64, 1}), std::set<int>{36});
    EXPECT_FALSE(keys.contains({121, 64, 20}));
}

TEST(StyleSoundUsage, IdenticalSoundsOfAAreMatches)
{
    auto specA = pianoPadKitSet();
    // Piano now has another address than in B, so a match by address would miss it; only the
    // content ties the two together.
    specA.sounds[0].slot = 70; // Piano elsewhere in A
    specA.sounds.pop_back();
    const auto a = indexOf(resourceSetFiles(specA));
    const auto b = indexOf(resourceSetFiles(pianoPadKitSet()));
    const auto item = style();
    const auto usage = styleSoundUsage({item}, b, {item}, {a, false});
    const auto toCopy = usage.soundsToCopy();
    ASSERT_EQ(usage.soundsWithMatch().size(), 2u);
    EXPECT_TRUE(toCopy.empty());
    EXPECT_EQ(identicalSoundInA(b->sounds[0], a, b), &a->sounds[0]);
    EXPECT_EQ(identicalSoundInA(b->sounds[0], nullptr, b), nullptr);

    const auto alone = styleSoundUsage({item}, b, {item});
    // With no index of A both used Sounds count as missing there, and this warning comes before
    // the one on foreign addresses.
    EXPECT_EQ(styleUsageWarnings(alone)[0],
              "2 Sounds USER të nevojshme nuk ekzistojnë identike te A (Piano, Pad): kopjohen bashkë me stilin, me "
              "multisamples, drum samples dhe samples e tyre.");
}

} // namespace
} // namespace brovane::merge
