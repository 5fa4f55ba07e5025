#include "app/viewers/set_library.h"

#include "testing/pa4x_set_fixture.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/screens/held_task_runner.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

std::vector<std::string> names(const std::vector<LibrarySet>& sets)
{
    std::vector<std::string> list;
    for (const LibrarySet& set : sets)
        list.push_back(fs::path(set.path).filename().string());
    return list;
}

int countOf(const LibrarySet& set, const std::string& key)
{
    for (const auto& [name, count] : set.fileCounts)
        if (name == key)
            return count;
    return -1;
}

struct LibraryTree {
    LibraryTree()
    {
        // root/ holds: Top.SET; a/b/c/d/Deep5.SET five levels down; a/b/c/d/e/Deep6.SET six down; Song.KST; a
        // link to a set outside; a link loop.
        bt::smallPa4xSet().writeTo(root / "Top.SET");
        bt::Pa4xSetBuilder()
            .styleBank("USER01.STY", {{"Latin Pop", 0}, {"Slow Pop", 3}})
            .writeTo(root / "a/b/c/d/Deep5.SET");
        bt::Pa4xSetBuilder().styleBank("USER01.STY", {{"Too Deep", 0}}).writeTo(root / "a/b/c/d/e/Deep6.SET");
        bt::writeKstFolder(root / "Song.KST", {.styles = {}, .pads = {"Hit"}, .keyboardSets = {}, .soundBanks = false});
        bt::writeTree(root / "Song.KST", {{"README", {}}, {"notes.Txt", {}}});
        bt::Pa4xSetBuilder().styleBank("USER01.STY", {{"Elsewhere", 0}}).writeTo(outside / "Linked.SET");
        fs::create_directory_symlink(outside / "Linked.SET", root / "Linked.SET");
        fs::create_directory_symlink(outside, root / "a/loop");
        fs::create_directory_symlink(root, outside / "back");
    }
    bt::ScratchFolder scratch;
    fs::path root = scratch.path() / "root";
    fs::path outside = scratch.path() / "outside";
};

TEST(SetLibrary, ScanFindsSetsToFiveLevelsOnceEachAndNeverThroughLinks)
{
    LibraryTree tree;
    const auto sets = scanSetLibrary({(tree.root / "missing").string(), tree.root.string(),
                                      (tree.root / "a/../Top.SET").string(), (tree.root / "Top.SET").string()});
    // Sorted by name; Top found three times, listed once; Deep6, the linked set and anything behind the loop are
    // not found.
    EXPECT_EQ(names(sets), (std::vector<std::string>{"Deep5.SET", "Song.KST", "Top.SET"}));

    const LibrarySet& deep = sets[0];
    ASSERT_EQ(deep.styles.size(), 2u);
    EXPECT_EQ(deep.styles[1].bankName, "USER01");
    EXPECT_EQ(deep.styles[1].slot, 3);
    EXPECT_EQ(deep.styles[1].name, "Slow Pop");
    const LibrarySet& kst = sets[1];
    EXPECT_EQ(kst.kind, formats::SetFolderKind::pa5xKst);
    EXPECT_TRUE(kst.styles.empty());
    EXPECT_EQ(countOf(kst, "(pa prapashtesë)"), 1);
    EXPECT_EQ(countOf(kst, ".TXT"), 1);
    EXPECT_EQ(countOf(kst, ".PDC"), 1);
    const LibrarySet& top = sets[2];
    EXPECT_EQ(top.styles.size(), 4u);
    ASSERT_TRUE(top.warning); // the damaged bank
    EXPECT_NE(top.warning->find("USER03.STY"), std::string::npos) << *top.warning;

    // A Pa4X set that does not read is listed with no styles and the error.
    const LibrarySet gone = readLibrarySet(tree.root / "Gone.SET");
    EXPECT_TRUE(gone.styles.empty());
    EXPECT_TRUE(gone.fileCounts.empty());
    EXPECT_TRUE(gone.warning);

    // A library folder named directly may itself be a link, and a set: it is listed, not searched inside.
    EXPECT_EQ(names(scanSetLibrary({(tree.root / "Linked.SET").string()})), std::vector<std::string>{"Linked.SET"});
    EXPECT_TRUE(scanSetLibrary({}).empty());
}

TEST(SetLibrary, StyleSearchTrimsTheQueryAndFindsPa4xStylesOnly)
{
    LibraryTree tree;
    const auto sets = scanSetLibrary({tree.root.string()});
    struct Case {
        const char* query;
        std::vector<std::string> styles;
    };
    for (const Case& k : std::vector<Case>{
             {"  pop ", {"Latin Pop", "Slow Pop", "Pop 8 Beat"}}, {"WALTZ", {"Waltz"}}, {"   ", {}}, {"hit", {}}}) {
        std::vector<std::string> found;
        for (const auto& [set, style] : searchLibraryStyles(sets, k.query))
            found.push_back(style->name);
        EXPECT_EQ(found, k.styles) << k.query;
    }
}

// A KST's styles are found as a Pa4X set's are: under their bank folder and slot, beside the Pa4X hits.
TEST(SetLibrary, StyleSearchFindsTheStylesInsideKstSetsToo)
{
    bt::ScratchFolder scratch;
    const fs::path root = scratch.path() / "root";
    bt::Pa4xSetBuilder().styleBank("USER01.STY", {{"Latin Pop", 2}}).writeTo(root / "A.SET");
    bt::writeKstFolder(root / "Live.KST", {.styles = {{.name = "Pop Kst"}, {.name = "Ballad"}, {.name = "Kst Pop 2"}},
                                           .pads = {"Pop Hit"},
                                           .keyboardSets = {},
                                           .soundBanks = false});
    const auto sets = scanSetLibrary({root.string()});
    ASSERT_EQ(names(sets), (std::vector<std::string>{"A.SET", "Live.KST"}));
    const LibrarySet& kst = sets[1];
    ASSERT_EQ(kst.styles.size(), 3u);
    EXPECT_FALSE(kst.warning);
    EXPECT_EQ(kst.styles[1].name, "Ballad");
    EXPECT_EQ(kst.styles[1].bankName, "User 01");
    EXPECT_EQ(kst.styles[1].slot, 1);
    EXPECT_GT(countOf(kst, ".STG"), 0);

    std::vector<std::string> found;
    for (const auto& [set, style] : searchLibraryStyles(sets, "pop"))
        found.push_back(fs::path(set->path).filename().string() + ":" + style->name);
    // Styles only: the KST's pad "Pop Hit" is no style.
    EXPECT_EQ(found, (std::vector<std::string>{"A.SET:Latin Pop", "Live.KST:Pop Kst", "Live.KST:Kst Pop 2"}));
}

TEST(SetLibraryPageState, FoldersAreSavedAndOnlyTheNewestScanShows)
{
    LibraryTree tree;
    bt::PageContextFixture fx;
    bt::HeldTaskRunner tasks;
    shell::PageContext context{fx.fileDialogs, fx.interaction,   tasks,         fx.uiThread, fx.settings,
                               fx.translator,  fx.context.modes, fx.context.log};
    auto workspace = std::make_shared<merge::MergeWorkspace>(fx.folder.path() / "sesioni.json", false);
    SetLibraryPageState state(workspace, context);
    EXPECT_EQ(tasks.held(), 0u); // an empty library scans nothing
    EXPECT_EQ(state.statusText(), "Biblioteka vetëm lexon: asnjë skedar nuk ndryshohet. 0 SET-e të gjetura.");

    fx.fileDialogs.answerNext(tree.root.string());
    state.addFolder();
    fx.fileDialogs.answerNext(tree.root.string()); // already there: nothing changes
    state.addFolder();
    fx.fileDialogs.answerNext(std::nullopt);
    state.addFolder();
    EXPECT_EQ(state.folders(), std::vector<std::string>{tree.root.string()});
    EXPECT_EQ(shell::AppSettings::load(fx.settings.file()).get("library"), shell::Json::array({tree.root.string()}));
    EXPECT_TRUE(state.scanning());

    // The folder leaves while its scan still runs: that scan ends after the newer one and is dropped.
    state.removeFolder(tree.root.string());
    ASSERT_EQ(tasks.held(), 2u);
    tasks.runAll();
    ASSERT_TRUE(state.sets());
    EXPECT_TRUE(state.sets()->empty());
    EXPECT_FALSE(state.scanning());

    // A new page with a library scans at once.
    fx.settings.set("library", shell::Json::array({tree.root.string()}));
    SetLibraryPageState opened(workspace, context);
    tasks.runAll();
    ASSERT_TRUE(opened.sets());
    EXPECT_EQ(opened.sets()->size(), 3u);
    const LibrarySet pa4x{
        "/sets/My.SET", formats::SetFolderKind::pa4xSet, {{"USER01", 0, "Pop"}}, {{"STYLE", 2}, {"", 1}}, "bank X"};
    EXPECT_EQ(SetLibraryPageState::setDetails(context, pa4x),
              "/sets/My.SET  ·  1 stile  ·  STYLE: 2  ·  rrënja: 1  ·  KUJDES: bank X");

    // "Hap te Pa5X" hands the KST over.
    opened.openInKstBrowser((*opened.sets())[1]);
    EXPECT_EQ(workspace->kstPathToOpen(), tree.root / "Song.KST");
}

} // namespace
} // namespace brovane::viewers
