/*
 * Takes samples that no row of the multisample file carries out of a SET A on disk, and checks the
 * plan, the clean-up, its undo and redo, and its replay from a journal entry. Each test builds the
 * set with a chosen number of sample rows, and these rows decide what counts as unused. The
 * journal file is read back as well, since a clean-up that removes nothing must leave no entry.
 */
#include "app/merge/unused_sample_clean.h"

#include "app/formats/set_folder.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/session_replay.h"
#include "app/merge/tests/workspace_test_support.h"

#include "testing/merge_resource_fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brovane::merge {
namespace {

namespace bt = brovane::testing;

// Pa4X resources with a fifth sample, "Spare", in RAM01.PCM; sample table order Piano C4, Shared A3, Kick, Unused,
// Spare.
bt::FixtureResources resources()
{
    auto r = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    bt::FixtureSample spare{"Spare", bt::fixtureId(0x45, 0x2b, 5)};
    spare.audio = std::vector<std::int16_t>(64, 1000);
    spare.slot = 2;
    r.samples.push_back(spare);
    return r;
}

bt::FileTree setFiles(const std::optional<bt::Bytes>& kmp)
{
    bt::ResourceSetSpec spec;
    spec.resources = resources();
    bt::FileTree files = bt::resourceSetFiles(spec);
    // The fixture brings a multisample file of its own; without this step a call with no file
    // would still leave that one in the set.
    files.erase("MULTISMP/RAM.KMP");
    if (kmp)
        files["MULTISMP/RAM.KMP"] = *kmp;
    return files;
}

// The multisample file of the resources with the sample rows of the first `rows` samples only.
bt::Bytes kmpWithRows(std::size_t rows)
{
    auto r = resources();
    // Rows follow the sample table, so 4 leaves out Spare and 3 leaves out Unused as well. More
    // than 5 would append blank samples instead of failing.
    r.samples.resize(rows);
    return bt::kmpContainer(r);
}

// SET A opened from a scratch folder, with its index already loaded when the constructor ends. The
// folder is declared before the workspace because the journal path is built from it, and it
// therefore also outlives the workspace.
struct SetA {
    explicit SetA(const bt::FileTree& files) : workspace(scratch / "data" / "sesioni.json")
    {
        bt::writeMergeFixtureSet(scratch / "A.SET", 1, 1);
        // The resource files go over the finished fixture set and before it is read, as the
        // document and its index are taken from this folder.
        bt::writeTree(scratch / "A.SET", files);
        const auto ticket = workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
        workspace.finishIndexA(ticket, workspace.loadResourceIndex(*workspace.setA().document));
    }
    std::vector<std::string> samples() const
    {
        std::vector<std::string> out;
        for (const auto& sample : workspace.setA().index->samples)
            out.push_back(sample.name);
        return out;
    }
    bt::ScratchFolder scratch;
    MergeWorkspace workspace;
};

// Order of the index, not of the sample table: Spare is last in the table but comes third here,
// ahead of Kick and Unused.
const std::vector<std::string> kAll = {"Piano C4", "Shared A3", "Spare", "Kick", "Unused"};
const std::vector<std::string> kUsed = {"Piano C4", "Shared A3", "Kick"};

TEST(UnusedSampleClean, RemovesWhatNoRowCarriesAsOneUndoableStep)
{
    SetA set(setFiles(kmpWithRows(4))); // Spare alone has no row
    ASSERT_EQ(set.samples(), kAll);
    const auto plan = set.workspace.unusedSampleCleanPlan();
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->samples.size(), 1u);
    EXPECT_EQ(plan->samples[0].name, "Spare");
    EXPECT_EQ(plan->totalBytes(), static_cast<std::int64_t>(plan->samples[0].size));
    EXPECT_EQ(plan->rewrittenFiles.size(), 1u);
    EXPECT_TRUE(plan->rewrittenFiles.contains("PCM/RAM01.PCM"));

    EXPECT_EQ(set.workspace.cleanUnusedSamples(), 1);
    EXPECT_EQ(set.samples(), (std::vector<std::string>{"Piano C4", "Shared A3", "Kick", "Unused"}));
    EXPECT_TRUE(set.workspace.unusedSampleCleanPlan()->isEmpty());
    EXPECT_EQ(set.workspace.cleanUnusedSamples(), 0); // nothing left: no step

    ASSERT_TRUE(set.workspace.undo());
    EXPECT_EQ(set.samples(), kAll);
    ASSERT_TRUE(set.workspace.redo());
    EXPECT_EQ(set.samples(), (std::vector<std::string>{"Piano C4", "Shared A3", "Kick", "Unused"}));
    auto names = test::journalOpNames(set.scratch / "data" / "sesioni.json");
    ASSERT_GE(names.size(), 3u);
    // Opening the set journals entries of its own, so only the last three are compared; the size
    // check above keeps end() - 3 inside the vector.
    names.erase(names.begin(), names.end() - 3);
    EXPECT_EQ(names, (std::vector<std::string>{"clean", "undo", "redo"}));
}

TEST(UnusedSampleClean, WithoutAMultisampleFileEverySampleGoesButAnUnreadOneStopsIt)
{
    {
        SetA set(setFiles(std::nullopt));
        // With no multisample file there are no rows, so none of the five samples is carried and
        // all of them go.
        EXPECT_EQ(set.workspace.cleanUnusedSamples(), 5);
        EXPECT_TRUE(set.samples().empty());
    }
    bt::Bytes damaged = kmpWithRows(5);
    damaged.resize(damaged.size() - 40); // the rows no longer fill the chunk
    SetA set(setFiles(damaged));
    ASSERT_EQ(set.samples(), kAll);
    const auto plan = set.workspace.unusedSampleCleanPlan();
    ASSERT_TRUE(plan);
    // A file that is there but cannot be read differs from a missing one: its rows are unknown, so
    // the plan names it and offers nothing to remove.
    EXPECT_EQ(plan->unreadFile, "MULTISMP/RAM.KMP");
    EXPECT_TRUE(plan->isEmpty());
    const auto opsBefore = test::journalOpNames(set.scratch / "data" / "sesioni.json");
    EXPECT_EQ(set.workspace.cleanUnusedSamples(), 0);
    EXPECT_EQ(set.samples(), kAll);
    EXPECT_EQ(test::journalOpNames(set.scratch / "data" / "sesioni.json"), opsBefore);
}

TEST(UnusedSampleClean, AReplayedCleanDecidesAgainOnTheSetAsItIsThen)
{
    SetA set(setFiles(kmpWithRows(3))); // Unused and Spare both unused
    // Since the journalled clean-up, SET A gained a multisample file that carries Unused's row.
    set.workspace.commitFiles("RAM.KMP", {{"MULTISMP/RAM.KMP", SharedBytes(kmpWithRows(4))}});
    const auto runner = builtInReplayRunner(EditOpKind::clean, {});
    ASSERT_TRUE(runner);
    const EditOp op = ops::clean({"452b102000000004", "452b102000000005"});
    // The op names both Unused and Spare, but the present rows decide: the fourth row carries
    // Unused, so only Spare goes. Following the recorded list would take away a sample that is now
    // in use.
    EXPECT_FALSE((*runner)(set.workspace, op));
    EXPECT_EQ(set.samples(), (std::vector<std::string>{"Piano C4", "Shared A3", "Kick", "Unused"}));
}

} // namespace
} // namespace brovane::merge
