#include "app/formats/inline_vector.h"

#include <gtest/gtest.h>

#include <vector>

namespace brovane::formats {
namespace {

using Small = InlineVector<int, 4>;

std::vector<int> counting(int n, int from = 0)
{
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(from + i);
    return out;
}

// Every operation checked against std::vector, for sizes inside the object, at its edge and on the heap.
TEST(InlineVector, BehavesAsAVectorInsideAndBeyondItsRoom)
{
    for (const int n : {0, 3, 4, 5, 13}) {
        SCOPED_TRACE(n);
        const std::vector<int> model = counting(n);
        Small v;
        for (int x : model)
            v.push_back(x);
        EXPECT_EQ(v, model);
        EXPECT_EQ(v.size(), model.size());
        EXPECT_EQ(static_cast<std::vector<int>>(v), model);

        Small copy = v;
        Small moved = std::move(copy);
        EXPECT_EQ(moved, model);
        EXPECT_TRUE(copy.empty()); // NOLINT(bugprone-use-after-move): a moved-from list is empty and usable
        copy.push_back(7);
        EXPECT_EQ(copy, std::vector<int>{7});

        // Assignment both ways between a short and a long list.
        const std::vector<int> longer = counting(9, 100);
        Small other(longer.begin(), longer.end());
        other = v;
        EXPECT_EQ(other, model);
        v = Small(9, 5);
        EXPECT_EQ(v, std::vector<int>(9, 5));
        v = moved;
        EXPECT_EQ(v, model);

        // Growing by its own element, and erase and insert in the middle.
        std::vector<int> grown = model;
        if (!grown.empty()) {
            v.push_back(v[0]);
            grown.push_back(grown[0]);
            v.erase(v.begin() + 1, v.begin() + std::min<std::ptrdiff_t>(3, static_cast<std::ptrdiff_t>(v.size())));
            grown.erase(grown.begin() + 1,
                        grown.begin() + std::min<std::ptrdiff_t>(3, static_cast<std::ptrdiff_t>(grown.size())));
            v.insert(v.begin() + 1, 42);
            grown.insert(grown.begin() + 1, 42);
        }
        v.resize(v.size() + 6, -1);
        grown.resize(grown.size() + 6, -1);
        EXPECT_EQ(v, grown);
        EXPECT_THROW((void)v.at(v.size()), std::out_of_range);
    }
}

TEST(InlineVector, TakesBracedListsAndVectors)
{
    Small v = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(v, counting(6, 1));
    v = {9};
    EXPECT_EQ(v, std::vector<int>{9});
    const std::vector<int> source = counting(8);
    v = source;
    EXPECT_EQ(v, source);
    EXPECT_EQ(v.back(), 7);
}

} // namespace
} // namespace brovane::formats
