// The self-test's Pad and Sound copy checks on fixture sets: they pass on sound sets, saving the copies and finding
// them again, name the failing check when SET A cannot take the Pad, and skip what SET B does not hold.
#include "app/merge_screens/copy_self_test.h"

#include "app/formats/bank_tables.h"
#include "app/merge_screens/self_test_checks.h"
#include "app/shell/app_modes.h"

#include "testing/merge_copy_fixtures.h"
#include "testing/merge_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;

shell::SelfTestSets writeSets(const bt::ScratchFolder& scratch, const bt::FileTree& extraA)
{
    bt::ResourceSetSpec spec;
    spec.resources = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    spec.sounds = {{"Piano", 9, 0, {spec.resources.multisamples[0].id}}};
    bt::FileTree filesB = bt::resourceSetFiles(spec);
    filesB["PAD/USER01.PAD"] = bt::pa4xPadBank({{"Keys", 2, formats::userSoundAddress(9, 0)}});
    filesB["KEYBOARDSET/USER01.PRF"] =
        bt::pa4xKeyboardSetBank({{"Live", 0, {*formats::userSoundAddress(9, 0), {2, 0, 1}, {2, 0, 1}, {2, 0, 1}}}});
    bt::writeMergeFixtureSet(scratch / "A.SET", 1, 1);
    bt::writeTree(scratch / "A.SET", extraA);
    bt::writeMergeFixtureSet(scratch / "B.SET", 1, 1);
    bt::writeTree(scratch / "B.SET", filesB);
    std::filesystem::create_directories(scratch / "work");
    return {scratch / "A.SET", scratch / "B.SET", scratch / "work"};
}

TEST(CopySelfTest, PadAndSoundCopiesPassOnFixtureSets)
{
    bt::ScratchFolder scratch;
    shell::SelfTestRun run;
    addCopySelfTests(writeSets(scratch, {{"SOUND/USER01.PCG", bt::pcgBank({{"Mine", 9, 0, {}}})}}), run);
    EXPECT_EQ(run.reportText(), "OK  open SET A and SET B for the copies\n"
                                "OK  copy a Pad of SET B into SET A\n"
                                "OK  save the Pad copy and find it again\n"
                                "OK  copy a Keyboard Set of SET B into SET A\n"
                                "OK  copy a Sound of SET B into SET A\n"
                                "OK  save the Sound copy and find it again\n"
                                "6 passed, 0 failed, 0 skipped\n");
    for (const char* saved : {"pad_copy.SET", "sound_copy.SET"})
        EXPECT_TRUE(std::filesystem::is_directory(scratch / "work" / saved)) << saved;
}

TEST(CopySelfTest, ASetBOfSoundsAloneSkipsTheStyleAndPadCopiesAndPasses)
{
    bt::ScratchFolder scratch;
    bt::ResourceSetSpec spec;
    spec.resources = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    spec.sounds = {{"Piano", 9, 0, {spec.resources.multisamples[0].id}}};
    bt::writeTree(scratch / "B.SET", bt::resourceSetFiles(spec));
    bt::writeCopyPair(scratch / "A.SET", scratch / "unused.SET"); // SET A: a style and a Sound of its own
    const std::filesystem::path report = scratch / "raporti.txt";
    std::ostringstream out, err;
    const int code = shell::runSelfTest(shell::parseArguments({"--selftest", (scratch / "A.SET").string(),
                                                               (scratch / "B.SET").string(), report.string()}),
                                        runSelfTestChecks, out, err);
    std::ifstream in(report);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(code, 0) << text;
    EXPECT_EQ(text.find("FAIL"), std::string::npos) << text;
    for (const char* line : {"SKIP  plan a style bank of SET B into SET A: SET B has no style to copy\n",
                             "SKIP  copy a Pad of SET B into SET A: SET B has no Pad\n",
                             "SKIP  preview and simulate a style copy: SET B has no style to copy\n",
                             "SKIP  save the Pad copy and find it again: SET B has no Pad\n",
                             "SKIP  copy a Keyboard Set of SET B into SET A: SET B has no Keyboard Set\n",
                             "OK  save the Sound copy and find it again\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_NE(text.find(" passed, 0 failed, 10 skipped\n"), std::string::npos) << text;
}

TEST(CopySelfTest, AnUnreadablePadBankOfSetAFailsThePadCheck)
{
    bt::ScratchFolder scratch;
    shell::SelfTestRun run;
    // SET A's Sound bank is sound, so that the damaged Pad bank is what stops the check.
    addCopySelfTests(writeSets(scratch, {{"PAD/USER01.PAD", bt::bytesOf("damaged")},
                                         {"SOUND/USER01.PCG", bt::pcgBank({{"Mine", 9, 0, {}}})}}),
                     run);
    EXPECT_FALSE(run.allPassed());
    EXPECT_NE(run.reportText().find("FAIL  copy a Pad of SET B into SET A: USER01.PAD te A është në format"),
              std::string::npos)
        << run.reportText();
}

TEST(CopySelfTest, ASoundCopyTheProgramRefusesByItsRuleIsSkippedWithTheRule)
{
    // SET A's USER01.PCG lists but one of its Sounds does not decode, so SET A's index passes the bank over: a copy
    // into it is refused by rule (nothing may land where nothing finds it), the program doing right, not a failed
    // copy.
    const bt::Bytes damaged = bt::pcgBankWithAnUndecodableSound(bt::pcgBank({{"Mine", 9, 0, {}}}), "SOUND/USER01.PCG");
    bt::ScratchFolder scratch;
    shell::SelfTestRun run;
    addCopySelfTests(writeSets(scratch, {{"SOUND/USER01.PCG", damaged}}), run);
    const std::string text = run.reportText();
    EXPECT_EQ(text.find("FAIL  copy a Sound"), std::string::npos) << text;
    for (const char* line : {"SKIP  copy a Sound of SET B into SET A: the program refuses the copy by its rule: ",
                             "SKIP  save the Sound copy and find it again: the program refuses the copy by its rule: "})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

} // namespace
} // namespace brovane::merge_screens
