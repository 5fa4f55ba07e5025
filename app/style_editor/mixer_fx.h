// The Mixer/FX tab's reads and edits of a Pa4X style's settings: the sound parameters of each track settings chunk
// of the style's own tracks (scope −1) or of one single touch setting (scope n ≥ 0), the effect blocks of that scope
// and the Drum Edit values of the DRUM and PERC tracks. Every edit copies the settings payload, changes one byte and
// goes through replaceStyleSettings, so an unchanged byte gives back the same style.
#pragma once

#include "app/formats/korf_types.h"

#include <optional>
#include <vector>

namespace brovane::style_editor {

inline constexpr const char* kOldStyleParameterText = "Ky stil i vjetër s'e ka këtë parametër.";

// The byte of the first track settings chunk of the scope whose body starts with the track number, signed for
// Transpose; none for the old settings form, a missing track or a parameter past the chunk's body.
std::optional<int> readTrackParameter(const formats::KorfItem& style, int scope, int track, int parameter);
// shell::UserError "Vlera duhet të jetë {min} deri 127" (min −127 for Transpose, else 0), or the old-style text
// when the parameter is not there.
formats::KorfItem writeTrackParameter(const formats::KorfItem& style, int scope, int track, int parameter, int value);
// The track number of each track settings chunk of the scope, in order.
std::vector<int> trackSettingsTracks(const formats::KorfItem& style, int scope);

struct EffectBlock {
    bool on = false;
    int type = 0;
};
std::vector<EffectBlock> effectBlocks(const formats::KorfItem& style, int scope);
// shell::UserError "FX Type duhet të jetë 0–127" outside 0..127; the old-style text for a block that is not
// there.
formats::KorfItem setEffectType(const formats::KorfItem& style, int scope, int block, int type);
formats::KorfItem setEffectOn(const formats::KorfItem& style, int scope, int block, bool on);
// The number of single touch settings; 0 for the old form.
int stsCount(const formats::KorfItem& style);

} // namespace brovane::style_editor
