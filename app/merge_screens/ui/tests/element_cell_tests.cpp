// The cells of a Merge pane over models made from their parts, with no page state and no screen: a tap chooses the
// row, a secondary click asks for the row's menu, a queued row carries its mark, and a double tap plays nothing while
// the page is busy.
#include "app/merge_screens/bank_actions.h"
#include "app/merge_screens/element_queue.h"
#include "app/merge_screens/merge_page_copy.h"
#include "app/merge_screens/rename_actions.h"
#include "app/merge_screens/row_actions.h"
#include "app/merge_screens/ui/element_cell.h"

#include "app/merge_screens/tests/page_links_rig.h"
#include "testing/screens/page_context_fixture.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
using merge::ElementListItem;
using K = merge::SetElementKind;

// The row points at an empty but non-null SoundEntry, enough for a cell that needs a Sound without
// any bank being read. Only the name, slot and pending mark vary between tests.
ElementListItem soundRow(const std::string& name, int slot, bool pending = false)
{
    ElementListItem row;
    row.group = "USER01.PCG";
    row.slot = slot;
    row.name = name;
    row.file = "SOUND/USER01.PCG";
    row.sound = std::make_shared<const formats::SoundEntry>();
    row.pending = pending;
    return row;
}

// Declaration order matters here: members are built from top to bottom, and later ones are handed
// earlier ones, as when rows takes usages and renames. Moving a member above something it is built
// from would pass on an object that does not exist yet.
struct Rig : test::PageLinksRig {
    // The session file lies in the fixture's own folder, which is why context has to be declared
    // before workspace.
    Rig() : workspace(context.folder / "data" / "sesioni.json", false)
    {
        resourceIndexOf = [this](bool) { return index; };
        // The pointer is shared, so the handler set on the next line is also seen through
        // services.
        services.rowHooks = hooks;
        // The viewer is replaced by a counter: a test learns that a double tap got through without
        // a window being opened.
        hooks->soundViewer = [this](const merge::ResourceIndexPtr&, const formats::SoundEntry&,
                                    const std::vector<std::string>&, RowActionHooks::SaveDrumKit) { ++viewed; };
        // The panes are set to the same kind as the rows that soundRow() makes.
        panes.selectKind(K::sound);
    }

    // Bundles the rig's parts with callbacks that capture this, so the rig must outlive the
    // returned cells. Both tests declare the rig first, and it is therefore destroyed last.
    PaneCells cells()
    {
        return std::make_shared<const PaneCellModels>(
            PaneCellModels{context.context, panes, quickPlay, rows, copies, banks, [this] { return busy; },
                           [this] { ++refreshes; }, [](bool, const ElementListItem&) {},
                           [](bool leftSide) {
                               // Only the side is filled in; the rest of the view keeps its
                               // defaults.
                               PaneView view;
                               view.leftSide = leftSide;
                               return view;
                           },
                           [this]() -> const std::vector<merge::SoundListItem>& { return rightGroups; },
                           [this](bool leftSide, const ElementListItem& row, const QPoint&) {
                               // A menu request is written down as side and name, such as "left
                               // Lead", and the position is dropped.
                               menus.push_back(std::string(leftSide ? "left " : "right ") + row.name);
                           },
                           alive});
    }

    bt::PageContextFixture context;
    merge::MergeWorkspace workspace;
    int viewed = 0;
    std::vector<std::string> menus;
    merge::ResourceIndexPtr index = merge::ResourceIndex::empty();
    std::vector<merge::SoundListItem> rightGroups;
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
    MergePanes panes{[](bool) { return 1; }, [] {}};
    PendingEdits pending;
    KstSides ksts;
    CrossModelSource cross;
    QuickPlayChoice quickPlay{[] {}};
    std::shared_ptr<RowActionHooks> hooks = std::make_shared<RowActionHooks>();
    MergePageServices services;
    // The index is fetched through a callback at the time of use, so it follows the rig's index
    // member.
    SoundUsages usages{false, workspace, cross, [this](bool) { return index; }};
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
    BankActions banks{false, workspace, context.context, panes, pending, services, links()};
};

// Follows one cell through choosing, unchoosing and the menu request, then makes two right-side
// cells for the cases of no row and a queued row.
TEST(ElementCellModels, ATapChoosesTheRowAndASecondaryClickAsksForItsMenu)
{
    Rig rig;
    const PaneCells cells = rig.cells();
    const ElementListItem lead = soundRow("Lead", 0);
    std::unique_ptr<ElementCell> cell(elementCell(cells, true, nullptr, 0, 0, &lead, 30));
    QTest::mouseClick(cell.get(), Qt::LeftButton, {}, cell->rect().center());
    // The choice is held as a set of row keys, so comparing it with a one-element set also shows
    // that nothing else was chosen.
    EXPECT_EQ(rig.panes.pane(true).selection, (std::set<std::string>{merge::entryRefKey(lead)}));
    EXPECT_EQ(rig.refreshes, 1);
    // Tapped again with Control it leaves the choice.
    QTest::mouseClick(cell.get(), Qt::LeftButton, Qt::ControlModifier, cell->rect().center());
    EXPECT_TRUE(rig.panes.pane(true).selection.empty());

    // The signal is emitted by hand instead of sending a mouse event, so the check covers the
    // handler connected to it and not how a platform raises context menus.
    Q_EMIT cell->customContextMenuRequested(cell->rect().center());
    EXPECT_EQ(rig.menus, (std::vector<std::string>{"left Lead"}));

    // A free slot offers no menu; a queued row carries the mark with its translated tip.
    std::unique_ptr<ElementCell> empty(elementCell(cells, false, nullptr, 0, 1, nullptr, 30));
    // With this policy Qt does not emit customContextMenuRequested, so the null row has no way to
    // ask for a menu.
    EXPECT_EQ(empty->contextMenuPolicy(), Qt::DefaultContextMenu);
    const ElementListItem queued = soundRow("Queued", 2, true);
    std::unique_ptr<ElementCell> pendingCell(elementCell(cells, false, nullptr, 0, 2, &queued, 30));
    const auto* mark = pendingCell->findChild<QLabel*>("pendingMark");
    ASSERT_TRUE(mark);
    // The rig never sets a language, so the tip is expected in the Albanian wording.
    EXPECT_EQ(mark->toolTip().toStdString(), "Në pritje të Save Set As");
}

// The same cell is used for both taps. The busy callback reads the rig's flag when it is called,
// so changing the flag takes effect without building the cells again.
TEST(ElementCellModels, ADoubleTapPlaysTheRowThroughTheRowActionsUnlessThePageIsBusy)
{
    Rig rig;
    const PaneCells cells = rig.cells();
    const ElementListItem lead = soundRow("Lead", 0);
    std::unique_ptr<ElementCell> cell(elementCell(cells, true, nullptr, 0, 0, &lead, 30));
    rig.busy = true;
    QTest::mouseDClick(cell.get(), Qt::LeftButton, {}, cell->rect().center());
    // The refused tap must not be kept for later either: the count of exactly one at the end would
    // then be two.
    EXPECT_EQ(rig.viewed, 0);
    rig.busy = false;
    QTest::mouseDClick(cell.get(), Qt::LeftButton, {}, cell->rect().center());
    EXPECT_EQ(rig.viewed, 1); // a Sound row opens the Sound viewer
}

} // namespace
} // namespace brovane::merge_screens
