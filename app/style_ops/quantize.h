// The plain quantize of a clip's notes toward a grid, shared by the style editor's screens and the MIDI editor's
// whole-element edits.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/note_clip.h"
#include "app/style_ops/note_edits.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace brovane::style_ops {

// Nearest integer, halves away from zero (2.5 gives 3, −2.5 gives −3).
std::int64_t roundTicks(double value);

// The length a note of `length` gets: with `lengths`, whole grids and never shorter than one grid; then in every
// case cut to 1 … clipLength − start so the note ends inside the clip.
std::int64_t quantizedLength(std::int64_t length, std::int64_t start, std::int64_t clipLength, int grid, bool lengths);

// Moves the given notes of `clip` (pointers into clip.notes) toward multiples of `grid`; odd grid lines are moved
// later by round(swing × grid), the caller's share of the grid. `strength` is the share of the distance moved.
// Returns how many notes changed start or length; 0 and nothing touched when the grid is 1 or less.
int quantizeClipNotes(formats::NoteClip& clip, const std::vector<formats::ClipNote*>& notes, int grid, double swing,
                      double strength = 1.0, bool lengths = false);
// Every note of the clip.
int quantizeClip(formats::NoteClip& clip, int grid, double swing, double strength = 1.0, bool lengths = false);

// The verified style edit over the chosen tracks is quantizeNotes of note_edits.h.

} // namespace brovane::style_ops
