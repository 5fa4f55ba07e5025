// The Track Params tab's byte edits of a Pa4X style that the style operations do not already make: the cue mode and
// scale tuning of an element, NTT, NTR and RX Noise of a track in one element or every element, the Sound Range flag
// beside the tempo fields, and the pattern type guarded against the drum tracks. Refusals are shell::UserError
// with the user's text; a write that changes no byte gives back the same style.
#pragma once

#include "app/formats/korf_types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace brovane::style_editor {

inline constexpr const char* kOldElementParameterText = "Ky stil i vjetër s'e ka këtë parametër te ky element.";

// `write` on the body of the element's 0x0101 chunk (at least `minBody` bytes), then the style with the data again.
using BodyWriter = std::function<void(std::span<std::uint8_t>)>;
formats::KorfItem editElementScaleChunk(const formats::KorfItem& style, int element, std::size_t minBody,
                                        const BodyWriter& write);
// The same on the 0x0200 chunk of the element, or of every present element (those with a short body are passed
// over; refused when none is left).
formats::KorfItem editElementTrackChunk(const formats::KorfItem& style, std::optional<int> element, std::size_t minBody,
                                        const BodyWriter& write);

formats::KorfItem setCueMode(const formats::KorfItem& style, int element, int mode);
formats::KorfItem setScaleTuningNote(const formats::KorfItem& style, int element, int note, int cents);
formats::KorfItem setScaleTuningTrack(const formats::KorfItem& style, int element, int track, bool on);
formats::KorfItem setNtt(const formats::KorfItem& style, std::optional<int> element, int track, int value);
formats::KorfItem setNtr(const formats::KorfItem& style, std::optional<int> element, int track, int value);
formats::KorfItem setRxNoise(const formats::KorfItem& style, std::optional<int> element, int track, int value);
formats::KorfItem setSoundRange(const formats::KorfItem& style, int track, bool on);
// The Sound Range flag as the tab shows it: on without a tempo field or past the payload's end, else the byte.
bool readSoundRange(const formats::KorfItem& style, int track);
formats::KorfItem setTrackTypeGuarded(const formats::KorfItem& style, int track, int type);

} // namespace brovane::style_editor
