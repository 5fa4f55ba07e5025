// "Save Set As..." of the Merge Pa5X page: the new KST folder made of KST A, the queued copies and the pending edits,
// its name beside folders that take the plain one, and the failures that leave no folder and keep the pending state.
#include "app/formats/hashing.h"
#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/tests/pa5x_save_fixtures.h"
#include "app/merge_screens/tests/scripted_merge_dialogs.h"
#include "app/style_ops/style_templates.h"

#include "testing/merge_copy_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using K = SetElementKind;

// Drives "Save Set As..." from the page state through scripted pickers and dialogs, then compares
// the folder on disk with the status line, pending edits and log. Page holds the workspace and
// screen state for the KST cases: a test writes KST folders, opens them, queues copies or edits,
// then calls save. The two Pa4X cases build their own workspace and pass dialogs that supply the
// set name. Failure cases check two things together: what is left on disk, and that the pending
// work is still there to try again.
struct Page : test::Pa5xPage {
    fs::path kst(const std::string& name, const std::vector<std::string>& styles, bool otherAudio = false)
    {
        return test::writePianoKst(context.folder / name, styles, {.otherAudio = otherAudio});
    }
    void queueLeftStyles(const fs::path& source) { queueLeft(K::style, source, std::string("User 01")); }
    // The picker's answer has to be queued first, because saveSetAs asks for the folder while it
    // runs. The path is the parent folder; the save picks the name of the new KST inside it.
    void save(const fs::path& into)
    {
        context.fileDialogs.answerNext(into.string());
        page->saving().saveSetAs();
    }
};

// Reads the folder back through the KST reader, so a style counts only if the saved set can be
// parsed. Sorting keeps the comparison independent of the order in which the reader lists styles.
std::vector<std::string> styleFiles(const fs::path& folder)
{
    std::vector<std::string> files;
    for (const formats::KstStyle& style : formats::readKstDocument(folder).styles)
        files.push_back(style.fileName);
    std::sort(files.begin(), files.end());
    return files;
}

TEST(KstSave, WritesKstAWithTheQueuedCopiesAndThePendingEditsIntoAFreeName)
{
    Page p;
    const fs::path b = p.kst("B.KST", {"Song", "Ballad"});
    const fs::path a = p.kst("A.KST", {"Home"});
    p.open(true, b);
    p.open(false, a);
    p.queueLeftStyles(b);
    // One undo step covers both edits below; the successful save must later drop this history
    // along with the edits.
    p.page->pendingEdits().pushUndo();
    p.page->pendingEdits().edit().elementRenames["STYLE/User 01/000 Home.stg"] = "House";
    p.page->pendingEdits().edit().createdFolders.insert("style|Fresh");
    // Two queued copies (Song and Ballad), one rename and one created folder make 4.
    ASSERT_EQ(p.page->pendingEdits().changeCount(), 4);
    const bt::FileTree aBefore = bt::readTree(a);
    const bt::FileTree bBefore = bt::readTree(b);

    const fs::path out = p.context.folder / "out";
    // Both the plain name and the _2 name are taken, the second in lower case, so the save must
    // ignore letter case and go on to _3.
    fs::create_directories(out / "A_Brovane.KST");
    fs::create_directories(out / "a_brovane_2.kst");
    p.save(out);

    const fs::path saved = out / "A_Brovane_3.KST";
    ASSERT_TRUE(p.page->status()) << "no status";
    EXPECT_TRUE(p.page->status()->starts_with("U ruajt " + saved.string() + ": 3 stile.")) << *p.page->status();
    // The copy's notes follow as sentences of their own, naming the Pa5X, not another model.
    EXPECT_NE(p.page->status()->find("Samples PCM: 0 kopjohen, 0 ripërdoren. Shkrimi i KMP/PCG/PCM nuk është provuar "
                                     "ende në Pa5X ose në Pa Manager. "),
              std::string::npos)
        << *p.page->status();
    EXPECT_EQ(p.page->status()->find("Pa4X"), std::string::npos) << *p.page->status();
    // Home keeps slot 000 under its new name, and the copies fill the next slots in queue order:
    // Song 001, Ballad 002.
    EXPECT_EQ(styleFiles(saved), (std::vector<std::string>{"STYLE/User 01/000 House.stg", "STYLE/User 01/001 Song.stg",
                                                           "STYLE/User 01/002 Ballad.stg"}));
    EXPECT_TRUE(fs::is_directory(saved / "STYLE/Fresh"));
    EXPECT_EQ(p.page->pendingEdits().changeCount(), 0);
    EXPECT_FALSE(p.page->pendingEdits().canUndo());
    // The saved folder replaces the old KST A in the page and in the workspace alike; the two must
    // name the same document, or later edits would start from different sets.
    ASSERT_TRUE(p.page->ksts().a());
    EXPECT_EQ(p.page->ksts().a()->path, saved);
    EXPECT_EQ(p.workspace.kstA().document->path, saved);
    // The log is newest first, so front() is the line written last.
    EXPECT_EQ(p.workspace.logLines().front(), "KST i ri u ruajt: " + saved.string());
    EXPECT_FALSE(p.page->busy());
    // The sources are as they were.
    EXPECT_EQ(bt::readTree(a), aBefore);
    EXPECT_EQ(bt::readTree(b), bBefore);
}

TEST(KstSave, ACopyWithPlanProblemsLeavesNoFolderAndKeepsThePendingState)
{
    Page p;
    const fs::path b = p.kst("B.KST", {"Song"});
    // Only KST A is written with otherAudio; the same kind of copy between two folders without it
    // succeeds in the first test.
    const fs::path a = p.kst("A.KST", {"Home"}, true);
    p.open(true, b);
    p.open(false, a);
    p.queueLeftStyles(b);
    const fs::path out = p.context.folder / "out";
    fs::create_directories(out);
    p.save(out);

    ASSERT_TRUE(p.page->status());
    EXPECT_TRUE(p.page->status()->starts_with("Stilet s'u kopjuan: ")) << *p.page->status();
    EXPECT_TRUE(fs::is_empty(out));
    // The queued style is still pending, so the user can save again without queueing it anew.
    EXPECT_EQ(p.page->pendingEdits().changeCount(), 1);
    EXPECT_EQ(p.page->ksts().a()->path, a);
    EXPECT_FALSE(p.page->busy());
}

TEST(KstSave, AnErrorPartWayDeletesTheNewFolder)
{
    Page p;
    const fs::path a = p.kst("A.KST", {"Home"});
    p.open(false, a);
    p.page->pendingEdits().pushUndo();
    // Seen from a new folder directly in out, this path climbs to out/escape.bin, so the emptiness
    // check below covers a stray file as well as the half-made folder.
    p.page->pendingEdits().edit().stagedFiles["../escape.bin"] = formats::SharedBytes(bt::bytesOf("x"));
    const fs::path out = p.context.folder / "out";
    fs::create_directories(out);
    p.save(out);

    ASSERT_TRUE(p.page->status());
    EXPECT_TRUE(p.page->status()->starts_with("Gabim: ")) << *p.page->status();
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_FALSE(fs::exists(p.context.folder / "escape.bin"));
    EXPECT_EQ(p.page->pendingEdits().changeCount(), 1);
}

TEST(KstSave, ANewKstWithoutQueueIsAnEmptyFolderWithThePageFolders)
{
    Page p;
    // Nothing is pending yet, so the new KST starts without the question about unsaved work.
    p.page->newRightSet(false);
    p.page->pendingEdits().pushUndo();
    p.page->pendingEdits().edit().createdFolders.insert("style|Fresh");
    const fs::path out = p.context.folder / "out";
    fs::create_directories(out);
    p.save(out);

    // With no KST A read there is no folder name to build on, and the save falls back to this
    // fixed one.
    const fs::path saved = out / "KST_i_ri.KST";
    ASSERT_TRUE(p.page->status());
    EXPECT_TRUE(p.page->status()->starts_with("U ruajt " + saved.string() + ": 0 stile.")) << *p.page->status();
    EXPECT_TRUE(fs::is_directory(saved / "STYLE/Fresh"));
    // The saved KST now stands on the right, which ends the "new" state.
    EXPECT_FALSE(p.page->ksts().newA());
}

TEST(KstSave, AnUntriedTimeSliceBlocksTheSaveBeforeAnyFolderIsAsked)
{
    Page p;
    const fs::path a = p.kst("A.KST", {"Home"});
    p.open(false, a);
    const bt::FixtureResources r = bt::sampleFixtureResources(bt::ResourceLayout::Pa5X);
    p.workspace.registerTimeSliceMultisample(formats::hexOfBytes(r.multisamples[0].id));
    // Looked at in KST A only while resource files of it are staged.
    p.workspace.applyPendingKstFiles({{"MULTISMP/RAM.KMP", formats::readFileBytes(a / "MULTISMP/RAM.KMP")}});
    p.page->saving().saveSetAs(); // the scripted pickers fail the test if a folder is asked for
    EXPECT_EQ(p.page->status(), "KST-ja ka Time Slice të krijuar këtu, ende pa u provuar në organo, prandaj ruajtja "
                                "është e mbyllur. Me Undo te Style Editor e heq.");
    EXPECT_FALSE(p.page->busy());
}

TEST(KstSave, ThePa4xPageRunsTheSetASaveAndShowsItsFirstLogLine)
{
    bt::PageContextFixture context;
    merge::MergeWorkspace workspace(context.folder / "sesioni.json", false);
    bt::writeCopyPair(context.folder / "A.SET", context.folder / "B.SET");
    test::openSetAOf(workspace, context.folder / "A.SET");
    workspace.removeStyle("USER01.STY", 0);
    auto page = std::make_shared<MergeScreenState>(MergePageKind::pa4x, workspace, context.context);
    test::ScriptedMergeDialogs dialogs;
    // Taken after the setup, so that only lines added by the save are counted.
    const std::size_t before = workspace.logLines().size();
    fs::create_directories(context.folder / "out");
    context.fileDialogs.answerNext((context.folder / "out").string());
    dialogs.names.push_back("Gati");
    page->saving().saveSetAs(&dialogs);

    EXPECT_TRUE(fs::is_directory(context.folder / "out" / "Gati.SET"));
    ASSERT_GT(workspace.logLines().size(), before + 1);
    // With the newest line at index 0, the oldest line of this save sits at size - before - 1:
    // with 3 lines before and 5 after, index 1.
    EXPECT_EQ(page->status(), clipLongText(workspace.logLines()[workspace.logLines().size() - before - 1]));
    EXPECT_FALSE(page->busy());
}

TEST(KstSave, ThePa4xPageShowsAFailedSaveNotItsFirstLogLine)
{
    // A style of the long kind placed in the compact bank a Pa600 set makes: the folder is written ("U ruajt: ...",
    // the save's first line) but does not read back the same, and the work stays unsaved.
    bt::PageContextFixture context;
    merge::MergeWorkspace workspace(context.folder / "sesioni.json", false);
    // The save test works on a copy, which leaves the shared corpus folder untouched.
    fs::copy(fs::path(BROVANE_CORPUS_DIR) / "korg-pa" / "sounds" / "pa600" / "new.SET", context.folder / "A.SET",
             fs::copy_options::recursive);
    test::openSetAOf(workspace, context.folder / "A.SET");
    workspace.addStyle("USER01.STY", 0, style_ops::newStyleTemplateV4(), merge::StepLabel("New Style"));
    auto page = std::make_shared<MergeScreenState>(MergePageKind::pa4x, workspace, context.context);
    test::ScriptedMergeDialogs dialogs;
    fs::create_directories(context.folder / "out");
    context.interaction.answerNext("continue");
    context.fileDialogs.answerNext((context.folder / "out").string());
    dialogs.names.push_back("Gati");
    page->saving().saveSetAs(&dialogs);

    // Unlike a failed KST save, this one leaves its folder on disk.
    ASSERT_TRUE(fs::is_directory(context.folder / "out" / "Gati.SET"));
    ASSERT_TRUE(page->status());
    EXPECT_TRUE(page->status()->starts_with("KUJDES: seti i ruajtur nuk u rilexua njësoj; puna mbetet e paruajtur."))
        << *page->status();
    EXPECT_TRUE(workspace.hasUnsavedChanges());
    EXPECT_FALSE(page->busy());
}

TEST(KstSave, AFolderInsideAnOpenSetIsRefused)
{
    Page p;
    const fs::path b = p.kst("B.KST", {"Song"});
    const fs::path a = p.kst("A.KST", {"Home"});
    p.open(true, b);
    p.open(false, a);
    p.queueLeftStyles(b);
    // Two ways to hit an open set: a subfolder of KST A on the right, and the very folder of KST B
    // on the left.
    for (const fs::path& inside : {a / "STYLE", b}) {
        const bt::FileTree before = bt::readTree(inside);
        p.save(inside);
        EXPECT_EQ(p.page->status(), "Seti nuk mund të ruhet mbi dosjen burim ose brenda saj") << inside;
        EXPECT_EQ(bt::readTree(inside), before);
    }
    EXPECT_EQ(p.page->pendingEdits().changeCount(), 1);
}

TEST(KstSave, NoFolderChosenChangesNothing)
{
    Page p;
    const fs::path a = p.kst("A.KST", {"Home"});
    p.open(false, a);
    // An empty answer stands for a dismissed picker; the page must also come out of its busy state
    // on this early exit.
    p.context.fileDialogs.answerNext(std::nullopt);
    p.page->saving().saveSetAs();
    EXPECT_EQ(p.page->ksts().a()->path, a);
    EXPECT_FALSE(p.page->busy());
}

} // namespace
} // namespace brovane::merge_screens
