// The Sounds of one Pa5X to Pa4X conversion: where each USER Sound and Drum Kit of the Pa5X set lands among the
// nine Pa4X USER banks, and how every old address maps to its new one. Made once per conversion and read by the
// sample writer, the pad and keyboard-set conversion and the style remap.
#pragma once

#include "app/convert/sound_bank_placement.h"
#include "app/formats/sound_address.h"

#include <map>
#include <string>
#include <vector>

namespace brovane::convert {

struct SoundConversionPlan {
    std::map<formats::SoundAddress, formats::SoundAddress> addressMap; // old Pa5X address -> Pa4X address
    std::map<int, std::vector<PlacedSound>> banks;                     // Pa4X bank number -> Sounds in placing order
    std::vector<std::string> notConverted;      // refused by the Sound converter or without a free program
    std::vector<std::string> moved;             // placed at another bank or program than their own
    std::vector<std::string> convertedFromPa5x; // Pa5X-only Sounds rewritten in the Pa4X format
    std::vector<std::string> unnumberedBanks;   // .PCG files below SOUND a Pa4X cannot number (no USER(DK)nn name)
    std::vector<std::string> unreadBanks;       // USER bank files that did not read
};

} // namespace brovane::convert
