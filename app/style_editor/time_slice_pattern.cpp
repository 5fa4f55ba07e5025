#include "app/style_editor/time_slice_pattern.h"

#include "app/formats/kst_style.h"
#include "app/formats/midi_file.h"
#include "app/style_editor/measure_edit.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/editor_tracks.h"
#include "app/style_ops/note_edits.h"
#include "app/style_ops/style_settings.h"

#include <cmath>
#include <stdexcept>

namespace brovane::style_editor {

std::int64_t chordVariationTrackLength(const formats::KorfItem& style, int element, int track)
{
    const std::optional<formats::NoteClip> clip =
        style_ops::chordVariationEditorTrackIfPresent(style, element, 0, track);
    return clip ? clip->length : 0;
}

std::int64_t timeSliceUnit(int bars, double beatsPerBar)
{
    return std::llround(bars * beatsPerBar * 384.0);
}

formats::NoteClip timeSliceClip(const style_ops::SlicedAudio& sliced, std::int64_t unit, std::int64_t length)
{
    const formats::RepeatedNotes repeated =
        formats::repeatNotePattern(sliced.starts, static_cast<std::int64_t>(sliced.audio.frameCount()), unit, length);
    formats::NoteClip clip;
    clip.length = length;
    for (const formats::SliceNote& note : repeated.notes)
        clip.notes.push_back({note.start, note.length, note.key, note.velocity, note.releaseVelocity});
    return clip;
}

formats::KorfItem withTimeSlicePattern(const formats::KorfItem& style, int element,
                                       const style_ops::TimeSliceRequest& request, const formats::SoundAddress& kit,
                                       double beatsPerBar)
{
    const std::int64_t unit = timeSliceUnit(request.bars, beatsPerBar);
    std::int64_t length = chordVariationTrackLength(style, element, request.kind);
    if (length < 1)
        length = unit;
    formats::KorfItem edited = style_ops::writeTrackNotes(style, element, 0, request.kind,
                                                          timeSliceClip(request.sliced, unit, length), length);
    style_ops::TrackSettings sound;
    sound.sound = kit;
    edited = style_ops::setTrackSettings(edited, sound, request.kind, element);
    if (request.setStyleTempo)
        edited = style_ops::withTempo(edited, request.loopTempo);
    return edited;
}

std::string kstTimeSliceTrack(int track)
{
    return track == 0 ? "Drum.pdc" : "Perc.pdc";
}

formats::SharedBytes withKstTimeSlicePattern(const formats::SharedBytes& style, const std::string& elementName,
                                             const style_ops::TimeSliceRequest& request,
                                             const formats::SoundAddress& kit, double beatsPerBar)
{
    const std::string track = kstTimeSliceTrack(request.kind);
    formats::SharedBytes bytes = formats::ensureKstTrack(style, elementName, track);
    const formats::KstElement element = kstStyleElement(bytes, elementName);
    const int lead = formats::leadInTicks(element);
    const std::int64_t unit = timeSliceUnit(request.bars, beatsPerBar);
    std::int64_t length = maxElementTrackLength(element) - lead;
    if (length < 1)
        length = unit;
    bytes = formats::writeKstElementNotes(
        bytes, elementName, track, style_ops::shiftEditorTrack(timeSliceClip(request.sliced, unit, length), lead));
    bytes = formats::updateKstTrackMidi(bytes, elementName, track, kit);
    if (request.setStyleTempo)
        bytes = formats::setKstStyleTempo(bytes, request.loopTempo);
    return bytes;
}

} // namespace brovane::style_editor
