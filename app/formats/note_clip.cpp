/*
 * Swaps the notes of a MIDI file for a clip's and writes the file anew. One pass over the tracks
 * picks the target track and channel before a second removes the old notes, since the choice
 * depends on them.
 */
#include "app/formats/note_clip.h"
#include "app/formats/format_refusal.h"

#include "app/formats/midi_file.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace brovane::formats {

namespace {

constexpr int kClipTicksPerQuarter = 384;

bool isNoteEvent(const MidiEvent& e)
{
    return (e.status & 0xF0) == 0x80 || (e.status & 0xF0) == 0x90;
}

// t x division / 384 to the nearest integer, halves away from zero.
std::int64_t toFileTicks(std::int64_t t, int division)
{
    // Two ticks at division 480 are 2.5: (960 + 192) / 384 gives 3, and -2 gives -3.
    const std::int64_t scaled = t * division;
    const std::int64_t half = kClipTicksPerQuarter / 2;
    return scaled >= 0 ? (scaled + half) / kClipTicksPerQuarter : -((-scaled + half) / kClipTicksPerQuarter);
}

} // namespace

std::vector<std::uint8_t> replaceClipNotes(std::span<const std::uint8_t> midiBytes, const NoteClip& clip)
{
    MidiFile midi = readMidiFile(midiBytes);
    if (midi.tracks.empty()) {
        throw FormatRefusal("Ky clip s'ka track MIDI.");
    }
    std::optional<std::size_t> noteTrack;
    std::optional<int> channel;
    for (std::size_t t = 0; t < midi.tracks.size(); ++t) {
        for (const MidiEvent& e : midi.tracks[t].events) {
            // The first channel event of any kind decides, so a program change ahead of the notes
            // sets their channel.
            if (!channel && e.status >= 0x80 && e.status <= 0xEF) {
                channel = e.status & 0x0F;
            }
            if (!noteTrack && isNoteEvent(e)) {
                noteTrack = t;
            }
        }
    }
    // Without old notes the last track takes the new ones.
    const std::size_t target = noteTrack.value_or(midi.tracks.size() - 1);
    const int ch = channel.value_or(0);
    const std::int64_t end = toFileTicks(clip.length, midi.division);

    for (std::size_t t = 0; t < midi.tracks.size(); ++t) {
        std::vector<MidiEvent>& events = midi.tracks[t].events;
        std::erase_if(events, [](const MidiEvent& e) { return isNoteEvent(e) || e.isEndOfTrack(); });
        if (t == target) {
            for (const ClipNote& note : clip.notes) {
                const std::int64_t s = toFileTicks(note.start, midi.division);
                // Notes starting at or past the end are dropped, so a clip of length 0 writes
                // none.
                if (s >= end) {
                    continue;
                }
                // Rounding can shrink a note to nothing: at division 96 a length of 1 becomes 0,
                // so it gets one tick. As s < end, the cap keeps that tick.
                const std::int64_t off =
                    std::min(end, std::max(s + 1, toFileTicks(note.start + note.length, midi.division)));
                events.push_back(MidiEvent{s, 0x90 | ch, {note.pitch, note.velocity}, -1});
                events.push_back(MidiEvent{off, 0x80 | ch, {note.pitch, note.releaseVelocity}, -1});
            }
            // Puts note-offs before note-ons at one tick, so a repeated pitch ends before it
            // starts again.
            events = stableSortEvents(std::move(events));
        }
        // Must come last; writeMidiFile throws if a kept event lies beyond this tick.
        events.push_back(MidiEvent{end, 0xFF, {}, 0x2F});
    }
    return writeMidiFile(midi);
}

} // namespace brovane::formats
