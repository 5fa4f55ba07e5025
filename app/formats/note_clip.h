// The notes of one track as a pattern at 384 ticks per quarter note, and their replacement in a Standard MIDI File.
//
// The MIDI editor and the style operations hold a track in this form; the Pa5X clip reader and writer
// (KstClip::notePattern, writeKstTrackPattern) need it here already, below those layers, so the style operations
// and the editor reuse this type and replaceClipNotes rather than define their own.
#pragma once

#include "app/formats/style_events.h"

#include <cstdint>
#include <span>
#include <vector>

namespace brovane::formats {

struct ClipNote {
    std::int64_t start = 0;  // ticks at 384 per quarter note
    std::int64_t length = 0; // ticks at 384 per quarter note
    int pitch = 60;
    int velocity = 100;
    int releaseVelocity = 64;
    friend bool operator==(const ClipNote&, const ClipNote&) = default;
};

// A clip length, its notes and, for a style track, the track's other events as they are stored (a Pa5X clip leaves
// them empty).
struct NoteClip {
    std::int64_t length = 1536; // ticks at 384 per quarter note
    std::vector<ClipNote> notes;
    std::vector<PatternEvent> events;
    friend bool operator==(const NoteClip&, const NoteClip&) = default;
};

// The file with every note-on and note-off removed and the clip's notes written instead, into the first track that
// held a note (the last track when none did), on the channel of the file's first channel message (0 when none),
// times scaled from 384 per quarter to the file's division (nearest, halves away from zero). Notes starting at or
// after the clip length are left out; a note ends at least one tick after its start and at most at the length.
// Every track ends at the scaled clip length. FormatRefusal "Ky clip s'ka track MIDI." when the file has no
// track; the reader's MidiFormatException and the writer's std::logic_error "MIDI events out of order" (a kept event
// beyond the clip length) reach the caller.
std::vector<std::uint8_t> replaceClipNotes(std::span<const std::uint8_t> midiBytes, const NoteClip& clip);

} // namespace brovane::formats
