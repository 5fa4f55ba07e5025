#include "app/convert/clip_midi.h"

#include "app/formats/style_layout.h"
#include "app/shell/translate.h"
#include "app/style_ops/editor_tracks.h"

#include <algorithm>
#include <optional>
#include <set>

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

bool isControlChange(const MidiEvent& e)
{
    return e.status != 0xFF && (e.status & 0xF0) == 0xB0 && e.data.size() == 2;
}

bool isProgramChange(const MidiEvent& e)
{
    return e.status != 0xFF && (e.status & 0xF0) == 0xC0 && !e.data.empty();
}

} // namespace

MidiEvent applyControllerSettings(formats::ByteView record, const MidiEvent& event)
{
    if (event.isMeta())
        return event;
    if (isControlChange(event)) {
        const auto& offsets = formats::clipControllerOffsets();
        const auto found = offsets.find(event.data[0]);
        if (found == offsets.end() || found->second >= record.size() || record[found->second] >= 0x80)
            return event;
        MidiEvent changed = event;
        changed.data[1] = record[found->second];
        return changed;
    }
    if (formats::isKorgStyleSysEx(event) && record.size() > formats::kTrackSettingsSysExParameterInBody &&
        record[formats::kTrackSettingsSysExParameterInBody] <= formats::kTrackSettingsSysExParameterMax) {
        MidiEvent changed = event;
        changed.data[formats::kKorgStyleSysExValue] = record[formats::kTrackSettingsSysExParameterInBody];
        return changed;
    }
    return event;
}

std::vector<MidiEvent> applyControllerSettingsToTrack(std::vector<MidiEvent> events, formats::ByteView record)
{
    for (MidiEvent& e : events)
        e = applyControllerSettings(record, e);
    return events;
}

formats::ByteVector buildClipMidi(std::span<const std::uint8_t> templateMidi, const formats::SetStyle& style,
                                  int element, int track)
{
    const formats::MidiFile source = formats::readMidiFile(templateMidi);
    const formats::StyleElement& e = style.elements.at(static_cast<std::size_t>(element));
    const auto t = static_cast<std::size_t>(track);

    // The set-up events of the template: its first track without notes (the keyboard's clips keep the set-up
    // there, and the template's own music must not play in the new clip).
    std::vector<MidiEvent> setup;
    if (!source.tracks.empty())
        for (const MidiEvent& event : source.tracks.front().events)
            if (!isNoteStatus(event.status) && !event.isEndOfTrack())
                setup.push_back(event);
    if (t < style.trackSettings.size())
        setup = applyControllerSettingsToTrack(std::move(setup), style.trackSettings[t].body);
    if (t < e.tracks.size()) {
        const formats::ElementTrack& record = e.tracks[t];
        for (MidiEvent& event : setup) {
            if (isControlChange(event)) {
                if (event.data[0] == 0)
                    event.data[1] = record.sound.msb;
                else if (event.data[0] == 32)
                    event.data[1] = record.sound.lsb;
                else if (event.data[0] == 11 && record.expression < 0x80)
                    event.data[1] = record.expression; // a byte above 127 would end the MIDI message
            }
            else if (isProgramChange(event)) {
                event.data[0] = record.sound.program;
            }
        }
    }

    const int ppq = source.division;
    const std::int64_t denominator = std::int64_t{1} << (e.meterByte & 7);
    const std::int64_t bar = scaledTick(e.meterNumerator() * 1536 / denominator, ppq);
    std::int64_t end = scaledTick(e.chordVariations.at(0).length, ppq) + bar;

    formats::MidiFile out;
    out.format = source.format == 0 ? 1 : source.format;
    out.division = ppq;
    out.tracks.emplace_back();
    for (std::size_t k = 0; k < e.chordVariations.size(); ++k) {
        // A pattern's own volume, pan or effect send must play in the clip as in the style: the set-up track only
        // holds the track's values, which the pattern's changes override.
        std::vector<MidiEvent> notes = elementTrackControllerEvents(style, element, track, ppq, static_cast<int>(k));
        for (MidiEvent& note : elementTrackNoteEvents(style, element, track, ppq, static_cast<int>(k)))
            notes.push_back(std::move(note));
        notes = formats::stableSortEvents(std::move(notes));
        std::int64_t trackEnd = scaledTick(e.chordVariations[k].length, ppq) + bar;
        for (MidiEvent& note : notes) {
            note.tick += bar;
            trackEnd = std::max(trackEnd, note.tick);
        }
        notes.push_back({trackEnd, 0xFF, {}, 0x2F});
        end = std::max(end, trackEnd);
        out.tracks.push_back({std::move(notes)});
    }
    for (MidiEvent& event : setup)
        event.tick = std::min(event.tick, end);
    setup.push_back({end, 0xFF, {}, 0x2F});
    out.tracks.front().events = std::move(setup);
    return formats::writeMidiFile(out);
}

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

namespace {

// The references of `track` in the element's chord variation, none when either is out of range.
std::vector<ChordVariationRef> trackRefs(const formats::SetStyle& style, int element, int track, int chordVariation)
{
    if (element < 0 || static_cast<std::size_t>(element) >= style.elements.size())
        return {};
    const auto& variations = style.elements[static_cast<std::size_t>(element)].chordVariations;
    if (chordVariation < 0 || static_cast<std::size_t>(chordVariation) >= variations.size())
        return {};
    return chordVariationRefsFor(variations[static_cast<std::size_t>(chordVariation)], track);
}

} // namespace

std::vector<MidiEvent> elementTrackNoteEvents(const formats::SetStyle& style, int element, int track,
                                              int ticksPerQuarter, int chordVariation)
{
    std::vector<MidiEvent> events;
    for (const ChordVariationRef& ref : trackRefs(style, element, track, chordVariation)) {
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

namespace {

bool isBankSelect(int controller)
{
    return controller == 0 || controller == 32;
}

// The pattern event as the clip's channel message: a control change other than a bank select, channel after touch or
// pitch bend, on channel 1; none for anything else.
std::optional<MidiEvent> clipChannelEvent(const formats::PatternEvent& event, std::int64_t tick)
{
    const auto byte = [&](std::size_t i) { return static_cast<int>(event.data[i] & 0x7F); };
    switch (event.kind) {
    case formats::kStyleKindControl:
        if (event.data.size() != 2 || isBankSelect(byte(0)))
            return std::nullopt;
        return MidiEvent{tick, 0xB0, {byte(0), byte(1)}};
    case formats::kStyleKindAfterTouch:
        if (event.data.empty())
            return std::nullopt;
        return MidiEvent{tick, 0xD0, {byte(0)}};
    case formats::kStyleKindPitchBend:
        if (event.data.size() != 2)
            return std::nullopt;
        return MidiEvent{tick, 0xE0, {byte(0), byte(1)}};
    default:
        return std::nullopt;
    }
}

} // namespace

std::vector<MidiEvent> elementTrackControllerEvents(const formats::SetStyle& style, int element, int track,
                                                    int ticksPerQuarter, int chordVariation)
{
    std::vector<MidiEvent> events;
    for (const ChordVariationRef& ref : trackRefs(style, element, track, chordVariation)) {
        const formats::StylePattern& pattern = style.patterns[static_cast<std::size_t>(ref.pattern - 1)];
        const std::int64_t patternLength = pattern.data.length;
        if (patternLength <= 0)
            continue;
        for (std::int64_t offset = 0; offset < ref.length; offset += patternLength)
            for (const formats::PatternEvent& event : pattern.data.events) {
                const std::int64_t start = offset + event.tick;
                if (start >= ref.length)
                    continue;
                if (std::optional<MidiEvent> carried =
                        clipChannelEvent(event, scaledTick(ref.start + start, ticksPerQuarter)))
                    events.push_back(std::move(*carried));
            }
    }
    return formats::stableSortEvents(std::move(events));
}

DroppedEventCounts kstDroppedEvents(const formats::SetStyle& style)
{
    constexpr int kRxNoiseOn = 12;
    constexpr int kRxNoiseOff = 13;
    std::set<int> played;
    for (const formats::StyleElement& element : style.elements)
        for (const formats::StyleChordVariation& cv : element.chordVariations)
            for (const ChordVariationRef& ref : cv.refs)
                if (ref.pattern >= 1 && static_cast<std::size_t>(ref.pattern) <= style.patterns.size())
                    played.insert(ref.pattern);
    DroppedEventCounts counts;
    for (const int pattern : played)
        for (const formats::PatternEvent& event : style.patterns[static_cast<std::size_t>(pattern - 1)].data.events)
            switch (event.kind) {
            case kRxNoiseOn:
            case kRxNoiseOff:
                ++counts.rxNoise;
                break;
            case formats::kStyleKindControl:
                // The operand keeps its 0x80 mark on its last byte only; the controller is the first.
                if (event.data.size() != 2 || isBankSelect(event.data[0] & 0x7F))
                    ++counts.bankSelects;
                break;
            default:
                break;
            }
    return counts;
}

std::string droppedEventsLine(const DroppedEventCounts& counts)
{
    return shell::translate("Ngjarje që s'kaluan te Pa5X: RX Noise {r}, Bank Select {c} (kalojnë notat, Control "
                            "Change, After Touch dhe Pitch Bend).",
                            {{"r", std::to_string(counts.rxNoise)}, {"c", std::to_string(counts.bankSelects)}});
}

formats::ByteVector stripClipNotes(std::span<const std::uint8_t> midiBytes)
{
    formats::MidiFile file = formats::readMidiFile(midiBytes);
    for (formats::MidiTrack& track : file.tracks)
        std::erase_if(track.events, [](const MidiEvent& e) { return isNoteStatus(e.status); });
    return formats::writeMidiFile(file);
}

} // namespace brovane::convert
