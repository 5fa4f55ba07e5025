#include "app/style_ops/note_edits.h"

#include "app/formats/style_edit.h"
#include "app/shell/user_error.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/editor_tracks.h"
#include "app/style_ops/quantize.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace brovane::style_ops {

using formats::ClipNote;
using formats::KorfItem;
using formats::NoteClip;
using formats::PatternEvent;
using formats::StyleContent;

namespace {

constexpr int kDrumTracks = 2;
constexpr int kStyleKindRxNoiseFirst = 12;
constexpr int kStyleKindRxNoiseLast = 13;
constexpr int kBankSelectLsb = 32;
constexpr int kSevenBits = 0x7F;

bool isRxNoise(const PatternEvent& e)
{
    return e.kind >= kStyleKindRxNoiseFirst && e.kind <= kStyleKindRxNoiseLast;
}

int firstOperand(const PatternEvent& e)
{
    return e.data.empty() ? -1 : e.data[0] & kSevenBits;
}

bool removesEvent(const PatternEvent& e, TrackCleanKind kind, int controller, const NoteEditRange& range)
{
    const bool rxInKeys = isRxNoise(e) && range.holdsKey(firstOperand(e));
    switch (kind) {
    case TrackCleanKind::any:
        return !isRxNoise(e) || rxInKeys;
    case TrackCleanKind::notes:
        return rxInKeys;
    case TrackCleanKind::duplicates:
        return false;
    case TrackCleanKind::afterTouch:
        return e.kind == formats::kStyleKindAfterTouch;
    case TrackCleanKind::pitchBend:
        return e.kind == formats::kStyleKindPitchBend;
    case TrackCleanKind::anyControl:
        return e.kind == formats::kStyleKindControl;
    case TrackCleanKind::control: {
        const int number = firstOperand(e);
        return e.kind == formats::kStyleKindControl &&
               (number == controller || (controller == 0 && number == kBankSelectLsb));
    }
    }
    return false;
}

// Notes in range with one note kept per (start, pitch): the loudest, the first among equals.
std::vector<ClipNote> withoutDuplicates(const std::vector<ClipNote>& notes, std::int64_t offset,
                                        const NoteEditRange& range)
{
    std::vector<bool> dropped(notes.size(), false);
    std::map<std::pair<std::int64_t, int>, std::size_t> kept;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const ClipNote& n = notes[i];
        if (!range.holdsTick(n.start + offset) || !range.holdsKey(n.pitch))
            continue;
        const auto [it, fresh] = kept.try_emplace({n.start, n.pitch}, i);
        if (fresh)
            continue;
        if (n.velocity > notes[it->second].velocity) {
            dropped[it->second] = true;
            it->second = i;
        }
        else {
            dropped[i] = true;
        }
    }
    std::vector<ClipNote> out;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!dropped[i])
            out.push_back(notes[i]);
    return out;
}

} // namespace

void transformTrackNotes(StyleContent& content, int element, int cv, std::optional<int> track, bool skipDrums,
                         const std::function<bool(NoteClip&, std::int64_t)>& change)
{
    formats::ChordVariation& v = chordVariationAt(content, element, cv);
    for (std::size_t j = 0; j < v.refs.size(); ++j) {
        formats::TrackPatternRef& ref = v.refs[j];
        if (track ? ref.track != *track : (skipDrums && ref.track < kDrumTracks))
            continue;
        if (ref.poolIndex < 1 || static_cast<std::size_t>(ref.poolIndex) > content.patternPool.size())
            continue;
        NoteClip clip = editorTrackFromPattern(content.patternPool[static_cast<std::size_t>(ref.poolIndex - 1)].data);
        if (!change(clip, markerTick(v, static_cast<int>(j))))
            continue;
        unsharedPattern(content, ref).setEvents(patternFromEditorTrack(clip));
    }
}

KorfItem writeTrackNotes(const KorfItem& style, int element, int cv, int track, const NoteClip& clip,
                         std::optional<std::int64_t> length)
{
    return formats::editStyleVerified(style,
                                      [&](StyleContent& content) {
                                          formats::ChordVariation& v =
                                              ensureChordVariation(content, element, cv, length);
                                          if (length && *length != v.metaTrack.length)
                                              setChordVariationLength(content, v, *length);
                                          NoteClip fitted{v.metaTrack.length, clip.notes, clip.events};
                                          setTrackPattern(content, v, track, patternFromEditorTrack(fitted));
                                      })
        .item;
}

int quantizeClipNotes(NoteClip& clip, const std::vector<std::size_t>& notes, int grid, double swing, double strength,
                      bool lengths)
{
    std::vector<ClipNote*> chosen;
    for (const std::size_t index : notes)
        if (index < clip.notes.size())
            chosen.push_back(&clip.notes[index]);
    return quantizeClipNotes(clip, chosen, grid, swing, strength, lengths);
}

KorfItem quantizeNotes(const KorfItem& style, int element, int cv, std::optional<int> track, int grid, double swing,
                       bool lengths, double strength, const NoteEditRange& range)
{
    return formats::editStyleVerified(
               style,
               [&](StyleContent& content) {
                   transformTrackNotes(content, element, cv, track, false, [&](NoteClip& clip, std::int64_t offset) {
                       std::vector<std::size_t> chosen;
                       for (std::size_t i = 0; i < clip.notes.size(); ++i)
                           if (range.holdsTick(clip.notes[i].start + offset) && range.holdsKey(clip.notes[i].pitch))
                               chosen.push_back(i);
                       return quantizeClipNotes(clip, chosen, grid, swing, strength, lengths) > 0;
                   });
               })
        .item;
}

KorfItem transposeNotes(const KorfItem& style, int element, int cv, std::optional<int> track, int semitones,
                        const NoteEditRange& range)
{
    if (semitones < -127 || semitones > 127)
        throw shell::UserError("Transpozimi duhet të jetë nga -127 deri në 127.");
    return formats::editStyleVerified(
               style,
               [&](StyleContent& content) {
                   transformTrackNotes(content, element, cv, track, true, [&](NoteClip& clip, std::int64_t offset) {
                       bool changed = false;
                       for (ClipNote& n : clip.notes) {
                           if (!range.holdsTick(n.start + offset) || !range.holdsKey(n.pitch))
                               continue;
                           const int pitch = std::clamp(n.pitch + semitones, 0, 127);
                           changed = changed || pitch != n.pitch;
                           n.pitch = pitch;
                       }
                       return changed;
                   });
               })
        .item;
}

KorfItem offsetVelocities(const KorfItem& style, int element, int cv, std::optional<int> track, int delta,
                          const NoteEditRange& range)
{
    if (delta < -127 || delta > 127)
        throw shell::UserError("Velocity duhet të jetë nga -127 deri në 127.");
    return formats::editStyleVerified(
               style,
               [&](StyleContent& content) {
                   transformTrackNotes(content, element, cv, track, false, [&](NoteClip& clip, std::int64_t offset) {
                       bool changed = false;
                       for (ClipNote& n : clip.notes) {
                           if (!range.holdsTick(n.start + offset) || !range.holdsKey(n.pitch))
                               continue;
                           const int velocity = std::clamp(n.velocity + delta, 1, 127);
                           changed = changed || velocity != n.velocity;
                           n.velocity = velocity;
                       }
                       return changed;
                   });
               })
        .item;
}

void cleanTrackEventsIn(StyleContent& content, int element, int cv, std::optional<int> track, TrackCleanKind kind,
                        int controller, const NoteEditRange& range)
{
    transformTrackNotes(content, element, cv, track, false, [&](NoteClip& clip, std::int64_t offset) {
        const std::size_t notes = clip.notes.size();
        const std::size_t events = clip.events.size();
        if (kind == TrackCleanKind::any || kind == TrackCleanKind::notes)
            std::erase_if(clip.notes, [&](const ClipNote& n) {
                return range.holdsTick(n.start + offset) && range.holdsKey(n.pitch);
            });
        else if (kind == TrackCleanKind::duplicates)
            clip.notes = withoutDuplicates(clip.notes, offset, range);
        std::erase_if(clip.events, [&](const PatternEvent& e) {
            return range.holdsTick(e.tick + offset) && !e.isMeta() && removesEvent(e, kind, controller, range);
        });
        return clip.notes.size() != notes || clip.events.size() != events;
    });
}

KorfItem cleanTrackEvents(const KorfItem& style, int element, int cv, std::optional<int> track, TrackCleanKind kind,
                          int controller, const NoteEditRange& range)
{
    return formats::editStyleVerified(
               style,
               [&](StyleContent& content) { cleanTrackEventsIn(content, element, cv, track, kind, controller, range); })
        .item;
}

} // namespace brovane::style_ops
