// The whole self-test over every ordered pair of the keyboard-written sets: a merge of two sets a keyboard wrote
// passes every check, or skips it with the reason the program's own rule gives.
#include "app/merge_screens/self_test_checks.h"
#include "app/shell/app_modes.h"
#include "app/shell/safe_write.h"
#include "app/shell/self_test.h"
#include "app/shell/text_helpers.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace brovane::merge_screens {
namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;

#ifdef BROVANE_CORPUS_DIR
std::vector<fs::path> keyboardWrittenSets()
{
    std::vector<fs::path> sets;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fs::path(BROVANE_CORPUS_DIR) / "korg-pa"))
        if (entry.is_directory() && entry.path().extension() == ".SET")
            sets.push_back(entry.path());
    std::sort(sets.begin(), sets.end());
    return sets;
}

TEST(CorpusSelfTest, EveryOrderedPairOfKeyboardWrittenSetsPasses)
{
    const std::vector<fs::path> sets = keyboardWrittenSets();
    ASSERT_GE(sets.size(), 2u);
    bt::ScratchFolder scratch;
    for (const fs::path& a : sets)
        for (const fs::path& b : sets) {
            if (a == b)
                continue;
            const fs::path report = scratch / "raporti.txt";
            std::ostringstream out, err;
            const int code =
                shell::runSelfTest(shell::parseArguments({"--selftest", a.string(), b.string(), report.string()}),
                                   runSelfTestChecks, out, err);
            EXPECT_EQ(code, 0) << a.lexically_relative(BROVANE_CORPUS_DIR).string() << " + "
                               << b.lexically_relative(BROVANE_CORPUS_DIR).string() << "\n"
                               << shell::readWholeFile(report);
        }
}
#endif

} // namespace
} // namespace brovane::merge_screens
