// The self-test's preview check on fixture sets: a bank of SET B previewed and simulated, or skipped without room.
#include "app/merge_screens/preview_self_test.h"

#include "testing/merge_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

TEST(PreviewSelfTest, PassesOnABankWithRoomAndSkipsAFullSetA)
{
    const std::vector<std::tuple<int, std::string>> cases = {
        {3, "OK  preview and simulate a style copy\n1 passed, 0 failed, 0 skipped\n"},
        {46, "SKIP  preview and simulate a style copy: SET A has no style bank with room for USER01.STY\n"
             "0 passed, 0 failed, 1 skipped\n"},
    };
    for (const auto& [stylesOfA, report] : cases) {
        testing::ScratchFolder scratch;
        testing::writeMergeFixtureSet(scratch / "A.SET", 1, stylesOfA);
        testing::writeMergeFixtureSet(scratch / "B.SET", 1, 3, 700);
        std::filesystem::create_directories(scratch / "work");
        shell::SelfTestRun run;
        addPreviewSelfTest({scratch / "A.SET", scratch / "B.SET", scratch / "work"}, run);
        EXPECT_EQ(run.reportText(), report);
        EXPECT_TRUE(std::filesystem::is_empty(scratch / "work")); // the simulation took its folder away
    }
}

} // namespace
} // namespace brovane::merge_screens
