#include "app/style_editor/midi_tools.h"

#include "app/formats/kst_style.h"
#include "app/formats/midi_file.h"
#include "app/shell/text_helpers.h"
#include "app/shell/user_error.h"
#include "app/style_editor/event_list.h"
#include "app/style_editor/measure_edit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <stdexcept>

namespace brovane::style_editor {

namespace {

bool isDrumClip(const std::string& name)
{
    return name == "Drum.pdc" || name == "Perc.pdc";
}

bool inRange(const formats::ClipNote& note, const NoteRange& range)
{
    return range.holdsTick(note.start) && range.holdsKey(note.pitch);
}

void checkAmount(int amount, const char* text)
{
    if (amount < -127 || amount > 127)
        throw shell::UserError(text);
}

} // namespace

const char* midiToolName(MidiToolKind kind)
{
    switch (kind) {
    case MidiToolKind::quantize:
        return "Quantize";
    case MidiToolKind::transpose:
        return "Transpose";
    case MidiToolKind::velocity:
        return "Velocity";
    case MidiToolKind::remove:
        return "Delete";
    case MidiToolKind::cutMeasure:
        return "Cut Measure";
    case MidiToolKind::insertMeasure:
        return "Insert Measure";
    }
    return "";
}

std::optional<int> wholeNumber(std::string_view text)
{
    const std::string trimmed = shell::trimmed(text);
    int value = 0;
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    if (begin != end && *begin == '+')
        ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (trimmed.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::int64_t positionTicks(std::string_view text, int numerator, int denominator)
{
    const std::int64_t beat = 1536 / std::max(1, denominator);
    return parseMbt(text, std::max(1, numerator) * beat, beat);
}

NoteRange toolRangeOf(std::string_view startText, std::string_view endText, int bottomKey, int topKey, int numerator,
                      int denominator, std::int64_t leadIn)
{
    NoteRange range;
    range.fromTick = leadIn + positionTicks(startText, numerator, denominator);
    if (!shell::trimmed(endText).empty())
        range.toTick = leadIn + positionTicks(endText, numerator, denominator);
    range.lowKey = bottomKey;
    range.highKey = topKey;
    return range;
}

formats::ByteVector editKstClips(const formats::SharedBytes& bytes, std::string_view elementName,
                                 const std::optional<std::string>& trackFile, const ClipTransform& transform,
                                 bool skipDrums)
{
    const formats::KstElement element = kstStyleElement(bytes, elementName);
    formats::SharedBytes current = bytes;
    for (const formats::KstClip& clip : element.clips) {
        if (trackFile ? clip.name() != *trackFile : (skipDrums && isDrumClip(clip.name())))
            continue;
        if (!clip.midiFile())
            continue;
        formats::NoteClip notes = clip.notePattern();
        if (transform(notes))
            current = formats::writeKstElementNotes(current, elementName, clip.name(), notes);
    }
    return current.toVector();
}

formats::ByteVector quantizeKstNotes(const formats::SharedBytes& bytes, std::string_view elementName,
                                     const std::optional<std::string>& trackFile, int grid, double swing,
                                     double strength, bool lengths, const NoteRange& range)
{
    return editKstClips(
        bytes, elementName, trackFile,
        [&](formats::NoteClip& clip) {
            std::vector<std::size_t> chosen;
            for (std::size_t i = 0; i < clip.notes.size(); ++i)
                if (inRange(clip.notes[i], range))
                    chosen.push_back(i);
            return style_ops::quantizeClipNotes(clip, chosen, grid, swing, strength, lengths) > 0;
        },
        false);
}

namespace {

// `change` on every note in range of the chosen clips; a clip counts as changed when any note was in range.
formats::ByteVector changeNotesInRange(const formats::SharedBytes& bytes, std::string_view elementName,
                                       const std::optional<std::string>& trackFile, const NoteRange& range,
                                       bool skipDrums, const std::function<void(formats::ClipNote&)>& change)
{
    return editKstClips(
        bytes, elementName, trackFile,
        [&](formats::NoteClip& clip) {
            bool any = false;
            for (formats::ClipNote& note : clip.notes)
                if (inRange(note, range)) {
                    change(note);
                    any = true;
                }
            return any;
        },
        skipDrums);
}

} // namespace

formats::ByteVector transposeKstNotes(const formats::SharedBytes& bytes, std::string_view elementName,
                                      const std::optional<std::string>& trackFile, int semitones,
                                      const NoteRange& range)
{
    checkAmount(semitones, "Transpozimi duhet të jetë nga -127 deri në 127.");
    return changeNotesInRange(bytes, elementName, trackFile, range, true, [semitones](formats::ClipNote& note) {
        note.pitch = std::clamp(note.pitch + semitones, 0, 127);
    });
}

formats::ByteVector offsetKstVelocities(const formats::SharedBytes& bytes, std::string_view elementName,
                                        const std::optional<std::string>& trackFile, int delta, const NoteRange& range)
{
    checkAmount(delta, "Velocity duhet të jetë nga -127 deri në 127.");
    return changeNotesInRange(bytes, elementName, trackFile, range, false, [delta](formats::ClipNote& note) {
        note.velocity = std::clamp(note.velocity + delta, 1, 127);
    });
}

formats::ByteVector removeKstNotes(const formats::SharedBytes& bytes, std::string_view elementName,
                                   const std::optional<std::string>& trackFile, const NoteRange& range, bool duplicates)
{
    return editKstClips(
        bytes, elementName, trackFile,
        [&](formats::NoteClip& clip) {
            const std::size_t before = clip.notes.size();
            if (!duplicates) {
                std::erase_if(clip.notes, [&](const formats::ClipNote& note) { return inRange(note, range); });
                return clip.notes.size() < before;
            }
            // Per start tick and pitch the loudest note in range stays; the first of equals.
            std::map<std::pair<std::int64_t, int>, std::size_t> kept;
            for (std::size_t i = 0; i < clip.notes.size(); ++i) {
                const formats::ClipNote& note = clip.notes[i];
                if (!inRange(note, range))
                    continue;
                const auto [at, fresh] = kept.try_emplace({note.start, note.pitch}, i);
                if (!fresh && note.velocity > clip.notes[at->second].velocity)
                    at->second = i;
            }
            std::vector<formats::ClipNote> notes;
            for (std::size_t i = 0; i < clip.notes.size(); ++i) {
                const formats::ClipNote& note = clip.notes[i];
                if (!inRange(note, range) || kept.at({note.start, note.pitch}) == i)
                    notes.push_back(note);
            }
            clip.notes = std::move(notes);
            return clip.notes.size() < before;
        },
        false);
}

formats::ByteVector removeKstClipEvents(const formats::SharedBytes& bytes, std::string_view elementName,
                                        const std::optional<std::string>& trackFile, int statusKind,
                                        std::optional<int> controller, const NoteRange& range)
{
    const formats::KstElement element = kstStyleElement(bytes, elementName);
    formats::SharedBytes current = bytes;
    for (const formats::KstClip& clip : element.clips) {
        if ((trackFile && clip.name() != *trackFile) || !clip.midiBytes())
            continue;
        formats::MidiFile file;
        try {
            file = formats::readMidiFile(clip.midiBytes()->view());
        }
        catch (const std::exception&) {
            continue; // a clip whose MIDI does not read is passed over
        }
        const int division = std::max(1, file.division);
        bool removed = false;
        for (formats::MidiTrack& track : file.tracks)
            removed = std::erase_if(track.events,
                                    [&](const formats::MidiEvent& e) {
                                        if (e.isMeta() || (e.status & 0xF0) != statusKind || e.tick <= 0)
                                            return false;
                                        if (controller && (e.data.empty() || e.data[0] != *controller))
                                            return false;
                                        const auto at = static_cast<std::int64_t>(
                                            std::llround(static_cast<double>(e.tick) * 384.0 / division));
                                        return range.holdsTick(at);
                                    }) > 0 ||
                      removed;
        if (!removed)
            continue;
        const std::vector<std::uint8_t> written = formats::writeMidiFile(file);
        current = formats::rewriteKstElementClip(current, elementName, clip.name(), [&](formats::ByteVector) {
            return formats::ByteVector(written.begin(), written.end());
        });
    }
    return current.toVector();
}

} // namespace brovane::style_editor
