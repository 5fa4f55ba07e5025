// The Pa4X rename rule, the labels of USER Sounds looked up across both sets, the lines a played style shows, and the
// undo journal's redo label and edited count.
#include "app/merge/pa4x_style_name.h"
#include "app/merge_screens/style_user_sounds.h"

#include "app/formats/set_document.h"
#include "app/merge/resource_index.h"

#include "testing/korf_builder.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

TEST(Pa4xStyleName, TheGeneralRuleComesFirstThenTheSixteenCharacterLimit)
{
    const std::string sixteenLimit = "Te Pa4X emri mund të ketë deri 16 shkronja";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {std::string(16, 'a'), std::nullopt},
        {std::string(17, 'a'), sixteenLimit},
        {std::string(28, 'a'), sixteenLimit},
        {std::string(29, 'a'), "Emri ka më shumë se 28 shkronja"},
        {"  ", "Emri është bosh"},
        {"Këngë", "Lejohen vetëm shkronja latine pa diakritikë, shifra dhe shenja të zakonshme (ë, ç nuk lejohen)"},
        {"Pop Ballad 2", std::nullopt},
    };
    for (const auto& [name, error] : cases)
        EXPECT_EQ(merge::pa4xStyleNameError(name), error) << '"' << name << '"';
}

formats::SoundEntry sound(const std::string& name, std::uint8_t bank, std::uint8_t slot)
{
    return {formats::KorfEntry{testing::longRecord({name, 4, bank, slot}), testing::chunk(0x0400, 0, 0, {0})}, {}, {}};
}

class UserSoundsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const auto a = workspace.openSetA(formats::newEmptySetDocument());
        workspace.finishIndexA(
            a, merge::ResourceIndex::create({sound("Piano A", 9, 0), sound("Kit A", 11, 9)}, std::nullopt, {}));
        const auto b = workspace.openSetB(formats::newEmptySetDocument());
        workspace.finishIndexB(
            b, merge::ResourceIndex::create({sound("Piano B", 9, 0), sound("Strings B", 9, 10)}, std::nullopt, {}));
    }

    testing::ScratchFolder scratch;
    merge::MergeWorkspace workspace{scratch / "sesioni.json", false};
};

TEST_F(UserSoundsTest, LabelsComeFromSetAFirstUnlessSetBIsPreferred)
{
    struct Case {
        int msb, lsb, program;
        bool preferB;
        std::optional<std::string> label;
    };
    const std::vector<Case> cases = {
        {121, 64, 0, false, "Piano A (Sound USER)"}, {121, 64, 0, true, "Piano B (Sound USER)"},
        {120, 64, 9, true, "Kit A (Drum Kit USER)"}, {121, 64, 10, false, "Strings B (Sound USER)"},
        {121, 64, 5, false, std::nullopt},           {121, 65, 0, false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(workspace.userSoundLabel(c.msb, c.lsb, c.program, c.preferB), c.label)
            << c.msb << "," << c.lsb << "," << c.program << (c.preferB ? " B first" : "");
}

TEST_F(UserSoundsTest, AStyleNamesEachUserSoundItCallsOnceInPlainTextOrder)
{
    testing::StyleFixture fixture;
    fixture.trackSounds = {formats::SoundAddress{121, 64, 10},
                           {121, 64, 0},
                           {120, 64, 9},
                           {121, 64, 0},
                           {121, 64, 5},
                           {121, 0, 0},
                           {121, 64, 10},
                           {121, 64, 0}};
    EXPECT_EQ(styleUserSoundLines(workspace, fixture.item()),
              (std::vector<std::string>{"120,64,9  Kit A (Drum Kit USER)", "121,64,0  Piano A (Sound USER)",
                                        "121,64,10  Strings B (Sound USER)"}));
    EXPECT_EQ(styleUserSoundLines(workspace, fixture.item(), true)[1], "121,64,0  Piano B (Sound USER)");

    formats::KorfItem opaque = fixture.item();
    opaque.entries.pop_back();
    opaque.entries.front() = formats::KorfEntry{opaque.entries.front().record,
                                                testing::chunk(0x0600, 0, 0, testing::patternedPayload(64, 3))};
    EXPECT_TRUE(styleUserSoundLines(workspace, opaque).empty());
}

TEST_F(UserSoundsTest, AnIndexNotLoadedYetIsPassedOver)
{
    workspace.openSetB(formats::newEmptySetDocument()); // its index still loading
    EXPECT_EQ(workspace.userSoundLabel(121, 64, 10, true), std::nullopt);
    EXPECT_EQ(workspace.userSoundLabel(121, 64, 0, true), "Piano A (Sound USER)");
}

TEST(UndoJournalLabels, RedoLabelAndEditedCountFollowTheSteps)
{
    testing::ScratchFolder scratch;
    merge::MergeWorkspace workspace{scratch / "sesioni.json", false};
    workspace.openSetA(formats::newEmptySetDocument());
    workspace.addStyle("USER01.STY", 0, testing::StyleFixture{}.item(), "Shto");
    workspace.renameStyle("USER01.STY", 0, "Emri");
    const merge::UndoJournal& journal = *workspace.undoJournal();
    const std::optional<std::string> renameLabel = journal.undoLabel();
    EXPECT_EQ(journal.redoLabel(), std::nullopt);
    EXPECT_EQ(journal.editedStyleCount(), 1);
    workspace.undo();
    ASSERT_TRUE(renameLabel);
    EXPECT_EQ(journal.redoLabel(), renameLabel);
    EXPECT_EQ(journal.undoLabel(), "Shto");
    workspace.undo();
    EXPECT_EQ(journal.redoLabel(), "Shto");
    EXPECT_EQ(journal.editedStyleCount(), 0);
}

} // namespace
} // namespace brovane::merge_screens
