#include "app/style_editor/marked_midi_io.h"

#include "app/formats/kst_style.h"
#include "app/formats/set_style.h"
#include "app/style_editor/measure_edit.h"
#include "app/style_editor/style_copy.h"
#include "app/style_ops/marked_midi.h"
#include "app/style_ops/track_parameters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <regex>

namespace brovane::style_editor {
namespace {

constexpr int kGrid = 384;
// Status nibbles of the style tracks DRUM, PERC, BASS, ACC1..ACC5.
constexpr std::array<int, 8> kTrackChannels = {9, 10, 8, 11, 12, 13, 14, 15};
// The Pa5X track files on channels 9..16 (status nibbles 8..15).
constexpr std::array<const char*, 8> kChannelFiles = {"Bass.pdc", "Drum.pdc", "Perc.pdc", "Acc1.pdc",
                                                      "Acc2.pdc", "Acc3.pdc", "Acc4.pdc", "Acc5.pdc"};

formats::MidiEvent meta(std::int64_t tick, int type, std::vector<int> data)
{
    formats::MidiEvent e;
    e.tick = tick;
    e.status = 0xFF;
    e.metaType = type;
    e.data = std::move(data);
    return e;
}

formats::MidiEvent channelEvent(std::int64_t tick, int status, std::vector<int> data)
{
    formats::MidiEvent e;
    e.tick = tick;
    e.status = status;
    e.data = std::move(data);
    return e;
}

formats::MidiEvent marker(std::int64_t tick, const std::string& text)
{
    std::vector<int> data;
    for (const char c : text)
        data.push_back(static_cast<unsigned char>(c));
    return meta(tick, 6, std::move(data));
}

void sortByTick(std::vector<formats::MidiEvent>& events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const formats::MidiEvent& a, const formats::MidiEvent& b) { return a.tick < b.tick; });
}

formats::MidiEvent tempoEvent(int bpm)
{
    const int micros = 60'000'000 / std::max(1, bpm);
    return meta(0, 0x51, {(micros >> 16) & 0xFF, (micros >> 8) & 0xFF, micros & 0xFF});
}

formats::MidiFile singleTrack(std::vector<formats::MidiEvent> events, std::int64_t end)
{
    formats::MidiFile file;
    file.format = 0;
    file.division = kGrid;
    file.tracks.emplace_back();
    file.tracks.front().events = std::move(events);
    // The parts come in time order, each sorted: most files need no sort here.
    const auto byTick = [](const formats::MidiEvent& a, const formats::MidiEvent& b) { return a.tick < b.tick; };
    if (!std::is_sorted(file.tracks.front().events.begin(), file.tracks.front().events.end(), byTick))
        file.tracks.front().sortStable();
    file.tracks.front().events.push_back(meta(end, 0x2F, {}));
    return file;
}

std::string pa4xMarker(int element, int cvNumber)
{
    const std::string base(style_ops::elementMarkerNames()[static_cast<std::size_t>(element)]);
    if (element == 10 && cvNumber == 0)
        return base;
    return base + "cv" + std::to_string(cvNumber + 1);
}

std::string markerText(const formats::MidiEvent& e)
{
    std::string text;
    for (const int c : e.data)
        text.push_back(static_cast<char>(c));
    return text;
}

} // namespace

void appendPatternEvents(std::vector<formats::MidiEvent>& events, const formats::PatternData& pattern, int channel,
                         std::int64_t start, std::int64_t length)
{
    const std::int64_t step = pattern.length;
    if (step <= 0)
        return;
    for (std::int64_t offset = 0; offset < length; offset += step) {
        for (const formats::PatternEvent& e : pattern.events) {
            if (e.isMeta())
                continue;
            const std::int64_t t = offset + e.tick;
            const bool noteOff = e.kind == formats::kStyleKindNoteOff;
            if (noteOff ? t > length : t >= length)
                continue;
            const auto byte = [&](std::size_t i) { return i < e.data.size() ? e.data[i] & 0x7F : 0; };
            int status = 0;
            std::vector<int> data;
            switch (e.kind) {
            case formats::kStyleKindNoteOff:
                status = 0x80;
                break;
            case formats::kStyleKindNoteOn:
                status = 0x90;
                break;
            case formats::kStyleKindControl:
                status = 0xB0;
                break;
            case formats::kStyleKindAfterTouch:
                status = 0xD0;
                break;
            case formats::kStyleKindPitchBend:
                status = 0xE0;
                break;
            default:
                continue;
            }
            data.push_back(byte(0));
            if (status != 0xD0)
                data.push_back(byte(1));
            events.push_back(channelEvent(start + t, status | channel, std::move(data)));
        }
    }
}

std::optional<std::string> kstElementMarker(std::string_view elementName)
{
    if (elementName == "Break")
        return std::string("br");
    static const std::regex pattern("^(Var|Intro|Fill|Ending|End)(\\d)$");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(elementName.begin(), elementName.end(), match, pattern))
        return std::nullopt;
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(match[1].str().front())));
    return std::string(1, letter) + match[2].str() + "cv1";
}

formats::MidiFile markedMidiFromSetStyle(const formats::KorfItem& item)
{
    const formats::SetStyle style = formats::decodeSetStyle(item);
    std::vector<formats::MidiEvent> events;
    if (const std::optional<int> tempo = style.tempo())
        events.push_back(tempoEvent(*tempo));
    std::int64_t position = 0;
    std::vector<formats::MidiEvent> part;
    std::vector<formats::ChordVariationRef> refs;
    for (int e = 0; e < 15; ++e) {
        const formats::StyleElement& element = style.elements[static_cast<std::size_t>(e)];
        const std::vector<int> numbers = style_ops::chordVariationIndexes(element);
        const std::size_t count = std::min(numbers.size(), element.chordVariations.size());
        for (std::size_t k = 0; k < count; ++k) {
            const formats::StyleChordVariation& cv = element.chordVariations[k];
            part.clear();
            part.push_back(marker(position, pa4xMarker(e, numbers[k])));
            part.push_back(meta(position, 0x58, {element.meterByte >> 3, element.meterByte & 7, 24, 8}));
            for (int track = 0; track < 8; ++track) {
                refs.clear();
                for (const formats::ChordVariationRef& ref : cv.refs)
                    if (ref.track == track)
                        refs.push_back(ref);
                std::stable_sort(refs.begin(), refs.end(),
                                 [](const auto& a, const auto& b) { return a.start < b.start; });
                for (const formats::ChordVariationRef& ref : refs) {
                    if (ref.pattern <= 0 || ref.pattern > static_cast<int>(style.patterns.size()))
                        continue;
                    const formats::PatternData& data = style.patterns[static_cast<std::size_t>(ref.pattern - 1)].data;
                    appendPatternEvents(part, data, kTrackChannels[static_cast<std::size_t>(track)],
                                        position + ref.start, ref.length);
                }
            }
            sortByTick(part);
            events.insert(events.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
            position += cv.length;
        }
    }
    return singleTrack(std::move(events), position);
}

formats::MidiFile markedMidiFromKstStyle(const formats::SharedBytes& bytes)
{
    const formats::KstStyle style = formats::readKstStyle("", bytes);
    std::vector<formats::MidiEvent> events;
    if (style.tempo)
        events.push_back(tempoEvent(*style.tempo));
    std::int64_t position = 0;
    for (const formats::KstElement& element : style.elements) {
        const std::optional<std::string> name = kstElementMarker(element.name);
        if (!name)
            continue;
        int power = 0;
        while ((1 << power) < element.meterDenominator && power < 30)
            ++power;
        std::vector<formats::MidiEvent> part;
        part.push_back(marker(position, *name));
        part.push_back(meta(position, 0x58, {element.meterNumerator, power, 24, 8}));
        for (const formats::KstClip& clip : element.clips) {
            const auto file = std::find(kChannelFiles.begin(), kChannelFiles.end(), clip.name());
            if (file == kChannelFiles.end() || clip.midiFile() == nullptr)
                continue;
            const int channel = 8 + static_cast<int>(file - kChannelFiles.begin());
            for (const formats::ClipNote& note : clip.notePattern().notes) {
                part.push_back(channelEvent(position + note.start, 0x90 | channel, {note.pitch, note.velocity}));
                part.push_back(channelEvent(position + note.start + note.length, 0x80 | channel,
                                            {note.pitch, note.releaseVelocity}));
            }
        }
        sortByTick(part);
        events.insert(events.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        position += maxElementTrackLength(element);
    }
    return singleTrack(std::move(events), position);
}

std::pair<formats::SharedBytes, std::vector<std::string>> importMarkedMidiIntoKst(const formats::SharedBytes& bytes,
                                                                                  const formats::MidiFile& file)
{
    const formats::KstStyle style = formats::readKstStyle("", bytes);
    std::vector<formats::MidiEvent> all;
    for (const formats::MidiTrack& track : file.tracks)
        all.insert(all.end(), track.events.begin(), track.events.end());
    const int division = file.division > 0 ? file.division : kGrid;
    for (formats::MidiEvent& e : all)
        e.tick = static_cast<std::int64_t>(std::llround(static_cast<double>(e.tick) * kGrid / division));
    all = formats::stableSortEvents(std::move(all));

    std::vector<std::int64_t> boundaries;
    std::vector<std::pair<std::int64_t, const formats::KstElement*>> sections;
    std::int64_t end = 0;
    for (const formats::MidiEvent& e : all) {
        end = std::max(end, e.tick);
        if (!e.isMeta() || e.metaType != 6)
            continue;
        boundaries.push_back(e.tick);
        const std::string text = markerText(e);
        for (const formats::KstElement& element : style.elements)
            if (kstElementMarker(element.name) == text) {
                sections.emplace_back(e.tick, &element);
                break;
            }
    }

    formats::SharedBytes result = bytes;
    std::vector<std::string> names;
    for (const auto& [start, element] : sections) {
        const auto next = std::upper_bound(boundaries.begin(), boundaries.end(), start);
        const std::int64_t stop = next == boundaries.end() ? end : *next;
        const std::int64_t bar = std::max<std::int64_t>(1, static_cast<std::int64_t>(element->meterNumerator) * 1536 /
                                                               std::max(1, element->meterDenominator));
        const std::int64_t bars = std::clamp<std::int64_t>((stop - start + bar - 1) / bar, 1, 32);
        const std::int64_t length = bar * bars;

        std::vector<std::string> order; // track files in order of their first note
        std::map<std::string, formats::NoteClip> clips;
        std::map<std::pair<std::string, int>, std::deque<std::size_t>> open;
        for (const formats::MidiEvent& e : all) {
            if (e.tick < start || e.tick > stop || e.isMeta() || e.data.size() < 2 || e.status < 0x80 ||
                e.status >= 0xF0)
                continue;
            const int kind = e.status & 0xF0;
            const int channel = e.status & 0x0F;
            if (channel < 8)
                continue;
            const bool on = kind == 0x90 && e.data[1] > 0;
            const bool off = kind == 0x80 || (kind == 0x90 && e.data[1] == 0);
            if ((on && e.tick == stop) || (!on && !off))
                continue;
            const std::string track = kChannelFiles[static_cast<std::size_t>(channel - 8)];
            const std::int64_t rel = e.tick - start;
            const std::pair<std::string, int> key{track, e.data[0]};
            if (on) {
                if (rel >= length)
                    continue;
                if (!clips.contains(track)) {
                    order.push_back(track);
                    clips[track].length = length;
                }
                formats::NoteClip& clip = clips[track];
                clip.notes.push_back({rel, length - rel, e.data[0], e.data[1], 64});
                open[key].push_back(clip.notes.size() - 1);
                continue;
            }
            auto found = open.find(key);
            if (found == open.end() || found->second.empty())
                continue;
            formats::ClipNote& note = clips[track].notes[found->second.front()];
            found->second.pop_front();
            note.length = std::clamp<std::int64_t>(rel - note.start, 1, length - note.start);
        }
        for (const std::string& track : order)
            result = replaceKstTrackNotes(result, element->name, track, clips[track]);
        names.push_back(element->name);
    }
    return {result, names};
}

std::string smfFileName(const std::string& styleName)
{
    std::string name = styleName;
    for (char& c : name)
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    return name + ".mid";
}

} // namespace brovane::style_editor
