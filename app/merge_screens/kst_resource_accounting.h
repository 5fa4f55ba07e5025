// What "Save Set As..." of the Merge Pa5X page will add besides the queued elements: the USER Sounds, multisamples and
// PCM samples the queued styles, keyboard sets, Pads and Sounds bring, planned as the save plans them against KST A.
#pragma once

#include "app/formats/bytes.h"
#include "app/merge/element_listing.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brovane::merge_screens {

struct ResourceAccounting {
    std::vector<merge::ElementListItem> extraResources; // one pending row per resource that comes along
    std::int64_t extraPcmBytes = 0;
    int extraPcmCount = 0;
    int extraSoundCount = 0; // the queued Sounds included
    int extraMultisampleCount = 0;
    std::string key;                                       // of the inputs of the last accounting
    std::optional<std::string> scheduled;                  // an accounting waiting for the end of the frame
    std::map<std::string, formats::SharedBytes> fileCache; // queued style files by full path, read once
};

} // namespace brovane::merge_screens
