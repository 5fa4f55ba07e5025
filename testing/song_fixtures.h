// Songs as Standard MIDI Files for the song-to-style tests and benchmarks.
#pragma once

#include "app/formats/midi_file.h"

namespace brovane::testing {

// A song at 120 bpm in 4/4 (384 ticks per quarter), `bars` bars long (at least 90), in D major, on twelve channels:
// drums on channel 9 (program 16; two kicks and two congas a bar), a bass on channel 1 (program 33) and ten
// accompaniment channels 0, 2..8, 10, 11 playing 1 to 10 notes a bar in that order, every note of the D major triad
// but channel 0's, which plays an E, except in bars 40..47 where it plays a D. Bar 46 has one note of channel 11
// less; bars 23 and 55 have eight hi-hats more, bar 71 six; bar 60 holds a single kick. Each channel (program 40 +
// its number for the accompaniment) in a track of its own after a track of tempo, meter and name.
formats::MidiFile twelveChannelSong(int bars = 90);

} // namespace brovane::testing
