// Copying Sounds and Drum Kits of SET B into SET A with the resources they need, as one journalled undo step, and
// the texts that stop a copy before anything changes.
#include "app/merge/sound_copy.h"

#include "app/formats/bank_tables.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/pcg_sounds.h"
#include "app/merge/element_copy.h"
#include "app/merge/session_store.h"
#include "app/merge/tests/sound_set_test_support.h"
#include "app/merge/tests/workspace_test_support.h"

#include "testing/merge_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/scratch_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace brovane::merge {
namespace {

namespace bt = brovane::testing;

struct ResourceSets {
    explicit ResourceSets(const bt::FileTree& resourcesOfA = {}) : workspace(scratch / "data" / "sesioni.json")
    {
        bt::writeMergeFixtureSet(scratch / "A.SET", 1, 1);
        bt::writeTree(scratch / "A.SET", resourcesOfA);
        bt::writeMergeFixtureSet(scratch / "B.SET", 1, 1);
        bt::writeTree(scratch / "B.SET", bt::resourceSetFiles(test::pianoPadKitSet()));
        const auto ticketA = workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
        workspace.finishIndexA(ticketA, workspace.loadResourceIndex(*workspace.setA().document));
        const auto ticketB = workspace.openSetB(formats::readSetDocument(scratch / "B.SET"));
        workspace.finishIndexB(ticketB, workspace.loadResourceIndex(*workspace.setB().document));
    }
    std::vector<Json> ops() const
    {
        const auto file = readSessionFile(scratch / "data" / "sesioni.json");
        return file ? file->ops : std::vector<Json>{};
    }
    std::vector<std::string> soundsOfA() const
    {
        std::vector<std::string> out;
        const auto index = resourceIndexOfDocument(*workspace.setA().document);
        for (const auto& sound : index ? index->sounds : std::vector<SoundEntry>{})
            out.push_back(std::to_string(sound.bank()) + "/" + std::to_string(sound.slot()) + ":" + sound.name());
        return out;
    }
    std::vector<std::string> samplesOfA() const
    {
        std::vector<std::string> out;
        const auto index = resourceIndexOfDocument(*workspace.setA().document);
        for (const auto& sample : index ? index->samples : std::vector<formats::PcmSampleRef>{})
            out.push_back(sample.name);
        return out;
    }
    bt::ScratchFolder scratch;
    MergeWorkspace workspace;
};

TEST(SoundCopy, CopiesSoundsAndDrumKitsWithTheSamplesTheyNeedAsOneStep)
{
    // SET A's USER01.PCG is a bank without Sounds: the copy adds to it (a file of A that does not read is never
    // replaced).
    const formats::ByteVector emptyBank = formats::emptyKorfContainer().encode();
    ResourceSets sets(bt::FileTree{{"SOUND/USER01.PCG", bt::Bytes(emptyBank.begin(), emptyBank.end())}});
    const auto before = test::stateBytes(*sets.workspace.setA().document);
    EXPECT_EQ(copySoundsFromB(sets.workspace, {{9, 0}, {11, 0}, {9, 0}}), std::nullopt);
    EXPECT_EQ(sets.workspace.undoJournal()->undoLabel(), "Kopjo 2 Sounds / Drum Kits");
    EXPECT_EQ(sets.soundsOfA(), (std::vector<std::string>{"9/0:Piano", "11/0:Kit"}));
    // "Shared A3" plays in the Piano's multisample; "Unused" and the Pad's own sample stay behind.
    EXPECT_EQ(sets.samplesOfA(), (std::vector<std::string>{"Piano C4", "Shared A3", "Kick"}));
    const Json op = sets.ops().back();
    EXPECT_EQ(op["op"], "sounds");
    EXPECT_EQ(op["addrs"].dump(), "[[9,0],[11,0],[9,0]]");
    EXPECT_FALSE(op.contains("place"));

    const auto after = test::stateBytes(*sets.workspace.setA().document);
    ASSERT_TRUE(sets.workspace.undo());
    EXPECT_EQ(test::stateBytes(*sets.workspace.setA().document), before);
    ASSERT_TRUE(sets.workspace.redo());
    EXPECT_EQ(test::stateBytes(*sets.workspace.setA().document), after);
}

TEST(SoundCopy, PlacementMovesSoundsAndIsJournalled)
{
    ResourceSets sets;
    SoundPlacementMap placement;
    placement[{9, 1}] = SoundPlacement{13, 7};
    placement[{9, 0}] = SoundPlacement{12, std::nullopt};
    EXPECT_EQ(copySoundsFromB(sets.workspace, {{9, 0}, {9, 1}}, placement), std::nullopt);
    EXPECT_EQ(sets.soundsOfA(), (std::vector<std::string>{"12/0:Piano", "13/7:Pad"}));
    EXPECT_EQ(sets.ops().back()["place"].dump(), "[[9,0,12,null],[9,1,13,7]]");
}

TEST(SoundCopy, TextsThatStopTheCopyBeforeAnythingChanges)
{
    ResourceSets sets;
    const auto before = test::stateBytes(*sets.workspace.setA().document);
    const auto opsBefore = sets.ops().size();

    EXPECT_EQ(copySoundsFromB(sets.workspace, {{9, 90}, {30, 0}}), "Asnjë Sound i zgjedhur.");
    // A Drum Kit into a Sound bank, and a Sound into a Drum Kit bank.
    SoundPlacementMap kitIntoSounds;
    kitIntoSounds[{11, 0}] = SoundPlacement{9, 5};
    const auto refusedKit = copySoundsFromB(sets.workspace, {{11, 0}}, kitIntoSounds);
    ASSERT_TRUE(refusedKit);
    SoundPlacementMap soundIntoKits;
    soundIntoKits[{9, 0}] = SoundPlacement{20, std::nullopt};
    const auto refusedSound = copySoundsFromB(sets.workspace, {{9, 0}}, soundIntoKits);
    ASSERT_TRUE(refusedSound);
    EXPECT_NE(*refusedKit, *refusedSound);
    EXPECT_EQ(test::stateBytes(*sets.workspace.setA().document), before);
    EXPECT_EQ(sets.ops().size(), opsBefore);

    // SET A read from a folder with resource files whose index is missing (not built yet).
    bt::writeTree(sets.scratch / "A.SET", {{"SOUND/USER01.PCG", bt::pcgBank({{"Mine", 9, 0, {}}})}});
    sets.workspace.openSetA(formats::readSetDocument(sets.scratch / "A.SET"));
    EXPECT_EQ(copySoundsFromB(sets.workspace, {{9, 0}}),
              "Tingujt dhe samples e setit në të djathtë s'u lexuan. Rihape setin.");

    sets.workspace.openSetB(formats::readSetDocument(sets.scratch / "B.SET"));
    EXPECT_EQ(copySoundsFromB(sets.workspace, {{9, 0}}), "Hap setin nga do të marrësh.");
    EXPECT_EQ(sets.workspace.revision(), 0);
}

TEST(SoundCopy, AKitBankOfSetAWhoseDataDoesNotDecodeTakesNoCopyAndStaysAsItWas)
{
    // SET A's Drum Kit bank with one bit of a kit's compressed data flipped: the bank's structure still reads, the
    // kit's data does not, so SET A's index passes over the whole bank.
    bt::ResourceSetSpec own;
    own.sounds = {{"MyKit", 11, 3, {}}};
    bt::FileTree resourcesOfA;
    for (const auto& [path, bytes] : bt::resourceSetFiles(own))
        if (path.ends_with(".PCG"))
            resourcesOfA[path] = bytes;
    ASSERT_EQ(resourcesOfA.size(), 1u);
    auto& [bankPath, bank] = *resourcesOfA.begin();
    bank = bt::pcgBankWithAnUndecodableSound(bank, bankPath);

    ResourceSets sets(resourcesOfA);
    ASSERT_FALSE(sets.workspace.setA().index->warnings.empty());
    const auto before = test::stateBytes(*sets.workspace.setA().document);
    const auto opsBefore = sets.ops().size();
    const auto text = copySoundsFromB(sets.workspace, {{11, 0}});
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with(std::string(kSoundCopyUnreadBankText) + bankPath + ": ")) << *text;
    EXPECT_EQ(test::stateBytes(*sets.workspace.setA().document), before);
    EXPECT_EQ(sets.ops().size(), opsBefore);
    EXPECT_EQ(sets.workspace.revision(), 0);
}

TEST(SoundCopy, AddressChangesOfAPlanNameOldAndNewAddresses)
{
    ResourceSets sets;
    SoundPlacementMap placement;
    placement[{9, 0}] = SoundPlacement{12, 3};
    auto planned = planSoundCopyFromB(sets.workspace, {{9, 0}, {9, 1}}, placement);
    ASSERT_TRUE(std::holds_alternative<SoundCopyPlan>(planned));
    const auto changes = soundAddressChanges(std::get<SoundCopyPlan>(planned).resources);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.begin()->first, formats::userSoundAddress(9, 0));
    EXPECT_EQ(changes.begin()->second, formats::userSoundAddress(12, 3));
}

// SET A may already hold a sample of a copied multisample, byte for byte, under an id of its own. The sample is not
// brought in again, so the copied multisample must call it by SET A's id: a zone that kept SET B's id would play
// nothing on the keyboard once the set is saved.
TEST(SoundCopy, AMultisampleCallsTheSamplesOfAItReusesUnderTheirOwnIds)
{
    const bt::FixtureResources resourcesB = test::pianoPadKitSet().resources;
    const auto idOfA = [](int sample) { return bt::fixtureId(0x45, 0x2b, static_cast<std::uint32_t>(0x90 + sample)); };
    struct Case {
        const char* name;
        std::array<int, 2> sound;     // of SET B
        std::vector<int> heldByA;     // samples of SET B that SET A holds under ids of its own
        std::vector<std::string> ids; // the samples the copied multisample's zones call, zone by zone
    } cases[] = {
        {"one reused", {9, 1}, {1}, {test::hex(idOfA(1))}},
        {"two reused", {9, 0}, {0, 1}, {test::hex(idOfA(0)), test::hex(idOfA(1))}},
        {"one new, one reused", {9, 0}, {0}, {test::hex(idOfA(0)), test::hex(resourcesB.samples[1].id)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SET A's own Sound and multisample play the samples it holds, so the copy's rows come after rows of A.
        bt::ResourceSetSpec specA;
        specA.resources.layout = resourcesB.layout;
        bt::FixtureMultisample mine{"Mine", bt::fixtureId(0x05, 0x31, 0x300), {}};
        for (int sample : c.heldByA) {
            bt::FixtureSample held = resourcesB.samples[static_cast<std::size_t>(sample)];
            held.id = idOfA(sample);
            held.slot = static_cast<std::uint8_t>(10 + sample);
            mine.zones.push_back({static_cast<int>(specA.resources.samples.size()), 127, held.rootKey});
            specA.resources.samples.push_back(held);
        }
        if (mine.zones.size() == 2)
            mine.zones[0].topKey = 63;
        specA.resources.multisamples = {mine};
        specA.sounds = {{"Mine", 9, 5, {mine.id}}};
        ResourceSets sets(bt::resourceSetFiles(specA));
        const std::size_t samplesBefore = sets.samplesOfA().size();

        ASSERT_EQ(copySoundsFromB(sets.workspace, {c.sound}), std::nullopt);
        const auto target = sets.scratch / "Saved.SET";
        const auto outcome = sets.workspace.saveVerifyAndReport(target);
        ASSERT_TRUE(outcome.written && outcome.verified) << outcome.error.value_or("");

        const auto saved = readResourceIndexOfFolder(target);
        ASSERT_TRUE(saved->kmpFile);
        // Every zone of every multisample plays a sample that the saved set holds.
        for (const formats::Multisample& multisample : saved->kmpFile->multisamples) {
            for (const formats::KmpZone& zone : multisample.zones) {
                if (!zone.sampleIndex)
                    continue;
                const std::string id = formats::kmpSampleRowIdHex(*zone.layout, zone.sample);
                EXPECT_TRUE(saved->sampleById(id)) << multisample.name() << " calls " << id;
            }
        }
        const std::size_t copiedMultisample = c.sound[1] == 0 ? 0 : 1;
        const formats::Multisample* copy =
            saved->multisampleById(test::hex(resourcesB.multisamples[copiedMultisample].id));
        ASSERT_TRUE(copy);
        std::vector<std::string> called;
        for (const formats::KmpZone& zone : copy->zones)
            if (zone.sampleIndex)
                called.push_back(formats::kmpSampleRowIdHex(*zone.layout, zone.sample));
        EXPECT_EQ(called, c.ids);
        // A reused sample is not stored twice.
        EXPECT_EQ(saved->samples.size(), samplesBefore + (c.ids.size() - c.heldByA.size()));
    }
}

} // namespace
} // namespace brovane::merge
