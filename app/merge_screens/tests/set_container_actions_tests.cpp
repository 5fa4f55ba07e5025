// Encrypting SET A for sending and decrypting a received set, over sets written to a scratch folder, with the
// refusals that keep open sets and unsaved work safe.
#include "app/merge_screens/set_container_actions.h"

#include "app/formats/set_document.h"

#include "testing/pa4x_set_fixture.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::merge_screens {
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 1; // both sides alike; the real count only slows the test
const std::string kPassphrase = "sekret-i-gjate-42";

class SetContainerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        testing::smallPa4xSet().writeTo(setA);
        testing::smallPa4xSet().writeTo(setB);
        workspace.openSetA(formats::readSetDocument(setA));
        workspace.openSetB(formats::readSetDocument(setB));
    }

    bool exists(const fs::path& path) const { return fs::exists(path); }

    testing::ScratchFolder scratch;
    fs::path setA = scratch / "Mine.SET";
    fs::path setB = scratch / "Other" / "Theirs.SET";
    merge::MergeWorkspace workspace{scratch / "sesioni.json", false};
};

TEST_F(SetContainerTest, EncryptingRefusesAContainerInsideSetAAndUnsavedEdits)
{
    const std::string inside = "Skedari i enkriptuar s'mund të ruhet brenda dosjes së SET A.";
    const std::vector<std::pair<fs::path, std::optional<std::string>>> cases = {
        {scratch / "Mine.vexkrypt", std::nullopt},
        {setA / "Mine.vexkrypt", inside},
        {setA / "STYLE" / "x.vexkrypt", inside},
        {scratch / "Mine.SET" / ".." / "Mine.SET" / "y.vexkrypt", inside},
        {scratch / "Mine.SET2.vexkrypt", std::nullopt},
    };
    for (const auto& [container, refusal] : cases)
        EXPECT_EQ(encryptRefusal(workspace, container), refusal) << container;

    const std::string bank = workspace.setA().document->banks.front().key;
    const int slot = workspace.setA().document->banks.front().file.items.front().slot();
    workspace.renameStyle(bank, slot, "Renamed");
    const fs::path container = scratch / "Mine.vexkrypt";
    EXPECT_EQ(encryptSetA(workspace, container, kPassphrase, kRounds),
              "Ruaj më parë ndryshimet e SET A: enkriptohet seti ashtu si është në disk.");
    EXPECT_FALSE(exists(container));
}

TEST_F(SetContainerTest, ASetTravelsThroughTheContainerAndAWrongPassphraseWritesNothing)
{
    const fs::path container = scratch / "out" / encryptedContainerName(workspace);
    fs::create_directories(container.parent_path());
    const std::string sent = encryptSetA(workspace, container, kPassphrase, kRounds);
    EXPECT_EQ(sent.rfind("Seti u enkriptua te ", 0), 0u) << sent;
    EXPECT_EQ(sent.find(kPassphrase), std::string::npos);

    const fs::path received = scratch / "received";
    fs::create_directories(received);
    const fs::path target = decryptTargetFolder(container, received);
    for (const std::string& wrong : {std::string("tjeter"), std::string()}) {
        const std::string status = decryptSetContainer(workspace, container, received, wrong, kRounds);
        EXPECT_EQ(status.rfind("Gabim: ", 0), 0u) << status;
        EXPECT_FALSE(exists(target)) << "passphrase \"" << wrong << "\"";
    }
    const fs::path foreign = scratch / "foreign.vexkrypt";
    {
        std::ofstream(foreign) << "not a container at all";
    }
    EXPECT_EQ(decryptSetContainer(workspace, foreign, received, kPassphrase, kRounds).rfind("Gabim: ", 0), 0u);
    EXPECT_FALSE(exists(decryptTargetFolder(foreign, received)));

    const std::string status = decryptSetContainer(workspace, container, received, kPassphrase, kRounds);
    EXPECT_NE(status.find("Open Set"), std::string::npos) << status;
    EXPECT_EQ(status.find(kPassphrase), std::string::npos);
    EXPECT_TRUE(formats::verifySavedSet(target, *workspace.setA().document).empty());
}

TEST_F(SetContainerTest, TheTargetTakesTheContainersNameAndMayNotBeOrHoldAnOpenSet)
{
    const std::vector<std::pair<std::string, std::string>> names = {{"Pop.SET.vexkrypt", "Pop.SET"},
                                                                    {"Pop.vexkrypt", "Pop.SET"},
                                                                    {"pop.set.VEXKRYPT", "pop.set"},
                                                                    {"Pop", "Pop.SET"}};
    for (const auto& [container, folder] : names)
        EXPECT_EQ(decryptTargetFolder(scratch / "in" / container, scratch / "to"), scratch / "to" / folder);

    struct Case {
        fs::path container;
        fs::path chosen;
        bool refused;
    };
    const std::vector<Case> cases = {
        {scratch / "Mine.SET.vexkrypt", scratch.path(), true},      // is SET A's folder
        {scratch / "Other.vexkrypt", scratch.path(), false},        // "Other.SET" holds nothing open
        {scratch / "Theirs.SET.vexkrypt", scratch / "Other", true}, // is SET B's folder
        {scratch / "Mine.SET.vexkrypt", setA, false},               // inside SET A: holds no open set
    };
    for (const Case& c : cases) {
        const fs::path target = decryptTargetFolder(c.container, c.chosen);
        EXPECT_EQ(decryptRefusal(workspace, target).has_value(), c.refused) << target;
    }
    // A target that holds SET B's folder further down.
    EXPECT_TRUE(decryptRefusal(workspace, scratch / "Other").has_value());

    // The refusal comes before the container is even read, and SET A's folder stays as it was.
    EXPECT_NE(decryptSetContainer(workspace, scratch / "Mine.SET.vexkrypt", scratch.path(), kPassphrase, kRounds)
                  .find("set të hapur"),
              std::string::npos);
    EXPECT_TRUE(formats::verifySavedSet(setA, *workspace.setA().document).empty());
}

} // namespace
} // namespace brovane::merge_screens
