#include "app/convert/clip_midi.h"

#include "app/style_ops/editor_tracks.h"

#include <algorithm>

namespace brovane::convert {

using formats::ChordVariationRef;
using formats::MidiEvent;

namespace {

constexpr int kNoteOn = 0x90;
constexpr int kNoteOff = 0x80;
constexpr int kReleaseVelocity = 64;

// ticks × ppq / 384, half away from zero (ticks are never negative here).
std::int64_t scaledTick(std::int64_t ticks, int ppq)
{
    const std::int64_t numerator = ticks * ppq;
    return (2 * numerator + formats::kStyleTicksPerQuarter) / (2 * formats::kStyleTicksPerQuarter);
}

bool isNoteStatus(int status)
{
    const int high = status & 0xF0;
    return status != 0xFF && (high == kNoteOn || high == kNoteOff);
}

} // namespace

std::vector<ChordVariationRef> chordVariationRefsFor(const formats::StyleChordVariation& chordVariation, int track)
{
    std::vector<ChordVariationRef> refs;
    for (const ChordVariationRef& ref : chordVariation.refs)
        if (ref.track == track)
            refs.push_back(ref);
    std::stable_sort(refs.begin(), refs.end(),
                     [](const ChordVariationRef& a, const ChordVariationRef& b) { return a.start < b.start; });
    return refs;
}

std::vector<MidiEvent> elementTrackNoteEvents(const formats::SetStyle& style, int element, int track,
                                              int ticksPerQuarter, int chordVariation)
{
    if (element < 0 || static_cast<std::size_t>(element) >= style.elements.size())
        return {};
    const auto& variations = style.elements[static_cast<std::size_t>(element)].chordVariations;
    if (chordVariation < 0 || static_cast<std::size_t>(chordVariation) >= variations.size())
        return {};
    std::vector<MidiEvent> events;
    for (const ChordVariationRef& ref :
         chordVariationRefsFor(variations[static_cast<std::size_t>(chordVariation)], track)) {
        // The decoder proves every pattern number lies inside the pool.
        const formats::StylePattern& pattern = style.patterns[static_cast<std::size_t>(ref.pattern - 1)];
        const std::int64_t patternLength = pattern.data.length;
        if (patternLength <= 0)
            continue;
        const formats::NoteClip notes = style_ops::editorTrackFromPattern(pattern.data);
        for (std::int64_t offset = 0; offset < ref.length; offset += patternLength) {
            for (const formats::ClipNote& note : notes.notes) {
                const std::int64_t start = offset + note.start;
                if (start >= ref.length)
                    continue;
                const std::int64_t end = std::clamp(start + note.length, start, ref.length);
                events.push_back(
                    {scaledTick(ref.start + start, ticksPerQuarter), kNoteOn, {note.pitch, note.velocity}});
                events.push_back(
                    {scaledTick(ref.start + end, ticksPerQuarter), kNoteOff, {note.pitch, kReleaseVelocity}});
            }
        }
    }
    return formats::stableSortEvents(std::move(events));
}

formats::ByteVector stripClipNotes(std::span<const std::uint8_t> midiBytes)
{
    formats::MidiFile file = formats::readMidiFile(midiBytes);
    for (formats::MidiTrack& track : file.tracks)
        std::erase_if(track.events, [](const MidiEvent& e) { return isNoteStatus(e.status); });
    return formats::writeMidiFile(file);
}

} // namespace brovane::convert
