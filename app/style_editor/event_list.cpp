/*
 * Turns a note clip into a time-ordered list of rows, applies a row's deletion or a dialog's edit
 * to a new clip, and moves a pad's notes out of and into its archive. Nothing is kept between
 * calls: a row holds an index into the clip it was built from, so the list has to be rebuilt once
 * that clip changes. Positions travel as text, written by formatMbt and read by parseMbt, and both
 * sides must be given the same meter for a position to survive the round trip.
 */
#include "app/style_editor/event_list.h"

#include "app/formats/kst_archive.h"
#include "app/formats/kst_style.h"
#include "app/formats/style_events.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"
#include "app/style_editor/midi_tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace brovane::style_editor {

namespace {

constexpr const char* kPadWithoutMidi = "Ky Pad s'ka MIDI.";

// Ticks of one beat on a grid of 1536 per whole note: denominator 4 gives 384, 8 gives 192. Zero
// or less counts as 1, which keeps the division defined.
std::int64_t beatTicksOf(int denominator)
{
    return 1536 / std::max(1, denominator);
}

std::string noteTitle(int pitch)
{
    // Pitch 60 gives index 0 and octave 60 / 12 - 1 = 4, so "C4". The pitch must not be negative,
    // as it indexes the table; eventListEntries clamps it first.
    static const std::array<const char*, 12> names = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return shell::translate(
        "Nota {n}", {{"n", std::string(names[static_cast<std::size_t>(pitch % 12)]) + std::to_string(pitch / 12 - 1)}});
}

// Reading and writing share this check, so an absent and an empty Main.mid are refused alike. The
// reference points into root, which must outlive it.
const formats::KstNode& padMidi(const formats::KstNode& root)
{
    const formats::KstNode* midi = root.child("Main.mid");
    if (midi == nullptr || midi->data.view().empty())
        throw shell::UserError(kPadWithoutMidi);
    return *midi;
}

} // namespace

std::string formatMbt(std::int64_t tick, int numerator, int denominator)
{
    const std::int64_t beat = beatTicksOf(denominator);
    const std::int64_t bar = std::max(1, numerator) * beat;
    // In 4/4 a beat is 384 and a bar 1536, so tick 2016 is bar 2, rest 480 is beat 2, and 96 is
    // left: "002.02.096".
    return fmt::format("{:03}.{:02}.{:03}", tick / bar + 1, (tick % bar) / beat + 1, tick % beat);
}

std::int64_t parseMbt(std::string_view text, std::int64_t barTicks, std::int64_t beatTicks)
{
    const std::string trimmed = shell::trimmed(text);
    std::vector<std::string> parts;
    std::size_t from = 0;
    // Stops after three parts, so text behind a third dot is ignored; with fewer dots the missing
    // parts take their fallbacks.
    while (parts.size() < 3) {
        const std::size_t dot = trimmed.find('.', from);
        parts.push_back(trimmed.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos)
            break;
        from = dot + 1;
    }
    const auto part = [&](std::size_t i, int fallback) {
        return i < parts.size() ? wholeNumber(parts[i]).value_or(fallback) : fallback;
    };
    // Bars and beats count from 1, ticks from 0. A bar of "0" therefore gives a negative tick,
    // which applyNoteEdit clamps.
    return static_cast<std::int64_t>(part(0, 1) - 1) * barTicks +
           static_cast<std::int64_t>(part(1, 1) - 1) * beatTicks + part(2, 0);
}

std::optional<std::string> eventKindLabel(int kind)
{
    switch (kind) {
    case formats::kStyleKindMeta:
        return std::nullopt;
    case 3:
        return "Control Change";
    case 5:
        return "After Touch";
    case 6:
        return "Pitch Bend";
    case 12:
    case 13:
        return "RX Noise";
    default:
        return "Other";
    }
}

std::vector<EventListEntry> eventListEntries(const formats::NoteClip& clip, const std::set<std::string>& hidden)
{
    std::vector<EventListEntry> entries;
    if (!hidden.contains(kNoteKindLabel))
        for (std::size_t i = 0; i < clip.notes.size(); ++i) {
            const formats::ClipNote& note = clip.notes[i];
            entries.push_back({note.start, i, std::nullopt, noteTitle(std::clamp(note.pitch, 0, 127)),
                               fmt::format("Vel {}  ·  D {}", note.velocity, note.length)});
        }
    for (std::size_t i = 0; i < clip.events.size(); ++i) {
        const formats::PatternEvent& event = clip.events[i];
        const auto label = eventKindLabel(event.kind);
        // Meta events have no label and are skipped; "Other" is listed even when the hidden set
        // names it.
        if (!label || (*label != "Other" && hidden.contains(*label)))
            continue;
        const formats::ByteView data = event.data.view();
        std::string detail;
        // Only the low seven bits of the first two data bytes are shown; an event without data
        // gets an empty detail.
        if (!data.empty())
            detail = std::to_string(data[0] & 0x7F);
        if (data.size() >= 2)
            detail += " / " + std::to_string(data[1] & 0x7F);
        entries.push_back({event.tick, std::nullopt, i, *label, detail});
    }
    // Notes were pushed first, so the sort must be stable to keep them ahead of other events at
    // the same tick.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const EventListEntry& a, const EventListEntry& b) { return a.tick < b.tick; });
    return entries;
}

formats::NoteClip withoutEntry(const formats::NoteClip& clip, const EventListEntry& entry)
{
    formats::NoteClip out = clip;
    // An index past the end, as from an outdated list, removes nothing and the copy comes back
    // unchanged.
    if (entry.note && *entry.note < out.notes.size())
        out.notes.erase(out.notes.begin() + static_cast<std::ptrdiff_t>(*entry.note));
    if (entry.event && *entry.event < out.events.size())
        out.events.erase(out.events.begin() + static_cast<std::ptrdiff_t>(*entry.event));
    return out;
}

NoteEditTexts noteEditTexts(const formats::NoteClip& clip, std::optional<std::size_t> note, int numerator,
                            int denominator)
{
    NoteEditTexts texts;
    texts.position = formatMbt(0, numerator, denominator);
    if (note && *note < clip.notes.size()) {
        const formats::ClipNote& n = clip.notes[*note];
        texts.position = formatMbt(n.start, numerator, denominator);
        texts.key = std::to_string(n.pitch);
        texts.velocity = std::to_string(n.velocity);
        texts.length = std::to_string(n.length);
    }
    return texts;
}

formats::NoteClip applyNoteEdit(formats::NoteClip clip, std::optional<std::size_t> note, const NoteEditTexts& texts,
                                int numerator, int denominator)
{
    const std::int64_t beat = beatTicksOf(denominator);
    // The last tick a note may start on, kept at 0 for an empty clip so that the clamp below has
    // valid bounds.
    const std::int64_t last = std::max<std::int64_t>(0, clip.length - 1);
    const std::int64_t tick =
        std::clamp<std::int64_t>(parseMbt(texts.position, std::max(1, numerator) * beat, beat), 0, last);
    const bool existing = note && *note < clip.notes.size();
    // A new note starts from fixed values, which stay wherever a field cannot be read.
    formats::ClipNote edited = existing ? clip.notes[*note] : formats::ClipNote{tick, 96, 60, 100, 64};
    edited.start = tick;
    edited.pitch = std::clamp(wholeNumber(texts.key).value_or(edited.pitch), 0, 127);
    edited.velocity = std::clamp(wholeNumber(texts.velocity).value_or(edited.velocity), 1, 127);
    // The length limit depends on the tick settled above: in a clip of 1536, a note at 1500 gets
    // at most 36. The inner maximum keeps the upper bound from falling below 1.
    edited.length = std::clamp<std::int64_t>(wholeNumber(texts.length).value_or(static_cast<int>(edited.length)), 1,
                                             std::max<std::int64_t>(1, clip.length - tick));
    // A new note goes to the end, not into time order; eventListEntries sorts its own rows.
    if (existing)
        clip.notes[*note] = edited;
    else
        clip.notes.push_back(edited);
    return clip;
}

formats::NoteClip readPadNoteClip(const formats::SharedBytes& bytes)
{
    const formats::KstNode root = formats::parseKstArchive(bytes);
    const formats::KstNode& midi = padMidi(root);
    formats::NoteClip clip = formats::KstClip("pad", std::nullopt, midi.data).notePattern();
    // Pads are edited by their notes alone, so the other events are dropped from the clip handed
    // out.
    clip.events.clear();
    return clip;
}

formats::ByteVector writePadNoteClip(const formats::SharedBytes& bytes, const formats::NoteClip& clip)
{
    const formats::KstNode root = formats::parseKstArchive(bytes);
    const formats::KstNode& midi = padMidi(root);
    // The stored MIDI bytes are passed along with the clip, since the clip from readPadNoteClip no
    // longer has the other events.
    const std::vector<std::uint8_t> written = formats::replaceClipNotes(midi.data.view(), clip);
    return root.withChildReplaced("Main.mid", formats::KstNode::leaf("Main.mid", formats::ByteVector(written)))
        .encode();
}

} // namespace brovane::style_editor
