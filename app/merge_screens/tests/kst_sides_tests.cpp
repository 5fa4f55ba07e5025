// The KST folders of the Merge Pa5X page on their own.
#include "app/merge_screens/kst_sides.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

// Checks the bookkeeping of KstSides with empty documents and indexes, without a page or disk:
// when the right side counts as a new KST, and how source indexes are kept by path.
TEST(KstSides, ANewKstIsNewUntilOneIsReadOnTheRight)
{
    KstSides sides;
    auto kst = std::make_shared<const formats::KstDocument>();
    sides.setA(kst, nullptr);
    sides.startNewA();
    EXPECT_TRUE(sides.newA());
    EXPECT_EQ(sides.a(), nullptr) << "a new KST has nothing read";
    sides.setB(kst, nullptr);
    EXPECT_TRUE(sides.newA()) << "the left side does not end the new KST";
    sides.setA(kst, nullptr);
    EXPECT_FALSE(sides.newA());
    sides.clearB();
    EXPECT_EQ(sides.b(), nullptr);
    EXPECT_EQ(sides.a(), kst);
}

// B is remembered twice with A between: the second call replaces its index but not its place, so
// the order stays B, A with no duplicate entry.
TEST(KstSides, SourceIndexesKeepTheOrderFirstReadAndTheLatestIndex)
{
    KstSides sides;
    auto first = std::make_shared<const merge::ResourceIndex>();
    auto second = std::make_shared<const merge::ResourceIndex>();
    sides.rememberSourceIndex("/sets/B.KST", first);
    sides.rememberSourceIndex("/sets/A.KST", first);
    sides.rememberSourceIndex("/sets/B.KST", second);
    EXPECT_EQ(sides.sourceOrder(), (std::vector<std::string>{"/sets/B.KST", "/sets/A.KST"}));
    EXPECT_EQ(sides.sourceIndexes().at("/sets/B.KST"), second);
}

} // namespace
} // namespace brovane::merge_screens
