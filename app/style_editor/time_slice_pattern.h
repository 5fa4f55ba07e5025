// The drum pattern of a Time Slice: the loop's slices as notes on consecutive keys, the loop repeated over the
// track's length, written into a Pa4X chord variation with the new kit as the track's Sound, or into a Pa5X clip.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"
#include "app/formats/note_clip.h"
#include "app/formats/sound_address.h"
#include "app/style_ops/time_slice/slice_points.h"
#include "app/time_slice/time_slice_state.h"

#include <cstdint>
#include <string>

namespace brovane::style_editor {

// The length in ticks of the track in chord variation 1 of the element; 0 when that track cannot be read.
std::int64_t chordVariationTrackLength(const formats::KorfItem& style, int element, int track);

// One loop is `unit` ticks: bars × quarter notes per bar × 384, to the nearest tick.
std::int64_t timeSliceUnit(int bars, double beatsPerBar);

// The slices of the loop as a clip of `length` ticks: the loop every `unit` ticks from tick 0, each slice one note
// (velocity 100, release 64) cut to end by the length.
formats::NoteClip timeSliceClip(const style_ops::SlicedAudio& sliced, std::int64_t unit, std::int64_t length);

// The Pa4X style with the request's track of the element in chord variation 1 playing the loop (the track's length
// kept, one loop when it has none yet) on the kit's Sound, and the loop's tempo when the request asks for it.
formats::KorfItem withTimeSlicePattern(const formats::KorfItem& style, int element,
                                       const style_ops::TimeSliceRequest& request, const formats::SoundAddress& kit,
                                       double beatsPerBar);

// The Pa5X part file the request's track names: "Drum.pdc" for 0, "Perc.pdc" for any other.
std::string kstTimeSliceTrack(int track);

// The Pa5X style file with the element's part playing the loop after the element's set-up bar (made from another
// element's part when the element lacks it), its clip selecting the kit, and the loop's tempo when asked for.
formats::SharedBytes withKstTimeSlicePattern(const formats::SharedBytes& style, const std::string& elementName,
                                             const style_ops::TimeSliceRequest& request,
                                             const formats::SoundAddress& kit, double beatsPerBar);

} // namespace brovane::style_editor
