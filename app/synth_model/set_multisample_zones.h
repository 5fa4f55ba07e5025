#pragma once
// The zones of one multisample of an open set as playable 16-bit samples: what the sampler takes from a set.
#include "app/merge/resource_index.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brovane::synth_model {

struct SetMultisampleZone {
    std::string name; // the sample's name
    std::shared_ptr<const std::vector<std::int16_t>> samples;
    int sampleRate = 0;
    int rootKey = 60;
    int lowKey = 0; // the lowest and highest keys of the key map that play the zone
    int highKey = 127;
};

// Zones that play a set sample which some key of the key map plays and that decodes to 16-bit data, in zone
// order; empty for an id the index does not hold. Errors of reading the bank files pass through.
std::vector<SetMultisampleZone> multisampleZones(const merge::ResourceIndex& index,
                                                 const std::string& multisampleIdHex);

} // namespace brovane::synth_model
