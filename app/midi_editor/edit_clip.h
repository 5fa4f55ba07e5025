// The clip as the MIDI editor edits it: notes with an identity of their own, so a selection or a map of moved
// notes keeps naming the same note while its fields change. formats::NoteClip stays the stored value the style
// operations read and write.
#pragma once

#include "app/chord_pads/pad_writing.h"
#include "app/formats/note_clip.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brovane::midi_editor {

using NoteId = std::uint64_t;

// A new id, never given before in this process.
NoteId newNoteId();

struct EditNote {
    NoteId id = 0;
    std::int64_t start = 0;
    std::int64_t length = 1;
    int pitch = 60;
    int velocity = 100;
    int releaseVelocity = 64;

    std::int64_t end() const { return start + length; }
    formats::ClipNote value() const { return {start, length, pitch, velocity, releaseVelocity}; }
    // A new note (new id) with the value's fields.
    static EditNote from(const formats::ClipNote& note);
    // Same fields, whatever the ids.
    bool sameValue(const EditNote& other) const { return value() == other.value(); }
};

class EditClip {
  public:
    std::int64_t length = 1536;
    std::vector<EditNote> notes; // in no particular order
    std::vector<formats::PatternEvent> events;

    static EditClip from(const formats::NoteClip& clip);
    formats::NoteClip value() const;
    // A deep copy whose notes are new notes: same fields, new ids.
    EditClip copy() const;
    // Lowest and highest pitch, none without notes.
    std::optional<std::pair<int, int>> pitchRange() const;
    EditNote* find(NoteId id);
    const EditNote* find(NoteId id) const;
    // Every note by its id, for work over many notes (find looks through the list).
    std::unordered_map<NoteId, EditNote*> byId();
    std::unordered_map<NoteId, const EditNote*> byId() const;
    // Same length, events and note values in the same order.
    bool sameContent(const EditClip& other) const;

    // Notes every `step` ticks from the lower to the higher tick (inclusive, inside the clip), their pitches along
    // the curve from startPitch to endPitch; drawn right to left (end < start) the curve runs backwards. Appended
    // together and returned.
    std::vector<EditNote> addShapeNotes(const std::function<double(double)>& curve, std::int64_t startTick,
                                        std::int64_t endTick, int startPitch, int endPitch, std::int64_t step,
                                        std::int64_t noteLength);

    // Cuts the note in two at the tick: the right part is a new note, returned; a cut on or outside the note's
    // ends changes nothing.
    std::optional<EditNote> splitAt(NoteId note, std::int64_t cut);
    // The next note on the same key (the earliest start at or after the note's own; the first in clip order among
    // equals) is swallowed: the note reaches to the later of the two ends, gap filled, and the partner leaves the
    // clip. The partner is returned as it was.
    std::optional<EditNote> glueNext(NoteId note);

    // Adds notes by the chord pads' writing rules and returns the ones that went in, in the order given. Starts
    // outside 0..length − 1 and pitches outside 0..127 are skipped, lengths cut to the clip and velocities kept in
    // 1..127; with a filter the clip's range (taken before anything is added) keeps or folds the pitches; a second
    // note of the same start and pitch is dropped. cutPrevious clears from..to first; holdFirst lets a note of the
    // clip that is already sounding win.
    std::vector<EditNote> insert(const std::vector<formats::ClipNote>& given, chord_pads::PadFilter filter,
                                 std::int64_t from, chord_pads::PadOverlap overlap, std::int64_t to);
};

} // namespace brovane::midi_editor
