// Opening sets on both Merge pages (the cross-model source, the KSTs of the Merge Pa5X page, a folder holding
// several KSTs, the hand-over of a KST chosen on the Merge Pa4X page) and the Merge Pa5X page's pending edits with
// their own undo and redo.
#include "app/merge/set_sound_index.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/tests/merge_page_fixture.h"

#include "testing/merge_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using test::Pages;

TEST(MergePageOpenSets, KstFoldersAreListedFlatSortedAndWithoutLinks)
{
    bt::PageContextFixture context;
    const fs::path root = context.folder / "Stick";
    for (const char* name : {"b.kst", "A.KST", "Notes.SET", "deep/C.KST"})
        fs::create_directories(root / name);
    std::ofstream(root / "file.KST") << "not a folder";
    fs::create_directory_symlink(root / "A.KST", root / "Link.KST");
    const auto found = listKstSubfolders(root);
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].filename(), "A.KST");
    EXPECT_EQ(found[1].filename(), "b.kst");
    EXPECT_TRUE(listKstSubfolders(context.folder / "missing").empty());
}

TEST(MergePageOpenSets, ACrossModelSourceOpensOnTheLeftAndLeavesTheOtherSetsAlone)
{
    Pages p;
    p.open(*p.pa4x, true, p.set("B.SET"));
    const auto setB = p.workspace.setB().document;
    p.open(*p.pa4x, true, p.kst("X.KST", 3));
    ASSERT_TRUE(p.pa4x->crossSource().kst());
    EXPECT_EQ(p.workspace.setB().document, setB);
    EXPECT_EQ(p.pa4x->sideTitle(true), "X.KST");
    EXPECT_FALSE(p.pa4x->isPa4xSide(true));
    ASSERT_TRUE(p.pa4x->status().has_value());
    EXPECT_EQ(*p.pa4x->status(), "U hap X.KST (Pa5X): 3 stile, " +
                                     std::to_string(p.pa4x->crossSource().index()->soundCount()) +
                                     " Sounds. Elementët konvertohen në Pa4X vetëm kur i kopjon; puna në të djathtë "
                                     "mbetet.");
    EXPECT_EQ(p.pa4x->elementCountsByKind().at(SetElementKind::style).first, 3);

    // Opening SET B again clears the cross-model source.
    p.open(*p.pa4x, true, p.set("B2.SET"));
    EXPECT_FALSE(p.pa4x->crossSource().path().has_value());
    EXPECT_TRUE(p.pa4x->isPa4xSide(true));

    // On the Merge Pa5X page a Pa4X SET on the left is the cross-model source and empties the left KST.
    p.open(*p.pa5x, true, p.kst("Left.KST"));
    ASSERT_TRUE(p.pa5x->ksts().b());
    p.open(*p.pa5x, true, p.set("Other.SET", 1, 4));
    EXPECT_FALSE(p.pa5x->ksts().b());
    ASSERT_TRUE(p.pa5x->crossSource().set());
    EXPECT_TRUE(p.pa5x->isPa4xSide(true));
    EXPECT_EQ(p.pa5x->elementCountsByKind().at(SetElementKind::style).first, 4);
    EXPECT_NE(p.pa5x->status()->find("(Pa4X): 4 stile"), std::string::npos);
}

TEST(MergePageOpenSets, ThePa5xPageOpensKstsAndRefusesOtherFolders)
{
    Pages p;
    // A folder with two KSTs asks, A.KST first; dismissed, nothing opens.
    p.kst("Stick/b.kst", 1);
    p.kst("Stick/A.KST", 2);
    p.context.interaction.answerNext(std::nullopt);
    p.open(*p.pa5x, false, p.context.folder / "Stick");
    EXPECT_FALSE(p.pa5x->ksts().a());
    ASSERT_EQ(p.context.interaction.asked().size(), 1U);
    EXPECT_EQ(p.context.interaction.asked()[0].title, "Kjo dosje ka disa SET. Cilin të hap?");
    EXPECT_EQ(p.context.interaction.asked()[0].choices[0].text, "A.KST");
    EXPECT_EQ(p.context.interaction.asked()[0].choices[1].text, "b.kst");
    p.context.interaction.answerNext("set_1");
    p.open(*p.pa5x, false, p.context.folder / "Stick");
    ASSERT_TRUE(p.pa5x->ksts().a());
    EXPECT_EQ(p.pa5x->sideTitle(false), "b.kst");
    EXPECT_EQ(p.pa5x->status(), "U hap b.kst: 1 stile, " + std::to_string(p.workspace.kstA().index->soundCount()) +
                                    " Sounds, " + std::to_string(p.workspace.kstA().index->sampleCount()) +
                                    " samples.");
    EXPECT_EQ(p.workspace.kstA().document, p.pa5x->ksts().a());

    // A folder holding one KST opens it without a question; on the left it becomes the synth's KST index once.
    p.kst("One/Only.KST", 1);
    p.open(*p.pa5x, true, p.context.folder / "One");
    ASSERT_TRUE(p.pa5x->ksts().b());
    EXPECT_EQ(merge::currentKstSoundIndex(), p.workspace.kstB().index);
    EXPECT_EQ(p.synthUpdates, 1);
    EXPECT_EQ(p.pa5x->ksts().sourceIndexes().size(), 1U);

    // A SET on the right and a folder that is no set: their texts, nothing opened.
    struct Case {
        fs::path folder;
        std::string status;
    };
    fs::create_directories(p.context.folder / "Nothing");
    const std::vector<Case> cases = {
        {p.set("Right.SET"), "Djathtas hapet vetëm KST e Pa5X. Setet .SET hapen te Merge PA4X, ose majtas këtu për "
                             "kopjim me konvertim."},
        {p.context.folder / "Nothing", "Kjo dosje s'është set Korg: zgjidh dosjen .KST (Pa5X) ose .SET (Pa4X)."},
    };
    const auto kstA = p.pa5x->ksts().a();
    for (const Case& c : cases) {
        p.open(*p.pa5x, false, c.folder);
        EXPECT_EQ(p.pa5x->status(), c.status);
        EXPECT_EQ(p.pa5x->ksts().a(), kstA);
    }
    // A KST that cannot be read: "Gabim: …", the sides as they were.
    fs::create_directories(p.context.folder / "Locked.KST");
    fs::permissions(p.context.folder / "Locked.KST", fs::perms::none);
    p.open(*p.pa5x, false, p.context.folder / "Locked.KST");
    fs::permissions(p.context.folder / "Locked.KST", fs::perms::owner_all);
    if (::geteuid() != 0) {
        ASSERT_TRUE(p.pa5x->status().has_value());
        EXPECT_EQ(p.pa5x->status()->rfind("Gabim: ", 0), 0U);
        EXPECT_EQ(p.pa5x->ksts().a(), kstA);
    }
    EXPECT_FALSE(p.pa5x->busy());
}

TEST(MergePageOpenSets, AKstChosenForSetAOpensOnTheRightOfThePa5xPage)
{
    Pages p;
    int shown = 0;
    p.workspace.setShowPa5xPage([&shown] { ++shown; });
    p.open(*p.pa4x, false, p.set("A.SET"));
    const auto setA = p.workspace.setA().document;
    p.open(*p.pa4x, false, p.kst("Show.KST"));
    EXPECT_EQ(p.workspace.setA().document, setA);
    ASSERT_TRUE(p.pa5x->ksts().a());
    EXPECT_EQ(p.pa5x->ksts().a()->path.filename(), "Show.KST");
    EXPECT_FALSE(p.workspace.kstPathToOpen().has_value());
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(p.workspace.loadingForSource());

    // Pending edits of the Merge Pa5X page are asked about before another KST replaces its right side.
    p.pa5x->pendingEdits().pushUndo();
    p.pa5x->pendingEdits().edit().removedNames.insert("STYLE/User 01/000 Style 0.stg");
    const auto shownKst = p.pa5x->ksts().a();
    p.context.interaction.answerNext(std::string(kKeepChoice));
    p.open(*p.pa4x, false, p.kst("Other.KST"));
    EXPECT_EQ(p.context.interaction.askedKeys(), std::vector<std::string>{"unsavedRightSet"});
    EXPECT_EQ(p.pa5x->ksts().a(), shownKst);
    EXPECT_EQ(p.pa5x->pendingEdits().changeCount(), 1);
}

TEST(MergePagePending, UndoRedoAndTheCountTheExitGuardReads)
{
    Pages p;
    MergeScreenState& page = *p.pa5x;
    auto queue = [&page](const std::string& name) {
        page.pendingEdits().pushUndo();
        PendingElementCopy copy;
        copy.row.name = name;
        page.pendingEdits().edit().pendingCopies.push_back(copy);
    };
    auto enabled = [&page](const std::string& key) {
        for (const ControlState& c : page.titleBarControls())
            if (c.key == key)
                return c.enabled();
        return false;
    };
    EXPECT_FALSE(enabled("kstUndo"));
    queue("One");
    queue("Two");
    queue("Three");
    page.undo();
    page.undo();
    EXPECT_EQ(page.pendingEdits().pending().pendingCopies.size(), 1U);
    EXPECT_EQ(page.status(), "U zhbë.");
    EXPECT_TRUE(enabled("kstRedo"));
    page.redo();
    EXPECT_EQ(page.pendingEdits().pending().pendingCopies.size(), 2U);
    EXPECT_EQ(page.status(), "U ribë.");
    // A new edit drops what could be redone.
    queue("Four");
    EXPECT_FALSE(enabled("kstRedo"));
    EXPECT_TRUE(enabled("kstUndo"));
    page.undo();
    EXPECT_EQ(page.pendingEdits().pending().pendingCopies.back().row.name, "Two");

    // A new name, a move and a staged file of one path count as three; a build publishes the count.
    page.pendingEdits().pushUndo();
    Pa5xPending& pending = page.pendingEdits().edit();
    pending.pendingCopies.clear();
    pending.elementRenames["STYLE/User 01/000 A.stg"] = "B";
    pending.pendingMoves.push_back({"STYLE/User 01/000 A.stg", "User 02", 3});
    pending.stagedFiles["STYLE/User 01/000 A.stg"] = formats::SharedBytes(formats::ByteVector{1, 2});
    pending.createdFolders.insert(pendingItemKey(SetElementKind::style, "User 09"));
    EXPECT_EQ(page.pendingEdits().changeCount(), 4);
    EXPECT_TRUE(page.createdFoldersOf(SetElementKind::style).count("User 09"));
    EXPECT_FALSE(p.workspace.hasUnsavedChanges());
    page.buildPane(false);
    EXPECT_EQ(p.workspace.pendingKstCopies(), 4);
    EXPECT_TRUE(p.workspace.hasUnsavedChanges());

    // New Set over that work asks first; "Hidhi" leaves a new empty KST and no history.
    p.context.interaction.answerNext(std::string(kDiscardChoice));
    page.newRightSet(false);
    EXPECT_EQ(p.context.interaction.askedKeys(), std::vector<std::string>{"unsavedRightSet"});
    EXPECT_TRUE(page.ksts().newA());
    EXPECT_FALSE(page.ksts().a());
    EXPECT_EQ(page.pendingEdits().changeCount(), 0);
    EXPECT_FALSE(enabled("kstUndo"));
    EXPECT_FALSE(enabled("kstRedo"));
    page.buildPane(false);
    EXPECT_FALSE(p.workspace.hasUnsavedChanges());
    EXPECT_EQ(page.sideTitle(false), "KST i ri");
}

} // namespace
} // namespace brovane::merge_screens
