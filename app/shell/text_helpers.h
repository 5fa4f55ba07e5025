#pragma once
// Small text forms shared by many screens.

#include <cstdint>
#include <string>

namespace brovane::shell {

// "C4" for note 60: sharps only, octave = note / 12 - 1 (rounded down).
std::string keyNoteName(int note);

// Below 1 GiB: MiB with one decimal and " MB"; else GiB with two decimals and " GB".
std::string formatMemorySize(std::uint64_t bytes);

}  // namespace brovane::shell
