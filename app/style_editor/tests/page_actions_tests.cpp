// The page's small actions: a Pa5X track file added from the model track, an element chosen on the strip, the key
// chord of a Pa5X style, the players and the output choice.
#include "app/formats/kst_style.h"
#include "app/merge/set_sound_index.h"
#include "app/style_editor/measure_edit.h"
#include "app/style_editor/page/player_actions.h"
#include "app/style_editor/page/style_opening.h"
#include "app/style_editor/page/track_actions.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "testing/pa5x_kst_fixture.h"

#include <gtest/gtest.h>

namespace brovane::style_editor::test {
namespace {

namespace fs = std::filesystem;

class PageActionsTest : public ::testing::Test, protected EditorFixture {
  protected:
    void openKst()
    {
        page.fileDialogs.answerNext(writeKst(page.folder.path()).string());
        state->opening().openSetForEditing();
        ASSERT_EQ(state->source, kSourceKstA);
        state->kstStyleFile = state->kstDocument()->styles.front().fileName;
    }
};

TEST_F(PageActionsTest, AMissingTrackFileIsAddedFromTheModelTrack)
{
    openKst();
    // Var1 has Drum and Bass: the others are offered in the keyboard's order.
    EXPECT_EQ(state->pa5xView().missingParts,
              (std::vector<std::string>{"Perc", "Acc1", "Acc2", "Acc3", "Acc4", "Acc5"}));
    // No element has a Perc clip to copy: refused, nothing staged.
    state->tracks().addKstTrack("Perc.pdc");
    EXPECT_EQ(state->message, "Ky stil s'ka track model për ta krijuar këtë.");
    EXPECT_TRUE(workspace.kstEdits().empty());

    // Var2 holds only Drum; its Bass comes from Var1's.
    state->selectKstElement(1);
    EXPECT_EQ(state->pa5xView().missingParts.front(), "Bass");
    state->tracks().addKstTrack("Bass.pdc");
    EXPECT_EQ(state->message, "U krye: Shto Bass. Zhbëj me butonin Undo.");
    EXPECT_EQ(state->pa5xView().missingParts.front(), "Perc");
    state->undo();
    EXPECT_EQ(state->pa5xView().missingParts.front(), "Bass");
    EXPECT_TRUE(workspace.kstEdits().empty());
}

TEST_F(PageActionsTest, ChoosingAnElementClearsTheTrack)
{
    openKst();
    state->trackIndex = 1;
    const int generation = state->generation;
    state->selectKstElement(1);
    EXPECT_EQ(state->elementIndex, 1);
    EXPECT_EQ(state->trackIndex, std::nullopt);
    EXPECT_GT(state->generation, generation);
}

TEST(PageActions, KeyChordComesFromTheFirstMelodicClipThatRecordsOne)
{
    // The drum clip of Var1 records D minor, the Bass clip of Var2 A major: the drums do not count.
    testing::KstStyleSpec spec;
    testing::KstElementSpec drums;
    drums.name = "Var1";
    drums.clips = {{"Drum.pdc", testing::kstClipMidi({{{0, 36}}}), testing::kstClipDescription({}, {{"D", "Min"}})}};
    testing::KstElementSpec melodic;
    melodic.name = "Var2";
    melodic.clips = {{"Bass.pdc", testing::kstClipMidi({{{0, 40}}}), testing::kstClipDescription({}, {{"A", "Maj"}})}};
    spec.elements = {drums, melodic};
    const formats::KstStyle style =
        formats::readKstStyle("x.stg", formats::SharedBytes(testing::kstStyleArchive(spec)));
    const auto chord = StyleEditorState::kstStyleKeyChord(style);
    ASSERT_TRUE(chord);
    EXPECT_EQ(chord->first, 9);
    EXPECT_EQ(chord, (std::pair{style.elements.at(1).clips.at(0).chordVariationChord(1)->root,
                                style.elements.at(1).clips.at(0).chordVariationChord(1)->type}));
    formats::KstStyle drumsOnly = style;
    drumsOnly.elements.pop_back();
    EXPECT_EQ(StyleEditorState::kstStyleKeyChord(drumsOnly), std::nullopt);
}

TEST_F(PageActionsTest, PlayersGetTheDecodedStyleAndTheOutputChoiceRebuilds)
{
    openSet(writeStyleSet(page.folder.path()));
    std::string title;
    std::shared_ptr<const formats::SetStyle> played;
    state->dialogs.showElementPlayer = [&](const std::string& t, std::shared_ptr<const formats::SetStyle> s,
                                           std::vector<std::string>) {
        title = t;
        played = std::move(s);
    };
    int stops = 0;
    state->link.stopHook = [&stops] { ++stops; };
    // The players sound the set's USER Sounds with its own samples: its index becomes the synth's source.
    const auto updater = merge::setSynthOutputUpdater({});
    merge::publishSetSoundIndex(nullptr);
    state->players().openElementPlayer();
    EXPECT_EQ(merge::currentSetSoundIndex(), workspace.setA().index);
    EXPECT_TRUE(merge::currentSetSoundIndex());
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(title, "Dense");
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(played->name, "Dense");

    int shown = 0;
    int rebuilds = 0;
    const auto subscription = state->subscribe([&] { ++rebuilds; });
    state->dialogs.showAudioMidi = [&] { ++shown; };
    state->players().openOutputChoice();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(rebuilds, 1);

    openKst();
    std::optional<std::string> auditioned;
    state->dialogs.showKstPlayer = [&](const formats::KstStyle& style) { auditioned = style.name; };
    merge::publishKstSoundIndex(nullptr);
    state->players().openKstPlayer();
    EXPECT_EQ(auditioned, "Alpha");
    EXPECT_TRUE(merge::currentKstSoundIndex());
    EXPECT_EQ(merge::currentKstSoundIndex(), workspace.kstIndexWithEdits());
    merge::publishSetSoundIndex(nullptr);
    merge::publishKstSoundIndex(nullptr);
    merge::setSynthOutputUpdater(updater);
}

} // namespace
} // namespace brovane::style_editor::test
