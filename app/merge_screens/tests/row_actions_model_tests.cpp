// The row actions on their own, over the parts of a Merge Pa4X page they are made with: the workspace holding the
// usage set as SET A and SET B, the renames that stage the right-hand set's files, and links whose index and status
// the rig holds. No page state is made.
#include "app/merge_screens/rename_actions.h"
#include "app/merge_screens/row_actions.h"

#include "app/merge_screens/tests/page_links_rig.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/sound_usage_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
using merge::ElementListItem;
using Lines = std::vector<std::string>;

struct Rig : test::PageLinksRig {
    Rig() : workspace(fixture.folder / "data" / "sesioni.json")
    {
        for (const char* name : {"A.SET", "B.SET"})
            bt::writeTree(fixture.folder / name, bt::usageSetFiles());
        const auto b = workspace.openSetB(formats::readSetDocument(fixture.folder / "B.SET"));
        workspace.finishIndexB(b, workspace.loadResourceIndex(*workspace.setB().document));
        const auto a = workspace.openSetA(formats::readSetDocument(fixture.folder / "A.SET"));
        workspace.finishIndexA(a, workspace.loadResourceIndex(*workspace.setA().document));
        resourceIndexOf = [this](bool leftSide) { return indexOf(leftSide); };
        services.rowHooks = hooks;
        hooks->usageDialog = [this](const std::string& title, const Lines& lines) { usage.emplace_back(title, lines); };
        hooks->soundViewer = [this](const merge::ResourceIndexPtr&, const formats::SoundEntry&, const Lines& lines,
                                    RowActionHooks::SaveDrumKit save) {
            viewedLines.push_back(lines);
            saves.push_back(std::move(save));
        };
    }

    merge::ResourceIndexPtr indexOf(bool leftSide) const
    {
        if (!withIndex)
            return nullptr;
        return leftSide ? workspace.setB().index : workspace.setA().index;
    }

    // A row of a USER Sound of SET A.
    ElementListItem soundRow(const std::string& name) const
    {
        for (const formats::SoundEntry& sound : workspace.setA().index->sounds)
            if (sound.name() == name) {
                ElementListItem row;
                row.name = name;
                row.file = sound.path;
                row.slot = formats::korfRecordSlot(sound.entry.record);
                row.sound = std::make_shared<const formats::SoundEntry>(sound);
                return row;
            }
        throw std::logic_error("no Sound " + name);
    }

    bt::PageContextFixture fixture;
    merge::MergeWorkspace workspace;
    bool withIndex = true;
    MergePanes panes{[](bool) { return 0; }, [] {}};
    PendingEdits pending;
    KstSides ksts;
    CrossModelSource cross;
    std::shared_ptr<RowActionHooks> hooks = std::make_shared<RowActionHooks>();
    MergePageServices services;
    SoundUsages usages{true, workspace, cross, [this](bool leftSide) { return indexOf(leftSide); }};
    RenameActions renames{true, workspace, fixture.context, panes, pending, services, links()};
    std::unique_ptr<RowActions> actions = std::make_unique<RowActions>(true, workspace, fixture.context, panes, pending,
                                                                       ksts, cross, services, usages, renames, links());
    std::vector<std::pair<std::string, Lines>> usage;
    std::vector<Lines> viewedLines;
    std::vector<RowActionHooks::SaveDrumKit> saves;
};

TEST(RowActionsModel, WhereUsedListsTheSoundsPlacesOverTheIndexTheLinksGive)
{
    Rig rig;
    const ElementListItem lead = rig.soundRow("Lead");
    const Lines places{"Style USER01/2 \"Beta\"", "Keyboard Set USER01/1 \"Live\"", "Keyboard Set USER01/1 \"Live\""};
    EXPECT_EQ(rig.actions->whereUsedLines(false, lead), places);
    rig.actions->showWhereUsed(false, lead);
    EXPECT_EQ(rig.usage, (std::vector<std::pair<std::string, Lines>>{{"Ku përdoret \"Lead\"", places}}));
    EXPECT_EQ(rig.usages.size(), 1u); // the graph of the right side, built once for both

    // Without the side's index there are no lines and no dialog.
    rig.withIndex = false;
    EXPECT_FALSE(rig.actions->whereUsedLines(false, lead));
    rig.actions->showWhereUsed(false, lead);
    EXPECT_EQ(rig.usage.size(), 1u);
}

TEST(RowActionsModel, APadIsReadFromTheBankStagedInSetAOverTheFileOnDisk)
{
    Rig rig;
    ElementListItem hit;
    hit.name = "Hit";
    hit.file = "PAD/USER01.PAD";
    hit.slot = 0;
    const auto onDisk = rig.actions->readPadContent(false, hit);
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->sound, bt::kUsagePiano);

    bt::FixturePad staged;
    staged.name = "Hit";
    staged.sound = bt::kUsageLead;
    rig.workspace.commitFiles("test", {{"PAD/USER01.PAD", formats::SharedBytes::copyOf(bt::pa4xPadBank({staged}))}});
    const auto fromMemory = rig.actions->readPadContent(false, hit);
    ASSERT_TRUE(fromMemory);
    EXPECT_EQ(fromMemory->sound, bt::kUsageLead);

    // The left side still reads SET B's bank; a slot the bank does not hold reads nothing.
    EXPECT_EQ(rig.actions->readPadContent(true, hit)->sound, bt::kUsagePiano);
    hit.slot = 5;
    EXPECT_FALSE(rig.actions->readPadContent(false, hit));
}

TEST(RowActionsModel, TheViewersDrumKitSaveStagesThroughTheRenamesWhileTheActionsLast)
{
    Rig rig;
    const ElementListItem kit = rig.soundRow("Kit");
    rig.actions->openSoundEditor(false, kit);
    ASSERT_EQ(rig.saves.size(), 1u);
    ASSERT_TRUE(rig.saves[0]);
    EXPECT_EQ(rig.viewedLines[0], Lines{"Style USER01/1 \"Alpha\""});

    formats::ByteVector data = kit.sound->data;
    data[20] ^= 0x5A;
    rig.saves[0](data);
    EXPECT_EQ(rig.status, "Drum Kit \"Kit\" u ndryshua. Kalon te seti kur shtyp Save Set As.");
    EXPECT_EQ(rig.workspace.revision(), 1);
    EXPECT_TRUE(rig.workspace.setA().document->fileBytes.contains("SOUND/USERDK01.PCG"));

    // A viewer that outlives the page's actions saves nothing.
    rig.actions.reset();
    rig.status.reset();
    rig.saves[0](data);
    EXPECT_EQ(rig.workspace.revision(), 1);
    EXPECT_FALSE(rig.status);
}

} // namespace
} // namespace brovane::merge_screens
