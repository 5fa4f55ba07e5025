// The Health Check's model: duplicate styles by content, the report hidden once the set changes, and the clean-up
// of SET A as journalled, undoable steps.
#include "app/analysis/health_check.h"

#include "app/formats/set_folder.h"

#include "testing/screens/held_task_runner.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/sound_usage_fixtures.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::analysis {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using formats::KorfItem;

KorfItem styleOf(int content, const std::string& name, int slot)
{
    bt::StyleFixture fixture;
    fixture.tempo = 60 + content;
    return fixture.itemNamed(name, slot);
}

formats::StyleBank bankOf(const std::string& key, std::vector<KorfItem> styles)
{
    formats::StyleBank bank{key, {}, false};
    bank.file.items = std::move(styles);
    return bank;
}

TEST(DuplicateStyles, TheSecondAndThirdCopyNameTheFirstWhateverTheirNamesAndBanks)
{
    const formats::SetDocument document(
        std::nullopt, "A.SET", "STYLE",
        {bankOf("USER01.STY", {styleOf(1, "Pop", 0), styleOf(2, "Pop", 1), styleOf(1, "Pop 2", 4)}),
         bankOf("user02.sty", {styleOf(1, "Elsewhere", 2)})},
        {}, {});
    const auto duplicates = findDuplicateStyles(document);
    ASSERT_EQ(duplicates.size(), 2u);
    EXPECT_EQ(duplicates[0].key(), "USER01.STY#4");
    EXPECT_EQ(duplicates[0].keptName, "Pop");
    EXPECT_EQ(duplicates[0].keptSlot, 0);
    EXPECT_EQ(duplicateStyleLabel(duplicates[1].bank, duplicates[1].slot, duplicates[1].name),
              "user02/3 \"Elsewhere\"");
    EXPECT_EQ(duplicateStyleLabel(duplicates[1].keptBank, duplicates[1].keptSlot, duplicates[1].keptName),
              "USER01/1 \"Pop\"");
    EXPECT_EQ(styleContentKey(styleOf(1, "x", 0)), styleContentKey(styleOf(1, "y", 7)));
    EXPECT_NE(styleContentKey(styleOf(1, "x", 0)), styleContentKey(styleOf(2, "x", 0)));
    EXPECT_EQ(styleContentKey(styleOf(1, "x", 0)).size(), 64u);
    EXPECT_EQ(bankLabel("BANK.sTy"), "BANK");
    EXPECT_EQ(bankLabel("STY"), "STY");
}

TEST(CleanUpChoice, CleanNeedsADuplicateOrSamplesAndSamplesNeedRewrittenFiles)
{
    CleanUpChoice choice;
    choice.duplicates = {{"USER01.STY", 1, "A", "USER01.STY", 0, "A"}};
    choice.selected = {"USER01.STY#1"};
    EXPECT_TRUE(choice.canClean());
    choice.toggle("USER01.STY#1", false);
    EXPECT_FALSE(choice.canClean());

    merge::UnusedSampleCleanPlan plan;
    plan.samples.resize(2); // samples no bank file could be rewritten for
    choice.plan = plan;
    EXPECT_TRUE(choice.offersSamples());
    EXPECT_FALSE(choice.samplesCanChange());
    choice.setRemoveSamples(true);
    EXPECT_FALSE(choice.removeSamples);
    EXPECT_FALSE(choice.canClean());

    plan.unreadFile = "MULTISMP/RAM.KMP";
    choice.plan = plan;
    EXPECT_FALSE(choice.offersSamples()) << "with a multisample file unread, every sample would look unused";
}

struct HealthFixture {
    HealthFixture() : workspace(std::make_shared<merge::MergeWorkspace>(fx.folder.path() / "sesioni.json", true))
    {
        bt::writeTree(fx.folder.path() / "A.SET", bt::usageSetWithStraySamples());
        const auto ticket = workspace->openSetA(formats::readSetDocument(fx.folder.path() / "A.SET"));
        workspace->finishIndexA(ticket, workspace->loadResourceIndex(*workspace->setA().document));
    }
    bt::PageContextFixture fx;
    std::shared_ptr<merge::MergeWorkspace> workspace;
};

TEST(HealthCheckPage, TheReportShowsOnlyForTheSetItWasMadeFor)
{
    HealthFixture h;
    HealthCheckPageState state(h.workspace, h.fx.context);
    EXPECT_TRUE(state.canCheck());
    state.runCheck();
    ASSERT_NE(state.currentReport(), nullptr);
    EXPECT_FALSE(state.running);
    EXPECT_EQ(state.currentReport()->styleCount, 3);
    EXPECT_EQ(h.workspace->logLines().front().rfind("Kontrolli i SET-it A.SET: ", 0), 0u);

    h.workspace->addStyle("USER01.STY", 10, styleOf(1, "New", 10), "Shto");
    EXPECT_EQ(state.currentReport(), nullptr) << "a style added after the check hides its report";

    state.runCheck();
    EXPECT_NE(state.currentReport(), nullptr);
    state.chooseSide(false);
    EXPECT_FALSE(state.report);
    EXPECT_FALSE(state.canCheck()) << "no SET B";
}

TEST(HealthCheckPage, AResultForAClosedPageIsDropped)
{
    HealthFixture h;
    bt::HeldTaskRunner held;
    shell::PageContext context = h.fx.context;
    shell::PageContext heldContext{context.fileDialogs, context.interaction, held,          context.uiThread,
                                   context.settings,    context.translator,  context.modes, context.log};
    const std::size_t lines = h.workspace->logLines().size();
    {
        HealthCheckPageState state(h.workspace, heldContext);
        state.runCheck();
        EXPECT_TRUE(state.running);
    }
    held.runAll();
    EXPECT_EQ(h.workspace->logLines().size(), lines);
}

TEST(HealthCheckPage, CleaningRemovesTheChosenDuplicatesAndUnusedSamplesAsUndoableSteps)
{
    HealthFixture h;
    h.workspace->addStyle("USER01.STY", 20, styleOf(5, "Twin", 20), "Shto");
    h.workspace->addStyle("USER01.STY", 21, styleOf(5, "Twin 2", 21), "Shto");
    h.workspace->addStyle("USER01.STY", 22, styleOf(5, "Twin 3", 22), "Shto");
    HealthCheckPageState state(h.workspace, h.fx.context);
    const int stylesBefore = h.workspace->setA().document->styleCount();

    CleanUpChoice offered;
    state.cleanSetA([&offered](CleanUpChoice& choice) {
        offered = choice;
        choice.toggle("USER01.STY#22", false); // keep the third copy
        return true;
    });
    ASSERT_EQ(offered.duplicates.size(), 2u);
    EXPECT_EQ(offered.selected.size(), 2u);
    ASSERT_TRUE(offered.offersSamples());
    EXPECT_TRUE(offered.removeSamples) << "samples start ticked when the plan rewrites a file";
    EXPECT_EQ(h.workspace->setA().document->styleCount(), stylesBefore - 1);
    const auto& lines = h.workspace->logLines();
    const bool logged = std::any_of(lines.begin(), lines.end(), [&offered](const std::string& line) {
        return line == "Pastrimi: 1 stile të dyfishta dhe " + std::to_string(offered.plan->removedIds.size()) +
                           " samples u hoqën (pa ruajtur ende).";
    });
    EXPECT_TRUE(logged);
    EXPECT_NE(state.currentReport(), nullptr) << "the check runs again";

    CleanUpChoice again;
    state.cleanSetA([&again](CleanUpChoice& choice) {
        again = choice;
        return false;
    });
    EXPECT_EQ(again.duplicates.size(), 1u);
    EXPECT_FALSE(again.offersSamples());

    ASSERT_TRUE(h.workspace->undo());
    ASSERT_TRUE(h.workspace->undo());
    EXPECT_EQ(h.workspace->setA().document->styleCount(), stylesBefore);
}

} // namespace
} // namespace brovane::analysis
