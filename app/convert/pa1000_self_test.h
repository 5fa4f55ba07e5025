// The self-test's walk of the Pa4X ⇄ Pa1000 style conversion over SET A: its styles into the other form, written
// as a new set, read back, converted back, each style compared with SET A's own.
#pragma once

#include "app/formats/korf_types.h"
#include "app/shell/self_test.h"

#include <string>
#include <string_view>

namespace brovane::convert {

inline constexpr std::string_view kPa1000RoundTripCheck = "Pa4X ⇄ Pa1000 round trip of SET A";

// What differs between a style and the one that came back from the two conversions, "" when nothing does: its name,
// tempo, element meters, or the notes the keyboard plays per element, chord variation and track (each reference's
// pattern repeated over the reference, cut at its end; a note-off may stand one tick apart). Throws when either
// style does not decode.
std::string pa1000StyleDifference(const formats::KorfItem& original, const formats::KorfItem& back);

// Skipped when SET A does not open or holds no style. A style that does not come back fails the check unless one of
// the two conversions said why (then the reason is a warning); a style that comes back with any
// pa1000StyleDifference fails it, and so does a written set whose style banks share a number.
void addPa1000RoundTripCheck(const shell::SelfTestSets& sets, shell::SelfTestRun& run);

} // namespace brovane::convert
