// The row menu on its own, over the action models of a Merge Pa5X page made from their parts and hand-made rows of
// the right KST: the entries it offers as the page stands, and where a chosen entry goes. No page state is made.
#include "app/merge_screens/element_menu.h"
#include "app/merge_screens/element_queue.h"
#include "app/merge_screens/entry_move_action.h"
#include "app/merge_screens/merge_page_copy.h"
#include "app/merge_screens/rename_actions.h"
#include "app/merge_screens/resource_actions.h"
#include "app/merge_screens/row_actions.h"

#include "app/merge_screens/tests/page_links_rig.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
using merge::ElementListItem;
using K = merge::SetElementKind;
using Lines = std::vector<std::string>;

ElementListItem keyboardSetRow(const std::string& name, bool pending)
{
    ElementListItem row;
    row.group = "USER01";
    row.slot = 0;
    row.name = name;
    row.file = "KEYBOARDSET/USER01/" + name + ".KBS";
    row.pending = pending;
    return row;
}

Lines valuesOf(const std::vector<ElementMenuEntry>& entries, bool enabledOnly = false)
{
    Lines values;
    for (const ElementMenuEntry& entry : entries)
        if (!enabledOnly || entry.enabled)
            values.push_back(entry.value);
    return values;
}

// The models of a Merge Pa5X page with no KST open, over links whose busy flag, status and redraws the rig holds.
struct Rig : test::PageLinksRig {
    Rig() : workspace(context.folder / "data" / "sesioni.json", false)
    {
        services.rowHooks = hooks;
        panes.selectKind(K::keyboardSet);
    }

    bt::PageContextFixture context;
    merge::MergeWorkspace workspace;
    MergePanes panes{[](bool) { return 0; }, [] {}};
    PendingEdits pending;
    KstSides ksts;
    CrossModelSource cross;
    std::shared_ptr<RowActionHooks> hooks = std::make_shared<RowActionHooks>();
    MergePageServices services;
    SoundUsages usages{false, workspace, cross, [](bool) { return merge::ResourceIndexPtr(); }};
    RenameActions renames{false, workspace, context.context, panes, pending, services, links()};
    RowActions rows{false, workspace, context.context, panes, pending, ksts, cross, services, usages, renames, links()};
    CopyQueue queue{context.context, panes, pending, links()};
    CopyActions copies{MergePageKind::pa5x,
                       workspace,
                       context.context,
                       panes,
                       pending,
                       ksts,
                       cross,
                       services,
                       queue,
                       CopyActions::Links{links(), [this]() -> const std::optional<std::string>& { return status; },
                                          [] { return true; },
                                          [](const std::filesystem::path&, bool, std::function<void()>) {}}};
    ResourceActions resources{false, workspace, context.context, panes, pending, ksts, services, links()};
    EntryMoves moves{false, workspace, context.context, panes, pending, services, links()};
    ElementMenu menu{
        false,  workspace, context.context, panes, pending, services, {rows, copies, renames, resources, moves},
        links()};
};

TEST(ElementMenuModel, OffersTheRowsEntriesWithTheScreensHooksAndNoneWhileBusy)
{
    Rig rig;
    const ElementListItem live = keyboardSetRow("Live", false);
    EXPECT_EQ(valuesOf(rig.menu.entries(false, live)), (Lines{"kbdPlay", "rename", "remove", "purge", "move"}));
    // The player's entry stays in the list, but runs only once the screen has given the player.
    EXPECT_EQ(valuesOf(rig.menu.entries(false, live), true), (Lines{"rename", "remove", "purge", "move"}));
    rig.hooks->keyboardSetPlayer = [](const std::string&, const convert::KeyboardSetPartSounds&,
                                      const merge::ResourceIndexPtr&, const std::string&,
                                      const RowActionHooks::UsageOf&) {};
    EXPECT_EQ(valuesOf(rig.menu.entries(false, live), true), (Lines{"kbdPlay", "rename", "remove", "purge", "move"}));
    EXPECT_EQ(valuesOf(rig.menu.entries(true, live), true), (Lines{"kbdPlay", "copy"}));

    rig.busy = true;
    EXPECT_EQ(valuesOf(rig.menu.entries(false, live)).size(), 5u);
    EXPECT_EQ(valuesOf(rig.menu.entries(false, live), true), Lines{});
}

TEST(ElementMenuModel, RunsTheChosenEntryOnThePendingEditsOrTheRowActions)
{
    Rig rig;
    const ElementListItem live = keyboardSetRow("Live", false);
    rig.pending.pushUndo();
    rig.pending.edit().elementRenames[*live.file] = "Live 2";
    rig.menu.run(false, live, "remove");
    EXPECT_TRUE(rig.pending.pending().removedNames.contains(*live.file));
    EXPECT_FALSE(rig.pending.pending().elementRenames.contains(*live.file));
    EXPECT_EQ(rig.status, "\"Live\" hiqet nga kopja kur shtyp Save Set As. Origjinali nuk preket.");

    // Every queued copy of the element leaves the queue at once; other queued rows stay.
    const ElementListItem queued = keyboardSetRow("Queued", true);
    rig.pending.pushUndo();
    rig.pending.edit().pendingCopies = {{K::keyboardSet, "/b", queued, "USER01", 0},
                                        {K::keyboardSet, "/b", queued, "USER02", 3},
                                        {K::keyboardSet, "/b", keyboardSetRow("Other", true), "USER01", 1}};
    EXPECT_EQ(valuesOf(rig.menu.entries(false, queued)), (Lines{"kbdPlay", "unpend"}));
    const int refreshes = rig.refreshes;
    rig.menu.run(false, queued, "unpend");
    ASSERT_EQ(rig.pending.pending().pendingCopies.size(), 1u);
    EXPECT_EQ(rig.pending.pending().pendingCopies[0].row.name, "Other");
    EXPECT_GT(rig.refreshes, refreshes);

    // A player's entry goes to the row actions: with no KST on the right there is nothing to play, and it says so.
    rig.hooks->keyboardSetPlayer = [](const std::string&, const convert::KeyboardSetPartSounds&,
                                      const merge::ResourceIndexPtr&, const std::string&,
                                      const RowActionHooks::UsageOf&) { FAIL() << "nothing to play"; };
    rig.menu.run(false, live, "kbdPlay");
    EXPECT_EQ(rig.status, "Keyboard Set-i nuk u lexua: Live");

    // While the page is busy nothing runs.
    rig.busy = true;
    rig.status.reset();
    rig.menu.run(false, keyboardSetRow("Other", false), "remove");
    EXPECT_FALSE(rig.pending.pending().removedNames.contains("KEYBOARDSET/USER01/Other.KBS"));
    EXPECT_FALSE(rig.status);
}

} // namespace
} // namespace brovane::merge_screens
