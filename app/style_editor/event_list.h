// The event list of one track, clip or pad: positions in measures, beats and ticks, the kinds that can be hidden,
// single events deleted and notes inserted or changed; and the notes of a Pa5X pad read from and written into its
// archive.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/note_clip.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::style_editor {

// "002.01.096": the measure (3 digits at least), beat (2) and tick in the beat (3), each from 1, 1 and 0.
std::string formatMbt(std::int64_t tick, int numerator, int denominator);
// (M − 1) × bar + (B − 1) × beat + T; a part that does not read is 1, 1 or 0; nothing is limited to its range.
std::int64_t parseMbt(std::string_view text, std::int64_t barTicks, std::int64_t beatTicks);

// "Control Change", "After Touch", "Pitch Bend", "RX Noise" or "Other" by the event's kind code; none for meta
// events, which are never listed.
std::optional<std::string> eventKindLabel(int kind);
inline constexpr const char* kNoteKindLabel = "Note";

struct EventListEntry {
    std::int64_t tick = 0;
    std::optional<std::size_t> note;  // index into the clip's notes
    std::optional<std::size_t> event; // index into the clip's other events
    std::string title;                // "Nota C4" or the kind label
    std::string detail;               // "Vel 100  ·  D 96", or the data bytes
};
// The listed entries by tick (notes before other events at one tick), without the hidden kinds.
std::vector<EventListEntry> eventListEntries(const formats::NoteClip& clip, const std::set<std::string>& hidden);
// The clip without the entry's note or event.
formats::NoteClip withoutEntry(const formats::NoteClip& clip, const EventListEntry& entry);

struct NoteEditTexts {
    std::string position = "001.01.000";
    std::string key = "60";
    std::string velocity = "100";
    std::string length = "96";
};
// The dialog's fields for a note, or for a new one.
NoteEditTexts noteEditTexts(const formats::NoteClip& clip, std::optional<std::size_t> note, int numerator,
                            int denominator);
// The clip with the note changed (or a new one appended) from the fields: unreadable fields keep the note's values,
// values out of range are clamped.
formats::NoteClip applyNoteEdit(formats::NoteClip clip, std::optional<std::size_t> note, const NoteEditTexts& texts,
                                int numerator, int denominator);

// The pad's "Main.mid" notes; "Ky Pad s'ka MIDI." without one.
formats::NoteClip readPadNoteClip(const formats::SharedBytes& bytes);
formats::ByteVector writePadNoteClip(const formats::SharedBytes& bytes, const formats::NoteClip& clip);

} // namespace brovane::style_editor
