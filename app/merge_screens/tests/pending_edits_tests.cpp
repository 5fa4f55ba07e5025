// The pending edits of the Merge Pa5X page and their undo history, on their own.
#include "app/merge_screens/pending_edits.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

using merge::SetElementKind;

TEST(PendingEdits, UndoAndRedoStepThroughTheSnapshotsAndANewEditForgetsRedo)
{
    PendingEdits edits;
    EXPECT_FALSE(edits.canUndo());
    EXPECT_FALSE(edits.undo()) << "nothing to undo changes nothing";

    // pushUndo() comes before each edit because it keeps the state as it was until then; called
    // after the edit, it would keep the change and undo would not take it back.
    edits.pushUndo();
    edits.edit().removedNames.insert("STYLE/a.stg");
    edits.pushUndo();
    edits.edit().elementRenames["STYLE/b.stg"] = "B";
    ASSERT_EQ(edits.changeCount(), 2);

    ASSERT_TRUE(edits.undo());
    // The last snapshot was taken between the two edits, so this undo drops the rename and keeps
    // the removed name.
    EXPECT_EQ(edits.pending().removedNames.size(), 1u);
    EXPECT_TRUE(edits.pending().elementRenames.empty());
    ASSERT_TRUE(edits.undo());
    EXPECT_EQ(edits.changeCount(), 0);
    EXPECT_FALSE(edits.undo());
    EXPECT_TRUE(edits.canRedo());

    ASSERT_TRUE(edits.redo());
    EXPECT_EQ(edits.pending().removedNames.size(), 1u);
    // One redo step, the rename, is still waiting here, so the checks below show that it is
    // dropped.
    edits.pushUndo();
    edits.edit().createdFolders.insert(pendingItemKey(SetElementKind::style, "New"));
    EXPECT_FALSE(edits.canRedo()) << "a new edit forgets the redo steps";
    EXPECT_FALSE(edits.redo());
    EXPECT_EQ(edits.pending().createdFolders, (std::set<std::string>{"style|New"}));
}

TEST(PendingEdits, ClearDropLastAndRestore)
{
    PendingEdits edits;
    edits.pushUndo();
    edits.edit().pendingMoves.push_back({"STYLE/a.stg", "User 02", 3});
    // An edit that changed nothing leaves no step behind.
    edits.pushUndo();
    // Without this, the next undo would only return to the second snapshot, which already holds
    // the move, and canUndo() would still be true.
    edits.dropLastUndo();
    ASSERT_TRUE(edits.undo());
    EXPECT_FALSE(edits.canUndo());
    EXPECT_TRUE(edits.pending().pendingMoves.empty());

    const MergePageSnapshot saved = [] {
        MergePageSnapshot s;
        s.stagedFiles["SOUND/USER01.PCG"] = formats::SharedBytes{};
        return s;
    }();
    edits.restore(saved);
    // The staged file counts as one change even with default-constructed bytes.
    EXPECT_EQ(edits.changeCount(), 1);
    edits.clear();
    EXPECT_EQ(edits.changeCount(), 0);
    EXPECT_FALSE(edits.canUndo());
    EXPECT_FALSE(edits.canRedo()) << "a new right-hand KST starts a new history";
}

} // namespace
} // namespace brovane::merge_screens
