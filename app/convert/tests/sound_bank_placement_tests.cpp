#include "app/convert/sound_bank_placement.h"

#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "testing/korf_builder.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

using formats::SoundAddress;

ConvertedSound sound(const std::string& name, SoundAddress old, bool drumKit = false)
{
    const auto bank = testing::KorfBankBuilder(testing::KorfBankBuilder::Form::Long)
                          .add({name, 4, 50, 3, 0x10, 0}, 0x1005, testing::Bytes(40, 7))
                          .build();
    const auto listing = formats::readKorfListing(formats::SharedBytes(formats::ByteVector(bank)));
    ConvertedSound s;
    s.isDrumKit = drumKit;
    s.oldAddress = old;
    s.source = listing.entries.at(0);
    s.chunk = formats::SharedBytes(formats::ByteVector{0x10, 0x05, 0, 0x18, 0, 0, 0, 1, 9});
    return s;
}

TEST(SoundBankPlacement, SoundsKeepTheirAddressWhereFreeElseMoveToTheFirstBankWithRoom)
{
    UsedSlots used{{9, {0, 5}}};
    SoundBankPlacement placement;
    const std::vector<ConvertedSound> sounds{
        sound("A name longer than sixteen", {121, 65, 5}), // USER02 on both sides: bank 10, slot 5
        sound("Taken", {121, 64, 5}),                      // bank 9 slot 5 is taken: bank 9's lowest free slot
        sound("No such bank", {121, 70, 3}),               // no candidate answers at LSB 70
        sound("Kit", {120, 65, 2}, true),                  // USERDK02: bank 20
    };
    placeConvertedSounds(sounds, used, placement);

    const std::map<SoundAddress, SoundAddress> remap{{{121, 65, 5}, {121, 65, 5}},
                                                     {{121, 64, 5}, {121, 64, 1}},
                                                     {{121, 70, 3}, {121, 64, 2}},
                                                     {{120, 65, 2}, {120, 65, 2}}};
    EXPECT_EQ(placement.remap, remap);
    EXPECT_EQ(placement.moved, (std::vector<std::string>{"Taken", "No such bank"}));
    EXPECT_TRUE(placement.notPassed.empty());
    EXPECT_EQ(used[9], (std::set<int>{0, 1, 2, 5}));

    ASSERT_EQ(placement.banks[10].size(), 1u);
    const auto& placed = placement.banks[10][0];
    EXPECT_EQ(placed.slot, 5);
    ASSERT_EQ(placed.record.size(), 24u);
    EXPECT_EQ(formats::korfEntryName(placed.record), "A name longer th");
    EXPECT_EQ(formats::korfRecordKind(placed.record), 4);
    EXPECT_EQ(formats::korfRecordBank(placed.record), 10);
    EXPECT_EQ(formats::korfRecordSlot(placed.record), 5);
    EXPECT_TRUE(placed.chunk.isSameSliceAs(sounds[0].chunk));
}

TEST(SoundBankPlacement, WithEveryCandidateBankFullASoundIsNotPassed)
{
    UsedSlots used;
    for (const int bank : kDrumKitCandidateBanks)
        for (int slot = 0; slot < kBankSlots; ++slot)
            used[bank].insert(slot);
    used[26].erase(127);
    SoundBankPlacement placement;
    placeConvertedSounds({sound("K1", {120, 64, 0}, true), sound("K2", {120, 64, 1}, true)}, used, placement);
    EXPECT_EQ(placement.moved, std::vector<std::string>{"K1"});
    EXPECT_EQ(placement.notPassed, std::vector<std::string>{"K2"});
    EXPECT_EQ(placement.remap.at({120, 64, 0}), (SoundAddress{120, 66, 127}));
}

TEST(SoundBankPlacement, Pa5xBankFilesGiveTheOldAddress)
{
    EXPECT_EQ(pa5xUserSoundAddress("SOUND/USERDK02.PCG", 4), (SoundAddress{120, 65, 4}));
    EXPECT_EQ(pa5xUserSoundAddress("user03.pcg", 0), (SoundAddress{121, 66, 0}));
    EXPECT_FALSE(pa5xUserSoundAddress("USER.PCG", 0));
    EXPECT_FALSE(pa5xUserSoundAddress("USER01.PCG.bak", 0));
    EXPECT_FALSE(pa5xUserSoundAddress("USER99999999999.PCG", 0));
    EXPECT_TRUE(isPcmFile("PCM/ram01.pcm"));
    EXPECT_TRUE(isKmpFile("MULTISMP/RAM.KMP"));
    EXPECT_TRUE(isStyleBankFile("STYLE/User01.sty"));
    EXPECT_FALSE(isStyleBankFile("STYLE/User01.sty.tmp"));
}

} // namespace
} // namespace brovane::convert
