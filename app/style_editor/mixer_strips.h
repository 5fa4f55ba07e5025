// What the strips of the "Mikser" tab show for each track of either model, and the edits and messages behind them:
// the dynamics change, the velocity, expression, volume and pan commits, the live control changes of a moving fader
// and mute and solo.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"
#include "app/formats/kst_style.h"
#include "app/formats/note_clip.h"
#include "app/formats/set_style.h"
#include "app/formats/sound_address.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::style_editor {

struct StripInputs {
    std::string name;
    std::optional<formats::SoundAddress> sound;
    std::optional<int> expression;
    std::optional<int> volume;
    std::optional<int> pan;
    std::optional<int> liveChannel;
    int position = 0;                // the key of the state's mutedTracks and soloTracks
    std::optional<std::string> clip; // the Pa5X clip's part file
};

// "—", "C" at 64, "L{64 − v}" below it, "R{v − 64}" above it.
std::string panLabel(std::optional<int> pan);
// 0xB0 | channel, controller, value, each kept to its bits.
std::vector<std::uint8_t> liveControlChange(int channel, int controller, int value);

// The eight tracks of the element: expression from the element's track record, volume and pan from the style's
// settings block at the track's position (none when there is none).
std::vector<StripInputs> pa4xStrips(const formats::SetStyle& style, int element);
// One strip per clip, in the element's order; `trackList` gives the positions.
std::vector<StripInputs> kstStrips(const formats::KstElement& element,
                                   const std::vector<std::pair<std::string, int>>& trackList);

// The chosen notes (indexes into clip.notes) pulled towards their mean (factor below 1) or spread from it, rounded
// half away from zero and kept in 1..127; the number of notes whose velocity changed.
int scaleVelocitiesAroundMean(formats::NoteClip& clip, const std::vector<std::size_t>& notes, double factor);

// The dynamics change of one track of a chord variation (Pa4X; each referenced pattern its own mean) and of one
// clip (Pa5X).
formats::KorfItem scaleTrackDynamics(const formats::KorfItem& style, int element, int cv, int track, double factor);
formats::ByteVector scaleKstClipDynamics(const formats::SharedBytes& bytes, std::string_view elementName,
                                         const std::string& clip, double factor);

// The position taken out of the set when it is there, else put in.
void toggleMark(std::set<int>& marks, int position);

} // namespace brovane::style_editor
