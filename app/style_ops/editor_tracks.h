// A style track as the MIDI editor holds it (a NoteClip) and back, one track of a chord variation rendered into a
// single pattern, patterns looped or cut to a length, and the notes of one source of a Standard MIDI File.
// Everything here builds new values and leaves its inputs alone.
#pragma once

#include "app/formats/midi_file.h"
#include "app/formats/note_clip.h"
#include "app/formats/style_content.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brovane::style_ops {

inline constexpr std::int64_t kStyleTicksPerQuarter = 384;

// Sequence command kinds of a chord variation's meta track: where reference j starts and ends.
inline constexpr std::uint8_t kSequenceStart = 3;
inline constexpr std::uint8_t kSequenceEnd = 4;
// A command of this kind belongs to the variation as a whole, not to one reference.
inline constexpr std::uint8_t kSequenceWhole = 2;

// The clip's events and notes as one pattern of the clip's length. Events and notes past length − 1 are dropped, so
// a note that reaches the end has its note-off one tick before the end of track.
formats::PatternData patternFromEditorTrack(const formats::NoteClip& clip);
// The notes of a pattern (note-on to the earliest open note-off of its pitch) and its other events, end of track
// left out. Notes still open at the end last to the pattern's end.
formats::NoteClip editorTrackFromPattern(const formats::PatternData& pattern);

// Tick of the start (or end) command of reference j; 0 (or the variation's length) when there is none.
std::int64_t markerTick(const formats::ChordVariation& cv, int reference);
std::int64_t markerEndTick(const formats::ChordVariation& cv, int reference);

// The track of the chord variation as one pattern of `length` ticks: each referenced pattern repeated from its start
// command until its end command (the last part runs on when the variation is lengthened).
formats::PatternData renderTrackPattern(const formats::StyleContent& content, const formats::ChordVariation& cv,
                                        int track, std::int64_t length);

// The pattern repeated, or cut, to `length` ticks.
formats::PatternData loopPatternData(const formats::PatternData& pattern, std::int64_t length);
// A pattern of `length` ticks holding only its end of track.
formats::PatternData emptyPatternData(std::int64_t length);

// One note source of a MIDI file: a track and one channel it plays notes on.
struct SmfTrackSummary {
    int trackIndex = 0;
    int channel = 0;
    std::string name;
    int noteCount = 0;
    friend bool operator==(const SmfTrackSummary&, const SmfTrackSummary&) = default;
};

// Per track, one entry for each channel with sounding note-ons, channels in the order of their first note.
std::vector<SmfTrackSummary> listSmfTracks(const formats::MidiFile& file);
// The notes of the source at 384 ticks per quarter, counted from file tick `from`; only notes starting in
// 0..limit − 1 are taken, and none lasts past the limit.
std::vector<formats::ClipNote> smfTrackNotes(const formats::MidiFile& file, const SmfTrackSummary& source,
                                             std::int64_t limit, std::int64_t from = 0);

// The clip's notes moved by the offset (notes that would start before 0 are dropped); its length grows by the
// offset and it keeps no events.
formats::NoteClip shiftEditorTrack(const formats::NoteClip& clip, std::int64_t offset);

// A file tick at `division` ticks per quarter as a style tick: the nearest, halves away from zero.
std::int64_t scaleToStyleTicks(std::int64_t tick, std::int64_t division);

// A note-on with exactly two data bytes and a velocity above 0.
bool isSoundingNoteOn(const formats::MidiEvent& event);

} // namespace brovane::style_ops
