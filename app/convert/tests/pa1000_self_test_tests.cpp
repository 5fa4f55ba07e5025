// The self-test's Pa4X ⇄ Pa1000 round trip on keyboard-written Pa600 and Pa1000 sets, read in place: each style comes
// back with its name, tempo, meters and notes; a round trip that cannot write its set fails.
#include "app/convert/pa1000_self_test.h"

#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;

TEST(Pa1000SelfTest, KeyboardWrittenSetsMakeTheRoundTrip)
{
    const fs::path root = fs::path(BROVANE_CORPUS_DIR) / "korg-pa" / "styles";
    if (!fs::is_directory(root))
        FAIL() << "no keyboard-written sets at " << root;
    int passed = 0;
    for (const char* model : {"pa600", "pa1000"})
        for (const auto& set : fs::directory_iterator(root / model)) {
            SCOPED_TRACE(set.path().string());
            bt::ScratchFolder scratch;
            shell::SelfTestRun run;
            addPa1000RoundTripCheck({set.path(), set.path(), scratch.path()}, run);
            const std::string text = run.reportText();
            EXPECT_EQ(text.rfind("OK  Pa4X ⇄ Pa1000 round trip of SET A\n", 0), 0u) << text;
            EXPECT_EQ(text.find("WARN"), std::string::npos) << text;
            passed += run.allPassed() ? 1 : 0;
        }
    EXPECT_GT(passed, 10);
}

TEST(Pa1000SelfTest, ARoundTripThatCannotWriteFails)
{
    const fs::path set = fs::path(BROVANE_CORPUS_DIR) / "korg-pa" / "styles" / "pa1000" / "new.SET";
    bt::ScratchFolder scratch;
    bt::writeTree(scratch.path(), {{"work", bt::bytesOf("a file where the work folder should be")}});
    shell::SelfTestRun run;
    addPa1000RoundTripCheck({set, set, scratch / "work"}, run);
    EXPECT_FALSE(run.allPassed());
    EXPECT_EQ(run.reportText().rfind("FAIL  Pa4X ⇄ Pa1000 round trip of SET A: ", 0), 0u) << run.reportText();
}

} // namespace
} // namespace brovane::convert
