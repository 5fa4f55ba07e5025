// The Merge Pa4X page's encrypt and decrypt buttons through their pickers and passphrase dialogs.
#include "app/merge_screens/set_container_flows.h"

#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/tests/scripted_merge_dialogs.h"

#include "testing/merge_fixtures.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace fs = std::filesystem;

const std::string kSecret = "fjale-e-fshehte-77";

struct ContainerPage {
    ContainerPage()
    {
        testing::writeMergeFixtureSet(page.folder / "Mine.SET", 1, 2);
        page.fileDialogs.answerNext((page.folder / "Mine.SET").string());
        state->openSide(false);
    }
    ContainerFlow flow()
    {
        ContainerFlow made = containerFlowOf(*state, dialogs);
        made.rounds = 1; // both sides alike; the real count only slows the test
        return made;
    }
    // Nothing the user can read or the program keeps holds the passphrase.
    void expectSecretNowhere()
    {
        const auto holds = [](const std::string& text) { return text.find(kSecret) != std::string::npos; };
        EXPECT_FALSE(state->status() && holds(*state->status()));
        for (const std::string& line : workspace.logLines())
            EXPECT_FALSE(holds(line));
        for (const std::string& line : page.log)
            EXPECT_FALSE(holds(line));
    }

    testing::PageContextFixture page;
    test::ScriptedMergeDialogs dialogs;
    merge::MergeWorkspace workspace{page.folder / "sesioni.json", false};
    std::shared_ptr<MergeScreenState> state =
        std::make_shared<MergeScreenState>(MergePageKind::pa4x, workspace, page.context);
};

TEST(SetContainerFlows, EncryptThenDecryptIntoAFolderThatOpensAsASet)
{
    ContainerPage p;
    const fs::path container = p.page.folder / "Mine.vexkrypt";
    p.page.fileDialogs.answerNext(container.string());
    p.dialogs.passphrases.push_back(kSecret);
    encryptSetAFlow(p.flow());
    EXPECT_EQ(p.page.fileDialogs.requests().back().title, "Ku të ruhet skedari i enkriptuar?");
    EXPECT_EQ(p.page.fileDialogs.requests().back().suggestedName, "Mine.SET.vexkrypt");
    EXPECT_EQ(p.dialogs.asked.back(), "passphrase twice:Fjalëkalimi i skedarit të enkriptuar");
    ASSERT_TRUE(fs::exists(container));
    EXPECT_TRUE(p.state->status()->starts_with("Seti u enkriptua te ")) << *p.state->status();
    EXPECT_FALSE(p.state->busy());

    // A wrong passphrase writes nothing.
    fs::create_directories(p.page.folder / "In");
    p.page.fileDialogs.answerNext(container.string());
    p.page.fileDialogs.answerNext((p.page.folder / "In").string());
    p.dialogs.passphrases.push_back("wrong");
    decryptSetFlow(p.flow());
    EXPECT_TRUE(p.state->status()->starts_with("Gabim: ")) << *p.state->status();
    EXPECT_TRUE(fs::is_empty(p.page.folder / "In"));

    p.page.fileDialogs.answerNext(container.string());
    p.page.fileDialogs.answerNext((p.page.folder / "In").string());
    p.dialogs.passphrases.push_back(kSecret);
    decryptSetFlow(p.flow());
    EXPECT_EQ(p.dialogs.asked.back(), "passphrase:Fjalëkalimi i skedarit të enkriptuar");
    const fs::path target = p.page.folder / "In" / "Mine.SET";
    EXPECT_EQ(*p.state->status(), "Seti u dekriptua te " + target.string() + " (2 skedarë). Hape me \"Open Set\".");
    p.expectSecretNowhere();

    // "Open Set" reads it like any set.
    p.page.fileDialogs.answerNext(target.string());
    p.state->openSide(true);
    ASSERT_TRUE(p.workspace.setB().document);
    EXPECT_EQ(p.workspace.setB().document->styleCount(), 2);
}

TEST(SetContainerFlows, RefusalsComeBeforeThePassphrase)
{
    {
        SCOPED_TRACE("unsaved edits of SET A");
        ContainerPage p;
        p.workspace.removeStyle("USER01.STY", 0);
        encryptSetAFlow(p.flow());
        EXPECT_EQ(*p.state->status(), "Ruaj më parë ndryshimet e SET A: enkriptohet seti ashtu si është në disk.");
        EXPECT_TRUE(p.dialogs.asked.empty());
    }
    {
        SCOPED_TRACE("a container inside SET A");
        ContainerPage p;
        p.page.fileDialogs.answerNext((p.page.folder / "Mine.SET" / "x.vexkrypt").string());
        encryptSetAFlow(p.flow());
        EXPECT_EQ(*p.state->status(), "Skedari i enkriptuar s'mund të ruhet brenda dosjes së SET A.");
        EXPECT_TRUE(p.dialogs.asked.empty());
    }
    {
        SCOPED_TRACE("decrypting over the open set");
        ContainerPage p;
        p.page.fileDialogs.answerNext((p.page.folder / "Mine.vexkrypt").string());
        p.page.fileDialogs.answerNext(p.page.folder.path().string());
        decryptSetFlow(p.flow());
        EXPECT_EQ(*p.state->status(), "Dosja " + (p.page.folder.path() / "Mine.SET").string() +
                                          " është ose mban një set të hapur; zgjidh një dosje tjetër.");
        EXPECT_TRUE(p.dialogs.asked.empty());
    }
    {
        SCOPED_TRACE("cancelled passphrase");
        ContainerPage p;
        p.page.fileDialogs.answerNext((p.page.folder / "Mine.vexkrypt").string());
        p.dialogs.passphrases.push_back(std::nullopt);
        encryptSetAFlow(p.flow());
        EXPECT_FALSE(fs::exists(p.page.folder / "Mine.vexkrypt"));
        EXPECT_EQ(p.page.tasks.started(), 1); // the opening of SET A only
    }
}

} // namespace
} // namespace brovane::merge_screens
