// The settings side of a style (its settings entry: tempo, track Sounds) and the per-element track settings that
// the style data holds (expression, Sound, key range).
#pragma once

#include "app/formats/korf_container.h"
#include "app/formats/sound_address.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace brovane::style_ops {

// The decoded payload of the style's first settings entry (chunk 0x0900..0x0902); std::logic_error without one.
formats::ByteVector styleSettingsPayload(const formats::KorfItem& style);
// A copy whose first settings entry carries the payload (compressed again when it was); other entries shared.
// std::logic_error without a settings entry.
formats::KorfItem withSettingsPayload(const formats::KorfItem& style, formats::ByteView payload);

// A copy with the tempo written where the style's tempo is read from. std::invalid_argument "Tempo duhet të jetë
// nga 30 deri në 250." outside 30..250, and "Ky stil s'ka fushë Tempo të lexueshme." for settings without the field.
formats::KorfItem withTempo(const formats::KorfItem& style, int bpm);

// One track of one element; an absent field is left as it is.
struct TrackSettings {
    std::optional<int> expression;
    std::optional<formats::SoundAddress> sound;
    std::optional<int> lowKey;
    std::optional<int> highKey;
};

struct TrackSettingsProblem {
    int element = 0;
    int track = 0;
    std::string text;
};

struct TrackSettingsBatchResult {
    std::vector<TrackSettingsProblem> problems;
    formats::KorfItem style; // the style given when nothing was written
};

// Writes each (element, track, settings) into the element's track table. An entry that fails its check is skipped
// and listed with its text; the rest are written and the style read back to prove they hold. KorgFormatException
// when the read-back differs or an element has no track table.
TrackSettingsBatchResult setTrackSettingsBatch(const formats::KorfItem& style,
                                               const std::vector<std::tuple<int, int, TrackSettings>>& settings);

} // namespace brovane::style_ops
