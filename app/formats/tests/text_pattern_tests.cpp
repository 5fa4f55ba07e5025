/*
 * Checks that TextPattern reports match offsets counted from the start of the text, whatever
 * position the search begins at, and that one const pattern can be searched by several threads at
 * once.
 */
#include "app/formats/text_pattern.h"

#include <gtest/gtest.h>

#include <thread>

namespace brovane::formats {
namespace {

TEST(TextPattern, SearchGivesOffsetsFromAnyStartWithTheTextBeforeItSeen)
{
    const TextPattern pattern(R"re(\b(ab)(x)?c)re");
    const std::string text = "abc zabc abc";
    const std::optional<TextMatch> first = pattern.search(text);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->start(), 0u);
    EXPECT_EQ(first->end(), 3u);
    EXPECT_EQ(first->groups[1], (std::make_pair<std::size_t, std::size_t>(0, 2)));
    EXPECT_EQ(first->groups[2], std::nullopt) << "a group that took no part";
    // From 5 the "ab" of "zabc" is inside a word: \b sees the "z" before the start.
    const std::optional<TextMatch> next = pattern.search(text, 5);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->start(), 9u);
    // From 10 only "bc" is left, so nothing matches; a start beyond the end also gives no match
    // instead of an error.
    EXPECT_FALSE(pattern.search(text, 10));
    EXPECT_FALSE(pattern.search(text, text.size() + 1));
    EXPECT_EQ(pattern.firstGroup(text), "ab");
}

TEST(TextPattern, OnePatternServesSeveralThreads)
{
    const TextPattern pattern(R"re(<NTT\b[^>]*?\bvalue="(-?\d+)")re");
    std::vector<std::thread> threads;
    std::vector<int> found(4, 0);
    // Each thread searches text holding its own number and writes only its own element of found,
    // so no lock is needed and a mixed-up match lowers that count.
    for (std::size_t i = 0; i < found.size(); ++i)
        threads.emplace_back([&, i] {
            const std::string text = "<X/><NTT value=\"" + std::to_string(i) + "\"/>";
            for (int n = 0; n < 2000; ++n)
                if (pattern.firstGroup(text) == std::to_string(i))
                    ++found[i];
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(found, (std::vector<int>{2000, 2000, 2000, 2000}));
}

} // namespace
} // namespace brovane::formats
