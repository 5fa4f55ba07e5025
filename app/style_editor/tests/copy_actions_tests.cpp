// The page's copies through its editing roads: the Copy tabs' music and settings copies, and "Copy From..." and
// "Copy All" of both views, each one undoable step or a refusal that changes nothing.
#include "app/formats/set_style.h"
#include "app/style_editor/measure_edit.h"
#include "app/style_editor/page/copy_actions.h"
#include "app/style_editor/page/style_opening.h"
#include "app/style_editor/tests/style_editor_fixture.h"

#include <gtest/gtest.h>

namespace brovane::style_editor::test {
namespace {

class CopyActionsTest : public ::testing::Test, protected EditorFixture {
  protected:
    std::vector<std::pair<std::string, std::vector<std::string>>> asked;
    std::vector<std::optional<int>> answers;

    void SetUp() override
    {
        state->dialogs.chooseOption = [this](const std::string& title,
                                             const std::vector<std::string>& options) -> std::optional<int> {
            asked.emplace_back(title, options);
            if (answers.empty())
                return std::nullopt;
            const std::optional<int> answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
    }

    void openDense()
    {
        openSet(writeStyleSet(page.folder.path()));
        ASSERT_EQ(state->body(), StyleEditorBody::pa4x);
        state->pa4xView();
    }

    void openKst()
    {
        page.fileDialogs.answerNext(writeKst(page.folder.path()).string());
        state->opening().openSetForEditing();
        ASSERT_EQ(state->source, kSourceKstA);
        state->kstStyleFile = state->kstDocument()->styles.front().fileName;
    }

    formats::SetStyle decoded() const { return formats::decodeSetStyle(*state->currentStyle()); }

    int optionAt(const std::string& name) const
    {
        const auto& options = asked.back().second;
        return static_cast<int>(std::find(options.begin(), options.end(), name) - options.begin());
    }
};

TEST_F(CopyActionsTest, MusicCopyRefusalsChangeNothing)
{
    openDense();
    const int revision = workspace.revision();
    struct Case {
        std::optional<int> elementFrom, elementTo, cvFrom, cvTo;
        const char* message;
    };
    const Case cases[] = {
        {std::nullopt, 0, 0, 0, "Elementi \"All\" zgjidhet në të dyja anët."},
        {0, 0, std::nullopt, 1, "CV \"All\" zgjidhet në të dyja anët."},
        {0, 4, 0, 0, "Kopjohet vetëm mes elementeve të ngjashëm: Variation me Variation, të tjerët mes tyre."},
    };
    for (const Case& c : cases) {
        state->settings.copyElementFrom = c.elementFrom;
        state->settings.copyElementTo = c.elementTo;
        state->settings.copyCvFrom = c.cvFrom;
        state->settings.copyCvTo = c.cvTo;
        state->copying().runMusicCopy();
        EXPECT_EQ(state->message.value_or(""), std::string(c.message));
    }
    EXPECT_EQ(workspace.revision(), revision);
}

TEST_F(CopyActionsTest, MusicCopyFromAnotherStyleIsOneUndoStep)
{
    openDense();
    // Drums' Var1 CV1 (DRUM and PERC) into Dense's Var2 CV1 (BASS only so far).
    const auto tracksOfVar2 = [this] {
        std::set<int> tracks;
        const formats::SetStyle style = decoded(); // held: the loop reads into it
        for (const formats::ChordVariationRef& ref : style.elements[1].chordVariations.front().refs)
            tracks.insert(ref.track);
        return tracks;
    };
    ASSERT_EQ(tracksOfVar2(), (std::set<int>{2}));
    state->settings.copySourceItem = state->copying().pa4xCopySources().at(1).ref;
    ASSERT_EQ(state->copying().pa4xCopySources().at(1).name, "Drums");
    state->settings.copyElementFrom = 0;
    state->settings.copyElementTo = 1;
    state->copying().runMusicCopy();
    EXPECT_EQ(state->message, "U krye: Copy. Zhbëj me butonin Undo.");
    EXPECT_TRUE(tracksOfVar2().contains(0) && tracksOfVar2().contains(1));
    state->undo();
    EXPECT_EQ(tracksOfVar2(), (std::set<int>{2}));
}

TEST_F(CopyActionsTest, CopyFromAndCopyAllOfThePa4xView)
{
    openDense();
    // Copy From...: every style of the set is offered, the edited one included; choosing it changes nothing.
    state->copying().copyFromStyleAction();
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked.back().first, "Kopjo te Var1 nga cili stil?");
    EXPECT_EQ(asked.back().second, (std::vector<std::string>{"Dense", "Drums", "NoTempo", "Second"}));
    answers = {0};
    state->copying().copyFromStyleAction();
    EXPECT_EQ(state->message, "Asgjë s'ndryshoi.");
    answers = {1};
    state->copying().copyFromStyleAction();
    EXPECT_EQ(state->message, "U krye: Copy From \"Drums\". Zhbëj me butonin Undo.");
    EXPECT_EQ(decoded().elements[0].chordVariations.front().length, 1536);

    // Copy All: only the other Variations, then the shown element's chord variations land in the chosen one.
    state->undo();
    answers = {std::nullopt};
    state->copying().copyAllAction();
    EXPECT_EQ(asked.back().first, "Kopjo Var1 te cili element?");
    EXPECT_EQ(asked.back().second, (std::vector<std::string>{"Var2", "Var3", "Var4"}));
    answers = {1};
    state->copying().copyAllAction();
    EXPECT_EQ(state->message, "U krye: Copy All Var1 → Var3. Zhbëj me butonin Undo.");
    EXPECT_EQ(decoded().elements[2].chordVariationMask, decoded().elements[0].chordVariationMask);
}

TEST_F(CopyActionsTest, TrackSettingsCopyWritesTheScope)
{
    openDense();
    state->settings.settingsCopyScope = "0";
    state->copying().runTrackSettingsCopy();
    // Only the shown element itself: nothing to write.
    EXPECT_EQ(state->message, "Asgjë s'ndryshoi.");
    state->settings.settingsCopyScope = "bogus";
    state->copying().runTrackSettingsCopy();
    EXPECT_EQ(state->message, "Element i panjohur");
}

TEST_F(CopyActionsTest, Pa5xCopiesThroughTheStagedFile)
{
    openKst();
    // Copy All Var1 → Var2: the meters differ, nothing is staged.
    state->copying().copyAllKstAction();
    EXPECT_EQ(asked.back().second, (std::vector<std::string>{"Var2", "Fill1"}));
    answers = {0};
    state->copying().copyAllKstAction();
    EXPECT_EQ(state->message, "Metri i elementeve është i ndryshëm: s'mund të kopjohet.");
    EXPECT_TRUE(workspace.kstEdits().empty());
    answers = {1};
    state->copying().copyAllKstAction();
    EXPECT_EQ(state->message, "U krye: Copy All Var1 → Fill1. Zhbëj me butonin Undo.");
    const formats::KstElement fill = kstStyleElement(workspace.kstEdits().at(*state->kstStyleFile), "Fill1");
    EXPECT_EQ(fill.clips.size(), 2U);
    state->undo();
    EXPECT_TRUE(workspace.kstEdits().empty());

    // The Copy tab: Beta's Var1 Drum (two bars) into Alpha's Var1 Drum (four bars).
    state->settings.kstCopy.sourceStyleIndex = 1;
    state->settings.kstCopy.sourceStyle = state->copying().kstCopyStyles().at(1)->fileName;
    state->settings.kstCopy.targetTrack = "Drum.pdc";
    const auto choices = state->copying().kstCopyChoices();
    ASSERT_TRUE(choices);
    EXPECT_EQ(choices->sourceTrack, "Drum.pdc");
    state->copying().runKstStyleCopy();
    const formats::KstElement var1 = kstStyleElement(workspace.kstEdits().at(*state->kstStyleFile), "Var1");
    EXPECT_EQ(var1.clips.front().notePattern().notes,
              state->copying().kstCopyStyles().at(1)->elements.front().clips.front().notePattern().notes);
    EXPECT_EQ(var1.clips.front().notePattern().notes.size(), 2U);

    // Copy From... lists the styles of the KST; a chosen style's Var1 tracks replace the shown ones.
    state->copying().copyFromKstStyleAction();
    EXPECT_EQ(asked.back().first, "Kopjo te Var1 nga cili stil?");
    EXPECT_EQ(asked.back().second, (std::vector<std::string>{"Alpha", "Beta"}));
}

TEST_F(CopyActionsTest, Pa5xCopyFromAStyleWithoutTheShownElementChangesNothing)
{
    testing::KstFolderSpec spec;
    testing::KstStyleSpec solo = kstStyle("Solo");
    solo.elements.resize(1); // Var1 only
    spec.styles = {kstStyle("Alpha"), solo};
    spec.soundBanks = false;
    const std::filesystem::path folder = page.folder.path() / "Two.KST";
    testing::writeKstFolder(folder, spec);
    page.fileDialogs.answerNext(folder.string());
    state->opening().openSetForEditing();
    state->kstStyleFile = state->kstDocument()->styles.front().fileName;
    state->selectKstElement(1); // Var2
    answers = {1};
    state->copying().copyFromKstStyleAction();
    EXPECT_EQ(state->message, "Ky stil s'e ka këtë element.");
    EXPECT_TRUE(workspace.kstEdits().empty());
}

TEST_F(CopyActionsTest, ReadOnlySidesNeverAsk)
{
    openKst();
    state->source = kSourceKstB;
    state->copying().copyAllKstAction();
    state->copying().copyFromKstStyleAction();
    EXPECT_TRUE(asked.empty());
}

} // namespace
} // namespace brovane::style_editor::test
