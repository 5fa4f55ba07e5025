// An ordinary Merge session run end to end on the page state, several rounds over one workspace: Pa4X copies with
// undo and redo, a save as a new set that is opened again as SET A, a damaged set, a KST folder and a folder that is no
// set opened on the left, a copy from the KST, and the detailed window over the saved set. The style marks travel
// between the workspace, its save job and the scratch workspace of a converted copy at every step; in the sanitizer
// build any of them left pointing into another's storage stops the run.
#include "app/merge/style_bank_ops.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/merge_set_window_state.h"
#include "app/merge_screens/tests/damaged_kst.h"
#include "app/merge_screens/tests/merge_page_fixture.h"
#include "app/merge_screens/tests/scripted_merge_dialogs.h"

#include "testing/kst_test_set.h"
#include "testing/merge_fixtures.h"
#include "testing/pa4x_to_pa5x_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using K = SetElementKind;

struct RoadPage : test::MergePageFixture {
    RoadPage() : MergePageFixture(MergePageKind::pa4x)
    {
        page->crossSource().setWorkPlace(context.folder.path());
        page->services().notesDialog = [](const std::vector<std::string>&) {};
    }
};

// Copies carried out as planned; nothing else of the window is used here.
class PlainWindowDialogs final : public MergeSetWindowDialogs {
  public:
    std::optional<std::vector<merge::StyleCopyRequest>>
    showCopyPlanDialog(const std::vector<merge::StyleCopyRequest>& requests) override
    {
        return requests;
    }
    std::optional<std::string> showStyleRenameDialog(const std::string&) override { return std::nullopt; }
    void showStylePlayer(const StyleAudition&) override {}
    void openStyleEditorDialog(const StyleEditorTarget&, std::function<void(const formats::KorfItem&)>) override {}
    void openVirtualOrganForStyle(const StyleAudition&) override {}
    bool offers(std::string_view) const override { return false; }
    void showSetReport() override {}
    void saveSetAAsNew(MergeSetWindowState&) override {}
    void exportStyleMidi(MergeSetWindowState&, const formats::KorfItem&) override {}
    void checkIntegrityOfBoth(MergeSetWindowState&, std::function<void()> done) override { done(); }
};

// The first style group of the left side with at least two rows.
std::vector<ElementListItem> twoStylesOnTheLeft(MergeScreenState& page)
{
    page.panes().selectKind(K::style);
    for (const SoundListItem& group : page.elementsOfKind(true))
        if (group.items.size() >= 2)
            return {group.items.begin(), group.items.begin() + 2};
    return {};
}

std::vector<std::string> namesAt(const formats::SetDocument& document, const std::string& bank,
                                 std::initializer_list<int> slots)
{
    std::vector<std::string> names;
    const formats::StyleBank* found = merge::findBank(document, bank);
    for (const int slot : slots) {
        const formats::KorfItem* item = found ? found->file.itemAtSlot(slot) : nullptr;
        names.push_back(item ? merge::styleName(*item) : "");
    }
    return names;
}

TEST(MergePageRoad, CopiesSavesReopensAndBadFoldersOnTheLeftRoundAfterRound)
{
    RoadPage p;
    const fs::path setA = p.context.folder / "A.SET";
    const fs::path damaged = p.context.folder / "Cut.SET";
    const fs::path noSet = p.context.folder / "notes";
    bt::writePa4xConversionSet(setA);
    // SET B of each round holds styles of a size of its own, so no round's copy is a duplicate of an earlier one.
    const auto setBOfRound = [&](int round) {
        const fs::path folder = p.context.folder / ("B" + std::to_string(round) + ".SET");
        bt::writeMergeFixtureSet(folder, 2, 3, 600 + 40 * static_cast<std::size_t>(round));
        return folder;
    };
    bt::writePa4xConversionSet(damaged);
    test::truncateSecondBank(damaged);
    fs::create_directories(noSet);
    std::ofstream(noSet / "readme.txt") << "notes";
    const fs::path out = p.context.folder / "out";
    fs::create_directories(out);

    p.open(false, setA);
    fs::path saved;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int pa4xSlot = 20 + 4 * round;
        const int kstSlot = pa4xSlot + 2;
        const fs::path setB = setBOfRound(round);
        const std::string rock = "Rock " + std::to_string(round);
        const std::string pop = "Pop " + std::to_string(round);
        const fs::path kst = p.context.folder / ("B" + std::to_string(round) + ".KST");
        bt::KstTestSet().typicalStyle(rock, 2 * round).typicalStyle(pop, 2 * round + 1).write(kst);
        p.open(true, setB);

        // Two styles of SET B, undone and done again.
        const std::vector<ElementListItem> two = twoStylesOnTheLeft(*p.page);
        ASSERT_EQ(two.size(), 2u);
        p.page->copies().copyEntries(K::style, two, std::string("USER01.STY"), pa4xSlot);
        const std::vector<std::string> copied =
            namesAt(*p.workspace.setA().document, "USER01.STY", {pa4xSlot, pa4xSlot + 1});
        ASSERT_EQ(copied, (std::vector<std::string>{two[0].name, two[1].name})) << p.page->status().value_or("");
        p.page->undo();
        EXPECT_EQ(namesAt(*p.workspace.setA().document, "USER01.STY", {pa4xSlot}), std::vector<std::string>{""});
        p.page->redo();
        EXPECT_EQ(namesAt(*p.workspace.setA().document, "USER01.STY", {pa4xSlot, pa4xSlot + 1}), copied);

        // Saved as a new set, which is then SET A.
        test::ScriptedMergeDialogs dialogs;
        const std::string name = "Round" + std::to_string(round);
        p.context.fileDialogs.answerNext(out.string());
        dialogs.names.push_back(name);
        p.page->saving().saveSetAs(&dialogs);
        saved = out / (name + ".SET");
        ASSERT_TRUE(fs::is_directory(saved)) << p.page->status().value_or("");
        p.open(false, saved);
        ASSERT_EQ(p.workspace.setA().document->path, std::optional<fs::path>(saved));

        // On the left: a damaged set, a KST folder and a folder that is no set, which leaves the KST there.
        p.open(true, damaged);
        ASSERT_TRUE(p.workspace.setB().document);
        p.open(true, kst);
        ASSERT_TRUE(p.page->crossSource().path());
        p.open(true, noSet);
        ASSERT_TRUE(p.page->crossSource().path()) << "a refused folder changes nothing";

        // A style of the KST, converted and copied into the reopened SET A.
        p.page->copies().copyEntries(K::style, p.rows(true, K::style, "User 01"), std::string("USER01.STY"), kstSlot);
        EXPECT_EQ(namesAt(*p.workspace.setA().document, "USER01.STY", {kstSlot, kstSlot + 1}),
                  (std::vector<std::string>{rock, pop}))
            << p.page->status().value_or("");
        EXPECT_EQ(namesAt(*p.workspace.setA().document, "USER01.STY", {pa4xSlot, pa4xSlot + 1}), copied)
            << "the earlier copies are in the reopened set";
        p.page->clearCrossModelSource();
    }

    // The saved set on the right once more, and the detailed window over it with SET B on the left.
    // The last copy is not saved: the page asks, and the user drops it.
    p.context.interaction.answerNext(std::string(kDiscardChoice));
    p.open(false, saved);
    EXPECT_EQ(p.context.interaction.askedKeys().back(), "unsavedRightSet");
    p.open(true, setBOfRound(3));
    auto window =
        std::make_shared<MergeSetWindowState>(p.workspace, p.context.context, std::make_shared<PlainWindowDialogs>());
    EXPECT_FALSE(window->contentHashesOfA().empty());
    ASSERT_NE(window->selectedSourceBank(), nullptr);
    window->selectAll();
    ASSERT_GT(window->selectedCount(), 0);
    const int before = p.workspace.revision();
    window->copySelectedStyles();
    EXPECT_GT(p.workspace.revision(), before);
    EXPECT_FALSE(window->contentHashesOfA().empty());
}

} // namespace
} // namespace brovane::merge_screens
