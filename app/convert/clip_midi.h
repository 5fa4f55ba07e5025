// The music of one element track of a Pa4X style as the notes of a Pa5X track clip: the references of the track, its
// notes laid out as the keyboard plays them, and the clip MIDI without its notes.
#pragma once

#include "app/convert/style_conversion_report.h"
#include "app/formats/midi_file.h"
#include "app/formats/set_style.h"

#include <cstdint>
#include <span>
#include <string>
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

// The control changes (bank selects left out: the clip's set-up selects the Sound), channel after touch and pitch
// bend that track `track` of chord variation `chordVariation` plays, laid out and scaled as elementTrackNoteEvents
// lays out the notes (channel 1, the stored 0x80 marks removed, events at or past a reference's end dropped). Empty
// when the element has no such variation.
std::vector<formats::MidiEvent> elementTrackControllerEvents(const formats::SetStyle& style, int element, int track,
                                                             int ticksPerQuarter, int chordVariation = 0);

// The event with the value a track settings record keeps for it: a control change (two data bytes) whose controller
// clipControllerOffsets maps to a byte of the record below 128 takes that byte; a style system-exclusive message
// takes record byte 28 (when the record is longer and the byte at most 2) as its data byte 6. Every other event,
// meta events included, comes back as it was.
formats::MidiEvent applyControllerSettings(formats::ByteView record, const formats::MidiEvent& event);
std::vector<formats::MidiEvent> applyControllerSettingsToTrack(std::vector<formats::MidiEvent> events,
                                                               formats::ByteView record);

// The clip MIDI of element `element`, track `track` on a template clip: the template's set-up track (its first)
// with the style's track settings record applied and the element track's Sound and expression in its bank selects,
// program changes and CC11, then one track per chord variation holding its notes and channel events one
// bar late (the lead-in bar of the element's meter), a change ahead of the notes of its tick. The template's own notes
// are left out, and its division and format (0 becomes 1) kept. The element must have a chord variation. The MIDI
// reader's error reaches the caller.
formats::ByteVector buildClipMidi(std::span<const std::uint8_t> templateMidi, const formats::SetStyle& style,
                                  int element, int track);

// What a style's clips do not take: the RX-noise events and the bank selects (CC0, CC32) of every pattern an
// element's chord variation plays (each pattern once).
DroppedEventCounts kstDroppedEvents(const formats::SetStyle& style);
// "Ngjarje që s'kaluan te Pa5X: RX Noise r, Bank Select c (kalojnë notat, Control Change, After Touch dhe Pitch
// Bend)."
std::string droppedEventsLine(const DroppedEventCounts& counts);

// The clip MIDI with every note-on and note-off removed; meta, system-exclusive and other channel events stay, and
// the file keeps its format and division. The MIDI reader's error reaches the caller.
formats::ByteVector stripClipNotes(std::span<const std::uint8_t> midiBytes);

} // namespace brovane::convert
