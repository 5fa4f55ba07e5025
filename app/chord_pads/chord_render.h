// Turns chords into notes: each chord voiced for the chosen player, then sounded as a block (strummed on the
// guitar) or played through a strum or arpeggio pattern with a playing feel. Only computes notes; the same chords
// and settings always give the same notes.
#pragma once

#include "app/chord_pads/chord.h"
#include "app/chord_pads/chord_pattern.h"
#include "app/chord_pads/voicing.h"
#include "app/formats/note_clip.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace brovane::chord_pads {

using formats::ClipNote;

enum class PadMode { plain, pattern };

// Everything one render reads; ticks at 384 per quarter note.
struct ChordRenderSettings {
    PadPlayer player = PadPlayer::piano;
    PadMode mode = PadMode::plain;
    ChordPattern pattern;
    int stepTicks = 192;
    StrumFeel feel; // its variation already set for this render
    int octave = 0;
    int velocity = 100;
    int stringDelay = 0; // ticks between two strings of a strum
    int barTicks = 1536;
    int beatTicks = 384;
};

struct ChordTiming {
    std::int64_t start = 0;
    std::int64_t length = 0;
};

struct RenderedChords {
    std::vector<ClipNote> notes;
    std::optional<Voicing> lastVoicing;
};

// Chord j starts at its timing when one is given, else at start + j x chordLength for chordLength ticks; each is
// voice-led from the one before (the first from `previous`).
RenderedChords renderChordSequence(const ChordRenderSettings& settings, const std::vector<Chord>& chords,
                                   std::int64_t start, std::int64_t chordLength, const std::optional<Voicing>& previous,
                                   const std::vector<ChordTiming>& timings = {});

std::vector<ClipNote> renderChordVoicing(const ChordRenderSettings& settings, const Voicing& voicing,
                                         std::int64_t start, std::int64_t length);

std::vector<ClipNote> renderPattern(const ChordRenderSettings& settings, const Voicing& voicing, std::int64_t start,
                                    std::int64_t length);

// One random shift for the chord and a random velocity per note, kept inside [start, start + length).
void humanizeChordNotes(std::vector<ClipNote>& notes, const StrumFeel& feel, std::int64_t start, std::int64_t length);

} // namespace brovane::chord_pads
