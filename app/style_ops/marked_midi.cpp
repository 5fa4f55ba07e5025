/*
 * Pours a MIDI file into a style, guided by marker texts such as v1cv1 or br that name an element
 * and a chord variation. All ticks are first converted to style ticks and the markers collected; a
 * recognized marker then owns the stretch up to the next later marker. Within one verified edit,
 * the stretch's channel events are split by track, converted to style events, passed through the
 * editor-track functions and stored as that variation's patterns. The report gathers what was
 * imported, which markers were not understood and how many events had no track.
 */
#include "app/style_ops/marked_midi.h"

#include "app/formats/kst_archive.h"
#include "app/formats/set_style.h"
#include "app/formats/style_content.h"
#include "app/formats/style_edit.h"
#include "app/formats/text_pattern.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/editor_tracks.h"

#include <algorithm>
#include <map>

namespace brovane::style_ops {

using formats::MidiEvent;
using formats::PatternData;
using formats::PatternEvent;

namespace {

constexpr int kBreakElement = 10;
constexpr std::int64_t kMaxStretchBars = 32;
constexpr std::int64_t kLengthFieldMax = 0xFFFF;
constexpr int kMarkerMeta = 0x06;
constexpr std::uint8_t kOperandMark = 0x80;
constexpr std::uint8_t kDataMask = 0x7F;
constexpr std::uint8_t kDefaultRelease = 64;

const formats::TextPattern& markerGrammar()
{
    // \z rather than $: PCRE's $ also matches before a final newline, and the marker must be the whole text.
    static const formats::TextPattern pattern(R"(^(v[1-4]|i[1-3]|f[1-4]|e[1-3]|br)(?:cv([1-6]))?\z)");
    return pattern;
}

PatternEvent styleEvent(std::int64_t tick, int kind, std::initializer_list<std::uint8_t> data)
{
    PatternEvent e;
    e.tick = tick;
    e.kind = kind;
    e.data = data;
    return e;
}

// Polyphonic key pressure and program changes are left out silently: they are filtered before the
// count of skipped events.
bool isDroppedKind(const MidiEvent& e)
{
    const int kind = e.status & 0xF0;
    return kind == 0xA0 || kind == 0xC0;
}

struct Marker {
    std::int64_t tick = 0;
    ElementMarker at;
};

} // namespace

// The last data byte of the result carries the 0x80 mark and an earlier one is cut to 7 bits. A
// message with too few data bytes, or of a kind not handled here, gives nothing.
std::optional<PatternEvent> styleEventOfChannelMessage(const MidiEvent& e, std::int64_t tick)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(e.data[i]); };
    const std::size_t size = e.data.size();
    switch (e.status & 0xF0) {
    case 0x80:
        if (size < 2)
            return std::nullopt;
        return styleEvent(tick, formats::kStyleKindNoteOff,
                          {std::uint8_t(byte(0) & kDataMask), std::uint8_t(byte(1) | kOperandMark)});
    case 0x90:
        if (size < 2)
            return std::nullopt;
        // In MIDI a note-on of velocity 0 means note-off, so it becomes a real one with release
        // 64, stored as 0xC0.
        if (byte(1) == 0)
            return styleEvent(tick, formats::kStyleKindNoteOff,
                              {std::uint8_t(byte(0) & kDataMask), std::uint8_t(kDefaultRelease | kOperandMark)});
        return styleEvent(tick, formats::kStyleKindNoteOn,
                          {std::uint8_t(byte(0) & kDataMask), std::uint8_t(byte(1) | kOperandMark)});
    case 0xB0:
        if (size < 2)
            return std::nullopt;
        return styleEvent(tick, formats::kStyleKindControl,
                          {std::uint8_t(byte(0) & kDataMask), std::uint8_t(byte(1) | kOperandMark)});
    case 0xD0:
        if (size < 1)
            return std::nullopt;
        // Channel pressure has a single data byte, so that byte takes the mark.
        return styleEvent(tick, formats::kStyleKindAfterTouch, {std::uint8_t(byte(0) | kOperandMark)});
    case 0xE0:
        if (size < 2)
            return std::nullopt;
        return styleEvent(tick, formats::kStyleKindPitchBend,
                          {std::uint8_t(byte(0) & kDataMask), std::uint8_t(byte(1) | kOperandMark)});
    default:
        return std::nullopt;
    }
}

const std::array<std::string_view, 15>& elementMarkerNames()
{
    // The position is the element index, so the order must not be tidied: br sits at 10, matching
    // kBreakElement, and e3, i3, f3 and f4 follow at 11 to 14.
    static const std::array<std::string_view, 15> names{"v1", "v2", "v3", "v4", "i1", "i2", "f1", "f2",
                                                        "e1", "e2", "br", "e3", "i3", "f3", "f4"};
    return names;
}

std::optional<ElementMarker> parseElementMarker(std::string_view text)
{
    const auto groups = markerGrammar().firstMatch(text);
    if (!groups)
        return std::nullopt;
    const std::string& name = *(*groups)[1];
    const std::optional<std::string>& cv = groups->size() > 2 ? (*groups)[2] : std::nullopt;
    // Only br may stand without a cv part; it then means the first chord variation.
    if (!cv && name != "br")
        return std::nullopt;
    const auto& names = elementMarkerNames();
    const int element = static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    // The digit counts from 1 and the result from 0: v2cv3 becomes element 1, chord variation 2. A
    // variation beyond the element's capacity makes the whole marker unknown.
    const int c = (cv ? (*cv)[0] - '0' : 1) - 1;
    if (c >= chordVariationCapacity(element))
        return std::nullopt;
    return ElementMarker{element, c};
}

std::optional<int> trackOfChannel(int channel)
{
    for (int track = 0; track < formats::kStyleTrackCount; ++track)
        if (formats::styleTrackChannel(track) == channel)
            return track;
    return std::nullopt;
}

MarkedMidiImport styleFromMarkedMidi(const formats::KorfItem& style, const formats::MidiFile& file)
{
    if (file.division <= 0)
        throw formats::MidiFormatException("MIDI file without a time division");
    MarkedMidiImport result{style, {}};
    MarkedMidiImportReport& report = result.report;

    const std::vector<const MidiEvent*> events = formats::stableSortedEvents(file);
    // ticks[i] belongs to events[i]. Scaling keeps the order of the sorted events, which the
    // binary search further down relies on.
    std::vector<std::int64_t> ticks;
    ticks.reserve(events.size());
    std::int64_t last = 0;
    for (const MidiEvent* e : events) {
        ticks.push_back(scaleToStyleTicks(e->tick, file.division));
        last = std::max(last, ticks.back());
    }

    std::vector<std::int64_t> markerTicks;
    std::vector<Marker> markers;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const MidiEvent& e = *events[i];
        if (!e.isMeta() || e.metaType != kMarkerMeta)
            continue;
        // One character per byte.
        const std::string text = formats::kstNameToText(std::string(e.data.begin(), e.data.end()));
        // An unknown marker is recorded here too, so it still ends the stretch before it.
        markerTicks.push_back(ticks[i]);
        if (const auto parsed = parseElementMarker(text))
            markers.push_back({ticks[i], *parsed});
        else
            report.messages.push_back("Markeri \"" + text + "\" nuk njihet.");
    }
    if (markers.empty()) {
        report.messages.push_back("Skedari s'ka markera si v1cv1, i1cv1, f1cv1, e1cv1 ose br.");
        return result;
    }

    result.style =
        formats::editStyleVerified(style, [&](formats::StyleContent& content) {
            // A second run (on a style padded to fifteen elements) reports itself alone.
            report.imported.clear();
            report.skippedEvents = 0;
            for (const Marker& marker : markers) {
                const std::int64_t s = marker.tick;
                // Searching for a strictly later tick lets two markers on the same tick share one
                // stretch instead of leaving the first one empty.
                const auto later = std::upper_bound(markerTicks.begin(), markerTicks.end(), s);
                // Without a later marker the stretch runs to the last event's tick, and events on
                // that tick fall outside it. A note left open this way is closed at the pattern's
                // end by editorTrackFromPattern.
                const std::int64_t end = later != markerTicks.end() ? *later : last;
                const int e = marker.at.element;
                const std::int64_t bar = barTicks(content.elements.at(static_cast<std::size_t>(e)));
                // A bar of 1536 ticks would fit 42 times into 65535, so the 32-bar cap decides; a
                // bar of 3072 fits 21 times, so the length field does.
                const std::int64_t most = std::max<std::int64_t>(1, std::min(kLengthFieldMax / bar, kMaxStretchBars));
                const std::int64_t span = std::max<std::int64_t>(end - s, 0);
                // Rounds up to whole bars: a span of 1600 ticks with bars of 1536 gives 2 bars, or
                // 3072 ticks. An empty span still gives one bar.
                const std::int64_t bars = std::clamp<std::int64_t>(span / bar + (span % bar != 0), 1, most);
                const std::int64_t n = bars * bar;
                formats::ChordVariation& v = ensureChordVariation(content, e, marker.at.chordVariation, n);
                // A variation that already exists may have another length; it is brought to n
                // before patterns of n ticks are stored in it.
                if (v.metaTrack.length != n)
                    setChordVariationLength(content, v, n);

                std::vector<int> order;
                std::map<int, std::vector<PatternEvent>> tracks;
                // The events are in tick order: only the stretch's own are visited.
                const auto from =
                    static_cast<std::size_t>(std::lower_bound(ticks.begin(), ticks.end(), s) - ticks.begin());
                for (std::size_t i = from; i < events.size() && ticks[i] < end; ++i) {
                    const MidiEvent& event = *events[i];
                    const std::int64_t t = ticks[i];
                    // Statuses from 0xF0 up are system and meta events, which have no channel to
                    // map to a track.
                    if (event.status >= 0xF0 || event.status < 0x80 || t < s || t >= end || isDroppedKind(event))
                        continue;
                    const auto track = trackOfChannel(event.status & 0x0F);
                    if (!track) {
                        ++report.skippedEvents;
                        continue;
                    }
                    // Reached when the bar cap made the pattern shorter than the stretch; what
                    // lies beyond is dropped without being counted.
                    if (t - s >= n)
                        continue;
                    const auto converted = styleEventOfChannelMessage(event, t - s);
                    if (!converted)
                        continue;
                    // A track enters the map only with its first converted event, so tracks the
                    // stretch does not play get no new pattern from the loop below.
                    auto [slot, fresh] = tracks.try_emplace(*track);
                    if (fresh)
                        order.push_back(*track);
                    slot->second.push_back(*converted);
                }
                for (const int track : order) {
                    PatternData data{n, std::move(tracks[track])};
                    data.events.push_back(emptyPatternData(n).events.front());
                    // The trip through a clip pairs the notes again, so a note left open gets a
                    // note-off, and note-offs are held to n - 1, before the end of track.
                    setTrackPattern(content, v, track, patternFromEditorTrack(editorTrackFromPattern(data)));
                }
                const std::string name(elementMarkerNames()[static_cast<std::size_t>(e)]);
                // The first variation of the break is reported as plain br, the others in the
                // marker's own spelling, counted from 1, such as v1cv2.
                report.imported.push_back(e == kBreakElement && marker.at.chordVariation == 0
                                              ? name
                                              : name + "cv" + std::to_string(marker.at.chordVariation + 1));
            }
        }).item;
    return result;
}

} // namespace brovane::style_ops
