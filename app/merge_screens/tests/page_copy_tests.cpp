// The Merge page's copies from SET B into SET A: Pads together with the USER Sounds they call (renumbered Sounds
// renumber the copied pads' calls), and Sounds / Drum Kits dropped on a bank with their outcome texts.
#include "app/merge_screens/pad_copy_action.h"
#include "app/merge_screens/set_element_lists.h"
#include "app/merge_screens/tests/journal_op_names.h"

#include "app/formats/bank_tables.h"
#include "app/merge/pad_banks.h"
#include "app/merge/pad_content.h"
#include "app/merge/session_store.h"

#include "testing/merge_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/scratch_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;

struct PageSets {
    explicit PageSets(const bt::FileTree& extraA) : workspace(scratch / "data" / "sesioni.json")
    {
        bt::ResourceSetSpec spec;
        spec.resources = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
        const auto& r = spec.resources;
        spec.sounds = {{"Piano", 9, 0, {r.multisamples[0].id}}, {"Kit", 11, 0, {r.drumSamples[0].id}}};
        bt::FileTree filesB = bt::resourceSetFiles(spec);
        filesB["PAD/USER01.PAD"] = bt::pa4xPadBank({{"Keys", 2, formats::userSoundAddress(9, 0)},
                                                    {"Beat", 3, formats::userSoundAddress(11, 0)},
                                                    {"Plain", 4, formats::SoundAddress{2, 0, 1}}});
        bt::writeMergeFixtureSet(scratch / "A.SET", 1, 1);
        bt::writeTree(scratch / "A.SET", extraA);
        bt::writeMergeFixtureSet(scratch / "B.SET", 1, 1);
        bt::writeTree(scratch / "B.SET", filesB);
        const auto ticketA = workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
        workspace.finishIndexA(ticketA, workspace.loadResourceIndex(*workspace.setA().document));
        const auto ticketB = workspace.openSetB(formats::readSetDocument(scratch / "B.SET"));
        workspace.finishIndexB(ticketB, workspace.loadResourceIndex(*workspace.setB().document));
    }
    std::optional<formats::SoundAddress> soundOfPadInA(int slot) const
    {
        const auto banks = merge::padBanks(*workspace.setA().document);
        const formats::KorfItem* pad = banks.begin()->second.itemAtSlot(slot);
        if (pad == nullptr)
            throw std::runtime_error("no pad");
        return merge::padContentOfPa4xPad(pad->entries.front())->sound;
    }
    std::vector<std::string> opNames() const { return journalOpNames(scratch / "data" / "sesioni.json"); }
    bt::ScratchFolder scratch;
    merge::MergeWorkspace workspace;
};

TEST(PagePadCopy, PadsCallTheNewNumbersOfTheSoundsCopiedWithThem)
{
    // SET A's USER01 slot 0 holds a Sound of its own: SET B's Piano must go elsewhere.
    PageSets sets({{"SOUND/USER01.PCG", bt::pcgBank({{"Mine", 9, 0, {}}})}});
    EXPECT_EQ(copyPadsFromB(sets.workspace, {{"PAD/USER01.PAD", 2}, {"PAD/USER01.PAD", 3}, {"PAD/USER01.PAD", 4}}),
              "3 Pads u kopjuan.");
    EXPECT_EQ(sets.opNames(), (std::vector<std::string>{"openA", "openB", "pads", "sounds"}));

    const auto index = merge::resourceIndexOfDocument(*sets.workspace.setA().document);
    std::optional<formats::SoundAddress> piano;
    for (const auto& [address, sound] : index->userSoundsByAddress())
        if (sound->name() == "Piano")
            piano = address;
    ASSERT_TRUE(piano);
    EXPECT_NE(*piano, formats::userSoundAddress(9, 0));
    EXPECT_EQ(sets.soundOfPadInA(2), piano) << "the copied pad calls the Piano where it now lives";
    EXPECT_EQ(sets.soundOfPadInA(3), formats::userSoundAddress(11, 0)) << "the Kit kept its number";
    EXPECT_EQ(sets.soundOfPadInA(4), (formats::SoundAddress{2, 0, 1})) << "a factory Sound is left alone";

    // Two steps: undoing the Sounds leaves the pads, undoing again leaves SET A as it was.
    ASSERT_TRUE(sets.workspace.undo());
    ASSERT_TRUE(sets.workspace.undo());
    EXPECT_TRUE(sets.workspace.setA().document->fileBytes.empty());
}

TEST(PagePadCopy, WithoutUserSoundsOnlyThePadsTravel)
{
    PageSets sets({});
    EXPECT_EQ(copyPadsFromB(sets.workspace, {{"PAD/USER01.PAD", 4}}), "1 Pads u kopjuan.");
    EXPECT_EQ(sets.opNames(), (std::vector<std::string>{"openA", "openB", "pads"}));
}

TEST(PageSoundCopy, DroppedOnABankWithItemsOfTheOtherKindCounted)
{
    PageSets sets({});
    // Row j of the rows in slot order takes the start slot + j, the rows of the other kind counted among them.
    EXPECT_EQ(
        copySoundsIntoBank(sets.workspace, {{11, 0, "USERDK01.PCG"}, {9, 0, "USER01.PCG"}}, "SOUND/USER03.PCG", 5),
        "2 Sounds / Drum Kits u kopjuan me multisamples dhe samples. 1 mbetën te banka e vet: Drum Kit-et "
        "shkojnë vetëm te USERDK dhe Sounds vetëm te USER.");
    const auto index = merge::resourceIndexOfDocument(*sets.workspace.setA().document);
    std::vector<std::string> sounds;
    for (const auto& sound : index->sounds)
        sounds.push_back(std::to_string(sound.bank()) + "/" + std::to_string(sound.slot()) + ":" + sound.name());
    EXPECT_EQ(sounds, (std::vector<std::string>{"12/6:Piano", "11/0:Kit"}));

    EXPECT_EQ(copySoundsIntoBank(sets.workspace, {{9, 77, "USER01.PCG"}}), "Asnjë Sound i zgjedhur.");
    // A SET B without a folder has nothing to take from.
    sets.workspace.openSetB(formats::newEmptySetDocument());
    EXPECT_EQ(copySoundsIntoBank(sets.workspace, {{9, 0, "USER01.PCG"}}), "Hap setin nga do të marrësh.");
}

} // namespace
} // namespace brovane::merge_screens
