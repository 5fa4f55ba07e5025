#include "app/chord_pads/pads_panel.h"
#include "app/chord_pads/tests/fresh_store.h"
#include "app/chord_pads/writing_settings.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::chord_pads {
namespace {

ChordPadsHost panelHost(int gridTicks = 96, int barTicks = 1536, int beatTicks = 384)
{
    ChordPadsHost host;
    host.gridTicks = gridTicks;
    host.barTicks = barTicks;
    host.beatTicks = beatTicks;
    host.noteLengthLabel = [](int ticks) { return "L" + std::to_string(ticks); };
    return host;
}

TEST(WritingSettings, AccentGroupsIn78)
{
    struct Case {
        std::string text;
        std::optional<std::vector<int>> groups;
    };
    const std::vector<int> twoTwoThree{2, 2, 3};
    for (const Case& c :
         {Case{"2+2+3", twoTwoThree}, Case{"2 2 3", twoTwoThree}, Case{"2,,2+3", twoTwoThree},
          Case{" 0x2 + 2 +3 ", twoTwoThree}, Case{"+3+4", std::vector<int>{3, 4}}, Case{"2+2", std::nullopt},
          Case{"2+x", std::nullopt}, Case{"0+7", std::nullopt}, Case{"-1+8", std::nullopt}, Case{"", std::nullopt},
          Case{"  ", std::nullopt}, Case{"99999999999999999999+7", std::nullopt}, Case{"2.5+4.5", std::nullopt}})
        EXPECT_EQ(parseAccentGroups(c.text, 7), c.groups) << c.text;
    EXPECT_EQ(joinWithPlus({3, 2, 2}), "3+2+2");
    EXPECT_EQ(joinWithPlus({}), "");
    EXPECT_EQ(signedText(2), "+2");
    EXPECT_EQ(signedText(0), "0");
    EXPECT_EQ(signedText(-2), "-2");
}

TEST(WritingSettings, TypedGroupsSetOrClearTheFeel)
{
    ChordPadsPanelState state(panelHost(96, 1344, 192));
    state.setGroupsText("3+2+2");
    EXPECT_EQ(state.feel.groups, (std::vector<int>{3, 2, 2}));
    state.setGroupsText("2+x");
    EXPECT_FALSE(state.feel.groups);
    EXPECT_EQ(state.groupsField, "2+x");
    state.feel.timing = 12;
    state.resetFeel();
    EXPECT_EQ(state.feel, (StrumFeel{.accent = 40}));
    EXPECT_TRUE(state.groupsField.empty());
}

TEST(WritingSettings, APlayerChangeMovesThePatternToOneItCanPlay)
{
    ChordPadsPanelState state(panelHost());
    state.patternId = "pianoComp";
    state.lastVoicing = Voicing{48, 60, 64, 67};
    state.choosePlayer(PadPlayer::guitar);
    EXPECT_EQ(state.patternId, "strumPop");
    EXPECT_FALSE(state.lastVoicing);
    state.choosePlayer(PadPlayer::synth);
    EXPECT_EQ(state.patternId, "stabOff");
    state.choosePlayer(PadPlayer::piano);
    EXPECT_EQ(state.patternId, "stabOff");
    EXPECT_EQ(state.player, PadPlayer::piano);
}

TEST(WritingSettings, PatternChoicesComeInGroupsUnderHeaders)
{
    ChordPadsPanelState state(panelHost());
    auto choices = state.patternChoices();
    ASSERT_FALSE(choices.empty());
    EXPECT_EQ(choices.front(), (std::pair<std::string, std::string>{"hdr:guitar", "\u2014 Kitar\u00EB \u2014"}));
    const auto at = [&choices](const std::string& id) {
        return std::ranges::find(choices, id, &std::pair<std::string, std::string>::first);
    };
    EXPECT_LT(at("hdr:guitar"), at("hdr:synth"));
    EXPECT_LT(at("hdr:synth"), at("hdr:piano"));
    EXPECT_LT(at("hdr:synth"), at("stabOff"));
    EXPECT_LT(at("hdr:piano"), at("pianoComp"));
    EXPECT_EQ(at("strumWaltz")->second, "Strum vals \u00B7 3/4");
    EXPECT_EQ(at("hdr:user"), choices.end());
    EXPECT_EQ(choices.size(), builtInChordPatterns().size() + 3);

    ChordPattern mine;
    mine.id = "u:Im";
    mine.name = "Im";
    mine.steps = "D-D-";
    mine.isUser = true;
    ChordPattern again = mine;
    again.name = "Im i ri";
    state.userPatterns = {mine, again};
    choices = state.patternChoices();
    EXPECT_EQ(choices.back(), (std::pair<std::string, std::string>{"u:Im", "Im i ri"}));
    EXPECT_EQ(std::prev(choices.end(), 2)->first, "hdr:user");
}

TEST(WritingSettings, GridLabelsFollowThePatternAndTheEditor)
{
    for (const auto& [grid, editorLabel] :
         std::vector<std::pair<int, std::string>>{{96, "L96"}, {12, "L192"}, {1000, "L192"}}) {
        ChordPadsPanelState state(panelHost(grid));
        state.patternId = "strumPop";
        auto choices = state.patternGridChoices();
        ASSERT_EQ(choices.size(), 6u);
        EXPECT_EQ(choices[0].second, "Si pattern-i (grila e editorit)");
        EXPECT_EQ(choices[1].second, "Si MIDI Editor (" + editorLabel + ")");
        state.patternId = "strumRock";
        EXPECT_EQ(state.patternGridChoices()[0].second, "Si pattern-i (L192)");
    }
}

TEST(WritingSettings, AMeterWarningOnlyForAPatternOfAnotherMeter)
{
    ChordPadsPanelState state(panelHost());
    state.patternId = "strumWaltz";
    const auto warning = state.meterWarning();
    ASSERT_TRUE(warning);
    EXPECT_EQ(shell::translateTo("sq", warning->source, warning->params), "P\u00EBr 3/4; k\u00EBtu 4/4");
    ChordPadsPanelState waltz(panelHost(96, 1152, 384));
    waltz.patternId = "strumWaltz";
    EXPECT_FALSE(waltz.meterWarning());
    state.patternId = "strumPop";
    EXPECT_FALSE(state.meterWarning());
    EXPECT_EQ(state.groupsHint(), "2+2");
}

class PatternEditing : public FreshChordPadsStore {};

TEST_F(PatternEditing, ASavedPatternBecomesTheCurrentUserPattern)
{
    std::vector<std::vector<ClipNote>> previews;
    ChordPadsHost host = panelHost();
    host.previewNotes = [&previews](const std::vector<ClipNote>& notes) { previews.push_back(notes); };
    ChordPadsPanelState state(host);
    state.restoreStored();
    state.player = PadPlayer::guitar;
    std::optional<ChordPattern> opened;
    state.showPatternEditor =
        [&opened](const ChordPattern& pattern,
                  std::function<void(const ChordPattern&)> listen) -> std::optional<ChordPattern> {
        opened = pattern;
        listen(pattern);
        return std::nullopt;
    };
    state.editPattern(true);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->id, "u:new");
    EXPECT_EQ(opened->steps, "D-DU-UDU");
    EXPECT_EQ(opened->group, PatGroup::guitar);
    EXPECT_EQ(opened->step, 192);
    EXPECT_EQ(state.patternId, "strumPop");
    EXPECT_EQ(state.mode, PadMode::plain);
    // Listening plays the selected pad's chord through the edited pattern, one bar long.
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_FALSE(previews[0].empty());
    EXPECT_TRUE(std::ranges::all_of(previews[0], [](const ClipNote& n) { return n.start + n.length <= 1536; }));

    state.emptySelectedPad();
    state.showPatternEditor = [](const ChordPattern& pattern, std::function<void(const ChordPattern&)> listen) {
        listen(pattern);
        ChordPattern saved = pattern;
        saved.id = "u:Ritmi";
        saved.name = "Ritmi";
        return std::optional<ChordPattern>(saved);
    };
    state.editPattern(false);
    EXPECT_EQ(previews.size(), 1u);
    EXPECT_EQ(state.patternId, "u:Ritmi");
    EXPECT_EQ(state.mode, PadMode::pattern);
    ASSERT_EQ(state.userPatterns.size(), 1u);
    EXPECT_EQ(state.userPatterns[0].name, "Ritmi");
    ASSERT_TRUE(state.message);
    EXPECT_EQ(shell::translateTo("sq", state.message->source, state.message->params),
              "Pattern-i \"Ritmi\" u ruajt te \"T\u00EB miat\".");
    EXPECT_EQ(loadUserChordPatterns().size(), 1u);
    state.deleteCurrentUserPattern();
    EXPECT_EQ(state.patternId, "strumPop");
    EXPECT_TRUE(state.userPatterns.empty());
}

} // namespace
} // namespace brovane::chord_pads
