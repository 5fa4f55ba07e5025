/*
 * Checks how folders of styles, pads and keyboard sets are shared out over the banks of output
 * sets, and how full those sets become. Usage rows, one per kind and folder, feed a bank preview,
 * a load computation and a split of style folders over several sets. The split answers with one
 * set number per row, counted from 1, where 0 means the folder is left out.
 */
#include "app/convert/folder_table.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

KstUsageRow row(const std::string& kind, const std::string& folder, int count, std::set<std::string> sounds = {},
                std::set<std::string> samples = {})
{
    return {kind, folder, count, std::move(sounds), std::move(samples)};
}

TEST(FolderTable, PreviewPlacesFolderItemsInBanksAsTheWriterDoes)
{
    {
        // A bank holds 48 styles, so 49 fill FAVORITE01 and put one in FAVORITE02; the last field
        // counts the styles that found a place.
        const auto preview = previewFolderBanks({row("STYLE", "Ballads", 49)}, false);
        EXPECT_EQ(preview.at("STYLE/Ballads"), (FolderBanks{{"FAVORITE01", "FAVORITE02"}, 49}));
    }
    {
        // A folder already named like a bank keeps that bank, and other folders take FAVORITE
        // banks from 01. With the flag set, the folder's own name becomes the bank name.
        const std::vector<KstUsageRow> rows{row("STYLE", "User 3", 5), row("STYLE", "Ballads", 5)};
        EXPECT_EQ(previewFolderBanks(rows, false).at("STYLE/User 3").banks, (std::vector<std::string>{"USER03"}));
        EXPECT_EQ(previewFolderBanks(rows, false).at("STYLE/Ballads").banks, (std::vector<std::string>{"FAVORITE01"}));
        EXPECT_EQ(previewFolderBanks(rows, true).at("STYLE/Ballads").banks, (std::vector<std::string>{"Ballads"}));
    }
    {
        // pads never keep folder names
        const auto preview = previewFolderBanks({row("PAD", "Hits", 3), row("KEYBOARDSET", "Live", 2)}, true);
        EXPECT_EQ(preview.at("PAD/Hits").banks, (std::vector<std::string>{"USER01"}));
        EXPECT_EQ(preview.at("KEYBOARDSET/Live").banks, (std::vector<std::string>{"Live"}));
    }
    {
        // fourteen folders for thirteen banks: the last in folder order gets none
        std::vector<KstUsageRow> rows;
        for (char c = 'a'; c < 'a' + 14; ++c)
            rows.push_back(row("STYLE", std::string("Folder ") + c, 10));
        const auto preview = previewFolderBanks(rows, false);
        EXPECT_EQ(preview.at("STYLE/Folder n"), FolderBanks{});
        EXPECT_EQ(preview.at("STYLE/Folder m").placed, 10);
        // The load counts the banks the folders need, not those the preview could give, which is
        // how the overflow shows: 14 against 13.
        const OutputSetLoad load = computeOutputSetLoad({}, rows);
        EXPECT_EQ(load.styleBanks, 14);
        EXPECT_FALSE(load.fitsPa4x());
    }
}

TEST(FolderTable, LoadsTakeEverythingWhenTheWholeSetFitsElseWhatTheirFoldersUse)
{
    KstResourceUsage stats;
    stats.sampleSizes = {{"s1", 1048576}, {"s2", 3 * 1048576}, {"s3", 5 * 1048576}};
    stats.totalSampleBytes = 9 * 1048576;
    stats.usedSampleCount = 3;
    stats.soundCount = 3;
    stats.drumKitCount = 1;
    stats.drumKitAddresses = {"120/64/0"};
    const std::vector<KstUsageRow> rows{row("STYLE", "A", 50, {"121/64/0"}, {"s1"}),
                                        row("PAD", "P", 1, {"120/64/0"}, {"s2"})};

    const OutputSetLoad whole = computeOutputSetLoad(stats, rows);
    // All three samples count here, though the rows use only s1 and s2. The sound count of 3
    // includes the drum kit, so it splits into 2 and 1.
    EXPECT_EQ(whole, (OutputSetLoad{50, 2, 1, 0, 9 * 1048576, 3, 2, 1}));
    EXPECT_TRUE(whole.fitsPa4x());

    stats.soundCount = 800; // the set's Sounds no longer fit: each set takes what it uses
    const OutputSetLoad used = computeOutputSetLoad(stats, rows);
    // Only s1 and s2 count now, 1 + 3 = 4 MiB, with one Sound and the one address listed as a drum
    // kit.
    EXPECT_EQ(used, (OutputSetLoad{50, 2, 1, 0, 4 * 1048576, 2, 1, 1}));
    EXPECT_EQ(sampleBytesOfRow(stats, rows[1]), 3 * 1048576);
    EXPECT_EQ(megabytesText(1610612736), "1536");
    EXPECT_EQ(megabytesText(1572864), "2"); // 1.5 MiB rounds up
    EXPECT_EQ(megabytesText(0), "0");
}

TEST(FolderTable, SplitByCountPutsEachFolderWhereTheMiddleOfItsBanksFalls)
{
    // The folders need 1, 1 and 10 banks, so half of the 12 is 6. Their middles lie at 0.5, 1.5
    // and 7, which puts only C in the second set.
    const std::vector<KstUsageRow> rows{row("STYLE", "A", 48), row("STYLE", "B", 40), row("STYLE", "C", 480)};
    EXPECT_EQ(splitStyleFolders({}, rows, {}, 2), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(splitStyleFolders({}, rows, {}, 1), (std::vector<int>{1, 1, 1}));
    // A folder without styles still gets set 1, whatever the number of sets.
    EXPECT_EQ(splitStyleFolders({}, {row("STYLE", "Empty", 0)}, {}, 3), (std::vector<int>{1}));
}

TEST(FolderTable, AutomaticSplitOpensAtMostThreeSetsAndLeavesOutWhatFitsNowhere)
{
    // every folder needs 13 banks alone: each opens a set, the fourth fits nowhere
    std::vector<KstUsageRow> rows;
    for (const char* name : {"A", "B", "C", "D"})
        rows.push_back(row("STYLE", name, 13 * 48));
    EXPECT_EQ(splitStyleFolders({}, rows, {}, std::nullopt), (std::vector<int>{1, 2, 3, 0}));

    // too large even for an empty set: it still opens its own set
    EXPECT_EQ(splitStyleFolders({}, {row("STYLE", "Huge", 20 * 48), row("STYLE", "Small", 48)}, {}, std::nullopt),
              (std::vector<int>{1, 2}));

    // small folders share the first set; pads that overflow on their own do not block the split
    const std::vector<KstUsageRow> every{row("PAD", "Many", 11 * 48)};
    EXPECT_EQ(splitStyleFolders({}, {row("STYLE", "A", 48), row("STYLE", "B", 48)}, every, std::nullopt),
              (std::vector<int>{1, 1}));
}

} // namespace
} // namespace brovane::convert
