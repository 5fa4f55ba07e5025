// What the keyboard map of one multisample shows: its 128 keys coloured by zone with a tooltip each, and one row per
// zone with its sample, root and top key, rate and whether the set holds the sample's audio.
#pragma once

#include "app/formats/kmp_types.h"
#include "app/merge/resource_index.h"
#include "app/shell/text_params.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::viewers {

using TranslateText = std::function<std::string(std::string_view, const shell::TextParams&)>;

// 0xRRGGBB of zone z: eight colours in turn.
std::uint32_t zoneColour(int zone);
inline constexpr std::uint32_t kNoZoneColour = 0x616161;
// Pitch classes 1, 3, 6, 8 and 10.
bool isBlackKey(int key);

struct KeyMapKey {
    int zone = 255; // 255: none
    std::uint32_t colour = kNoZoneColour;
    std::string tooltip; // "C#4: Piano C4"
};

struct KeyMapZone {
    std::uint32_t colour = 0;
    std::string title;    // the sample's name, or "Sample i fabrikës"
    std::string subtitle; // "root {r} · deri në {t} · {hz} Hz{miss}"
    bool factory = false;
    bool pcmMissing = false;
};

struct MultisampleKeyMapModel {
    std::string heading; // name, "  ·  ", "{z} zona"
    std::array<KeyMapKey, 128> keys;
    std::vector<KeyMapZone> zones;
};

MultisampleKeyMapModel multisampleKeyMapModel(const formats::Multisample& multisample,
                                              const merge::ResourceIndex& index, const TranslateText& translate);

} // namespace brovane::viewers
