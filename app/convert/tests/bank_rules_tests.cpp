// The order in which Pa5X files are taken, how a folder's items fill banks of 48 up to a kind's bank count, and the
// bank file names and numbers those banks get.
#include "app/convert/bank_rules.h"
#include "app/shell/translate.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::convert {
namespace {

std::vector<KstBankFile> numberedFiles(const std::string& folder, int count, int from = 0)
{
    std::vector<KstBankFile> files;
    for (int i = from; i < from + count; ++i)
        files.push_back({folder + " " + std::to_string(i), "STYLE/" + folder + "/" + std::to_string(i) + " s.stg"});
    return files;
}

// The bank names in order of first use.
std::vector<std::string> bankNames(const FolderBankAssignment& banks)
{
    std::vector<std::string> names;
    for (const auto& [path, bank] : banks)
        if (std::find(names.begin(), names.end(), bank) == names.end())
            names.push_back(bank);
    return names;
}

TEST(BankRules, FilesSortByFolderThenLeadingNumberThenName)
{
    // Each path sorts strictly before the next.
    const std::vector<std::string> ordered = {
        "Top.stg",                  // no folder: the empty folder text comes first
        "STYLE/ballads/1 b.stg",    // folders compare in lower case
        "STYLE/Ballads/2 Slow.stg", // numbers compare as numbers
        "STYLE/Ballads/10 Fast.stg",
        "STYLE/Ballads/10 zzz.stg", // same number: by name
        "STYLE/Ballads/Alpha.stg",  // no leading number: after the numbered ones
        "STYLE/Ballads/beta.stg",
        "STYLE/Pop/0 x.stg",
    };
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        SCOPED_TRACE(ordered[i] + " < " + ordered[i + 1]);
        EXPECT_LT(compareKstFilePaths(ordered[i], ordered[i + 1]), 0);
        EXPECT_GT(compareKstFilePaths(ordered[i + 1], ordered[i]), 0);
    }
    EXPECT_EQ(compareKstFilePaths("A/X 1.stg", "a/x 1.STG"), 0);
    EXPECT_EQ(kstFileSortKey("A/12abc.stg").number, KstFileSortKey::kNoLeadingNumber);
    EXPECT_EQ(kstFileSortKey("A/12 abc.stg").number, 12);
    EXPECT_EQ(kstBankFolder("Top.stg"), "User 01");
    EXPECT_EQ(kstBankFolder("STYLE\\Jazz\\1 a.stg"), "Jazz");
}

TEST(BankRules, AFolderFillsBanksOf48UpToTheCapacity)
{
    std::vector<std::string> dropped;
    const FolderBankAssignment ballads = assignFolderBanks(numberedFiles("Ballads", 49), 13, dropped);
    ASSERT_EQ(ballads.size(), 49u);
    EXPECT_EQ(ballads[47].second, "Ballads");
    EXPECT_EQ(ballads[48].second, "Ballads 2");
    EXPECT_TRUE(dropped.empty());

    const FolderBankAssignment big = assignFolderBanks(numberedFiles("Big", 700), 13, dropped);
    EXPECT_EQ(big.size(), 624u);
    const std::vector<std::string> names = bankNames(big);
    ASSERT_EQ(names.size(), 13u);
    EXPECT_EQ(names.front(), "Big");
    EXPECT_EQ(names[1], "Big 2");
    EXPECT_EQ(names.back(), "Big 13");
    ASSERT_EQ(dropped.size(), 76u);
    EXPECT_EQ(dropped.front(), "Big 624");
    EXPECT_EQ(dropped.back(), "Big 699");
}

TEST(BankRules, AFullBankStillCountsAgainstTheCapacity)
{
    // Folder A needs two banks, then B and C one each: with a capacity of 3, C finds no bank, and A's overflow
    // coming after B's bank was made takes the third index.
    std::vector<KstBankFile> files = numberedFiles("A", 48);
    const auto b = numberedFiles("B", 1);
    const auto c = numberedFiles("C", 1);
    files.insert(files.end(), b.begin(), b.end());
    files.push_back({"A late", "STYLE/A/900 late.stg"});
    files.insert(files.end(), c.begin(), c.end());
    std::vector<std::string> dropped;
    const FolderBankAssignment banks = assignFolderBanks(files, 3, dropped);
    EXPECT_EQ(bankNames(banks), (std::vector<std::string>{"A", "B", "A 2"}));
    EXPECT_EQ(dropped, std::vector<std::string>{"C 0"});
}

TEST(BankRules, BankFilesKeepStandardNamesAndTakeFreeOnesInTableOrder)
{
    struct Case {
        const char* name;
        std::vector<std::string> banks; // in order of first use
        bool keepNames;
        std::vector<std::string> files; // per bank
        std::vector<int> numbers;       // per bank
    };
    const std::vector<Case> cases = {
        {"standard folders keep their bank",
         {"Ballads", "User 02", "Favorite 3"},
         false,
         {"FAVORITE01.STY", "USER02.STY", "FAVORITE03.STY"},
         {20, 18, 22}},
        {"any case, with or without blank", {"favorite3", "user2"}, false, {"FAVORITE03.STY", "USER02.STY"}, {22, 18}},
        {"the first of two claims owns it", {"USER 1", "User01"}, false, {"USER01.STY", "FAVORITE01.STY"}, {17, 20}},
        {"a kept folder name takes the slot's number",
         {"User 3", "Ballads"},
         true,
         {"USER03.STY", "Ballads.STY"},
         {19, 20}},
        {"unsafe or taken names fall back to the slot",
         {"CON", "aux", "Pads.", "Favorite 2", "FAVORITE02", "Jazz", "jazz"},
         true,
         {"FAVORITE01.STY", "FAVORITE03.STY", "FAVORITE04.STY", "FAVORITE02.STY", "FAVORITE05.STY", "Jazz.STY",
          "FAVORITE07.STY"},
         {20, 22, 23, 21, 24, 25, 26}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderBankAssignment bankOf;
        for (std::size_t i = 0; i < c.banks.size(); ++i)
            bankOf.emplace_back("p" + std::to_string(i), c.banks[i]);
        std::map<std::string, int> numbers;
        std::vector<std::string> notes;
        const auto files = nameBankFiles(bankOf, pa4xBankNumbers(), ".STY", c.keepNames, numbers, notes, "Banka");
        for (std::size_t i = 0; i < c.banks.size(); ++i) {
            EXPECT_EQ(files.at("p" + std::to_string(i)), c.files[i]);
            std::string upper = c.files[i];
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            EXPECT_EQ(numbers.at(upper), c.numbers[i]) << upper;
        }
    }
}

TEST(BankRules, NotesNameEveryBankWhoseFileDiffersFromItsFolder)
{
    const FolderBankAssignment bankOf = {{"a", "Ballads 2"}, {"b", "USER01"}, {"c", "Ballads 2"}};
    std::map<std::string, int> numbers;
    std::vector<std::string> notes;
    const auto files = nameBankFiles(bankOf, keyboardSetBankNumbers(), ".PRF", false, numbers, notes,
                                     "Banka e Keyboard Sets: {n} → {f}");
    EXPECT_EQ(files.at("c"), "USER02.PRF");
    EXPECT_EQ(notes, std::vector<std::string>{"Banka e Keyboard Sets: \"Ballads 2\" → USER02"});
    EXPECT_EQ(numbers, (std::map<std::string, int>{{"USER01.PRF", 11}, {"USER02.PRF", 12}}));

    // The note is one message in the chosen language, not a translated kind glued to the names.
    shell::setCurrentLanguage("en");
    notes.clear();
    nameBankFiles(bankOf, keyboardSetBankNumbers(), ".PRF", false, numbers, notes, "Banka e Keyboard Sets: {n} → {f}");
    shell::setCurrentLanguage("sq");
    EXPECT_EQ(notes, std::vector<std::string>{"Keyboard Set bank: \"Ballads 2\" → USER02"});
    notes.clear();
    nameBankFiles(bankOf, keyboardSetBankNumbers(), ".PRF", false, numbers, notes, "");
    EXPECT_TRUE(notes.empty()) << "no text, no notes";
}

TEST(BankRules, TablesOfTheThreeKinds)
{
    EXPECT_EQ(pa4xBankNumbers("STYLE").size(), 13u);
    EXPECT_EQ(pa4xBankNumbers("STYLE")[10], (std::pair<std::string, int>{"USER01", 17}));
    EXPECT_EQ(pa4xBankNumbers("PAD").back(), (std::pair<std::string, int>{"USER10", 29}));
    EXPECT_EQ(pa4xBankNumbers("KEYBOARDSET").back(), (std::pair<std::string, int>{"USER12", 22}));
    EXPECT_THROW(pa4xBankNumbers("SONG"), std::invalid_argument);
}

} // namespace
} // namespace brovane::convert
