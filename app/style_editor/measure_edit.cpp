#include "app/style_editor/measure_edit.h"

#include "app/formats/style_content.h"
#include "app/formats/style_edit.h"
#include "app/shell/user_error.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/editor_tracks.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace brovane::style_editor {
namespace {

using formats::ClipNote;
using formats::PatternData;
using formats::PatternEvent;

[[noreturn]] void refuse(const char* text)
{
    throw shell::UserError(text);
}

void checkMeasureArguments(int measure, int count)
{
    if (measure < 1 || count < 1)
        refuse("Masa dhe gjatësia duhet të jenë të paktën 1.");
}

void checkNewLength(std::int64_t newLength, std::int64_t bar)
{
    if (newLength < bar)
        refuse("Chord Variation duhet të mbetet të paktën 1 masë.");
    if (newLength > kMaxMeasures * bar)
        refuse("Chord Variation nuk mund të kalojë 32 masa.");
}

// Where a tick goes, or none when the removed range takes it.
std::optional<std::int64_t> mapTick(std::int64_t t, std::int64_t start, std::int64_t ticks, bool remove)
{
    if (remove) {
        if (t >= start + ticks)
            return t - ticks;
        if (t >= start)
            return std::nullopt;
        return t;
    }
    return t >= start ? t + ticks : t;
}

std::vector<ClipNote> shiftNotes(const std::vector<ClipNote>& notes, std::int64_t start, std::int64_t ticks,
                                 bool remove, std::int64_t newLength)
{
    std::vector<ClipNote> out;
    for (ClipNote note : notes) {
        const std::int64_t s = note.start;
        if (remove) {
            if (s >= start && s < start + ticks)
                continue;
            if (s >= start + ticks)
                note.start = s - ticks;
            else if (start < s + note.length)
                note.length = start - s;
        }
        else if (s >= start) {
            note.start = s + ticks;
        }
        if (note.start >= newLength)
            continue;
        note.length = std::clamp<std::int64_t>(note.length, 1, newLength - note.start);
        out.push_back(note);
    }
    return out;
}

PatternEvent endOfTrackAt(std::int64_t tick)
{
    PatternEvent end;
    end.tick = tick;
    end.kind = formats::kStyleKindMeta;
    end.metaType = formats::kStyleMetaEndOfTrack;
    return end;
}

} // namespace

PatternData shiftPatternMeasures(const PatternData& pattern, std::int64_t start, std::int64_t ticks, bool remove,
                                 std::int64_t newLength)
{
    formats::NoteClip track = style_ops::editorTrackFromPattern(pattern);
    track.notes = shiftNotes(track.notes, start, ticks, remove, newLength);
    std::vector<PatternEvent> events;
    for (PatternEvent event : track.events) {
        if (event.tick != 0) {
            const auto moved = mapTick(event.tick, start, ticks, remove);
            if (!moved)
                continue;
            event.tick = *moved;
        }
        if (event.tick >= newLength)
            continue;
        events.push_back(std::move(event));
    }
    track.events = std::move(events);
    track.length = newLength;
    return style_ops::patternFromEditorTrack(track);
}

formats::KorfItem editChordVariationMeasures(const formats::KorfItem& style, int element, int chordVariation,
                                             std::optional<int> track, bool remove, int count, int measure)
{
    checkMeasureArguments(measure, count);
    return formats::editStyleVerified(
               style,
               [&](formats::StyleContent& content) {
                   formats::ChordVariation& cv = style_ops::chordVariationAt(content, element, chordVariation);
                   const std::int64_t bar = style_ops::barTicks(content.elements.at(static_cast<std::size_t>(element)));
                   const std::int64_t start = (measure - 1) * bar;
                   const std::int64_t length = cv.metaTrack.length;
                   if (remove && start >= length)
                       refuse("Kjo masë s'ekziston te ky Chord Variation.");
                   const std::int64_t ticks =
                       remove ? std::min<std::int64_t>(count * bar, length - start) : count * bar;
                   if (track) {
                       const auto named =
                           std::find_if(cv.refs.begin(), cv.refs.end(),
                                        [&](const formats::TrackPatternRef& ref) { return ref.track == *track; });
                       if (named == cv.refs.end())
                           return;
                       style_ops::detachTrackPattern(content, cv, *track);
                       for (formats::TrackPatternRef& ref : cv.refs) {
                           if (ref.track != *track)
                               continue;
                           formats::TrackPattern& pattern = style_ops::unsharedPattern(content, ref);
                           pattern.setEvents(shiftPatternMeasures(pattern.data, start, ticks, remove, length));
                           break;
                       }
                       content.dirty = true;
                       return;
                   }
                   const std::int64_t newLength = remove ? length - ticks : length + ticks;
                   checkNewLength(newLength, bar);
                   if (newLength > 65535)
                       refuse("Chord Variation nuk mund të kalojë 32 masa.");
                   std::set<int> tracks;
                   for (const formats::TrackPatternRef& ref : cv.refs)
                       tracks.insert(ref.track);
                   for (int t : tracks)
                       style_ops::detachTrackPattern(content, cv, t);
                   for (formats::TrackPatternRef& ref : cv.refs) {
                       formats::TrackPattern& pattern = style_ops::unsharedPattern(content, ref);
                       pattern.setEvents(shiftPatternMeasures(pattern.data, start, ticks, remove, newLength));
                   }
                   PatternData meta;
                   meta.length = newLength;
                   for (const PatternEvent& event : cv.metaTrack.events) {
                       if (event.isMeta() && event.metaType == formats::kStyleMetaEndOfTrack)
                           continue;
                       PatternEvent moved = event;
                       if (event.tick > 0) {
                           const auto to = mapTick(event.tick, start, ticks, remove);
                           if (!to)
                               continue;
                           moved.tick = *to;
                       }
                       meta.events.push_back(std::move(moved));
                   }
                   meta.events.push_back(endOfTrackAt(newLength));
                   cv.setMetaTrack(std::move(meta));
                   content.dirty = true;
               })
        .item;
}

formats::KstElement kstStyleElement(const formats::SharedBytes& bytes, std::string_view elementName)
{
    formats::KstStyle style = formats::readKstStyle("", bytes);
    for (formats::KstElement& element : style.elements)
        if (element.name == elementName)
            return std::move(element);
    refuse("Elementi s'u gjet te stili.");
}

std::int64_t maxElementTrackLength(const formats::KstElement& element)
{
    std::int64_t longest = 0;
    for (const formats::KstClip& clip : element.clips)
        if (clip.midiFile())
            longest = std::max(longest, clip.notePattern().length);
    return longest;
}

std::int64_t kstBarTicks(const formats::KstElement& element)
{
    return std::int64_t{element.meterNumerator} * 1536 / std::max(1, element.meterDenominator);
}

formats::ByteVector editKstElementMeasures(const formats::SharedBytes& bytes, std::string_view elementName,
                                           const std::optional<std::string>& clip, bool remove, int count, int measure)
{
    checkMeasureArguments(measure, count);
    const formats::KstElement element = kstStyleElement(bytes, elementName);
    const std::int64_t bar = kstBarTicks(element);
    const std::int64_t start = (measure - 1) * bar;
    const std::int64_t length = maxElementTrackLength(element);
    if (remove && start >= length)
        refuse("Kjo masë s'ekziston te ky Chord Variation.");
    std::int64_t ticks = count * bar;
    if (remove)
        ticks = std::clamp<std::int64_t>(ticks, 0, length - start);
    const std::int64_t newLength = clip ? length : (remove ? length - ticks : length + ticks);
    checkNewLength(newLength, bar);
    formats::SharedBytes current = bytes;
    // A removed program change or bank select goes to tick 0 (a negative place), anything else removed is dropped.
    const formats::KstTimeMap timeMap = [&](std::int64_t tick) -> std::int64_t {
        return mapTick(tick, start, ticks, remove).value_or(-1);
    };
    for (const formats::KstClip& each : element.clips) {
        if ((clip && each.name() != *clip) || !each.midiFile())
            continue;
        formats::NoteClip notes = each.notePattern();
        notes.notes = shiftNotes(notes.notes, start, ticks, remove, newLength);
        notes.length = newLength;
        notes.events.clear();
        current = formats::writeKstTrackPattern(current, elementName, each.name(), notes, timeMap);
    }
    return current.toVector();
}

} // namespace brovane::style_editor
