// Note edits of one track (or every track) of one chord variation of a Pa4X style: the editor's notes written back,
// velocities shifted, events of a kind removed. Each is a verified edit: the same item when nothing changed, else a
// new, unmarked item proven to read.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/note_clip.h"
#include "app/formats/style_content.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace brovane::style_ops {

// Ticks are counted from the chord variation's start (a pattern tick plus its reference's start command).
struct NoteEditRange {
    std::int64_t fromTick = 0;
    std::optional<std::int64_t> toTick; // none: to the end
    int lowKey = 0;
    int highKey = 127;

    bool holdsTick(std::int64_t tick) const { return tick >= fromTick && (!toTick || tick < *toTick); }
    bool holdsKey(int key) const { return key >= lowKey && key <= highKey; }
};

enum class TrackCleanKind { any, notes, duplicates, afterTouch, pitchBend, anyControl, control };

// Calls `change` with each referenced pattern of the track (every track when none; with `skipDrums` and no track,
// Drum and Perc are passed over) as a clip, and the reference's start tick. A clip the function reports changed is
// written back into the reference's own pattern. "Ky Chord Variation është bosh te ky element." without the variation.
void transformTrackNotes(formats::StyleContent& content, int element, int cv, std::optional<int> track, bool skipDrums,
                         const std::function<bool(formats::NoteClip&, std::int64_t)>& change);

// The clip becomes the track's only pattern in the chord variation, which is created when missing (one bar, or
// `length`) and cut or lengthened to `length` when one is given.
formats::KorfItem writeTrackNotes(const formats::KorfItem& style, int element, int cv, int track,
                                  const formats::NoteClip& clip, std::optional<std::int64_t> length = std::nullopt);

// Quantizes the chosen notes (indexes into clip.notes) and returns how many moved or changed length. Each start moves
// toward the nearest grid line n (n × grid, plus swing × grid to the nearest tick when n is odd) by `strength` of the
// way (to the nearest tick) and stays in 0..length − 1; with `lengths` a length becomes the nearest whole number of
// grid steps, at least one. Every length then stays within 1..(clip length − start). A grid of 1 tick or less
// changes nothing.
int quantizeClipNotes(formats::NoteClip& clip, const std::vector<std::size_t>& notes, int grid, double swing,
                      double strength = 1.0, bool lengths = false);

// quantizeClipNotes on the notes in range of each chosen track pattern (drums included); a pattern is rewritten only
// when a note changed.
formats::KorfItem quantizeNotes(const formats::KorfItem& style, int element, int cv, std::optional<int> track, int grid,
                                double swing, bool lengths = false, double strength = 1.0,
                                const NoteEditRange& range = {});

// Pitches of the notes in range moved by `semitones` (−127..127, "Transpozimi duhet të jetë nga -127 deri në 127."
// otherwise) and kept in 0..127; with all tracks DRUM and PERC stay as they are.
formats::KorfItem transposeNotes(const formats::KorfItem& style, int element, int cv, std::optional<int> track,
                                 int semitones, const NoteEditRange& range = {});

// Velocities of the notes in range moved by `delta` (−127..127, "Velocity duhet të jetë nga -127 deri në 127."
// otherwise) and kept in 1..127.
formats::KorfItem offsetVelocities(const formats::KorfItem& style, int element, int cv, std::optional<int> track,
                                   int delta, const NoteEditRange& range = {});

// Removes the events of the kind in range; `controller` names the controller of TrackCleanKind::control, where 0
// also takes its LSB partner 32.
formats::KorfItem cleanTrackEvents(const formats::KorfItem& style, int element, int cv, std::optional<int> track,
                                   TrackCleanKind kind, int controller = 0, const NoteEditRange& range = {});
// The same on a content being edited, for an edit that does more in one proof.
void cleanTrackEventsIn(formats::StyleContent& content, int element, int cv, std::optional<int> track,
                        TrackCleanKind kind, int controller = 0, const NoteEditRange& range = {});

} // namespace brovane::style_ops
