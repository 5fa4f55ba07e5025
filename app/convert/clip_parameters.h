// The per-track parameters a Pa4X style keeps as bytes and a Pa5X clip keeps in its ClipDescription.xml, carried
// both ways: into a template clip's description for one element and track, and from a Pa5X style's clips back into
// a Pa4X style. Descriptions are edited as text by patterns only; bytes no rule touches stay as they were.
#pragma once

#include "app/formats/chunk_sequence.h"
#include "app/formats/korf_types.h"
#include "app/formats/kst_style.h"
#include "app/formats/set_style.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::convert {

inline constexpr std::array<std::string_view, 4> kPa5xPatternTypeNames = {"Drum", "Bass", "Accompaniment", "Guitar"};
inline constexpr std::array<std::string_view, 12> kRootNoteNames = {"C",  "Cs", "D",  "Eb", "E",  "F",
                                                                    "Fs", "G",  "Ab", "A",  "Bb", "B"};

// Values of one element's track block (0x0200) and element block (0x0101); a field the style does not store (its
// block too short) is none.
struct ElementTrackParams {
    std::optional<std::array<int, 8>> ntt;
    std::optional<std::array<int, 8>> ntr;
    std::optional<std::array<int, 8>> noiseOffset; // signed
    std::optional<std::array<int, 8>> humanizeGuitar;
    std::optional<std::array<int, 8>> capo;
    std::optional<int> cueMode;
    std::optional<int> scaleTuningTracks;
    std::optional<std::array<int, 12>> scaleTuning; // signed cents per note of the octave
};

// The style's track-mode block.
struct StyleTrackModes {
    std::array<int, 8> retrigger{}; // 0..3
    std::array<int, 8> wrapAround{};
    std::array<bool, 8> tension{};
};

// The element part's first direct sub-chunk with that id; none without the part or the sub-chunk. The view points
// into `dataPayload`.
std::optional<formats::ChunkRef> findElementChunk(formats::ByteView dataPayload, int element, std::uint16_t id);
// None when the element has no part or its part no track block.
std::optional<ElementTrackParams> readElementTrackParams(formats::ByteView dataPayload, int element);
std::optional<ElementTrackParams> readElementTrackParams(const formats::KorfItem& style, int element);
// None for a 0x0100 style or when the block does not fit.
std::optional<StyleTrackModes> readStyleTrackModes(formats::ByteView dataPayload);
std::optional<StyleTrackModes> readStyleTrackModes(const formats::KorfItem& style);

// 0 Drum (0x0200), 1 Bass (0x0300), 2 Accompaniment (0x0400), 3 Guitar (0x0501), else -1.
int patternTypeCode(const formats::StylePattern& pattern);
// The type of the first pattern the track plays, walking elements, their chord variations and the track's references
// in start order; none when the track plays no pattern.
std::optional<int> variationPatternType(const formats::SetStyle& style, int track);

// The chord table of the element as the cv of each chord-type element (1-based; a type the table leaves open plays
// variation 1), and ORIGINAL_CHORD rebuilt from the original chord of each chord variation's first pattern on the
// track.
std::string applyChordVariationXml(std::string_view text, const formats::SetStyle& style, int element, int track);
// The Pattern element and its parameter elements for the type (0..3) of the track, then the Pa4X values of the
// track-mode block, the track block and the key range. `drumMap` is the whole text of a DrumMap element, used when
// the description has none.
std::string applyTrackClipParameters(std::string_view text, const formats::SetStyle& style, int element, int track,
                                     const std::optional<std::string>& drumMap);
std::string applyTrackClipParameters(std::string_view text, const formats::KorfItem& style, int element, int track,
                                     const std::optional<std::string>& drumMap);
// The Pattern element of the type, followed by exactly the parameter elements of that type, in order: those the text
// holds, else (for DrumMap) `drumMap`, else the built-in defaults; the text unchanged when it already is so or holds
// no Pattern followed by ORIGINAL_CHORD.
std::string setClipPatternType(std::string_view text, int type, const std::optional<std::string>& drumMap);

// The Pa4X style with the values of the Pa5X style's clips: per track the retrigger mode, wrap-around, tension,
// pattern type and controllers of its clip in Var1 (else in the first element with a clip for it), then per element
// and track NTT, NTR, noise offset, humanize, capo and the key range. The same item when nothing changes.
formats::KorfItem applyPa5xTrackParameters(const formats::KorfItem& style, const formats::KstStyle& pa5xStyle);
// "<root> <chord>" of the clip description's CV<n> element, none without it.
std::optional<std::string> pa5xChordVariationChord(const formats::KstClip& clip, int chordVariation);

} // namespace brovane::convert
