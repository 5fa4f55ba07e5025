// The self-test's Pa4X ⇄ Pa1000 round trip on keyboard-written Pa600 and Pa1000 sets, read in place: each style comes
// back with its name, tempo, meters and notes; a round trip that cannot write its set fails; styles are compared
// by the notes they play.
#include "app/convert/pa1000_self_test.h"

#include "testing/numbered_bank_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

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

// Var 1's one chord variation of 1536 ticks plays the Bass pattern; its notes as (on, off, key).
formats::KorfItem bassStyle(std::int64_t patternLength, const std::vector<std::tuple<int, int, int>>& notes)
{
    bt::StyleFixture fixture{.name = "Half"};
    bt::FixturePattern pattern{0x0200, patternLength, {}};
    for (const auto& [on, off, key] : notes) {
        pattern.events.push_back(bt::styleNoteOn(on, key, 100));
        pattern.events.push_back(bt::styleNoteOff(off, key));
    }
    std::stable_sort(pattern.events.begin(), pattern.events.end(),
                     [](const formats::PatternEvent& a, const formats::PatternEvent& b) { return a.tick < b.tick; });
    fixture.patterns = {pattern};
    bt::FixtureElement var1;
    var1.chordVariations = {{1536, {{1, 2, 1}}}};
    fixture.elements[0] = var1;
    return fixture.item(0);
}

TEST(Pa1000SelfTest, APatternHalfItsChordVariationIsComparedAsItIsHeard)
{
    // The pattern plays twice; its first note ends exactly at its end.
    const formats::KorfItem half = bassStyle(768, {{0, 768, 48}, {384, 576, 55}});
    struct Case {
        std::string what;
        formats::KorfItem back;
        std::string difference;
    };
    const std::vector<Case> cases{
        {"itself", half, ""},
        {"written out in full, the note-offs at the pattern's ends one tick earlier",
         bassStyle(1536, {{0, 767, 48}, {384, 576, 55}, {768, 1535, 48}, {1152, 1344, 55}}), ""},
        {"written out in full, the last note-off at the end",
         bassStyle(1536, {{0, 768, 48}, {384, 576, 55}, {768, 1536, 48}, {1152, 1344, 55}}), ""},
        {"written out with one note less", bassStyle(1536, {{0, 767, 48}, {384, 576, 55}, {768, 1535, 48}}), "notes"},
        {"a note-off two ticks early",
         bassStyle(1536, {{0, 766, 48}, {384, 576, 55}, {768, 1535, 48}, {1152, 1344, 55}}), "notes"},
        {"stored alike but played once", bassStyle(1536, {{0, 768, 48}, {384, 576, 55}}), "notes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pa1000StyleDifference(half, c.back), c.difference) << c.what;

    // The whole round trip of a set holding the style passes.
    bt::ScratchFolder scratch;
    fs::create_directories(scratch / "work");
    bt::numberedStyleSet({{"USER01.STY", 17}}, true, [&](const std::string&, int) {
        return half;
    }).saveTo(scratch / "A.SET");
    shell::SelfTestRun run;
    addPa1000RoundTripCheck({scratch / "A.SET", scratch / "A.SET", scratch / "work"}, run);
    EXPECT_TRUE(run.allPassed()) << run.reportText();
    EXPECT_EQ(run.reportText().find("WARN"), std::string::npos) << run.reportText();
}

} // namespace
} // namespace brovane::convert
