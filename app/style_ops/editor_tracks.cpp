/*
 * Converts between two forms of a track: a flat list of tick-stamped events closed by an end of
 * track, and a clip whose notes carry a start and a length. Repeating and cutting work on the clip
 * form, so a render or a loop first pairs note-ons with note-offs, copies whole notes into a new
 * clip, then flattens and sorts it once. The same pairing, oldest open note of a pitch first,
 * reads notes out of Standard MIDI File tracks, with ticks rescaled to 384 per quarter. The
 * functions share no state; data passes only through arguments and results.
 */
#include "app/style_ops/editor_tracks.h"

#include <algorithm>
#include <deque>
#include <map>
#include <tuple>

namespace brovane::style_ops {

using formats::ClipNote;
using formats::NoteClip;
using formats::PatternData;
using formats::PatternEvent;

namespace {

constexpr int kVelocityMask = 0x7F;
constexpr std::uint8_t kOperandMark = 0x80;
constexpr std::int64_t kDefaultRelease = 64;

PatternEvent endOfTrack(std::int64_t tick)
{
    PatternEvent end;
    end.tick = tick;
    end.kind = formats::kStyleKindMeta;
    end.metaType = formats::kStyleMetaEndOfTrack;
    return end;
}

bool isEndOfTrack(const PatternEvent& e)
{
    return e.isMeta() && e.metaType == formats::kStyleMetaEndOfTrack;
}

// The second byte carries the 0x80 mark over its 7-bit value, so velocity 100 (0x64) is stored as
// 0xE4. Code that reads it back has to mask with 0x7F first.
PatternEvent noteEvent(int kind, std::int64_t tick, int pitch, int value)
{
    PatternEvent e;
    e.tick = tick;
    e.kind = kind;
    e.data = {static_cast<std::uint8_t>(pitch & kVelocityMask),
              static_cast<std::uint8_t>((value & kVelocityMask) | kOperandMark)};
    return e;
}

// A copy at another tick without its prefix byte.
PatternEvent movedEvent(const PatternEvent& e, std::int64_t tick)
{
    PatternEvent out;
    out.tick = tick;
    out.kind = e.kind;
    out.data = e.data;
    out.metaType = e.metaType;
    return out;
}

// The first matching command in event order wins when a reference has several.
std::int64_t sequenceTick(const formats::ChordVariation& cv, std::uint8_t command, int reference, std::int64_t fallback)
{
    for (const PatternEvent& e : cv.metaTrack.events)
        if (e.isMeta() && e.metaType == formats::kStyleMetaSequenceCommand && e.data.size() >= 2 &&
            e.data[0] == command && e.data[1] == reference)
            return e.tick;
    return fallback;
}

// Repeats `clip` from `start` every `period` ticks while below `end` and `limit`, into `out`.
void repeatInto(const NoteClip& clip, std::int64_t start, std::int64_t period, std::int64_t end, std::int64_t limit,
                NoteClip& out)
{
    // The period must be above 0 or t would not advance; both callers turn away patterns shorter
    // than one tick before they get here.
    for (std::int64_t t = start; t < end && t < limit; t += period) {
        for (const ClipNote& n : clip.notes) {
            const std::int64_t s = t + n.start;
            // Only a note's start is tested against `end`, so a note may ring on past it; its
            // length is cut at `limit` alone. With limit 1000, a note at 900 lasting 200 is kept
            // with length 100. Since s < limit, the upper clamp bound is at least 1.
            if (s < end && s < limit) {
                ClipNote copy = n;
                copy.start = s;
                copy.length = std::clamp<std::int64_t>(n.length, 1, limit - s);
                out.notes.push_back(copy);
            }
        }
        for (const PatternEvent& e : clip.events) {
            const std::int64_t s = t + e.tick;
            if (s < end && s < limit)
                out.events.push_back(movedEvent(e, s));
        }
    }
}

} // namespace

PatternData patternFromEditorTrack(const NoteClip& clip)
{
    // The last tick a note or event may take, because the end of track sits at clip.length itself:
    // a clip of 1536 ticks gives 1535.
    const std::int64_t last = clip.length < 1 ? 0 : clip.length - 1;
    // (tick, rank, position): note-offs first, then other events, then note-ons, then the note-offs of zero-length
    // notes, so every note-on precedes its own note-off.
    std::vector<std::tuple<std::int64_t, int, std::size_t, PatternEvent>> keyed;
    std::size_t position = 0;
    for (const PatternEvent& e : clip.events)
        if (e.tick <= last)
            keyed.emplace_back(e.tick, 1, position++, e);
    for (const ClipNote& n : clip.notes) {
        if (n.start > last)
            continue;
        // A start before 0 is moved to 0 while the end stays put: start -10 with length 50 gives
        // on 0 and off 40. The skip above keeps `on` within `last`, which std::clamp needs for its
        // bounds.
        const std::int64_t on = std::max<std::int64_t>(n.start, 0);
        const std::int64_t off = std::clamp(n.start + n.length, on, last);
        // Velocity is at least 1 because editorTrackFromPattern reads a note-on of velocity 0 as a
        // note-off.
        keyed.emplace_back(on, 2, position++,
                           noteEvent(formats::kStyleKindNoteOn, on, n.pitch, std::clamp(n.velocity, 1, 127)));
        // In a clip of 1536 ticks, a note at 1535 lasting 100 has its off clamped to 1535, equal
        // to its on, so it takes rank 3. With rank 0 its note-off would come first and the note
        // would stay open when read back.
        keyed.emplace_back(off, off == on ? 3 : 0, position++,
                           noteEvent(formats::kStyleKindNoteOff, off, n.pitch, n.releaseVelocity));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // The position is unique, so it settles the ties and the events themselves are not
        // compared.
        return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
               std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
    });
    PatternData out;
    out.length = clip.length;
    out.events.reserve(keyed.size() + 1);
    for (auto& k : keyed)
        out.events.push_back(std::move(std::get<3>(k)));
    out.events.push_back(endOfTrack(clip.length));
    return out;
}

NoteClip editorTrackFromPattern(const PatternData& pattern)
{
    NoteClip clip;
    clip.length = pattern.length;
    // Open notes by pitch, oldest first. They are held as indexes because push_back may move the
    // notes in memory.
    std::map<int, std::deque<std::size_t>> open;
    for (const PatternEvent& e : pattern.events) {
        if (isEndOfTrack(e))
            continue;
        const bool noteOn = e.kind == formats::kStyleKindNoteOn && e.data.size() >= 2;
        if (noteOn && (e.data[1] & kVelocityMask) > 0) {
            const int pitch = e.data[0] & kVelocityMask;
            clip.notes.push_back({e.tick, 0, pitch, e.data[1] & kVelocityMask, kDefaultRelease});
            open[pitch].push_back(clip.notes.size() - 1);
            continue;
        }
        const bool noteOff = e.kind == formats::kStyleKindNoteOff && !e.data.empty();
        if (noteOff || noteOn) {
            // Overlapping notes of one pitch close in the order they began: note-ons at 0 and 96
            // with note-offs at 192 and 240 give lengths 192 and 144.
            auto queue = open.find(e.data[0] & kVelocityMask);
            if (queue != open.end() && !queue->second.empty()) {
                ClipNote& n = clip.notes[queue->second.front()];
                queue->second.pop_front();
                n.length = e.tick - n.start;
                // A note-on of velocity 0 also closes a note but carries no release velocity, so
                // the default stands in.
                n.releaseVelocity = noteOn ? kDefaultRelease : (e.data.size() >= 2 ? e.data[1] & kVelocityMask : 0);
                continue;
            }
        }
        // A note-off that finds no open note also ends up here and is kept as a plain event.
        clip.events.push_back(e);
    }
    for (const auto& [pitch, queue] : open)
        for (std::size_t index : queue)
            clip.notes[index].length = pattern.length - clip.notes[index].start;
    return clip;
}

std::int64_t markerTick(const formats::ChordVariation& cv, int reference)
{
    return sequenceTick(cv, kSequenceStart, reference, 0);
}

std::int64_t markerEndTick(const formats::ChordVariation& cv, int reference)
{
    return sequenceTick(cv, kSequenceEnd, reference, cv.metaTrack.length);
}

PatternData renderTrackPattern(const formats::StyleContent& content, const formats::ChordVariation& cv, int track,
                               std::int64_t length)
{
    NoteClip out;
    out.length = length;
    for (std::size_t j = 0; j < cv.refs.size(); ++j) {
        const formats::TrackPatternRef& ref = cv.refs[j];
        // poolIndex counts from 1, so 1 means patternPool[0]; an index outside the pool is
        // skipped.
        if (ref.track != track || ref.poolIndex < 1 ||
            static_cast<std::size_t>(ref.poolIndex) > content.patternPool.size())
            continue;
        const PatternData& data = content.patternPool[static_cast<std::size_t>(ref.poolIndex - 1)].data;
        if (data.length < 1)
            continue;
        // Commands number the references across all tracks of the variation, so j must stay the
        // position in cv.refs and not a count of this track's own.
        const int reference = static_cast<int>(j);
        const std::int64_t start = markerTick(cv, reference);
        std::int64_t end = markerEndTick(cv, reference);
        // An end at the variation's own length counts as open-ended, whether a command or the
        // fallback gave it. Rendering a variation of 1536 ticks at 3072 moves an end of 1536 to
        // 3072, while an end of 768 stays.
        if (cv.metaTrack.length < length && end == cv.metaTrack.length)
            end = length;
        // References append to one clip in any tick order; patternFromEditorTrack sorts the whole
        // afterwards.
        repeatInto(editorTrackFromPattern(data), start, data.length, end, length, out);
    }
    return patternFromEditorTrack(out);
}

PatternData loopPatternData(const PatternData& pattern, std::int64_t length)
{
    // A pattern without length has no period to repeat by.
    if (pattern.length < 1)
        return emptyPatternData(length);
    NoteClip out;
    out.length = length;
    repeatInto(editorTrackFromPattern(pattern), 0, pattern.length, length, length, out);
    return patternFromEditorTrack(out);
}

PatternData emptyPatternData(std::int64_t length)
{
    return PatternData{length, {endOfTrack(length)}};
}

std::vector<SmfTrackSummary> listSmfTracks(const formats::MidiFile& file)
{
    std::vector<SmfTrackSummary> out;
    for (std::size_t i = 0; i < file.tracks.size(); ++i) {
        std::string name = "Track " + std::to_string(i + 1);
        // The first track name event (meta type 3) replaces the numbered default, even when it is
        // empty.
        for (const formats::MidiEvent& e : file.tracks[i].events)
            if (e.isMeta() && e.metaType == 3) {
                name.assign(e.data.size(), ' ');
                std::transform(e.data.begin(), e.data.end(), name.begin(), [](int b) { return static_cast<char>(b); });
                break;
            }
        // The map alone would list channels by number; this keeps the order of their first notes.
        // A track playing channel 9 and then 0 gives two entries, 9 first, with the same name and
        // track index.
        std::vector<int> order;
        std::map<int, int> counts;
        for (const formats::MidiEvent& e : file.tracks[i].events)
            if ((e.status & 0xF0) == 0x90 && e.data.size() >= 2 && e.data[1] > 0) {
                const int channel = e.status & 0x0F;
                if (counts[channel]++ == 0)
                    order.push_back(channel);
            }
        for (int channel : order)
            out.push_back({static_cast<int>(i), channel, name, counts[channel]});
    }
    return out;
}

std::vector<ClipNote> smfTrackNotes(const formats::MidiFile& file, const SmfTrackSummary& source, std::int64_t limit,
                                    std::int64_t from)
{
    std::vector<ClipNote> notes;
    if (source.trackIndex < 0 || static_cast<std::size_t>(source.trackIndex) >= file.tracks.size() ||
        file.division <= 0)
        return notes;
    // `from` is taken off before scaling: at division 480 with from 480, file tick 720 becomes 240
    // and then style tick 192.
    const auto scale = [&](std::int64_t tick) { return scaleToStyleTicks(tick - from, file.division); };
    std::map<int, std::deque<std::size_t>> open;
    for (const formats::MidiEvent& e : file.tracks[static_cast<std::size_t>(source.trackIndex)].events) {
        // A meta event's status 0xFF has 15 in its low four bits and would otherwise pass for
        // channel 15.
        if (e.status == 0xFF || (e.status & 0x0F) != source.channel || e.data.size() < 2)
            continue;
        const int kind = e.status & 0xF0;
        const std::int64_t t = scale(e.tick);
        if (kind == 0x90 && e.data[1] > 0) {
            if (t >= 0 && t < limit) {
                notes.push_back({t, 0, e.data[0], e.data[1], kDefaultRelease});
                open[e.data[0]].push_back(notes.size() - 1);
            }
        }
        else if (kind == 0x80 || kind == 0x90) {
            auto queue = open.find(e.data[0]);
            // A note-off without an open note of its pitch, such as one whose note-on was out of
            // range, is ignored.
            if (queue == open.end() || queue->second.empty())
                continue;
            ClipNote& n = notes[queue->second.front()];
            queue->second.pop_front();
            // A note-off beyond the limit is pulled back to it: start 1400, off 1600 and limit
            // 1536 give length 136.
            n.length = std::clamp(t, n.start, limit) - n.start;
            if (kind == 0x80)
                n.releaseVelocity = e.data[1];
        }
    }
    for (const auto& [pitch, queue] : open)
        for (std::size_t index : queue)
            notes[index].length = limit - notes[index].start;
    return notes;
}

NoteClip shiftEditorTrack(const NoteClip& clip, std::int64_t offset)
{
    NoteClip out;
    out.length = clip.length + offset;
    for (const ClipNote& n : clip.notes)
        if (n.start + offset >= 0) {
            ClipNote moved = n;
            moved.start += offset;
            out.notes.push_back(moved);
        }
    return out;
}

std::int64_t scaleToStyleTicks(std::int64_t tick, std::int64_t division)
{
    const std::int64_t num = tick * kStyleTicksPerQuarter;
    // Adding half the divisor rounds to nearest, and working on the magnitude makes negative ticks
    // mirror positive ones. At division 256, tick 1 is 1.5 style ticks: (768 + 256) / 512 = 2, and
    // tick -1 gives -2. The division must be above 0.
    const std::int64_t q = (2 * (num < 0 ? -num : num) + division) / (2 * division);
    return num < 0 ? -q : q;
}

bool isSoundingNoteOn(const formats::MidiEvent& event)
{
    return (event.status & 0xF0) == 0x90 && event.data.size() == 2 && event.data[1] > 0;
}

} // namespace brovane::style_ops
