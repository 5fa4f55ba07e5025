/*
 * Drives the pattern editor's state directly, without any user interface. A state is either opened
 * from a pattern with init or filled by hand, then changed through its step, length and velocity
 * calls, and finally turned back into a pattern by buildPattern. The tests compare whole steps,
 * meaning letter, velocity and length together, so a change that touches the wrong part of a step
 * shows up.
 */
#include "app/chord_pads/pattern_editor_state.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::chord_pads {
namespace {

// The id must exist: for an unknown one find returns the end, which may not be dereferenced.
const ChordPattern& builtInNamed(const std::string& id)
{
    const auto& all = builtInChordPatterns();
    return *std::ranges::find(all, id, &ChordPattern::id);
}

std::string lettersOf(const PatternEditorState& state)
{
    std::string out;
    for (const PatternStep& step : state.steps)
        out.push_back(step.letter);
    return out;
}

TEST(PatternEditor, ABuiltInPatternOpensAsTheUsersCopy)
{
    const auto state = PatternEditorState::init(builtInNamed("strumPop"));
    // A built-in opens under a marked name, so saving the copy does not look like the original; a
    // pattern that is already the user's keeps its name, as the second half checks.
    EXPECT_EQ(state.name, "Strum Pop (imi)");
    EXPECT_EQ(lettersOf(state), "D-DU-UDU");
    std::vector<int> velocities;
    for (const PatternStep& step : state.steps)
        velocities.push_back(step.velocity);
    // Steps without a velocity of their own take the letter's: 100 for D, 74 for U, and 0 for a
    // hold.
    EXPECT_EQ(velocities, (std::vector<int>{100, 0, 100, 74, 0, 74, 100, 74}));
    EXPECT_EQ(state.stepTicks, 192);
    EXPECT_EQ(state.group, PatGroup::guitar);

    ChordPattern mine = builtInNamed("strumRock");
    mine.isUser = true;
    mine.name = "Rocku im";
    const auto own = PatternEditorState::init(mine);
    EXPECT_EQ(own.name, "Rocku im");
    EXPECT_EQ(own.stepTicks, 192);
}

TEST(PatternEditor, LettersCycleThroughTheGroupsChoices)
{
    PatternEditorState state;
    state.group = PatGroup::guitar;
    // For guitar the choices end with K, '.', '-' and then wrap to D. Silent letters set the
    // velocity to 0, and returning to one that plays sets 100, while the length of 30 stays
    // throughout.
    state.steps = {{'K', 88, 30}, {'D', 100, 0}, {'C', 100, 0}, {'C', 100, 0}};
    state.cycleLetter(0, +1);
    EXPECT_EQ(state.steps[0], (PatternStep{'.', 0, 30}));
    state.cycleLetter(0, +1);
    EXPECT_EQ(state.steps[0], (PatternStep{'-', 0, 30}));
    state.cycleLetter(0, +1);
    EXPECT_EQ(state.steps[0], (PatternStep{'D', 100, 30}));
    state.cycleLetter(1, -1);
    EXPECT_EQ(state.steps[1].letter, '-');
    // A letter the group does not offer counts as its first choice.
    state.cycleLetter(2, +1);
    EXPECT_EQ(state.steps[2], (PatternStep{'d', 100, 0}));
    // C counts as D, the first choice, so one step back wraps to the last choice, '-'.
    state.cycleLetter(3, -1);
    EXPECT_EQ(state.steps[3], (PatternStep{'-', 0, 0}));
    // A velocity of the user's stays when the letter changes to another that plays.
    state.steps[1] = {'D', 55, 0};
    state.cycleLetter(1, +1);
    EXPECT_EQ(state.steps[1], (PatternStep{'d', 55, 0}));
    // An index past the last step is ignored; it must neither fail nor add steps.
    state.cycleLetter(9, +1);
    EXPECT_EQ(state.steps.size(), 4u);
}

TEST(PatternEditor, StepCountLengthsAndVelocities)
{
    auto state = PatternEditorState::init(builtInNamed("strumPop"));
    // Growing appends rests with no velocity or length; shrinking cuts from the end, so going to
    // 12 and back to 8 restores the pattern.
    state.setStepCount(12);
    EXPECT_EQ(lettersOf(state), "D-DU-UDU....");
    EXPECT_EQ(state.steps.back(), (PatternStep{'.', 0, 0}));
    state.setStepCount(8);
    EXPECT_EQ(lettersOf(state), "D-DU-UDU");

    std::vector<int> lengths;
    for (int k = 0; k < 6; ++k) {
        state.cycleLength(0);
        lengths.push_back(state.steps[0].lengthPercent);
    }
    // Starting from 0, the sixth press is back at 25, because 100 wraps to 0.
    EXPECT_EQ(lengths, (std::vector<int>{25, 50, 75, 100, 0, 25}));
    // 33 is not one of the cycle's values; such a length goes to 0 first, from where the cycle
    // continues normally.
    state.steps[0].lengthPercent = 33;
    state.cycleLength(0);
    EXPECT_EQ(state.steps[0].lengthPercent, 0);
    // Rests and holds have no length and no velocity to set.
    state.cycleLength(1);
    state.setVelocity(1, 90);
    EXPECT_EQ(state.steps[1], (PatternStep{'-', 0, 0}));
    // Velocities may arrive as fractions and are rounded, not cut: 64.6 becomes 65.
    state.setVelocity(0, 64.6);
    EXPECT_EQ(state.steps[0].velocity, 65);
}

TEST(PatternEditor, TheSavedPatternIsTheUsersOwn)
{
    auto state = PatternEditorState::init(builtInNamed("strumWaltz"));
    // A name of spaces only counts as no name, so the default name is used for both the name and
    // the id.
    state.name = "   ";
    state.arp = "down";
    state.steps[1] = {'u', 62, 50};
    const ChordPattern built = state.buildPattern();
    EXPECT_EQ(built.name, "Pattern-i im");
    EXPECT_EQ(built.id, "u:Pattern-i im");
    EXPECT_EQ(built.steps, "Dud-d-");
    // Expected values per step of "Dud-d-": D gives 100, the edited u keeps its 62, each d gives
    // 82, and the holds give 0.
    EXPECT_EQ(built.vels, (std::vector<int>{100, 62, 82, 0, 82, 0}));
    EXPECT_EQ(built.lens, (std::vector<int>{0, 50, 0, 0, 0, 0}));
    EXPECT_TRUE(built.isUser);
    EXPECT_EQ(built.meter, (std::pair{3, 4}));
    EXPECT_EQ(built.arp, "down");
    // The meter comes along from the waltz, but no accent groups are made up for it.
    EXPECT_FALSE(built.groups);
    EXPECT_EQ(built.strumMul, 1.0);
    state.name = "  Vals  ";
    // The id is "u:" plus the trimmed name, so outer spaces cannot create a second pattern with
    // the same visible name.
    EXPECT_EQ(state.buildPattern().id, "u:Vals");
}

TEST(PatternEditor, StepSymbolsAndGroupStarts)
{
    for (const auto& [letter, symbol] : std::vector<std::pair<char, std::string>>{{'D', "D\u2193"},
                                                                                  {'u', "u\u2191"},
                                                                                  {'x', "\u2715"},
                                                                                  {'.', "\u00B7"},
                                                                                  {'-', "\u2014"},
                                                                                  {'K', "K"},
                                                                                  {'2', "2"}})
        EXPECT_EQ(stepSymbol(letter), symbol) << letter;
    PatternEditorState state;
    state.steps.resize(8);
    // With no meter set there are no groups, so not even the first step is marked.
    EXPECT_FALSE(state.startsGroup(0));
    state.meter = std::pair{7, 8};
    state.stepTicks = 192;
    std::vector<std::size_t> marked;
    for (std::size_t i = 0; i < state.steps.size(); ++i)
        if (state.startsGroup(i))
            marked.push_back(i);
    // 7/8 is grouped 2+2+3, which starts groups at ticks 0, 384 and 768; divided by 192 these are
    // steps 0, 2 and 4. Step 7, at tick 1344, already lies past the bar and is not marked.
    EXPECT_EQ(marked, (std::vector<std::size_t>{0, 2, 4}));
}

} // namespace
} // namespace brovane::chord_pads
