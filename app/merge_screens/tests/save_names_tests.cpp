// The names that follow a save: the Merge Pa4X page's header names the set Save Set As wrote, and the Merge Pa5X page
// asks for the new KST's name with a proposal that never doubles the program's mark.
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/save_set_flow.h"
#include "app/merge_screens/set_panel_model.h"
#include "app/merge_screens/tests/merge_page_fixture.h"
#include "app/merge_screens/tests/pa5x_save_fixtures.h"
#include "app/merge_screens/tests/scripted_merge_dialogs.h"
#include "app/players/ear_compare_state.h"
#include "app/shell/translator.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

TEST(SaveNames, TheProposalCarriesTheMarkOnce)
{
    // The extension is dropped, whether .SET or .KST, the blank becomes an underscore and the mark
    // is added at the end. A name that already ends in the mark comes back without a second one.
    EXPECT_EQ(setNameProposal("My Set.SET"), "My_Set_Brovane");
    EXPECT_EQ(setNameProposal("My_Set_Brovane.SET"), "My_Set_Brovane");
    EXPECT_EQ(setNameProposal("Show_Brovane.KST"), "Show_Brovane");
}

TEST(SaveNames, AfterSaveSetAsThePa4xPageNamesTheSavedSetUntilAnotherOpens)
{
    test::Pages p;
    p.open(*p.pa4x, false, p.set("A.SET"));
    p.workspace.removeStyle("USER01.STY", 0);
    // Proves that the removal marks the bank as changed, so the later checks that the mark is gone
    // have something to show.
    ASSERT_NE(bankEntryText(p.workspace.setA().document->banks.at(0), shell::Translator{}).find("ndryshuar"),
              std::string::npos);
    test::ScriptedMergeDialogs dialogs;
    fs::create_directories(p.context.folder / "out");
    // The folder and the name are queued before the call because saveSetAs asks for both while it
    // runs.
    p.context.fileDialogs.answerNext((p.context.folder / "out").string());
    dialogs.names.push_back("Gati");
    p.pa4x->saving().saveSetAs(&dialogs);
    ASSERT_TRUE(fs::is_directory(p.context.folder / "out" / "Gati.SET"));
    // The proposal comes from the open set, A.SET, but the typed name "Gati" decides the folder,
    // with .SET added.
    EXPECT_EQ(dialogs.asked, std::vector<std::string>{"name:A_Brovane"});
    EXPECT_EQ(p.pa4x->sideTitle(false), "Gati.SET");
    // Every view of SET A reads the workspace's set: the saved name and no bank marked changed, at once.
    const std::shared_ptr<formats::SetDocument> saved = p.workspace.setA().document;
    EXPECT_EQ(saved->name, "Gati.SET");
    EXPECT_EQ(saved->path, p.context.folder / "out" / "Gati.SET");
    EXPECT_EQ(players::styleListOfSet(saved).name, "Gati.SET");
    for (const formats::StyleBank& bank : saved->banks)
        EXPECT_EQ(bankEntryText(bank, shell::Translator{}).find("ndryshuar"), std::string::npos) << bank.key;
    EXPECT_FALSE(p.workspace.hasUnsavedChanges());

    // Guards the front() call below, which is undefined on an empty list. The slot is read from
    // the first remaining style because slot 0 was removed before the save.
    ASSERT_FALSE(saved->banks.at(0).file.items.empty());
    p.workspace.removeStyle(saved->banks.at(0).key, saved->banks.at(0).file.items.front().slot());
    EXPECT_EQ(p.pa4x->sideTitle(false), "Gati.SET") << "the work goes on in the saved set";
    // The pointer taken right after the save sees this edit, so the workspace goes on working on
    // that same document.
    EXPECT_NE(bankEntryText(saved->banks.at(0), shell::Translator{}).find("ndryshuar"), std::string::npos);
    p.workspace.undo();
    EXPECT_EQ(bankEntryText(saved->banks.at(0), shell::Translator{}).find("ndryshuar"), std::string::npos)
        << "undone back to the saved state";
    EXPECT_EQ(saved->name, "Gati.SET");

    p.context.interaction.answerNext(std::string(kDiscardChoice));
    p.open(*p.pa4x, false, p.set("Other.SET"));
    EXPECT_EQ(p.pa4x->sideTitle(false), "Other.SET");
}

TEST(SaveNames, ThePa5xPageAsksTheNewKstsNameAndASecondSaveDoesNotDoubleTheMark)
{
    test::Pa5xPage p;
    const fs::path b = test::writePianoKst(p.context.folder / "B.KST", {"Song"}, {});
    const fs::path a = test::writePianoKst(p.context.folder / "A.KST", {"Home"}, {});
    p.open(true, b);
    p.open(false, a);
    test::ScriptedMergeDialogs dialogs;
    const fs::path out = p.context.folder / "out";
    fs::create_directories(out);
    // The first round starts from A.KST and leaves A_Brovane.KST open on the right. The second
    // round therefore proposes a name that already has the mark, and as that folder exists in
    // `out`, the typed name is saved with _2 added.
    for (const char* written : {"A_Brovane.KST", "A_Brovane_2.KST"}) {
        p.queueLeft(SetElementKind::style, b, std::string("User 01"));
        p.context.fileDialogs.answerNext(out.string());
        dialogs.names.push_back("A_Brovane");
        p.page->saving().saveSetAs(&dialogs);
        EXPECT_TRUE(fs::is_directory(out / written)) << written;
        // The right side must hold the KST just written, since the next round's proposal is made
        // from its name.
        ASSERT_TRUE(p.page->ksts().a());
        EXPECT_EQ(p.page->ksts().a()->path.filename(), written);
    }
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"name:A_Brovane", "name:A_Brovane"}));

    // A name with nothing left of it writes nothing.
    p.queueLeft(SetElementKind::style, b, std::string("User 01"));
    p.context.fileDialogs.answerNext(out.string());
    dialogs.names.push_back(" ... ");
    p.page->saving().saveSetAs(&dialogs);
    // Counts only the direct entries of `out`: the two folders from the loop, so the refused name
    // left not even an empty folder behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
    EXPECT_NE(p.page->status().value_or("").find("Emri i SET-it duhet"), std::string::npos);
}

} // namespace
} // namespace brovane::merge_screens
