// The Keyboard Sets the synth offers from the sets open in Merge: Pa4X banks of either record form, Pa5X archives,
// and the files and entries that do not read left out.
#include "app/synth_model/organ_keyboard_sets.h"
#include "testing/korg_multisample_fixtures.h"
#include "testing/kst_placement_fixtures.h"
#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brovane::synth_model {
namespace {

namespace bt = brovane::testing;
using formats::SoundAddress;

std::vector<SoundAddress> partsOf(int n)
{
    return {{121, 64, n}, {121, 65, n}, {121, 66, n}, {0, 0, n}};
}

merge::KeyboardSetPartSounds soundsOf(int n)
{
    merge::KeyboardSetPartSounds sounds;
    const auto parts = partsOf(n);
    std::copy(parts.begin(), parts.end(), sounds.begin());
    return sounds;
}

TEST(OrganKeyboardSets, Pa4xBanksOfBothRecordFormsThenPa5xSetsWithTheUnreadableLeftOut)
{
    // 40 Keyboard Sets in long records, numbered by byte 40; the 18th has a payload too short to hold its parts and
    // the 3rd is stored as an OC31 block.
    bt::KorfBankBuilder longBank(bt::KorfBankBuilder::Form::Long);
    for (std::uint8_t i = 0; i < 40; ++i) {
        const std::uint8_t slot = static_cast<std::uint8_t>(39 - i); // record order, not slot order
        if (i == 17) {
            longBank.add({"Broken", 1, 11, slot}, 0x0901, bt::Bytes{1, 2, 3});
            continue;
        }
        longBank.add({"Set " + std::to_string(i) + "   ", 1, 11, slot}, 0x0901,
                     bt::pa4xKeyboardSetPayload({"Set", slot, partsOf(i)}), i == 2);
    }
    // Performances in compact records, numbered by byte 20.
    bt::KorfBankBuilder compactBank(bt::KorfBankBuilder::Form::Compact);
    compactBank.add({" Jazz ", 1, 3, 5}, 0x0901, bt::pa4xKeyboardSetPayload({"Jazz", 5, partsOf(50)}));
    compactBank.add({"Rock", 1, 3, 9}, 0x0901, bt::pa4xKeyboardSetPayload({"Rock", 9, partsOf(51)}));

    formats::SetDocument document(std::nullopt, "SET A", "STYLE", {},
                                  {bt::korfFileRef("KEYBOARDSET/USER01.BKS"), bt::korfFileRef("keyboardset/BAD.BKS"),
                                   bt::korfFileRef("KEYBOARDSET/GONE.BKS"), bt::korfFileRef("PERFORM/USER01.PRF"),
                                   bt::korfFileRef("STYLE/OTHER.BKS")},
                                  {});
    document.fileBytes["KEYBOARDSET/USER01.BKS"] = formats::SharedBytes(longBank.build());
    document.fileBytes["keyboardset/BAD.BKS"] = formats::SharedBytes(bt::Bytes{'K', 'O', 'R', 'F', 0});
    document.fileBytes["PERFORM/USER01.PRF"] = formats::SharedBytes(compactBank.build());
    document.fileBytes["STYLE/OTHER.BKS"] = formats::SharedBytes(longBank.build()); // not a keyboard folder

    merge::MergeWorkspace workspace(false);
    const auto indexA = merge::ResourceIndex::empty();
    workspace.finishIndexA(workspace.openSetA(std::move(document)), indexA);

    // KST A: one Keyboard Set read from its folder, one whose archive is damaged.
    const bt::ScratchFolder folder;
    formats::KstDocument kst;
    kst.path = folder.path();
    kst.keyboardSetFiles = {{"1 Grand", "KEYBOARDSET/User 01/1 Grand.ksc", std::nullopt, false},
                            {"2 Cut", "KEYBOARDSET/User 01/2 Cut.ksc", std::nullopt, false}};
    bt::KeyboardSetPartMidis midis{bt::soundSelectMidi({8, 0, 3}), std::nullopt, bt::soundSelectMidi({0, 0, 4}),
                                   bt::soundSelectMidi({121, 0, 5})};
    std::filesystem::create_directories(folder / "KEYBOARDSET/User 01");
    bt::writeBytes(folder / "KEYBOARDSET/User 01/1 Grand.ksc", bt::kstKeyboardSetWithParts(midis));
    auto cut = bt::kstKeyboardSetWithParts(midis);
    cut.resize(cut.size() / 2);
    bt::writeBytes(folder / "KEYBOARDSET/User 01/2 Cut.ksc", cut);
    const auto indexK = merge::ResourceIndex::empty();
    workspace.setKstPair(std::make_shared<const formats::KstDocument>(kst), indexK, nullptr, nullptr);

    const auto sets = listOrganKeyboardSets(workspace);
    ASSERT_EQ(sets.size(), 39u + 2u + 1u);
    for (std::size_t i = 0, j = 0; i < 40; ++i) {
        if (i == 17)
            continue;
        const OrganKeyboardSet& s = sets[j++];
        SCOPED_TRACE(s.label);
        EXPECT_EQ(s.label, "SET A · USER01.BKS/" + std::to_string(40 - i));
        EXPECT_EQ(s.name, "Set " + std::to_string(i));
        EXPECT_EQ(s.sounds, soundsOf(static_cast<int>(i)));
        EXPECT_EQ(s.index, indexA);
    }
    EXPECT_EQ(sets[39].label, "SET A · USER01.PRF/6");
    EXPECT_EQ(sets[39].name, "Jazz");
    EXPECT_EQ(sets[39].sounds, soundsOf(50));
    EXPECT_EQ(sets[40].label, "SET A · USER01.PRF/10");
    EXPECT_EQ(sets[41].label, "KST A · User 01");
    EXPECT_EQ(sets[41].name, "1 Grand");
    EXPECT_EQ(sets[41].sounds, (merge::KeyboardSetPartSounds{SoundAddress{8, 0, 3}, std::nullopt, SoundAddress{0, 0, 4},
                                                             SoundAddress{121, 0, 5}}));
    EXPECT_EQ(sets[41].index, indexK);

    EXPECT_TRUE(listOrganKeyboardSets(merge::MergeWorkspace(false)).empty());
}

} // namespace
} // namespace brovane::synth_model
