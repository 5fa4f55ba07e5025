/*
 * Covers the data behind pattern playback: chord patterns and strum feel as JSON, the built-in
 * pattern table, and the accent groups of a meter. Reading is tolerant, in that values out of
 * range are clamped or replaced by defaults, but a pattern without usable steps is rejected as a
 * whole. Several tests pick built-ins by position, so reordering that table changes what they
 * check.
 */
#include "app/chord_pads/chord_pattern.h"
#include "app/shell/translate.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace brovane::chord_pads {
namespace {

using V = std::vector<int>;

// Lays the changes over a pattern that is valid by itself, so a case that fails can only fail
// because of the key it changed. An empty change list leaves the valid base.
Json storedPattern(Json changes)
{
    Json pattern = {{"id", "u:Mine"}, {"name", "Mine"}, {"steps", "D-DU"}, {"group", "guitar"}};
    for (auto& [key, value] : changes.items())
        pattern[key] = value;
    return pattern;
}

TEST(ChordPatternJson, StepsOutsideTheLettersDropThePattern)
{
    EXPECT_TRUE(ChordPattern::fromJson(storedPattern({})));
    EXPECT_TRUE(ChordPattern::fromJson(storedPattern({{"steps", "0123456789"}})));
    EXPECT_FALSE(ChordPattern::fromJson(storedPattern({{"steps", ""}})));
    EXPECT_FALSE(ChordPattern::fromJson(storedPattern({{"steps", "DZD"}})));
    // The limit is 64 steps: 65 letters are refused here and exactly 64 are accepted on the next
    // line.
    EXPECT_FALSE(ChordPattern::fromJson(storedPattern({{"steps", std::string(65, 'D')}})));
    EXPECT_TRUE(ChordPattern::fromJson(storedPattern({{"steps", std::string(64, 'D')}})));
    EXPECT_FALSE(ChordPattern::fromJson(storedPattern({{"steps", 5}})));
    EXPECT_FALSE(ChordPattern::fromJson(Json::array({1, 2})));
    // An id and steps alone do not make a pattern, even though both are well formed.
    EXPECT_FALSE(ChordPattern::fromJson(Json({{"id", "x"}, {"steps", "D"}})));
}

TEST(ChordPatternJson, StoredValuesAreClamped)
{
    // Everything here is wrong in value or kind, yet the pattern must load. Velocities are held to
    // 1 to 150 and rounded, so 99.6 gives 100; lengths are held to 0 to 400 and the text entry is
    // dropped, leaving two.
    const auto read = ChordPattern::fromJson(storedPattern({{"step", 100},
                                                            {"meter", {7, 8, 1}},
                                                            {"vels", {0, 200, 99.6}},
                                                            {"lens", {-5, 900, "x"}},
                                                            {"arp", "sideways"},
                                                            {"group", "drums"}}));
    ASSERT_TRUE(read);
    // 100 is not an accepted step length and becomes 0, while 96 is accepted further down.
    EXPECT_EQ(read->step, 0);
    // Three numbers are no meter, so it is left unset and not cut to 7/8.
    EXPECT_EQ(read->meter, std::nullopt);
    EXPECT_EQ(read->vels, (V{1, 150, 100}));
    EXPECT_EQ(read->lens, (V{0, 400}));
    EXPECT_EQ(read->arp, "up");
    EXPECT_EQ(read->group, PatGroup::synth);
    EXPECT_TRUE(read->isUser);
    EXPECT_EQ(ChordPattern::fromJson(storedPattern({{"meter", {0, 4}}}))->meter, std::nullopt);
    // Entries that are no numbers are dropped before the count is checked, and the rest are
    // rounded: 7.4, "x", 8 leaves exactly 7 and 8.
    EXPECT_EQ(ChordPattern::fromJson(storedPattern({{"meter", {7.4, "x", 8}}}))->meter, (std::pair{7, 8}));
    EXPECT_EQ(ChordPattern::fromJson(storedPattern({{"step", 96}}))->step, 96);
    // An empty list is kept as a list with no groups, which differs from the unset value that text
    // gives on the next line.
    EXPECT_EQ(ChordPattern::fromJson(storedPattern({{"groups", Json::array()}}))->groups, V{});
    EXPECT_EQ(ChordPattern::fromJson(storedPattern({{"groups", "2+2"}}))->groups, std::nullopt);
}

TEST(ChordPatternJson, WritesExpandedStepsAndReadsBack)
{
    ChordPattern pattern = builtInChordPatterns()[9]; // strumRasg, strumMul 0.5
    // One velocity for a longer pattern: the first step takes 50 and the others fall back to their
    // letters' defaults, such as 82 for the second.
    pattern.vels = V{50};
    const Json written = pattern.toJson();
    // The written lists are filled to one entry per step, so a reader need not know the defaults
    // of the letters.
    EXPECT_EQ(written["vels"].size(), pattern.steps.size());
    EXPECT_EQ(written["vels"][0], 50);
    EXPECT_EQ(written["vels"][1], 82);
    EXPECT_EQ(written["lens"][5], 33);
    EXPECT_EQ(written["strumMul"], 0.5);
    EXPECT_FALSE(written.contains("meter"));
    const auto read = ChordPattern::fromJson(written);
    ASSERT_TRUE(read);
    // A rest's stored velocity 0 reads back as the least velocity, 1; it sounds nothing either way.
    const auto before = pattern.expandedSteps();
    const auto after = read->expandedSteps();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].letter, before[i].letter);
        EXPECT_EQ(after[i].lengthPercent, before[i].lengthPercent);
        EXPECT_EQ(after[i].velocity, before[i].letter == '.' ? 1 : before[i].velocity) << i;
    }
    EXPECT_EQ(read->strumMul, 0.5);

    const Json plain = builtInChordPatterns()[14].toJson(); // strum78: meter and groups, strumMul 1
    // A factor of 1 is the default and is left out of the file; reading restores it, as the last
    // check shows.
    EXPECT_FALSE(plain.contains("strumMul"));
    EXPECT_EQ(plain["meter"], Json::array({7, 8}));
    EXPECT_EQ(plain["groups"], Json::array({2, 2, 3}));
    EXPECT_EQ(ChordPattern::fromJson(plain)->strumMul, 1.0);
}

TEST(BuiltInChordPatterns, FortyEightPlayablePatternsWithUniqueIds)
{
    const auto& patterns = builtInChordPatterns();
    ASSERT_EQ(patterns.size(), 48u);
    EXPECT_EQ(patterns.front().id, "strumPop");
    EXPECT_EQ(patterns.back().id, "pianoUmpa98");
    std::set<std::string> ids;
    for (const auto& pattern : patterns) {
        // insert reports false for an id that is already in the set, which is how a duplicate is
        // found.
        EXPECT_TRUE(ids.insert(pattern.id).second) << pattern.id;
        EXPECT_FALSE(pattern.isUser);
        // Built-ins must pass the same checks as stored patterns, since a user's copy of one goes
        // through the file.
        const auto read = ChordPattern::fromJson(pattern.toJson());
        ASSERT_TRUE(read) << pattern.id;
        EXPECT_EQ(read->steps, pattern.steps);
        EXPECT_EQ(read->step, pattern.step) << pattern.id;
        EXPECT_EQ(read->meter, pattern.meter) << pattern.id;
        EXPECT_EQ(read->arp, pattern.arp) << pattern.id;
    }
}

TEST(BuiltInChordPatterns, EveryNameHasItsEnglishRow)
{
    // Keys and values are views into the table's text, so the table must outlive this map.
    std::map<std::string_view, std::string_view> english(shell::englishTable().begin(), shell::englishTable().end());
    for (const auto& pattern : builtInChordPatterns()) {
        const auto row = english.find(pattern.name);
        // Stops before row is dereferenced; a pattern added without its translation fails here and
        // is named in the message.
        ASSERT_NE(row, english.end()) << pattern.name;
        EXPECT_FALSE(row->second.empty()) << pattern.name;
        EXPECT_EQ(shell::translateTo("en", pattern.name), row->second);
    }
    EXPECT_EQ(builtInChordPatterns()[1].name, "Strum Ballad\u00EB");
}

TEST(StrumFeelJson, ClampsAndDefaults)
{
    // Timing 60 is cut to 48, swing 40 is raised to 50 and velVar 41 is cut to 40. The groups lose
    // the text and the 0, and "yes" is not a boolean, so ghost stays off.
    const auto feel = StrumFeel::fromJson(
        {{"timing", 60}, {"swing", 40}, {"velVar", 41}, {"groups", {3, "x", 0, 2}}, {"chuck", true}, {"ghost", "yes"}});
    EXPECT_EQ(feel.timing, 48);
    EXPECT_EQ(feel.swing, 50);
    EXPECT_EQ(feel.velVar, 40);
    EXPECT_EQ(feel.accent, 0);
    EXPECT_EQ(feel.groups, (V{3, 2}));
    EXPECT_TRUE(feel.chuck);
    EXPECT_FALSE(feel.ghost);
    EXPECT_EQ(StrumFeel::fromJson({{"swing", 90}}).swing, 75);
    EXPECT_EQ(StrumFeel::fromJson(Json::array()), StrumFeel{});

    StrumFeel stored{.timing = 12, .velVar = 5, .strumVar = 30, .swing = 66, .accent = 40, .groups = V{3, 3, 2}};
    stored.ghost = true;
    EXPECT_EQ(StrumFeel::fromJson(stored.toJson()), stored);
    stored.variation = 9;
    // The variation number is not part of what is stored, so it is set only after the round trip
    // has been compared.
    EXPECT_FALSE(stored.toJson().contains("variation"));
}

TEST(AccentGroups, DefaultsFollowTheMeter)
{
    struct Case {
        int beats;
        int unit;
        V groups;
    };
    // Quarter meters go in pairs with a single beat left at the end, so 7/4 is 2+2+2+1, except
    // that 3/4 and 6/4 go in threes. In eighths, 5, 7, 9 and 13 are pairs closing on a three, so
    // 9/8 is 2+2+2+3, while 8, 10, 11 and 12 have groupings of their own.
    const Case cases[] = {
        {2, 4, {2}},
        {3, 4, {3}},
        {4, 4, {2, 2}},
        {5, 4, {2, 2, 1}},
        {6, 4, {3, 3}},
        {7, 4, {2, 2, 2, 1}},
        {12, 4, {2, 2, 2, 2, 2, 2}},
        {13, 4, {2, 2, 2, 2, 2, 2, 1}},
        {3, 8, {2}},
        {5, 8, {2, 3}},
        {7, 8, {2, 2, 3}},
        {8, 8, {3, 3, 2}},
        {9, 8, {2, 2, 2, 3}},
        {10, 8, {3, 3, 2, 2}},
        {11, 8, {2, 2, 3, 2, 2}},
        {12, 8, {3, 3, 3, 3}},
        {13, 8, {2, 2, 2, 2, 2, 3}},
        {14, 8, {2, 2, 2, 2, 2, 2, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(defaultAccentGroups(c.beats, c.unit), c.groups) << c.beats << "/" << c.unit;
}

TEST(AccentGroups, FeelAndPatternGroupsApplyOnlyWhereTheyFit)
{
    const ChordPattern plain = builtInChordPatterns()[0];
    const ChordPattern balkan = builtInChordPatterns()[14]; // 7/8, 2+2+3
    StrumFeel feel;
    feel.groups = V{3, 3, 2};
    // Groups apply only if they add up to the bar's beats. 3+3+2 makes 8, so it is passed over in
    // 4/4 for the default 2+2 and used in 8/8.
    EXPECT_EQ(accentGroupsFor(plain, feel, 4, 4), (V{2, 2}));
    EXPECT_EQ(accentGroupsFor(plain, feel, 8, 8), (V{3, 3, 2}));
    EXPECT_EQ(accentGroupsFor(balkan, StrumFeel{}, 7, 8), (V{2, 2, 3}));
    EXPECT_EQ(accentGroupsFor(builtInChordPatterns()[15], StrumFeel{}, 7, 8), (V{3, 2, 2}));
    // The pattern's own 2+2+3 adds up to 7 and gives way to the default in the same manner.
    EXPECT_EQ(accentGroupsFor(balkan, StrumFeel{}, 4, 4), (V{2, 2}));
    // Each start is the sum of the groups before it times the unit: 0, 2 * 192 and 4 * 192. The
    // end of the last group, 1344, is not listed.
    EXPECT_EQ(groupStartTicks({2, 2, 3}, 192), (V{0, 384, 768}));
}

} // namespace
} // namespace brovane::chord_pads
