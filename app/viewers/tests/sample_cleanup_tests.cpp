#include "app/viewers/sample_cleanup.h"

#include "app/formats/set_folder.h"

#include "testing/merge_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;

TEST(SampleFigures, MegabytesWithOneDecimalAndTheNearFullTest)
{
    const std::pair<std::int64_t, std::string> sizes[] = {
        {0, "0.0 MB"}, {1572864, "1.5 MB"}, {4 * 1048576, "4.0 MB"}, {1048576 / 20 * 3, "0.1 MB"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(formatMegabytesOneDecimal(bytes), text) << bytes;

    struct Case {
        std::int64_t used;
        std::optional<std::int64_t> capacity;
        bool nearFull;
    };
    const Case cases[] = {
        {100, 100, true},  // equal: not over, above 90 %
        {90, 100, false},  // exactly 90 %
        {91, 100, true},   //
        {101, 100, false}, // over is a state of its own
        {5, 0, false},     // capacity 0
        {5, std::nullopt, false},
    };
    for (const Case& c : cases) {
        formats::SampleMemoryUsage usage;
        usage.usedBytes = c.used;
        usage.capacityBytes = c.capacity;
        EXPECT_EQ(isSampleMemoryNearFull(usage), c.nearFull) << c.used << " of " << c.capacity.value_or(-1);
    }
}

struct SetA {
    explicit SetA(bool withKmp) : workspace(scratch / "data" / "sesioni.json")
    {
        bt::ResourceSetSpec spec;
        spec.resources = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
        auto files = bt::resourceSetFiles(spec);
        if (withKmp) {
            // The multisample file without the last sample's row: "Unused" becomes unused.
            auto fewer = spec.resources;
            fewer.samples.pop_back();
            files["MULTISMP/RAM.KMP"] = bt::kmpContainer(fewer);
        }
        else {
            files["MULTISMP/RAM.KMP"] = bt::Bytes(64, 0x33); // not a Korg container
        }
        bt::writeMergeFixtureSet(scratch / "A.SET", 1, 1);
        bt::writeTree(scratch / "A.SET", files);
        const auto ticket = workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
        workspace.finishIndexA(ticket, workspace.loadResourceIndex(*workspace.setA().document));
    }
    bt::ScratchFolder scratch;
    merge::MergeWorkspace workspace;
};

TEST(SampleCleanupAction, AsksThenRemovesAndSaysWhatWent)
{
    SetA set(true);
    const std::size_t samples = set.workspace.setA().index->samples.size();
    std::vector<std::string> asked;
    cleanUnusedSamplesAction(set.workspace, [&](const std::string& text) {
        asked.push_back(text);
        return false;
    });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("1 samples (0.0 MB) nuk përdoren nga asnjë multisample apo Drum Kit", 0), 0u) << asked[0];
    EXPECT_EQ(set.workspace.setA().index->samples.size(), samples); // "Anulo": nothing changes

    cleanUnusedSamplesAction(set.workspace, [](const std::string&) { return true; });
    EXPECT_EQ(set.workspace.setA().index->samples.size(), samples - 1);
    EXPECT_EQ(set.workspace.logLines().front(), "U hoqën 1 samples të papërdorur (0.0 MB). Ruaje SET A si SET i ri.");

    asked.clear();
    cleanUnusedSamplesAction(set.workspace, [&](const std::string& text) {
        asked.push_back(text);
        return true;
    });
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(set.workspace.logLines().front(), "S'ka samples të papërdorur për të pastruar.");
}

TEST(SampleCleanupAction, AnUnreadMultisampleFileStopsItWithoutAsking)
{
    SetA set(false);
    const std::size_t samples = set.workspace.setA().index->samples.size();
    ASSERT_GT(samples, 0u);
    bool asked = false;
    cleanUnusedSamplesAction(set.workspace, [&](const std::string&) { return asked = true; });
    EXPECT_FALSE(asked);
    EXPECT_EQ(set.workspace.logLines().front(), "Pastrimi s'bëhet: MULTISMP/RAM.KMP nuk u lexua.");
    EXPECT_EQ(set.workspace.setA().index->samples.size(), samples);
}

} // namespace
} // namespace brovane::viewers
