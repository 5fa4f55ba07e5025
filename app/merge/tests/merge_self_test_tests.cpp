// The self-test's merge checks over fixture sets: the whole road passes on a pair whose copy moves a Sound, and each
// kind of fault fails the check that meets it and stops the road there.
#include "app/merge/merge_self_test.h"

#include "app/formats/korf_record.h"
#include "app/merge/style_bank_ops.h"

#include "testing/merge_copy_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace brovane::merge {
namespace {

namespace bt = brovane::testing;

std::string mergeChecks(const bt::ScratchFolder& scratch, const bt::CopyPairOptions& options = {})
{
    bt::writeCopyPair(scratch / "A.SET", scratch / "B.SET", options);
    std::filesystem::create_directories(scratch / "work");
    const shell::SelfTestSets sets{scratch / "A.SET", scratch / "B.SET", scratch / "work"};
    shell::SelfTestRun run;
    addSetRoundTripChecks("SET A", sets.setA, sets.workFolder, run);
    addSetRoundTripChecks("SET B", sets.setB, sets.workFolder, run);
    addMergeRoadChecks(sets, run);
    return run.reportText();
}

TEST(MergeSelfTest, TheWholeRoadPassesOnAPairWhoseCopyMovesASound)
{
    bt::ScratchFolder scratch;
    EXPECT_EQ(mergeChecks(scratch), "OK  open SET A\n"
                                    "OK  save SET A\n"
                                    "OK  verify SET A\n"
                                    "OK  open SET B\n"
                                    "OK  save SET B\n"
                                    "OK  verify SET B\n"
                                    "OK  open merge SET A and SET B\n"
                                    "OK  structure SET A\n"
                                    "OK  structure SET B\n"
                                    "OK  plan a style bank of SET B into SET A\n"
                                    "OK  apply the plan\n"
                                    "OK  undo the copy\n"
                                    "OK  redo the copy\n"
                                    "OK  plan again: every style is in SET A\n"
                                    "OK  save the merged set\n"
                                    "OK  reopen and verify the merged set\n"
                                    "OK  copied styles at their slots, with their bank's number\n"
                                    "17 passed, 0 failed, 0 skipped\n");
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "work" / "merged.SET"));
}

TEST(MergeSelfTest, FaultsFailTheCheckThatMeetsThem)
{
    bt::ScratchFolder scratch;
    const std::string damaged = mergeChecks(scratch, {.damagedBankInA = true});
    EXPECT_NE(damaged.find("FAIL  structure SET A: "), std::string::npos) << damaged;
    EXPECT_NE(damaged.find("OK  structure SET B\n"), std::string::npos) << damaged;

    // A folder that is no Pa4X set ends its round trip at the opening; a set that cannot be read ends the road there.
    bt::ScratchFolder other;
    const std::filesystem::path plain = other / "plain";
    std::filesystem::create_directories(plain);
    bt::writeCopyPair(other / "A.SET", other / "B.SET");
    shell::SelfTestRun run;
    addSetRoundTripChecks("SET A", plain, plain, run);
    addMergeRoadChecks(shell::SelfTestSets{other / "missing.SET", other / "B.SET", plain}, run);
    const std::string text = run.reportText();
    EXPECT_EQ(text.substr(0, text.find('\n')), "FAIL  open SET A: plain is not a Pa4X set folder");
    EXPECT_NE(text.find("\nFAIL  open merge SET A and SET B: "), std::string::npos) << text;
    EXPECT_EQ(text.find("save SET A"), std::string::npos) << text;
    EXPECT_EQ(text.find("structure"), std::string::npos) << text;
}

TEST(MergeSelfTest, ASourceWithoutStylesSkipsTheCopyAndStillSavesSetA)
{
    bt::ScratchFolder scratch;
    const std::string text = mergeChecks(scratch, {.styles = 0});
    const std::string skipped = "SKIP  plan a style bank of SET B into SET A: SET B has no style to copy\n"
                                "SKIP  apply the plan: SET B has no style to copy\n"
                                "SKIP  undo the copy: SET B has no style to copy\n"
                                "SKIP  redo the copy: SET B has no style to copy\n"
                                "SKIP  plan again: every style is in SET A: SET B has no style to copy\n"
                                "OK  save the merged set\n"
                                "OK  reopen and verify the merged set\n"
                                "SKIP  copied styles at their slots, with their bank's number: nothing was copied\n"
                                "11 passed, 0 failed, 6 skipped\n";
    EXPECT_TRUE(text.ends_with(skipped)) << text;
    EXPECT_EQ(text.find("FAIL"), std::string::npos) << text;
}

TEST(MergeSelfTest, ABankWhoseRecordsDisagreeIsKeptWarnedOfAndCopiedIntoWithItsOwnNumber)
{
    bt::ScratchFolder scratch;
    bt::writeCopyPair(scratch / "A.SET", scratch / "B.SET");
    // SET A's USER01.STY as a keyboard may leave it: a second style whose records say bank 25, the first's 17.
    const std::filesystem::path bankFile = scratch / "A.SET" / "STYLE" / "USER01.STY";
    formats::KorfContainer bank = formats::readKorfContainer(formats::readFileBytes(bankFile));
    putStyleAtPlace(bank, bank.items.front(), 25, 9);
    formats::writeKorfContainerFile(bank, bankFile);

    std::filesystem::create_directories(scratch / "work");
    shell::SelfTestRun run;
    addMergeRoadChecks({scratch / "A.SET", scratch / "B.SET", scratch / "work"}, run);
    const std::string text = run.reportText();
    EXPECT_TRUE(run.allPassed()) << text;
    EXPECT_NE(text.find("OK  structure SET A\n"
                        "WARN  structure SET A: STYLE/USER01.STY/10 \"Own\": banka 25 në vend të 17\n"
                        "WARN  structure SET A: STYLE/USER01.STY/10 \"Own\": banka 25 në vend të 17\n"
                        "OK  structure SET B\n"),
              std::string::npos)
        << text;

    // Saved: the odd records as they were, every copied record with the bank's own number.
    const formats::SetDocument saved = formats::readSetDocument(scratch / "work" / "merged.SET");
    const formats::StyleBank* written = findBank(saved, "USER01.STY");
    ASSERT_TRUE(written);
    ASSERT_EQ(written->file.items.size(), 5u);
    for (const formats::KorfItem& style : written->file.items)
        for (const formats::KorfEntry& entry : style.entries)
            EXPECT_EQ(formats::korfRecordBank(entry.record.view()), style.slot() == 9 ? 25 : 17) << style.slot();
}

} // namespace
} // namespace brovane::merge
