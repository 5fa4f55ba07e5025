#pragma once
// The sound values a Drum Kit layer's record holds: level, transpose, tune, attack and decay.
#include "app/formats/bytes.h"
#include "app/formats/sound_layout.h"

#include <optional>

namespace brovane::formats {

struct DrumLayerValues {
    double levelDb = 0;
    int transpose = 0; // semitones
    int tune = 0;      // cents
    int attack = 0;
    int decay = 0;
};

// The values of a layer of the layout in the kit's data (the stored data or an edited copy of the same length);
// none for a record format whose values are not known (only 20, 30, 32 and 33 bytes are), or a record that leaves
// the data. Records below 32 bytes hold the level as a signed byte in eighths of a dB; longer ones as a 16-bit word
// around 0x8000 in steps of 330 per eighth.
std::optional<DrumLayerValues> layerAt(const DrumKitLayout& layout, ByteView data, const DrumKitLayer& layer);

} // namespace brovane::formats
