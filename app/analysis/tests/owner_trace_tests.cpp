// The owner trace: pattern hashes on a grid that ignores the time base, style similarity and matching through the
// hash index, Sounds and samples by content, and the report.
#include "app/analysis/owner_trace.h"

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/set_style.h"

#include "testing/merge_resource_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"
#include "testing/sound_usage_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace brovane::analysis {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using Notes = std::vector<std::pair<std::int64_t, int>>;

StylePatternProfile profile(const std::string& name, const std::string& place, const std::vector<std::int64_t>& hashes)
{
    StylePatternProfile p{name, place, {}, {}};
    for (const std::int64_t h : hashes)
        if (p.counts[h]++ == 0)
            p.hashOrder.push_back(h);
    return p;
}

OwnerTraceSnapshot snapshot(const std::string& path, std::vector<StylePatternProfile> styles)
{
    OwnerTraceSnapshot s;
    s.path = path;
    s.kind = "Pa4X";
    s.styles = std::move(styles);
    return s;
}

TEST(PatternHash, TheGridIgnoresTimeBaseStartAndRepeatsAndDrumsKeepOnlyTheirRhythm)
{
    const auto pa4x = patternHash({{0, 60}, {192, 62}, {384, 64}}, 384, false);
    ASSERT_TRUE(pa4x);
    EXPECT_EQ(pa4x, patternHash({{1000, 60}, {1240, 62}, {1480, 64}, {1480, 64}}, 480, false));
    EXPECT_NE(pa4x, patternHash({{0, 60}, {192, 62}, {384, 65}}, 384, false));
    // 5 ticks at 480 lie on step 1 (0.5 away from zero), 4 ticks on step 0.
    EXPECT_EQ(patternHash({{0, 60}, {5, 60}}, 480, false), patternHash({{0, 60}, {8, 60}}, 384, false));
    EXPECT_EQ(patternHash({{0, 60}, {4, 62}}, 480, false), patternHash({{0, 60}, {0, 62}}, 384, false));
    // A drum pattern: pitches do not count, and it hashes apart from the same pairs as a melody.
    EXPECT_EQ(patternHash({{0, 36}, {192, 38}}, 384, true), patternHash({{0, 42}, {192, 42}}, 384, true));
    EXPECT_NE(patternHash({{0, 0}, {192, 0}}, 384, true), patternHash({{0, 0}, {192, 0}}, 384, false));
    // Nothing to compare: one note, or every note on one step and pitch.
    EXPECT_FALSE(patternHash({{0, 60}}, 384, false));
    EXPECT_FALSE(patternHash({{0, 60}, {0, 60}, {1, 60}}, 480, false));
    EXPECT_FALSE(patternHash({{0, 36}, {0, 38}}, 384, true));
    EXPECT_THROW(patternHash({{0, 60}, {10, 62}}, 0, false), std::invalid_argument);
}

TEST(ProfileSimilarity, TheSmallerStyleDividesAndEmptyStylesMatchNothing)
{
    const auto mine = profile("Mine", "USER01/1", {1, 2, 3});
    EXPECT_DOUBLE_EQ(profileSimilarity(mine, profile("Theirs", "x", {1, 2, 3, 4, 5, 6})), 1.0);
    EXPECT_DOUBLE_EQ(profileSimilarity(mine, profile("Theirs", "x", {1, 1, 7})), 1.0 / 3);
    EXPECT_DOUBLE_EQ(profileSimilarity(mine, profile("Empty", "x", {})), 0.0);
}

TEST(NormalizeStyleName, OnlyAsciiLettersAndDigitsInLowerCaseRemain)
{
    EXPECT_EQ(normalizeStyleName("Café Latin"), "caflatin");
    EXPECT_EQ(normalizeStyleName("cafe-latin"), "cafelatin");
    EXPECT_EQ(normalizeStyleName("Cafe Latin"), normalizeStyleName("CAFE_LATIN"));
}

std::vector<std::int64_t> hashRange(std::int64_t from, int count)
{
    std::vector<std::int64_t> hashes;
    for (int i = 0; i < count; ++i)
        hashes.push_back(from + i);
    return hashes;
}

std::vector<std::int64_t> joined(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MatchOwnerTrace, TheBestCandidateFromSixtyPercentOn)
{
    const OwnerTraceResult result = matchOwnerTrace(
        snapshot("/mine", {profile("Café Latin", "USER01/1", {1, 2, 3}), profile("Pop", "USER01/2", {10, 11}),
                           profile("Hundred", "USER01/3", hashRange(100, 100)), profile("Lonely", "USER01/4", {500})}),
        snapshot("/theirs", {profile("Other", "MY/3", {10, 12}), profile("cafe-latin", "FAV/7", {1, 2, 3, 9}),
                             profile("POP", "P/1", {11, 13}),
                             profile("Near", "N/1", joined(hashRange(100, 59), hashRange(3000, 41))),
                             profile("Nearer", "N/2", joined(hashRange(100, 62), hashRange(4000, 38)))}));
    ASSERT_EQ(result.styleMatches.size(), 2u);
    // A superset of mine counts as all found.
    EXPECT_EQ(result.styleMatches[0].theirs.name, "cafe-latin");
    EXPECT_DOUBLE_EQ(result.styleMatches[0].similarity, 1.0);
    // Pop shares half with two styles: below the threshold. Near shares 0.59 and is passed over for Nearer.
    EXPECT_EQ(result.styleMatches[1].theirs.name, "Nearer");
    EXPECT_DOUBLE_EQ(result.styleMatches[1].similarity, 0.62);
    EXPECT_EQ(result.identicalCount(), 1);
    EXPECT_EQ(result.otherNameCount(), 2);
}

TEST(MatchOwnerTrace, TiesGoToTheCandidateNamedLikeMineOnlyWhenTheFirstIsNot)
{
    const auto trace = [](const std::string& first, const std::string& second) {
        return matchOwnerTrace(snapshot("/m", {profile("Cafe Latin", "A/1", {1, 2})}),
                               snapshot("/t", {profile(first, "B/1", {1, 2}), profile(second, "B/2", {1, 2})}))
            .styleMatches.at(0)
            .theirs.place;
    };
    EXPECT_EQ(trace("Samba", "CAFE_LATIN"), "B/2");
    EXPECT_EQ(trace("cafe latin", "CAFE_LATIN"), "B/1");
    EXPECT_EQ(trace("Samba", "Rumba"), "B/1");
    // 0.59 is not enough.
    std::vector<std::int64_t> mine;
    std::vector<std::int64_t> theirs;
    for (int i = 0; i < 100; ++i) {
        mine.push_back(i);
        theirs.push_back(i < 59 ? i : 1000 + i);
    }
    EXPECT_TRUE(
        matchOwnerTrace(snapshot("/m", {profile("X", "A/1", mine)}), snapshot("/t", {profile("X", "B/1", theirs)}))
            .styleMatches.empty());
}

TEST(OwnerTrace, TheSameResourcesInTwoFoldersShareEverySampleAndSoundOnce)
{
    bt::ScratchFolder scratch;
    const fs::path mine = scratch.path() / "Mine.SET";
    const fs::path theirs = scratch.path() / "Theirs.SET";
    bt::writeTree(mine, bt::usageSetFiles());
    bt::writeTree(theirs, bt::usageSetFiles());
    const OwnerTraceResult result = runOwnerTrace(mine.string(), theirs.string());
    EXPECT_EQ(result.mine.kind, "Pa4X");
    EXPECT_FALSE(result.mine.styles.empty());
    EXPECT_EQ(result.styleMatches.size(), result.mine.styles.size());
    EXPECT_EQ(result.sharedSampleCount, result.mine.samples.size());
    EXPECT_GT(result.sharedSampleBytes, 0u);
    // "Lead" plays what "Piano" plays: one sound key, named after the first.
    EXPECT_EQ(result.mine.sounds.size(), result.soundMatches.size());
    for (const auto& [my, their] : result.soundMatches)
        EXPECT_NE(my, "Lead");
    EXPECT_ANY_THROW(runOwnerTrace(mine.string(), (scratch.path() / "gone").string()));
}

TEST(OwnerTrace, KeyboardWrittenSetsOfCompactAndLongRecordsGiveEveryStyleTheSetReaderDecodes)
{
    const fs::path corpus = fs::path(BROVANE_CORPUS_DIR) / "korg-pa" / "styles";
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "no keyboard-written sets at " << corpus;
    int sets = 0;
    for (const char* model : {"pa600", "pa1000"}) {
        for (const auto& entry : fs::directory_iterator(corpus / model)) {
            SCOPED_TRACE(entry.path().string());
            const formats::SetDocument set = formats::readSetDocument(entry.path());
            std::size_t decoded = 0;
            std::set<std::string> places;
            for (const formats::StyleBank& bank : set.banks)
                for (const formats::KorfItem& item : bank.file.items) {
                    try {
                        formats::decodeSetStyle(item);
                        ++decoded;
                        std::string stem = bank.key.substr(0, bank.key.rfind('.'));
                        places.insert(stem + "/" + std::to_string(item.slot() + 1));
                    }
                    catch (const std::exception&) {
                    }
                }
            const OwnerTraceSnapshot snapshot = takeOwnerTraceSnapshot(entry.path().string());
            EXPECT_EQ(snapshot.styles.size(), decoded);
            std::set<std::string> traced;
            for (const StylePatternProfile& style : snapshot.styles)
                traced.insert(style.place);
            EXPECT_EQ(traced, places);
            ++sets;
        }
    }
    EXPECT_GT(sets, 10);
}

TEST(OwnerTrace, APa5xClipAtAnotherDivisionHashesLikeThePa4xPatternItCameFrom)
{
    bt::ScratchFolder scratch;
    const fs::path kst = scratch.path() / "Mine.KST";
    bt::KstStyleSpec style;
    style.name = "Converted";
    style.elements = {{"Var1",
                       4,
                       2,
                       {{"Bass.pdc", bt::kstClipMidi({{{0, 60}, {240, 62}, {480, 64}}}, 480), ""},
                        {"Drum.pdc", bt::kstClipMidi({{{0, 36}, {240, 38}}}, 480), ""}}}};
    bt::writeKstFolder(kst, {{style}, {}, {}, true});
    const OwnerTraceSnapshot snapshot = takeOwnerTraceSnapshot(kst.string());
    EXPECT_EQ(snapshot.kind, "Pa5X");
    ASSERT_EQ(snapshot.styles.size(), 1u);
    const StylePatternProfile& profile = snapshot.styles[0];
    EXPECT_EQ(profile.name, "Converted");
    EXPECT_EQ(profile.place, "User 01");
    const auto melodic = patternHash({{0, 60}, {192, 62}, {384, 64}}, 384, false);
    const auto drums = patternHash({{0, 42}, {192, 42}}, 384, true);
    EXPECT_EQ(profile.counts.at(*melodic), 1);
    EXPECT_EQ(profile.counts.at(*drums), 1);
    EXPECT_EQ(profile.total(), 2);
}

TEST(OwnerTraceReport, LinesInTheirOrderWithPercentsAndPlaces)
{
    OwnerTraceResult result = matchOwnerTrace(
        snapshot("/sets/Mine.SET", {profile("Café Latin", "USER01/1", {1, 2, 3}), profile("Solo", "USER01/2", {8})}),
        snapshot("/sets/Theirs.KST", {profile("cafe-latin", "Latin", {1, 2, 3})}));
    result.theirs.kind = "Pa5X";
    result.soundMatches = {{"Piano", "Grand"}};
    result.sharedSampleCount = 3;
    result.sharedSampleBytes = 3 * 1048576;
    EXPECT_EQ(ownerTraceReportText(result), "Brovane · Gjurmë pronari\n"
                                            "Seti im: /sets/Mine.SET (Pa4X, 2 stile)\n"
                                            "Seti tjetër: /sets/Theirs.KST (Pa5X, 1 stile)\n"
                                            "\n"
                                            "Stile: 1 (identike 1, me emër tjetër 1)\n"
                                            "  100%  \"Café Latin\" (USER01/1)  ->  \"cafe-latin\" (Latin)\n"
                                            "\n"
                                            "Sounds / Drum Kits me të njëjtat samples: 1\n"
                                            "  \"Piano\"  ->  \"Grand\"\n"
                                            "\n"
                                            "Samples të njëjta: 3 (3.0 MB)\n");
}

} // namespace
} // namespace brovane::analysis
