// The self-test's merge checks over fixture sets: the whole road passes on a pair whose copy moves a Sound, and each
// kind of fault fails the check that meets it and stops the road there.
#include "app/merge/merge_self_test.h"

#include "app/analysis/set_structure_check.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/set_folder.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/app_modes.h"
#include "app/shell/safe_write.h"
#include "testing/merge_copy_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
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
    addMergeRoadChecks(sets, run, analysis::setStructureForSelfTest);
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
    // A damaged input is the input's fault, not the merge's: a WARN under its structure check, no FAIL.
    bt::ScratchFolder scratch;
    const std::string damaged = mergeChecks(scratch, {.damagedBankInA = true});
    EXPECT_NE(damaged.find("OK  structure SET A\nWARN  structure SET A: a fault of the input, before the merge: "),
              std::string::npos)
        << damaged;
    EXPECT_NE(damaged.find("OK  structure SET B\n"), std::string::npos) << damaged;
    EXPECT_EQ(damaged.find("FAIL"), std::string::npos) << damaged;
    // The merge keeps the damaged bank byte for byte: SET A's own problem, named above, is not the merged set's.
    EXPECT_NE(damaged.find("OK  reopen and verify the merged set\n"), std::string::npos) << damaged;

    // A folder that is no Pa4X set ends its round trip at the opening; a set that cannot be read ends the road there.
    bt::ScratchFolder other;
    const std::filesystem::path plain = other / "plain";
    std::filesystem::create_directories(plain);
    bt::writeCopyPair(other / "A.SET", other / "B.SET");
    shell::SelfTestRun run;
    addSetRoundTripChecks("SET A", plain, plain, run);
    addMergeRoadChecks(shell::SelfTestSets{other / "missing.SET", other / "B.SET", plain}, run,
                       analysis::setStructureForSelfTest);
    const std::string text = run.reportText();
    EXPECT_EQ(text.substr(0, text.find('\n')), "FAIL  open SET A: plain is not a Pa4X set folder");
    EXPECT_NE(text.find("\nFAIL  open merge SET A and SET B: "), std::string::npos) << text;
    EXPECT_EQ(text.find("save SET A"), std::string::npos) << text;
    EXPECT_EQ(text.find("structure"), std::string::npos) << text;
}

TEST(MergeSelfTest, EveryFileInABankPositionThatDoesNotReadAsAContainerIsNamedAsTheInputsFault)
{
    const auto writeBytes = [](const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    const struct {
        const char* file;
        std::function<void(const std::filesystem::path&)> damage;
    } cases[] = {
        {"SOUND/USER01.PCG", [&](const std::filesystem::path& path) { std::filesystem::resize_file(path, 12); }},
        {"STYLE/USER02.STY", [&](const std::filesystem::path& path) { writeBytes(path, ""); }},
        {"MULTISMP/RAM.KMP",
         [&](const std::filesystem::path& path) { writeBytes(path, "root:x:0:0:root:/root:/bin/bash\n"); }},
        {"PCM/RAM01.PCM", [&](const std::filesystem::path& path) { writeBytes(path, std::string(40, 'K')); }},
    };
    for (const auto& c : cases)
        for (const std::string input : {"A", "B"}) {
            SCOPED_TRACE(std::string(c.file) + " of SET " + input);
            bt::ScratchFolder scratch;
            bt::writeCopyPair(scratch / "A.SET", scratch / "B.SET");
            c.damage(scratch / (input + ".SET") / c.file);
            const std::filesystem::path report = scratch / "raporti.txt";
            std::ostringstream out, err;
            const auto options = shell::parseArguments(
                {"--selftest", (scratch / "A.SET").string(), (scratch / "B.SET").string(), report.string()});
            const int code = shell::runSelfTest(
                options,
                [](const shell::SelfTestSets& sets, shell::SelfTestRun& run) {
                    addMergeRoadChecks(sets, run, analysis::setStructureForSelfTest);
                },
                out, err);
            const std::string text = shell::readWholeFile(report);
            const std::string other = input == "A" ? "B" : "A";
            // One of the WARN lines of the damaged input names the file.
            const std::string warned = "WARN  structure SET " + input + ": a fault of the input, before the merge: ";
            bool named = false;
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);)
                named =
                    named || (line.starts_with(warned) && line.find(std::string(c.file) + ": ") != std::string::npos);
            EXPECT_TRUE(named) << text;
            EXPECT_NE(text.find("OK  structure SET " + other + "\n"), std::string::npos) << text;
            EXPECT_EQ(text.find("FAIL  structure"), std::string::npos) << text;
            EXPECT_EQ(text.find("FAIL  reopen and verify the merged set"), std::string::npos) << text;
            EXPECT_EQ(code, text.find("FAIL") == std::string::npos ? 0 : 1) << text;
        }
}

TEST(MergeSelfTest, ATemporarySaveFolderIsRefusedAsAnInputOfTheWholeRun)
{
    // Named with or without a trailing separator, the folder an interrupted save left is no set to copy.
    bt::ScratchFolder scratch;
    bt::writeCopyPair(scratch / "A.SET.saving-0a1b2c3d", scratch / "B.SET");
    for (const std::string& given :
         {(scratch / "A.SET.saving-0a1b2c3d").string(), (scratch / "A.SET.saving-0a1b2c3d").string() + "/"}) {
        SCOPED_TRACE(given);
        const std::filesystem::path report = scratch / "raporti.txt";
        std::ostringstream out, err;
        bool suiteRan = false;
        const int code = shell::runSelfTest(
            shell::parseArguments({"--selftest", given, (scratch / "B.SET").string(), report.string()}),
            [&](const shell::SelfTestSets&, shell::SelfTestRun&) { suiteRan = true; }, out, err);
        EXPECT_EQ(code, 1);
        EXPECT_FALSE(suiteRan);
        const std::string text = shell::readWholeFile(report);
        EXPECT_NE(text.find("FAIL  copy SET A: " + std::string(formats::kTemporarySaveFolderText) + "\n"),
                  std::string::npos)
            << text;
    }
}

TEST(MergeSelfTest, ATemporarySaveFolderIsRefusedWithWhatItIs)
{
    bt::ScratchFolder scratch;
    bt::writeCopyPair(scratch / "A.SET.saving-0a1b2c3d", scratch / "B.SET");
    shell::SelfTestRun run;
    addSetRoundTripChecks("SET A", scratch / "A.SET.saving-0a1b2c3d", scratch.path(), run);
    EXPECT_EQ(run.reportText(), "FAIL  open SET A: " + std::string(formats::kTemporarySaveFolderText) +
                                    "\n0 passed, 1 failed, 0 skipped\n");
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
    addMergeRoadChecks({scratch / "A.SET", scratch / "B.SET", scratch / "work"}, run,
                       analysis::setStructureForSelfTest);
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
