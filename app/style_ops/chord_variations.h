// The chord variations of a decoded style: found, created from a model, given one pattern per track, lengthened or
// cut, and their Original Key/Chord and chord tables written. Pool patterns that other references share are copied
// before they change. Every operation that changes the content marks it dirty; refusals are shell::UserError
// with the text the user sees.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/note_clip.h"
#include "app/formats/style_content.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace brovane::style_ops {

inline constexpr int kDefaultMeterByte = 34; // 4/4
inline constexpr int kChordVariationBits = 8;
// Elements 0..3 are the Variations.
inline constexpr int kVariationElementCount = 4;

// Chord variations an element can hold: 6 for the Variations (elements 0..3), 2 for the others.
int chordVariationCapacity(int element);

// The info chunk's mask byte (0 without one).
std::uint8_t chordVariationMask(const formats::ContentElement& element);
// The meter byte; 4/4 when the stored byte is below 8 or missing.
int elementMeter(const formats::ContentElement& element);
// Ticks of one bar of the element's meter.
std::int64_t barTicks(const formats::ContentElement& element);
// (number, index into parts) of each chord-variation part: the k-th set mask bit numbers the k-th part.
std::vector<std::pair<int, std::size_t>> numberedChordVariations(const formats::ContentElement& element);

bool hasChordVariation(const formats::StyleContent& content, int element, int cv);
// "Ky Chord Variation është bosh te ky element." when the element does not hold it.
formats::ChordVariation& chordVariationAt(formats::StyleContent& content, int element, int cv);
const formats::ChordVariation& chordVariationAt(const formats::StyleContent& content, int element, int cv);
// The same without the throw: nullptr when the element does not hold it or is no element (0..14).
const formats::ChordVariation* chordVariationIfPresent(const formats::StyleContent& content, int element, int cv);
// The chord variation, created from a model when the element lacks it: one bar long unless a length is given,
// without references or sequence commands. The model is the element's first variation, else that of another element
// (one of the same meter first), else `fallback` (a variation of another style being copied in); "Ky stil s'ka
// asnjë Chord Variation për model." when there is none.
formats::ChordVariation& ensureChordVariation(formats::StyleContent& content, int element, int cv,
                                              std::optional<std::int64_t> length = std::nullopt,
                                              const formats::ChordVariation* fallback = nullptr);

// References, over the whole style, to pool pattern `poolIndex` (1-based).
int patternReferenceCount(const formats::StyleContent& content, int poolIndex);
// The pattern the reference points at, made its own first when others share it. Marks the content dirty.
formats::TrackPattern& unsharedPattern(formats::StyleContent& content, formats::TrackPatternRef& ref);
// Leaves the track with one reference of its own covering the whole variation (its music rendered into it) and
// renumbers the sequence commands of the references that remain. A command naming no reference is refused.
void detachTrackPattern(formats::StyleContent& content, formats::ChordVariation& cv, int track);
// Cuts the variation, or repeats its whole music, to `length` ticks.
void setChordVariationLength(formats::StyleContent& content, formats::ChordVariation& cv, std::int64_t length);
// Installs `data` as the track's one pattern: the track's own reference when it has one, else a new pool pattern
// modelled on the first referenced pattern of that track (else of any track). The model's tail is taken when it
// fits; a type of 0 or more replaces the reference's. "Ky stil s'ka asnjë pattern për model." without a model.
void setTrackPattern(formats::StyleContent& content, formats::ChordVariation& cv, int track, formats::PatternData data,
                     const formats::TrackPattern* model = nullptr, int type = -1);
// Original Key (root 0..11) and Chord type of every pattern of the track in the variation.
void setOriginalChord(formats::StyleContent& content, int element, int cv, int track, int root, int chord);
// Whether every pattern of the track in the variation has the field setOriginalChord writes (Drum and Perc have
// none); false when the element does not hold the variation.
bool takesOriginalChord(const formats::StyleContent& content, int element, int cv, int track);
// Entry `chordType` of the element's chord table.
void setChordTableEntry(formats::StyleContent& content, int element, int chordType, int cv);
// Whether the element's chord table has entry `chordType` (setChordTableEntry refuses one it lacks).
bool holdsChordTableEntry(const formats::StyleContent& content, int element, int chordType);

// One track of one chord variation of the style as an editor clip of the variation's length.
formats::NoteClip chordVariationEditorTrack(const formats::KorfItem& style, int element, int cv, int track);
// The same without the throw: std::nullopt when the element does not hold the variation.
std::optional<formats::NoteClip> chordVariationEditorTrackIfPresent(const formats::KorfItem& style, int element, int cv,
                                                                    int track);

} // namespace brovane::style_ops
