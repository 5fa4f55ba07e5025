// The per-folder accounting of a Pa5X set's USER Sounds and samples that the converter shows before a conversion.
#include "app/convert/kst_resource_usage.h"

#include "app/formats/set_folder.h"
#include "testing/kst_placement_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"
#include "testing/sound_usage_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

namespace bt = brovane::testing;
using formats::KstDocument;
using formats::SoundAddress;

TEST(KstResourceUsage, RowsPerKindAndFolderWithTheSoundsAndSamplesTheyNeed)
{
    // Sound 0 plays s0 and s1, Sound 1 plays s1 (shared) and s2, Sound 2 plays s3.
    bt::ScratchFolder scratch;
    const auto root = scratch.path() / "Set.KST";
    bt::FileTree files = bt::smallUserSoundSet({{0, 1}, {1, 2}, {3}});
    const SoundAddress s0{121, 64, 0}, s1{121, 64, 1}, s2{121, 64, 2};
    files["PAD/Hits/A.pdc"] = bt::kstPadArchive(bt::soundSelectMidi(s2));
    files["PAD/Hits/NoLsb.pdc"] = bt::kstPadArchive(bt::soundSelectMidi(121, std::nullopt, 2));
    files["PAD/Hits/Broken.pdc"] = {1, 2, 3};
    files["KEYBOARDSET/sets/1 K.ksc"] =
        bt::kstKeyboardSetWithParts({bt::soundSelectMidi(s1), std::nullopt, bt::soundSelectMidi({0, 0, 4}), {}});
    files["KEYBOARDSET/sets/2 Broken.ksc"] = {9, 9};
    bt::writeTree(root, files);

    KstDocument kst;
    kst.path = root;
    kst.styles = {bt::soundCallingStyle("Top", "Top.stg", {s0}),
                  bt::soundCallingStyle("B1", "STYLE/beta/1 B1.stg", {s0, s1, SoundAddress{0, 0, 1}}),
                  bt::soundCallingStyle("A1", "STYLE/Alpha/1 A1.stg", {}),
                  bt::soundCallingStyle("Err", "STYLE/Alpha/2 Err.stg", {s2})};
    kst.styles.back().error = "KorgFormatException: x";
    kst.padFiles = {{"A", "PAD/Hits/A.pdc", {}},
                    {"NoLsb", "PAD/Hits/NoLsb.pdc", {}},
                    {"Broken", "PAD/Hits/Broken.pdc", {}},
                    {"Err", "PAD/Hits/Err.pdc", std::string("x")}};
    kst.keyboardSetFiles = {{"K", "KEYBOARDSET/sets/1 K.ksc", {}}, {"Broken", "KEYBOARDSET/sets/2 Broken.ksc", {}}};

    const KstResourceUsage usage = analyseKstResourceUsage(kst);
    const std::string id0 = bt::smallSetSampleId(0), id1 = bt::smallSetSampleId(1), id2 = bt::smallSetSampleId(2),
                      id3 = bt::smallSetSampleId(3);
    const std::vector<KstUsageRow> expected = {
        {"STYLE", "Alpha", 1, {}, {}},
        {"STYLE", "beta", 1, {"121/64/0", "121/64/1"}, {id0, id1, id2}},
        {"STYLE", "User 01", 1, {"121/64/0"}, {id0, id1}},
        {"PAD", "Hits", 3, {"121/64/2"}, {id3}},
        {"KEYBOARDSET", "sets", 2, {"121/64/1"}, {id1, id2}},
    };
    EXPECT_EQ(usage.rows, expected);
    // 16-bit mono, 8-bit mono, 16-bit stereo, 8-bit stereo of 1000 frames each.
    EXPECT_EQ(usage.sampleSizes,
              (std::map<std::string, std::int64_t>{{id0, 2000}, {id1, 1000}, {id2, 2000}, {id3, 2000}}));
    EXPECT_EQ(usage.totalSampleBytes, 7000);
    EXPECT_EQ(usage.usedSampleCount, 4);
    EXPECT_EQ(usage.soundCount, 3);
    EXPECT_EQ(usage.drumKitCount, 0);
    EXPECT_TRUE(usage.drumKitAddresses.empty());

    // A used sample that no PCM file holds counts as used but has no size; the accounting runs on a worker too.
    std::filesystem::remove(root / "PCM/RAM01.PCM");
    const KstResourceUsage withoutSamples = analyseKstResourceUsageInBackground(kst).get();
    EXPECT_EQ(withoutSamples.usedSampleCount, 4);
    EXPECT_TRUE(withoutSamples.sampleSizes.empty());
    EXPECT_EQ(withoutSamples.totalSampleBytes, 0);
    EXPECT_EQ(withoutSamples.rows, expected);
}

TEST(KstResourceUsage, DrumKitsAreCountedAndNamedByAddress)
{
    bt::ScratchFolder scratch;
    bt::writeTree(scratch.path(), bt::usageSetFiles());
    KstDocument kst;
    kst.path = scratch.path();
    kst.styles = {bt::soundCallingStyle("Drums", "STYLE/Kits/1 Drums.stg", {bt::kUsageKit})};
    const KstResourceUsage usage = analyseKstResourceUsage(kst);
    EXPECT_EQ(usage.soundCount, 5);
    EXPECT_EQ(usage.drumKitCount, 1);
    EXPECT_EQ(usage.drumKitAddresses, std::set<std::string>{"120/64/0"});
    ASSERT_EQ(usage.rows.size(), 1u);
    EXPECT_EQ(usage.rows[0].sounds, std::set<std::string>{"120/64/0"});
    EXPECT_EQ(usage.rows[0].samples.size(), 3u);
}

TEST(KstResourceUsage, AMissingSetFolderFails)
{
    bt::ScratchFolder scratch;
    KstDocument kst;
    kst.path = scratch.path() / "Missing.KST";
    EXPECT_THROW(analyseKstResourceUsage(kst), formats::SetFileError);
}

} // namespace
} // namespace brovane::convert
