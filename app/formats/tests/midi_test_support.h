// Short-hand for the MIDI file tests: one event of a track.
#pragma once

#include "app/formats/midi_file.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace brovane::formats {

inline MidiEvent ev(std::int64_t tick, int status, std::vector<int> data, int metaType = -1)
{
    return MidiEvent{tick, status, std::move(data), metaType};
}

} // namespace brovane::formats
