// The self-test runner walks the Pa4X ⇄ Pa1000 round trip of SET A: OK on a set of real styles, skipped, with its
// reason, on a set whose styles give it nothing to convert; and the journal replay on every pair.
#include "app/merge_screens/self_test_checks.h"
#include "app/shell/app_modes.h"

#include "testing/merge_copy_fixtures.h"
#include "testing/merge_fixtures.h"
#include "testing/pa4x_set_fixture.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;

TEST(ConversionSelfTest, TheRunnerReportsThePa1000RoundTripOfSetA)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> writeSetA;
        std::string line;
    };
    const std::vector<Case> cases{
        {"styles that open", [](const auto& a) { bt::writeCopyPair(a, a.parent_path() / "unused.SET"); },
         "OK  Pa4X ⇄ Pa1000 round trip of SET A\n"},
        {"an empty style bank", [](const auto& a) { bt::Pa4xSetBuilder().styleBank("USER01.STY", {}).writeTo(a); },
         "SKIP  Pa4X ⇄ Pa1000 round trip of SET A: SET A has no style\n"},
        {"opaque styles", [](const auto& a) { bt::writeMergeFixtureSet(a, 1, 2); },
         "SKIP  Pa4X ⇄ Pa1000 round trip of SET A: SET A has no style that opens\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bt::ScratchFolder scratch;
        c.writeSetA(scratch / "A.SET");
        bt::writeMergeFixtureSet(scratch / "B.SET", 1, 1);
        const std::filesystem::path report = scratch / "raporti.txt";
        std::ostringstream out, err;
        shell::runSelfTest(shell::parseArguments({"--selftest", (scratch / "A.SET").string(),
                                                  (scratch / "B.SET").string(), report.string()}),
                           runSelfTestChecks, out, err);
        std::ifstream in(report);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        // Every pair of sets also walks the crash-recovery road.
        EXPECT_NE(text.find("OK  journal replay to an equal digest\n"), std::string::npos) << text;
    }
}

} // namespace
} // namespace brovane::merge_screens
