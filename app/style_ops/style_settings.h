// The settings side of a style (its settings entry: tempo, track Sounds) and the per-element track settings that
// the style data holds (expression, Sound, key range).
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/set_style.h"
#include "app/formats/sound_address.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace brovane::style_ops {

// The decoded payload of the style data entry (0x0600); std::logic_error without one.
formats::ByteVector dataBytes(const formats::KorfItem& style);
// The first settings entry (chunk 0x0900..0x0902); KorgFormatException "Style settings chunk missing" without one.
const formats::KorfEntry& settingsEntry(const formats::KorfItem& style);
formats::ByteVector settingsBytes(const formats::KorfItem& style);
// As settingsBytes, but std::logic_error without a settings entry.
formats::ByteVector styleSettingsPayload(const formats::KorfItem& style);
// A copy whose first settings entry carries the payload (compressed again when it was); other entries shared.
// std::logic_error without a settings entry (withSettingsPayload) or settingsEntry's error (withSettingsBytes).
formats::KorfItem withSettingsPayload(const formats::KorfItem& style, formats::ByteView payload);
formats::KorfItem withSettingsBytes(const formats::KorfItem& style, formats::ByteView payload);

// The style with the new payload, proven to decode; the same style when the payload's bytes are the old ones.
formats::KorfItem replaceStyleData(const formats::KorfItem& style, formats::ByteView oldPayload,
                                   formats::ByteView newPayload);
formats::KorfItem replaceStyleSettings(const formats::KorfItem& style, formats::ByteView oldPayload,
                                       formats::ByteView newPayload);

// The offsets of the copies of the tempo that a rooted settings payload keeps besides its main field (none for the
// plain form).
std::vector<std::size_t> tempoFieldOffsets(formats::ByteView settings);
// A copy with the tempo (any 16-bit value) written into the main field and every copy. shell::UserError "Ky
// stil s'ka fushë Tempo të lexueshme." for settings without the main field.
formats::KorfItem writeTempo(const formats::KorfItem& style, int bpm);
// writeTempo for 30..250 bpm; shell::UserError "Tempo duhet të jetë nga 30 deri në 250." otherwise.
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

// None when the settings may be written to the track of the element (of every element when none is named); else
// the first rule's text, from "Track i panjohur" to "Tasti i ulët është mbi tastin e lartë".
std::optional<std::string> validateTrackSettings(const formats::SetStyle& style, std::optional<int> element, int track,
                                                 const TrackSettings& settings);

// The settings written to the track of the named element, or of every element the payload holds. shell::UserError
// with validateTrackSettings' text; the same style when no byte changes; KorgFormatException "Redaktimi preku bajte
// të tjerë" or "Leximi pas redaktimit nuk përputhet" when the written payload is not what was asked.
formats::KorfItem setTrackSettings(const formats::KorfItem& style, const TrackSettings& settings, int track,
                                   std::optional<int> element = std::nullopt);

// Writes each (element, track, settings) into the element's track table. An entry that fails its check is skipped
// and listed with its text; the rest are written and the style read back to prove they hold. KorgFormatException
// as setTrackSettings, or when an element has no track table.
TrackSettingsBatchResult setTrackSettingsBatch(const formats::KorfItem& style,
                                               const std::vector<std::tuple<int, int, TrackSettings>>& settings);

// Volume and pan of a track's settings block (bytes 16 and 17 of its body; in the old form 4 and 5 past its Sound
// marker), belonging to the whole style. shell::UserError "Track i panjohur" or "Vlera duhet të jetë 0–127";
// KorgFormatException "Mungon track-u {t}" (old form: "Mungon track-u") without the block. The same style when no
// byte changes.
inline constexpr std::size_t kTrackVolumeInBody = 16;
inline constexpr std::size_t kTrackPanInBody = 17;
inline constexpr std::size_t kOldFormVolumeAfterMarker = 4;
formats::KorfItem setTrackVolumePan(const formats::KorfItem& style, int track, std::optional<int> volume,
                                    std::optional<int> pan);

} // namespace brovane::style_ops
