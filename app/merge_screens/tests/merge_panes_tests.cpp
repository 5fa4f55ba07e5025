// The two sides' view state of a Merge page on its own: banks clamped to what each side lists, a new kind starting
// both sides afresh, and the page told of each change.
#include "app/merge_screens/merge_panes.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

struct Panes {
    int leftGroups = 30;
    int rightGroups = 0;
    int told = 0;
    MergePanes panes{[this](bool leftSide) { return leftSide ? leftGroups : rightGroups; }, [this] { ++told; }};
};

TEST(MergePanes, SelectBankClampsToTheSidesGroupsAndFollowsWithTheOrganPage)
{
    Panes p;
    struct Case {
        bool leftSide;
        int index;
        int bank;
        int organPage;
    };
    for (const Case& c : {Case{true, 13, 13, 1}, Case{true, 99, 29, 2}, Case{true, -4, 0, 0}, Case{false, 5, 0, 0}}) {
        p.panes.pane(c.leftSide).slotPage = 3;
        p.panes.selectBank(c.leftSide, c.index);
        const MergePaneState& pane = p.panes.pane(c.leftSide);
        EXPECT_EQ(pane.bankIndex, c.bank) << c.index;
        EXPECT_EQ(pane.organBankPage, c.organPage) << c.index;
        EXPECT_EQ(pane.slotPage, -1) << "the slot page is chosen again on the next build";
    }
    // The bank column's tap is not clamped: the build resolves it.
    p.panes.tapBank(false, 7);
    EXPECT_EQ(p.panes.pane(false).bankIndex, 7);
    EXPECT_EQ(p.told, 5);
}

TEST(MergePanes, ANewKindStartsBothSidesAfreshAndTheSameSearchTellsNothing)
{
    Panes p;
    p.panes.setSearch(true, "pop");
    p.panes.setSearch(true, "pop");
    EXPECT_EQ(p.told, 1);
    p.panes.pane(true).selection.insert("USER01.STY#0");
    p.panes.selectBank(true, 14);
    p.panes.setSlotPage(false, 2);
    p.panes.toggleOrganView();

    p.panes.selectKind(merge::SetElementKind::pad);
    EXPECT_EQ(p.panes.kind(), merge::SetElementKind::pad);
    for (bool leftSide : {true, false}) {
        const MergePaneState& pane = p.panes.pane(leftSide);
        EXPECT_EQ(pane.bankIndex, 0);
        EXPECT_EQ(pane.slotPage, -1);
        EXPECT_EQ(pane.organBankPage, 0);
        EXPECT_TRUE(pane.search.empty());
        EXPECT_TRUE(pane.selection.empty());
    }
    EXPECT_TRUE(p.panes.organView()) << "the view stays as the user chose it";
}

} // namespace
} // namespace brovane::merge_screens
