// The restore offer at start-up: asked once for unsaved work, declined for good, replayed with the sets read on the
// task runner, and a refused journal reported without a step.
#include "app/merge_screens/session_restore_offer.h"

#include "app/merge/merge_workspace.h"
#include "app/merge/session_store.h"

#include "testing/merge_fixtures.h"
#include "testing/screens/page_context_fixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::merge_screens {
namespace {

namespace fs = std::filesystem;

// A run that renamed two styles of SET A and ended without saving.
fs::path interruptedRun(const fs::path& scratch)
{
    testing::writeMergeFixtureSet(scratch / "A.SET", 2, 4);
    const fs::path journal = scratch / "data" / "sesioni.json";
    merge::MergeWorkspace workspace(journal, true);
    workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
    workspace.renameStyle("USER01.STY", 0, "One");
    workspace.renameStyle("USER01.STY", 1, "Two");
    return journal;
}

bool logged(const merge::MergeWorkspace& workspace, const std::string& line)
{
    return std::find(workspace.logLines().begin(), workspace.logLines().end(), line) != workspace.logLines().end();
}

TEST(SessionRestoreOffer, ConfirmedReplaysDeclinedIsNotOfferedAgain)
{
    testing::PageContextFixture page;
    const fs::path journal = interruptedRun(page.folder.path());

    {
        merge::MergeWorkspace workspace(journal, true);
        page.interaction.answerNext("restoreYes");
        int settled = 0;
        offerSessionRestore(workspace, page.context, [&] { ++settled; });
        EXPECT_EQ(settled, 1);
        EXPECT_EQ(page.interaction.askedKeys(), (std::vector<std::string>{"sessionRestore"}));
        EXPECT_TRUE(logged(workspace, "U rikthyen 3 hapa të sesionit të fundit"));
        ASSERT_TRUE(workspace.setA().document);
        EXPECT_EQ(workspace.revision(), 2);
    }
    // The replayed work is journalled again, so the next start offers it again, until declined.
    {
        merge::MergeWorkspace workspace(journal, true);
        page.interaction.answerNext("restoreNo");
        offerSessionRestore(workspace, page.context);
        EXPECT_FALSE(workspace.setA().document);
        EXPECT_TRUE(merge::readSessionFile(journal)->clean);
    }
    {
        merge::MergeWorkspace workspace(journal, true);
        offerSessionRestore(workspace, page.context);
        EXPECT_EQ(page.interaction.askedKeys().size(), 2u);
    }
    // Without a journal nothing is asked.
    const fs::path other = interruptedRun(page.folder / "other");
    merge::MergeWorkspace off(other, false);
    offerSessionRestore(off, page.context);
    EXPECT_EQ(page.interaction.askedKeys().size(), 2u);
}

// An English page logs the replay's end and stop lines whole in English.
TEST(SessionRestoreOffer, AnEnglishPageLogsTheReplaysEndAndStopInEnglish)
{
    testing::PageContextFixture page;
    page.translator.setLanguage("en");
    {
        const fs::path journal = interruptedRun(page.folder / "done");
        merge::MergeWorkspace workspace(journal, true);
        page.interaction.answerNext("restoreYes");
        offerSessionRestore(workspace, page.context);
        EXPECT_TRUE(logged(workspace, "3 steps of the last session came back"));
    }
    // Another set lies where SET A was read from: the first edit no longer gives the journalled set.
    const fs::path journal = interruptedRun(page.folder / "changed");
    fs::remove_all(page.folder / "changed" / "A.SET");
    testing::writeMergeFixtureSet(page.folder / "changed" / "A.SET", 2, 3);
    merge::MergeWorkspace workspace(journal, true);
    page.interaction.answerNext("restoreYes");
    offerSessionRestore(workspace, page.context);
    EXPECT_TRUE(logged(workspace,
                       "The replay stopped at step 2: the source files have changed on disk since the last session"));
}

TEST(SessionRestoreOffer, RefusedOrFailingJournalIsReportedWithItsFault)
{
    testing::PageContextFixture page;
    const fs::path journal = interruptedRun(page.folder.path());
    merge::SessionFile session = *merge::readSessionFile(journal);

    // A tampered op: nothing replayed.
    session.ops.back()["bank"] = "../../x.STY";
    merge::SessionStore tampered(journal);
    tampered.start(session.ops.front());
    for (std::size_t i = 1; i < session.ops.size(); ++i)
        tampered.append(session.ops[i]);
    {
        merge::MergeWorkspace workspace(journal, true);
        page.interaction.answerNext("restoreYes");
        offerSessionRestore(workspace, page.context);
        ASSERT_FALSE(workspace.logLines().empty());
        EXPECT_TRUE(workspace.logLines().front().starts_with("Rikthimi dështoi: Rikthimi u ndal te veprimi 3"))
            << workspace.logLines().front();
        EXPECT_FALSE(workspace.setA().document);
    }
    // The set folder is gone: the reader's error.
    fs::remove_all(page.folder / "A.SET");
    interruptedRun(page.folder / "again");
    fs::remove_all(page.folder / "again" / "A.SET");
    merge::MergeWorkspace workspace(page.folder / "again" / "data" / "sesioni.json", true);
    page.interaction.answerNext("restoreYes");
    offerSessionRestore(workspace, page.context);
    ASSERT_FALSE(workspace.logLines().empty());
    EXPECT_TRUE(workspace.logLines().front().starts_with("Rikthimi dështoi: ")) << workspace.logLines().front();
}

} // namespace
} // namespace brovane::merge_screens
