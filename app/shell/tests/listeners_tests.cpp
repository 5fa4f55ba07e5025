// Listeners of page states: a dropped subscription is never called again, whichever side goes first, and a
// listener may unsubscribe itself or others while it is being told.
#include "app/shell/listeners.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace brovane::shell {
namespace {

TEST(Listeners, EverySubscriberHearsInOrderUntilItsSubscriptionGoes)
{
    Listeners<int> source;
    std::vector<std::pair<char, int>> heard;
    Subscription a = source.subscribe([&](int v) { heard.emplace_back('a', v); });
    std::optional<Subscription> b = source.subscribe([&](int v) { heard.emplace_back('b', v); });
    source.notify(1);
    b.reset();
    source.notify(2);
    Subscription moved = std::move(a);
    source.notify(3);
    moved.reset();
    source.notify(4);
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(heard, (std::vector<std::pair<char, int>>{{'a', 1}, {'b', 1}, {'a', 2}, {'a', 3}}));
}

TEST(Listeners, UnsubscribingWhileBeingToldAndOutlivingTheSource)
{
    auto source = std::make_unique<Listeners<>>();
    std::vector<char> heard;
    Subscription second;
    Subscription first = source->subscribe([&] {
        heard.push_back('1');
        second.reset(); // the later listener is not told any more
    });
    second = source->subscribe([&] { heard.push_back('2'); });
    Subscription self;
    self = source->subscribe([&] {
        heard.push_back('3');
        self.reset();
    });
    source->notify();
    source->notify();
    EXPECT_EQ(heard, (std::vector<char>{'1', '3', '1'}));

    // A listener that destroys the source ends the round; subscriptions dropped afterwards do nothing.
    Subscription killer = source->subscribe([&] { source.reset(); });
    Subscription after = source->subscribe([&] { heard.push_back('x'); });
    source->notify();
    EXPECT_EQ(source, nullptr);
    killer.reset();
    after.reset();
    EXPECT_EQ(heard, (std::vector<char>{'1', '3', '1', '1'}));
}

} // namespace
} // namespace brovane::shell
