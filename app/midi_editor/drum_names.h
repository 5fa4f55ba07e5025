// The names of a drum track's keys: the set's own USER Drum Kit names the keys its layers play, the General MIDI
// names stand in for the rest.
#pragma once

#include "app/formats/sound_address.h"
#include "app/merge/resource_index.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brovane::midi_editor {

// The General MIDI names of the drum keys 35..81.
const std::map<int, std::string>& gmDrumNames();

struct DrumKitNames {
    std::map<int, std::string> keys; // only keys whose layers name a drum sample
    std::string kitName;
    friend bool operator==(const DrumKitNames&, const DrumKitNames&) = default;
};

// The USER Drum Kit at the address in the first index that holds one (missing indexes skipped): each key named by
// the first of its layers whose drum sample has a name. A kit without a readable layer table gives its name alone;
// no address, or no index holding a USER Drum Kit there, gives none.
std::optional<DrumKitNames> drumKitKeyNames(const std::vector<merge::ResourceIndexPtr>& indexes,
                                            const std::optional<formats::SoundAddress>& address);

} // namespace brovane::midi_editor
