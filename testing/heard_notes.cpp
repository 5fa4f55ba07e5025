/*
 * Turns note events into strings that can be compared, one per event in the order given, and finds
 * a chord variation's index by its number.
 */
#include "testing/heard_notes.h"

#include <algorithm>

namespace brovane::testing {

std::vector<std::string> heardNotes(const std::vector<formats::MidiEvent>& events, std::int64_t end)
{
    std::vector<std::string> out;
    for (const formats::MidiEvent& e : events) {
        const bool on = (e.status & 0xF0) == 0x90;
        // Any status but 0x9n reads as an off. With end 1920, an off at 1920 becomes 1919.
        out.push_back(std::to_string(on ? e.tick : std::min(e.tick, end - 1)) + (on ? " on " : " off ") +
                      std::to_string(e.data.at(0)) + (on ? "/" + std::to_string(e.data.at(1)) : std::string()));
    }
    return out;
}

std::size_t chordVariationPosition(const formats::StyleElement& element, int number)
{
    for (std::size_t k = 0; k < element.chordVariations.size(); ++k)
        if (element.chordVariations[k].number == number)
            return k;
    return element.chordVariations.size();
}

} // namespace brovane::testing
