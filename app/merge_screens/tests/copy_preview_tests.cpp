#include "app/merge_screens/copy_preview.h"

#include "app/formats/set_document.h"
#include "app/merge/style_bank_ops.h"

#include "testing/merge_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::merge_screens {
namespace {

using merge::StyleCopyAction;
using merge::StyleCopyRequest;

// SET A: USER01.STY with 47 styles (slot 48 free); SET B: USER01.STY and USER02.STY with 3 styles each, of other
// content than A's.
struct PreviewSets {
    PreviewSets() : workspace(scratch / "sesioni.json", false)
    {
        testing::writeMergeFixtureSet(scratch / "A.SET", 1, 47);
        testing::writeMergeFixtureSet(scratch / "B.SET", 2, 3, 700);
        workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
        workspace.openSetB(formats::readSetDocument(scratch / "B.SET"));
    }
    testing::ScratchFolder scratch;
    merge::MergeWorkspace workspace;
};

StyleCopyRequest request(const std::string& bank, std::vector<int> slots, std::optional<int> start)
{
    return {bank, std::move(slots), "USER01.STY", start, std::nullopt, true};
}

// "action source->target" of every item of every entry.
std::vector<std::string> itemsOf(const CopyPreview& preview)
{
    std::vector<std::string> lines;
    for (const CopyPreviewEntry& entry : preview.entries)
        for (const merge::StyleCopyItem& item : entry.plan.items) {
            const char* action = item.action == StyleCopyAction::copy        ? "copy"
                                 : item.action == StyleCopyAction::overwrite ? "overwrite"
                                                                             : "duplicate";
            lines.push_back(std::string(action) + " " + std::to_string(item.source.slot + 1) + "->" +
                            std::to_string(item.target.slot + 1));
        }
    return lines;
}

std::vector<std::string> sectionKeys(const CopyPreviewDialogState& state)
{
    std::vector<std::string> keys;
    for (const CopyPreviewSection& section : state.sections())
        keys.push_back(section.key + ":" + std::to_string(section.count));
    return keys;
}

std::vector<std::string> problemsOf(const CopyPreview& preview)
{
    std::vector<std::string> problems;
    for (const CopyPreviewEntry& entry : preview.entries)
        problems.insert(problems.end(), entry.plan.problems.begin(), entry.plan.problems.end());
    return problems;
}

struct ChoiceCase {
    std::string name;
    std::vector<std::pair<int, OverwriteChoice>> choices; // source slots of USER01.STY
    std::vector<std::string> items;
    int written = 0;
    int copies = 0;
    int overwrites = 0;
    int skipped = 0;
    std::vector<std::string> problems;
    bool canApply = true;
};

TEST(CopyPreview, ChoicesDivertOrDropOverwritesAndTooFewFreeSlotsBlockTheCopy)
{
    // clang-format off
    const std::vector<ChoiceCase> cases = {
        {"all overwrite", {}, {"overwrite 1->1", "overwrite 2->2", "overwrite 3->3"}, 3, 0, 3, 0, {}, true},
        {"one to a free slot", {{1, OverwriteChoice::freeSlot}},
         {"overwrite 1->1", "copy 2->48", "overwrite 3->3"}, 3, 1, 2, 0, {}, true},
        {"three to free slots, one free", {{0, OverwriteChoice::freeSlot}, {1, OverwriteChoice::freeSlot},
                                           {2, OverwriteChoice::freeSlot}},
         {"copy 1->48", "overwrite 2->2", "overwrite 3->3"}, 3, 1, 0, 0,
         {"S'ka mjaft slot-e të lira te USER01.STY për 2 stile"}, false},
        {"one left out", {{2, OverwriteChoice::skip}}, {"overwrite 1->1", "overwrite 2->2"}, 2, 0, 2, 1, {}, true},
        {"all left out", {{0, OverwriteChoice::skip}, {1, OverwriteChoice::skip}, {2, OverwriteChoice::skip}},
         {}, 0, 0, 0, 3, {}, false},
    };
    // clang-format on
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewSets sets;
        CopyPreviewDialogState state(sets.workspace, {request("USER01.STY", {0, 1, 2}, 0)});
        for (const auto& [slot, choice] : c.choices)
            state.choose("USER01.STY", slot, choice);
        EXPECT_EQ(itemsOf(state.preview()), c.items);
        EXPECT_EQ(state.writtenCount(), c.written);
        const CopyPreviewCounts counts = state.counts();
        EXPECT_EQ(counts.copies, c.copies);
        EXPECT_EQ(counts.overwrites, c.overwrites);
        EXPECT_EQ(counts.skipped, c.skipped);
        EXPECT_EQ(problemsOf(state.preview()), c.problems);
        EXPECT_EQ(counts.errors, static_cast<int>(c.problems.size()));
        EXPECT_EQ(state.canApply(), c.canApply);
        EXPECT_EQ(state.canSimulate(), c.canApply);
    }
}

TEST(CopyPreview, RowsOfTheOverwriteSectionAndTakingAChoiceBack)
{
    PreviewSets sets;
    CopyPreviewDialogState state(sets.workspace, {request("USER01.STY", {0, 1}, 0)});
    state.choose("USER01.STY", 1, OverwriteChoice::skip);
    auto sections = state.sections();
    const auto overwrites = std::find_if(sections.begin(), sections.end(),
                                         [](const CopyPreviewSection& s) { return s.key == "overwrites"; });
    ASSERT_NE(overwrites, sections.end());
    EXPECT_EQ(overwrites->title, "Do të mbishkruhen: zgjidh për secilin");
    EXPECT_TRUE(overwrites->openAtStart);
    ASSERT_EQ(overwrites->rows.size(), 2u);
    EXPECT_EQ(overwrites->rows[0].kind, CopyPreviewRow::Kind::overwrite);
    EXPECT_EQ(overwrites->rows[0].title, "\"B1S1\"  USER01.STY/1 → USER01.STY/1");
    EXPECT_EQ(overwrites->rows[0].subtitle, "Te A ndodhet \"B1S1\"");
    EXPECT_EQ(overwrites->rows[1].kind, CopyPreviewRow::Kind::choice);
    EXPECT_EQ(overwrites->rows[1].title, "USER01.STY/2 u hoq nga kopjimi");

    // "Ktheje" brings the style back with its overwrite; a choice of overwrite is never stored.
    state.choose("USER01.STY", 1, OverwriteChoice::overwrite);
    EXPECT_TRUE(state.choices().empty());
    EXPECT_EQ(itemsOf(state.preview()), (std::vector<std::string>{"overwrite 1->1", "overwrite 2->2"}));
    EXPECT_EQ(state.acceptedRequests().front().slots, (std::vector<int>{0, 1}));
}

TEST(CopyPreview, ACopyWithoutOverwritesShowsNoOverwriteSectionAndChangesNoSet)
{
    PreviewSets sets;
    const formats::SetDocument& a = *sets.workspace.setA().document;
    const formats::ByteVector before = a.banks[0].file.encode();
    CopyPreviewDialogState state(sets.workspace, {request("USER01.STY", {0}, std::nullopt)});
    EXPECT_EQ(itemsOf(state.preview()), (std::vector<std::string>{"copy 1->48"}));
    std::vector<std::string> keys = sectionKeys(state);
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const std::string& k) { return k.starts_with("overwrites"); }),
              0);
    EXPECT_EQ(state.counts().overwrites, 0);
    EXPECT_EQ(state.counts().errors, 0);
    // The preview's result holds the copy; SET A does not.
    EXPECT_EQ(state.preview().result.styleCount(), 48);
    EXPECT_EQ(a.styleCount(), 47);
    EXPECT_EQ(a.banks[0].file.encode(), before);
}

TEST(CopyPreview, TheSecondRequestIntoOneBankSeesTheFirstOnesSlotsTaken)
{
    PreviewSets sets;
    const CopyPreview preview = computeCopyPreview(
        sets.workspace, {request("USER01.STY", {0}, std::nullopt), request("USER02.STY", {0}, std::nullopt)}, {});
    ASSERT_EQ(preview.entries.size(), 2u);
    EXPECT_EQ(itemsOf(preview), (std::vector<std::string>{"copy 1->48"}));
    EXPECT_EQ(preview.entries[1].plan.problems,
              (std::vector<std::string>{"S'ka slot të lirë për \"B2S1\" në USER01.STY"}));
    EXPECT_EQ(preview.result.styleCount(), 48);
}

TEST(CopyPreview, AChoiceChangeDropsTheSimulationTextAndAStaleSimulation)
{
    PreviewSets sets;
    CopyPreviewDialogState state(sets.workspace, {request("USER01.STY", {0, 1}, 0)});
    const auto document = state.startSimulation();
    ASSERT_TRUE(document);
    EXPECT_TRUE(state.simulating());
    EXPECT_FALSE(state.canSimulate());
    EXPECT_TRUE(state.canApply()); // "Zbato" stays enabled while a simulation runs
    const auto started = state.generation();
    state.choose("USER01.STY", 0, OverwriteChoice::skip);
    state.finishSimulation(started, "old");
    EXPECT_FALSE(state.simulating());
    EXPECT_EQ(state.simulationText(), std::nullopt);

    ASSERT_TRUE(state.startSimulation());
    state.finishSimulation(state.generation(), "new");
    EXPECT_EQ(state.simulationText(), "new");
    state.choose("USER01.STY", 0, OverwriteChoice::overwrite);
    EXPECT_EQ(state.simulationText(), std::nullopt);
}

} // namespace
} // namespace brovane::merge_screens
