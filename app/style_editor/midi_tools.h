// The Edit tab's MIDI tools on the Pa5X side: quantize, transpose, velocity and delete on the clips of one element of
// a style file (one clip or all of them), each writing the changed notes back into the clip's "Main.mid"; and the
// range the tools work in, read from the tab's position texts.
#pragma once

#include "app/formats/bytes.h"
#include "app/style_ops/note_edits.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brovane::style_editor {

enum class MidiToolKind { quantize, transpose, velocity, remove, cutMeasure, insertMeasure };
// "Quantize", "Transpose", "Velocity", "Delete", "Cut Measure", "Insert Measure".
const char* midiToolName(MidiToolKind kind);

using NoteRange = style_ops::NoteEditRange;

// "M.B.T" → ticks from the pattern start: measure, beat (from 1) and tick; a missing or unreadable part is 1, 1, 0.
std::int64_t positionTicks(std::string_view text, int numerator, int denominator);
// The range of the texts: start and end (blank: to the end) moved by the lead-in, the two keys as given.
NoteRange toolRangeOf(std::string_view startText, std::string_view endText, int bottomKey, int topKey, int numerator,
                      int denominator, std::int64_t leadIn);
// A whole number of the trimmed text, none when it is not one.
std::optional<int> wholeNumber(std::string_view text);

// Runs `transform` on the notes of each clip of the element with readable MIDI (only `trackFile` when one is given;
// with `skipDrums` and no track file Drum.pdc and Perc.pdc stay) and writes back every clip it reports changed.
// "Elementi s'u gjet te stili." for a missing element; "Ky track s'ka clip MIDI te ky element." for a changed clip
// without "Main.mid".
using ClipTransform = std::function<bool(formats::NoteClip&)>;
formats::ByteVector editKstClips(const formats::SharedBytes& bytes, std::string_view elementName,
                                 const std::optional<std::string>& trackFile, const ClipTransform& transform,
                                 bool skipDrums);

formats::ByteVector quantizeKstNotes(const formats::SharedBytes& bytes, std::string_view elementName,
                                     const std::optional<std::string>& trackFile, int grid, double swing,
                                     double strength, bool lengths, const NoteRange& range);
// "Transpozimi duhet të jetë nga -127 deri në 127." outside −127..127; drum clips stay unless chosen by name.
formats::ByteVector transposeKstNotes(const formats::SharedBytes& bytes, std::string_view elementName,
                                      const std::optional<std::string>& trackFile, int semitones,
                                      const NoteRange& range);
// "Velocity duhet të jetë nga -127 deri në 127." outside −127..127; velocities stay in 1..127.
formats::ByteVector offsetKstVelocities(const formats::SharedBytes& bytes, std::string_view elementName,
                                        const std::optional<std::string>& trackFile, int delta, const NoteRange& range);
// The notes in range removed, or with `duplicates` only the extra notes of one start tick and pitch (the loudest
// stays, the first of equals).
formats::ByteVector removeKstNotes(const formats::SharedBytes& bytes, std::string_view elementName,
                                   const std::optional<std::string>& trackFile, const NoteRange& range,
                                   bool duplicates);
// Events of the status kind (0xB0, 0xD0, 0xE0; with a controller only those control changes) after tick 0 whose
// place at 384 per quarter lies in range; meta events never go.
formats::ByteVector removeKstClipEvents(const formats::SharedBytes& bytes, std::string_view elementName,
                                        const std::optional<std::string>& trackFile, int statusKind,
                                        std::optional<int> controller, const NoteRange& range);

} // namespace brovane::style_editor
