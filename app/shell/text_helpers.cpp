#include "app/shell/text_helpers.h"

#include <fmt/format.h>

namespace brovane::shell {

std::string keyNoteName(int note)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const int pitchClass = ((note % 12) + 12) % 12;
    const int octave = (note - pitchClass) / 12 - 1;
    return std::string(names[pitchClass]) + std::to_string(octave);
}

std::string formatMemorySize(std::uint64_t bytes)
{
    constexpr std::uint64_t gib = 1073741824;
    if (bytes < gib)
        return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
    return fmt::format("{:.2f} GB", static_cast<double>(bytes) / static_cast<double>(gib));
}

}  // namespace brovane::shell
