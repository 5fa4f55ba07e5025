#include "app/formats/bank_tables.h"
#include "app/formats/factory_sounds.h"
#include "app/formats/keyboard_profiles.h"

#include <gtest/gtest.h>

#include <set>

namespace brovane::formats {
namespace {

TEST(UserBankTables, AddressesFilesAndDrumKitBanksAgree)
{
    EXPECT_EQ(pa4xUserBanks().size(), 18u);
    std::set<SoundAddress> addresses;
    for (const auto& row : pa4xUserBanks()) {
        const auto address = userSoundAddress(row.bank, 5);
        ASSERT_TRUE(address);
        EXPECT_EQ(address->program, 5);
        addresses.insert(*address);
        // The USERDK files are exactly the MSB 120 banks, and file and bank map both ways.
        EXPECT_EQ(std::string(row.pcgFile).starts_with("USERDK"), isDrumKitBank(row.bank)) << row.bank;
        EXPECT_EQ(userPcgBank(row.pcgFile), row.bank);
    }
    EXPECT_EQ(addresses.size(), 18u);
    EXPECT_EQ(userSoundAddress(11, 3), (SoundAddress{120, 64, 3}));
    EXPECT_EQ(userSoundAddress(32, 0), (SoundAddress{121, 75, 0}));
    EXPECT_FALSE(userSoundAddress(14, 0));
    EXPECT_FALSE(isDrumKitBank(14));
    EXPECT_EQ(userPcgBank("SET/SOUND/userdk03.pcg"), 26);
    EXPECT_EQ(userPcgFile(24), "USER05.PCG");
    EXPECT_FALSE(userPcgBank("SOUND/USER13.PCG"));
}

TEST(UserBankTables, StyleAndPadBankNumbersByFileName)
{
    const std::vector<std::pair<std::string, std::optional<int>>> cases{
        {"STYLE/USER01.STY", 17},
        {"user03.sty", 19},
        {"USER04.STY", std::nullopt},
        {"FAVORITE01.STY", 20},
        {"FAVORITE10.STY", 29},
        {"FAVORITE00.STY", std::nullopt},
        {"FAVORITE11.STY", std::nullopt},
        {"BANK01.STY", 0},
        {"LOCAL01.STY", 100},
        {"PAD\\USER01.PAD", 20},
        {"USER10.PAD", 29},
        {"USER11.PAD", std::nullopt},
        {"LOCAL02.PAD", 31},
        {"USER1.STY", std::nullopt},
        {"USERAB.STY", std::nullopt},
        {"USER01.PCG", std::nullopt},
        {"MYSTYLES.STY", std::nullopt},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(bankNumberOfFile(name), number) << name;
}

TEST(UserBankTables, TheNumbersTheStyleTableOwnsAreExactlyThoseItsNamesGive)
{
    std::set<int> given;
    for (const std::string prefix : {"BANK", "USER", "FAVORITE", "LOCAL"})
        for (int n = 1; n <= 99; ++n)
            if (const auto number = bankNumberOfFile(prefix + (n < 10 ? "0" : "") + std::to_string(n) + ".STY"))
                given.insert(*number);
    for (int number = 0; number <= 255; ++number)
        EXPECT_EQ(isTableStyleBankNumber(number), given.contains(number)) << number;
    EXPECT_TRUE(isTableStyleBankNumber(29));
    EXPECT_FALSE(isTableStyleBankNumber(30));
    EXPECT_FALSE(isTableStyleBankNumber(99));
}

TEST(UserBankTables, AStyleBankNameMayLieOutsideTheTableButNeedsAKnownWordAndDigits)
{
    const std::vector<std::pair<std::string, bool>> cases{
        {"STYLE/USER12.STY", true}, {"user07.sty", true},      {"FAVORITE01.STY", true}, {"LOCAL123.STY", true},
        {"NOTES.STY", false},       {"USER.STY", false},       {"USER1A.STY", false},    {"USER01.PAD", false},
        {"MYUSER01.STY", false},    {"USER01.STY.BAK", false},
    };
    for (const auto& [name, bankName] : cases)
        EXPECT_EQ(isStyleBankFileName(name), bankName) << name;
}

TEST(KeyboardProfiles, LookupFallsBackToPa4xAndCapacityUsesCustomSizeOnlyWithoutAModelSize)
{
    EXPECT_EQ(keyboardProfile("pa1000").displayName, "Pa1000 (OS 1.5.1+)");
    EXPECT_EQ(keyboardProfile("nope").id, "pa4x");
    EXPECT_EQ(keyboardProfile(std::nullopt).id, "pa4x");
    EXPECT_EQ(keyboardProfile("pa5x").setKind, "KST");
    EXPECT_EQ(userSampleCapacityBytes("pa5x", 10), 4096LL * 1048576);
    EXPECT_EQ(userSampleCapacityBytes("pa3x", 700), 700LL * 1048576);
    EXPECT_EQ(userSampleCapacityBytes("pa3x", std::nullopt), std::nullopt);
    EXPECT_EQ(userSampleCapacityBytes(std::nullopt, std::nullopt), 1536LL * 1048576);
    EXPECT_EQ(currentSoundModel("pa5x"), "Pa5X");
    EXPECT_EQ(currentSoundModel("pa700"), "Pa4X");
}

TEST(FactorySoundCatalogue, HoldsTheGeneralMidiSoundsAndKitsOfBothModels)
{
    for (const std::string model : {"Pa4X", "Pa5X"}) {
        const auto& list = factorySoundList(model);
        EXPECT_EQ(list.size(), 128u + 9u);
        for (int program = 0; program < 128; ++program) {
            const FactorySound* sound = factorySoundInfo(121, 0, program, model);
            ASSERT_NE(sound, nullptr) << program;
            EXPECT_EQ(sound->model, model);
            EXPECT_TRUE(sound->category.starts_with("GM/"));
        }
    }
    EXPECT_EQ(factorySoundInfo(121, 0, 0, "Pa4X")->name, "Acoustic Grand Piano");
    EXPECT_EQ(factorySoundInfo(121, 0, 127, "Pa4X")->name, "Gunshot");
    EXPECT_EQ(factorySoundInfo(120, 0, 25, "Pa5X")->category, "GM/Drum");
    EXPECT_EQ(factorySoundInfo(120, 0, 1, "Pa4X"), nullptr);
    EXPECT_EQ(factorySoundInfo(121, 64, 0, "Pa4X"), nullptr);
    EXPECT_THROW(factorySoundList("Pa3X"), std::out_of_range);
}

TEST(FactorySoundCatalogue, LoaderFallsBackToTheOtherModelAndRefusesBadRows)
{
    const auto catalogue = parseFactorySoundCatalogue("Pa5X;Factory/Piano;Grand;0;1;2\r\n\nPa5X;F;Twice;0;1;2\n");
    ASSERT_EQ(catalogue.at("Pa5X").size(), 2u);
    EXPECT_EQ(catalogue.at("Pa5X")[0].name, "Grand");
    EXPECT_EQ(catalogue.at("Pa5X")[0].program, 2);
    // Both models list every GM address, so the fallback shows through a model the catalogue does not hold.
    EXPECT_EQ(factorySoundInfo(121, 0, 0, "Pa9X")->model, "Pa5X");
    for (const char* bad :
         {"Pa4X;c;n;0;0", "Pa4X;c;n;0;0;128", "Pa4X;c;n;x;0;0", ";c;n;0;0;0", "Pa4X;c;;0;0;0", "Pa4X;c;n;0;0;1;9"}) {
        EXPECT_THROW(parseFactorySoundCatalogue(bad), std::invalid_argument) << bad;
    }
}

} // namespace
} // namespace brovane::formats
