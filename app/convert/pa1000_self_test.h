// The self-test's walk of the Pa4X ⇄ Pa1000 style conversion over SET A: its styles into the other form, written
// as a new set, read back, converted back, each style compared with SET A's own.
#pragma once

#include "app/shell/self_test.h"

#include <string_view>

namespace brovane::convert {

inline constexpr std::string_view kPa1000RoundTripCheck = "Pa4X ⇄ Pa1000 round trip of SET A";

// Skipped when SET A does not open or holds no style. A style that does not come back fails the check unless one of
// the two conversions said why (then the reason is a warning); a style that comes back with another name, tempo,
// element meter or other notes per element, chord variation and track fails it.
void addPa1000RoundTripCheck(const shell::SelfTestSets& sets, shell::SelfTestRun& run);

} // namespace brovane::convert
