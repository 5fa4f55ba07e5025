// The journalled placement of a copy whose source set is temporary: its op is checked before use, placed as one step
// and replayed to the digest it journalled without anything but SET A on disk.
#include "app/merge/edit_op.h"
#include "app/merge/session_replay.h"
#include "app/merge/session_store.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/tests/workspace_test_support.h"
#include "app/shell/user_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace brovane::merge {
namespace {

TEST(CrossCopyJournal, TheCrossCopyOpIsCheckedBeforeUse)
{
    formats::KorfItem style;
    style.entries.push_back({formats::SharedBytes{1, 2, 3}, formats::SharedBytes{4, 5}});
    PlacedCopy placed{
        "Kopjim 1 stilesh nga Pa5X", {{"USER01.STY", 47, style}}, {{"SOUND/USER01.PCG", formats::SharedBytes{9, 8}}}};
    EditOp good = ops::crossCopy(placed);
    good["digest"] = 7;
    const PlacedCopy back = placedCopyOfOp(good);
    EXPECT_EQ(back.label, placed.label);
    ASSERT_EQ(back.styles.size(), 1u);
    EXPECT_EQ(back.styles[0].slot, 47);
    EXPECT_EQ(back.files.at("SOUND/USER01.PCG").view().size(), 2u);

    const std::vector<std::function<void(EditOp&)>> faults = {
        [](EditOp& op) { op.erase("digest"); },
        [](EditOp& op) { op["styles"][0][0] = "../USER01.STY"; },
        [](EditOp& op) { op["styles"][0][1] = 48; },
        [](EditOp& op) { op["styles"][0][2] = "AA=="; },
        [](EditOp& op) { op["files"][0][0] = "../../outside.PCG"; },
        [](EditOp& op) { op["files"][0][0] = "/etc/passwd"; },
        [](EditOp& op) { op["files"][0][1] = "not base64!"; },
        [](EditOp& op) { op.erase("label"); },
    };
    for (std::size_t i = 0; i < faults.size(); ++i) {
        EditOp bad = good;
        faults[i](bad);
        EXPECT_THROW(checkJournalOp(bad), shell::UserError) << i << " " << bad.dump();
    }
}

TEST(PlacedCopy, OneStepThatReplaysToItsDigestOnSetAAlone)
{
    test::OpenedSet set(1, 3);
    const std::int64_t before = set.workspace.digestOfA();
    const formats::KorfItem moved = *findBank(set.a(), "USER01.STY")->file.itemAtSlot(1);
    PlacedCopy placed{"Kopjim 2 stilesh nga Pa5X",
                      {{"USER01.STY", 20, moved}, {"USER07.STY", 0, moved}},
                      {{"SOUND/USER01.PCG", formats::SharedBytes{1, 2, 3}}}};
    set.workspace.placeCopy(placed, {"  a line of the copy"});
    EXPECT_EQ(set.workspace.revision(), 1);
    EXPECT_NE(findBank(set.a(), "USER07.STY"), nullptr) << "a missing bank is made";
    EXPECT_EQ(set.workspace.undoJournal()->history().back().text, "  a line of the copy");
    const auto names = test::journalOpNames(set.journalFile);
    ASSERT_EQ(names.back(), "crossCopy");

    // A path that leaves the set is refused before the step, and nothing placed makes no step.
    PlacedCopy outside{"x", {}, {{"../outside.PCG", formats::SharedBytes{1}}}};
    EXPECT_THROW(set.workspace.placeCopy(outside), shell::UserError);
    try {
        set.workspace.placeCopy(outside);
        ADD_FAILURE() << "not refused";
    }
    catch (const shell::UserError& error) {
        // The words the page has always shown, the path as the value of the source text.
        EXPECT_EQ(std::string(error.what()), "Shteg jashtë dosjes së setit: ../outside.PCG");
        EXPECT_EQ(error.source(), "Shteg jashtë dosjes së setit: {p}");
    }
    set.workspace.placeCopy(PlacedCopy{"nothing", {}, {}});
    EXPECT_EQ(set.workspace.revision(), 1);

    const auto journal = readSessionFile(set.journalFile);
    ASSERT_TRUE(journal);
    MergeWorkspace again(set.scratch / "again.json", true);
    EXPECT_EQ(again.replaySession(journal->ops, {}), "U rikthyen 2 hapa të sesionit të fundit");
    EXPECT_EQ(again.digestOfA(), set.workspace.digestOfA());
    EXPECT_EQ(test::stateBytes(*again.setA().document), test::stateBytes(set.a()));

    ASSERT_TRUE(set.workspace.undo());
    EXPECT_EQ(set.workspace.digestOfA(), before);
}

} // namespace
} // namespace brovane::merge
