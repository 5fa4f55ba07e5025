#pragma once
// Waiting in a screen test for something the event loop brings (a worker's result, a timer, a widget hidden): the
// loop runs until the condition holds, and a wait whose time runs out fails the test there, naming the condition.
// Qt's QTRY_* macros only return on a timeout, which a Google Test never hears of.
#include <chrono>
#include <functional>
#include <string_view>

namespace brovane::testing {

// True as soon as the condition holds (it is asked first before any event runs); false, with a failure of the
// running test at file:line, once `limit` has passed without it.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit, std::string_view what,
               const char* file, int line);

} // namespace brovane::testing

// Waits up to `limitMs` milliseconds for `condition`; a timeout fails the test and returns from the function it is used
// in.
#define BROVANE_WAIT_UNTIL(condition, limitMs)                                                                         \
    do {                                                                                                               \
        if (!::brovane::testing::waitUntil([&]() -> bool { return static_cast<bool>(condition); },                     \
                                           std::chrono::milliseconds(limitMs), #condition, __FILE__, __LINE__))        \
            return;                                                                                                    \
    } while (false)
