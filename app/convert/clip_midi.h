// The music of one element track of a Pa4X style as the notes of a Pa5X track clip: the references of the track, its
// notes laid out as the keyboard plays them, and the clip MIDI without its notes.
#pragma once

#include "app/formats/midi_file.h"
#include "app/formats/set_style.h"

#include <cstdint>
#include <span>
#include <vector>

namespace brovane::convert {

// The variation's references whose track is `track`, in order of their start (stable among equal starts).
std::vector<formats::ChordVariationRef> chordVariationRefsFor(const formats::StyleChordVariation& chordVariation,
                                                              int track);

// The notes of track `track` in chord variation `chordVariation` of the element, as note-ons (0x90) and note-offs
// (0x80, velocity 64) on channel 1 at `ticksPerQuarter`: each reference plays its pattern end to end from its start,
// notes starting at or past the reference's end dropped and longer ones cut at it; ticks scaled from 384 per quarter
// and rounded half away from zero; events in stableSortEvents order. Empty when the element has no such variation.
std::vector<formats::MidiEvent> elementTrackNoteEvents(const formats::SetStyle& style, int element, int track,
                                                       int ticksPerQuarter, int chordVariation = 0);

// The clip MIDI with every note-on and note-off removed; meta, system-exclusive and other channel events stay, and
// the file keeps its format and division. The MIDI reader's error reaches the caller.
formats::ByteVector stripClipNotes(std::span<const std::uint8_t> midiBytes);

} // namespace brovane::convert
