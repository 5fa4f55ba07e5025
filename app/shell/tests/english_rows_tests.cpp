/*
 * Checks the rows that pair Albanian texts with English ones: first the search for repeated
 * sources on small fixed lists, then the program's real lists, which must hold no repeat,
 * translate as written and match the flat table row by row.
 */
#include "app/shell/english/english_rows.h"
#include "app/shell/translate.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace brovane::shell::english {
namespace {

TEST(EnglishRows, RepeatedSourcesAreFoundWithinAndAcrossRoomFiles)
{
    constexpr EnglishRow first[] = {{"Hap", "Open"}, {"Mbyll", "Close"}, {"Ruaj", "Save"}, {"Mbyll", "Shut"}};
    constexpr EnglishRow second[] = {{"Fshi", "Delete"}, {"Hap", "Open"}, {"Mbyll", "Close"}};
    const std::array<std::span<const EnglishRow>, 2> lists{first, second};
    // Mbyll already repeats inside the first list and Hap only in the second, so Mbyll is reported
    // first. Its third appearance adds no second entry.
    EXPECT_EQ(repeatedSources(lists), (std::vector<std::string_view>{"Mbyll", "Hap"}));
    // The same texts with another case or trailing blank are other texts.
    constexpr EnglishRow distinct[] = {{"Hap", "Open"}, {"hap", "open"}, {"Hap ", "Open "}};
    const std::array<std::span<const EnglishRow>, 1> one{distinct};
    EXPECT_TRUE(repeatedSources(one).empty());
}

TEST(EnglishRows, EverySourceTextIsGivenOnceAndReadsInEnglish)
{
    const auto lists = roomRows();
    EXPECT_EQ(repeatedSources(lists), std::vector<std::string_view>{}) << "a source text given twice";
    std::size_t rows = 0;
    for (const auto list : lists) {
        EXPECT_FALSE(list.empty());
        for (const auto& row : list) {
            ++rows;
            EXPECT_EQ(translateTo("en", row.source), fillPlaceholders(row.english, {})) << row.source;
        }
    }
    // The table the tools and the screen tests read holds the same rows.
    ASSERT_EQ(englishTable().size(), rows);
    // Runs on across the lists, because the flat table holds the rows in list order. The size
    // assertion comes first, or this index could pass the table's end.
    std::size_t at = 0;
    for (const auto list : lists)
        for (const auto& row : list) {
            EXPECT_EQ(englishTable()[at].first, row.source);
            EXPECT_EQ(englishTable()[at].second, row.english);
            ++at;
        }
}

} // namespace
} // namespace brovane::shell::english
