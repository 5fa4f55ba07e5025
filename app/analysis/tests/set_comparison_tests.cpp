// The A/B comparison of two sets' styles: content pairs whatever the names and places, names pair what is left, and
// the rows sort by outcome, then by name.
#include "app/analysis/set_comparison.h"

#include "testing/merge_copy_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::analysis {
namespace {

namespace bt = brovane::testing;
using formats::KorfItem;
using formats::SlotRef;

// A decodable style of its own content (the tempo tells contents apart), named in its record only.
KorfItem styleOf(int content, const std::string& name, int slot)
{
    // The name inside the style data is "Content" for every style, so two items with the same
    // number are equal in content whatever their record names say. Content 1 gives tempo 61,
    // content 2 gives 62.
    bt::StyleFixture fixture;
    fixture.name = "Content";
    fixture.tempo = 60 + content;
    return fixture.itemNamed(name, slot);
}

// Forty and twelve bytes of one repeated value do not decode as a style. The fill value takes the
// part that the tempo has in styleOf: the same fill means the same content.
KorfItem opaqueStyle(const std::string& name, int slot, std::uint8_t fill)
{
    return bt::styleItem(name, formats::ByteVector(40, fill), formats::ByteVector(12, fill), slot);
}

struct Bank {
    std::string key;
    std::vector<KorfItem> styles;
};

formats::SetDocument setOf(const std::string& name, const std::vector<Bank>& banks)
{
    std::vector<std::pair<std::string, std::vector<KorfItem>>> styleBanks;
    for (const Bank& bank : banks)
        styleBanks.emplace_back(bank.key, bank.styles);
    return bt::memoryStyleSet(name, styleBanks);
}

// A side without a match has an empty list of places, as in the rows for onlyA and onlyB.
struct Expected {
    CompareOutcome outcome;
    std::string name;
    std::vector<SlotRef> placesA;
    std::vector<SlotRef> placesB;
};

void expectRows(const std::vector<SetCompareRow>& rows, const std::vector<Expected>& expected, const char* label)
{
    // ASSERT leaves this helper only, not the test. It keeps the loop from reading past the
    // shorter list, and the caller goes on with its next case.
    ASSERT_EQ(rows.size(), expected.size()) << label;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].outcome, expected[i].outcome) << label << " row " << i;
        EXPECT_EQ(rows[i].name, expected[i].name) << label << " row " << i;
        EXPECT_EQ(rows[i].placesA, expected[i].placesA) << label << " row " << i;
        EXPECT_EQ(rows[i].placesB, expected[i].placesB) << label << " row " << i;
    }
}

TEST(SetComparison, PairsByContentThenByNameAndSortsByOutcomeThenName)
{
    using O = CompareOutcome;
    // Slots count from 0. a1 and b1 hold equal values; the two sets of names only show in the
    // table which side a place belongs to.
    const SlotRef a1{"USER01.STY", 0}, a2{"USER01.STY", 1}, a3{"USER01.STY", 2};
    const SlotRef b1{"USER01.STY", 0}, b2{"USER01.STY", 1}, b3{"USER01.STY", 2};
    struct Case {
        const char* label;
        std::vector<KorfItem> a;
        std::vector<KorfItem> b;
        std::vector<Expected> rows;
    };
    // The rows follow the styles of B: a content held twice in A gives one row with two places,
    // but held twice in B it gives two rows that both name the same place in A. A row that has a B
    // side takes B's spelling of the name, as "New name" and "BALLAD  " show. In the last case
    // "zzz" comes before "aaa" because identical sorts ahead of onlyA, and "MMM" comes last
    // because sameNameDifferent closes the order.
    const std::vector<Case> cases = {
        {"equal sets",
         {styleOf(1, "One", 0), styleOf(2, "Two", 1)},
         {styleOf(1, "One", 0), styleOf(2, "Two", 1)},
         {{O::identical, "One", {a1}, {b1}}, {O::identical, "Two", {a2}, {b2}}}},
        {"twice in A",
         {styleOf(1, "One", 0), styleOf(1, "One copy", 1)},
         {styleOf(1, "One", 0)},
         {{O::identical, "One", {a1, a2}, {b1}}}},
        {"twice in B",
         {styleOf(1, "One", 0)},
         {styleOf(1, "One", 0), styleOf(1, "Again", 1)},
         {{O::identical, "Again", {a1}, {b2}}, {O::identical, "One", {a1}, {b1}}}},
        {"moved and renamed",
         {styleOf(1, "Old name", 2)},
         {styleOf(1, "New name", 0)},
         {{O::identical, "New name", {a3}, {b1}}}},
        {"matched A styles leave no name to pair",
         {styleOf(1, "Pop", 0)},
         {styleOf(1, "Pop", 0), styleOf(2, "pop ", 1)},
         {{O::identical, "Pop", {a1}, {b1}}, {O::onlyB, "pop ", {}, {b2}}}},
        {"case and blanks pair as the same name",
         {styleOf(1, "Ballad", 0), styleOf(2, " ballad", 1)},
         {styleOf(3, "BALLAD  ", 0)},
         {{O::sameNameDifferent, "BALLAD  ", {a1, a2}, {b1}}}},
        {"an undecodable style is compared raw and never with a decoded one",
         {opaqueStyle("Raw", 0, 0x11), styleOf(1, "Raw", 1)},
         {opaqueStyle("Raw", 0, 0x11), opaqueStyle("Other", 1, 0x22)},
         {{O::identical, "Raw", {a1}, {b1}}, {O::onlyA, "Raw", {a2}, {}}, {O::onlyB, "Other", {}, {b2}}}},
        {"empty B",
         {styleOf(2, "beta", 0), styleOf(1, "Alpha", 1)},
         {},
         {{O::onlyA, "Alpha", {a2}, {}}, {O::onlyA, "beta", {a1}, {}}}},
        {"empty A", {}, {styleOf(1, "Zed", 0)}, {{O::onlyB, "Zed", {}, {b1}}}},
        {"outcomes sort before names",
         {styleOf(1, "zzz", 0), styleOf(2, "aaa", 1), styleOf(4, "mmm", 2)},
         {styleOf(1, "zzz", 0), styleOf(3, "bbb", 1), styleOf(5, "MMM", 2)},
         {{O::identical, "zzz", {a1}, {b1}},
          {O::onlyA, "aaa", {a2}, {}},
          {O::onlyB, "bbb", {}, {b2}},
          {O::sameNameDifferent, "MMM", {a3}, {b3}}}},
    };
    for (const Case& c : cases) {
        // Fresh marks for each case keep anything remembered from one case out of the next.
        merge::StyleMarks marks;
        const auto a = setOf("A.SET", {{"USER01.STY", c.a}});
        const auto b = setOf("B.SET", {{"USER01.STY", c.b}});
        expectRows(compareSetItems(a, b, marks), c.rows, c.label);
    }
}

TEST(SetComparison, TemposComeFromTheFirstPlaceAndComparingAgainDecodesNothing)
{
    merge::StyleMarks marks;
    // Content 10 gives tempo 70. The Broken styles have different fills, so they cannot pair by
    // content and are left to pair by name.
    const auto a = setOf("A.SET", {{"USER01.STY", {styleOf(10, "Song", 0), opaqueStyle("Broken", 1, 0x33)}}});
    const auto b = setOf("B.SET", {{"USER02.STY", {styleOf(10, "Song", 5), opaqueStyle("Broken", 0, 0x44)}}});
    const auto rows = compareSetItems(a, b, marks);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].tempoA, 70);
    EXPECT_EQ(rows[0].tempoB, 70);
    // The text counts slots from 1, so slot 5 prints as 6. The tempo is added only when there is
    // one, as the undecodable style below shows.
    EXPECT_EQ(comparePlacesText("B", rows[0].placesB, rows[0].tempoB), "B: USER02.STY/6 ♩70");
    EXPECT_EQ(rows[1].outcome, CompareOutcome::sameNameDifferent);
    EXPECT_EQ(rows[1].tempoA, std::nullopt);
    EXPECT_EQ(comparePlacesText("A", rows[1].placesA, rows[1].tempoA), "A: USER01.STY/2");
    // The count is taken after the first comparison has filled the marks. The second has to get
    // the same marks object, and its rows are not needed, only the count that must not grow.
    const std::size_t computed = marks.computedCount();
    compareSetItems(a, b, marks);
    EXPECT_EQ(marks.computedCount(), computed);
}

TEST(SetComparePage, CountsEveryOutcomeWhateverTheFilterShows)
{
    merge::StyleMarks marks;
    const auto a = setOf("A.SET", {{"USER01.STY", {styleOf(1, "Same", 0), styleOf(2, "Mine", 1)}}});
    const auto b = setOf("B.SET", {{"USER01.STY", {styleOf(1, "Same", 0)}}});
    SetComparePageState state;
    // The filter is set before the rebuild and has to survive it. It hides rows from visibleRows
    // but removes none, so the counts come from all the rows.
    state.filter = CompareOutcome::onlyB;
    state.rebuild(&a, &b, marks);
    EXPECT_TRUE(state.visibleRows().empty());
    EXPECT_EQ(state.rows.size(), 2u);
    EXPECT_EQ(state.count(CompareOutcome::identical), 1);
    EXPECT_EQ(state.count(CompareOutcome::onlyA), 1);
    state.filter.reset();
    EXPECT_EQ(state.visibleRows().size(), 2u);
    // With one set gone the rows of the earlier comparison must go too, or the page would show
    // results for a pair that is no longer there.
    state.rebuild(&a, nullptr, marks);
    EXPECT_TRUE(state.rows.empty());
}

TEST(SetComparePage, AStyleBankThatDidNotReadIsNamedOnItsSide)
{
    bt::ScratchFolder scratch;
    bt::CopyPairOptions options;
    options.damagedBankInA = true;
    bt::writeCopyPair(scratch / "A.SET", scratch / "B.SET", options);
    // A bank that cannot be read does not make the whole read fail; the document keeps a note of
    // it, and the page shows that note.
    const formats::SetDocument damaged = formats::readSetDocument(scratch / "A.SET");
    const formats::SetDocument sound = formats::readSetDocument(scratch / "B.SET");
    merge::StyleMarks marks;
    SetComparePageState state;
    // The damaged set on either side: named on that side, the other side clean.
    state.rebuild(&sound, &damaged, marks);
    // front() on an empty list is undefined, so the test stops here if nothing was noted. Each
    // note starts with the bank's key and a colon, followed by the reason.
    ASSERT_EQ(state.unreadB.size(), 1u);
    EXPECT_TRUE(state.unreadB.front().starts_with("USER02.STY: ")) << state.unreadB.front();
    EXPECT_TRUE(state.unreadA.empty());
    // The same state is used with the sides swapped, so the rebuild has to clear unreadB and not
    // just add to unreadA.
    state.rebuild(&damaged, &sound, marks);
    EXPECT_EQ(state.unreadA.size(), 1u);
    EXPECT_TRUE(state.unreadB.empty());
    state.rebuild(&damaged, nullptr, marks);
    EXPECT_EQ(state.unreadA.size(), 1u) << "named even before there is anything to compare with";
}

} // namespace
} // namespace brovane::analysis
