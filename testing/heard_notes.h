// What a converted style plays, in a form two styles can be compared by: the notes of one chord variation's track as
// the keyboard sounds them, and where a chord variation of a given number stands in its element.
#pragma once

#include "app/formats/midi_file.h"
#include "app/formats/set_style.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brovane::testing {

// Notes as "tick on key/velocity" and "tick off key", in the order they sound. A pattern ends its last notes one
// tick before its end, so a note-off at the very end counts as that tick.
std::vector<std::string> heardNotes(const std::vector<formats::MidiEvent>& events, std::int64_t end);

// The index of the element's chord variation with that number; the count of its variations when none has it.
std::size_t chordVariationPosition(const formats::StyleElement& element, int number);

} // namespace brovane::testing
