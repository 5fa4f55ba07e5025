// The usage map of the sounds page: how the shown set's sample memory is spent, Sound by Sound.
#pragma once

#include "app/viewers/sounds_panel_state.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brovane::viewers {

enum class UsageClass { noStyle, oneStyle, fewStyles, manyStyles };

// 0 styles, 1, 2 or 3, 4 and more.
UsageClass usageClassOf(std::size_t styles);
// "pa stil", "1 stil", "2–3 stile", "4+ stile" (source texts).
const char* usageClassLabel(UsageClass usageClass);
// 0xRRGGBB of the class.
std::uint32_t usageClassColour(UsageClass usageClass);

// sqrt(MB) x 40 + 110, within 110..330.
int usageTileWidth(std::int64_t sampleBytes);

struct UsageMapModel {
    struct Tile {
        const formats::SoundEntry* sound = nullptr;
        std::int64_t bytes = 0;
        std::size_t styles = 0;
    };
    std::vector<Tile> tiles;                                 // largest first
    std::vector<const formats::SoundEntry*> stylelessSounds; // in tile order
    std::int64_t total = 0;
    std::int64_t unlinked = 0;
    std::int64_t used = 0;
    std::int64_t styleless = 0;
    std::vector<const formats::PcmSampleRef*> unusedSamples; // index order

    // The three segments of the stacked bar, each within 0..total: used by styles, style-less, unlinked.
    // Style-less Sounds can share samples, so their sum may pass the total: the bar clamps what the cards show.
    std::int64_t usedByStyles() const;
    std::int64_t stylelessInBar() const;
    std::int64_t unlinkedInBar() const;
};
UsageMapModel usageMapModel(const merge::ResourceIndex& index, const SoundUsage& usage);

// The tile's tooltip: the first 8 usage lines, one a line, or "Nuk përdoret nga asnjë stil".
std::string usageTileTooltip(const shell::Translator& tr, const std::vector<std::string>& uses);

} // namespace brovane::viewers
