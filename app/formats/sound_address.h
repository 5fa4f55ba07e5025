// How a Keyboard Set, style or Pad calls a Sound: Bank Select MSB, Bank Select LSB and program.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>

namespace brovane::formats {

struct SoundAddress {
    int msb = 0;
    int lsb = 0;
    int program = 0;

    friend auto operator<=>(const SoundAddress&, const SoundAddress&) = default;

    // "msb,lsb,program" in decimal, the form written into messages and undo labels.
    std::string toText() const
    {
        return std::to_string(msb) + "," + std::to_string(lsb) + "," + std::to_string(program);
    }
};

} // namespace brovane::formats

template <> struct std::hash<brovane::formats::SoundAddress> {
    std::size_t operator()(const brovane::formats::SoundAddress& a) const noexcept
    {
        return std::hash<int>{}((a.msb << 16) ^ (a.lsb << 8) ^ a.program);
    }
};
