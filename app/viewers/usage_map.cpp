#include "app/viewers/usage_map.h"

#include "app/merge/unused_sample_clean.h"
#include "app/shell/translator.h"

#include <algorithm>
#include <cmath>

namespace brovane::viewers {

UsageClass usageClassOf(std::size_t styles)
{
    if (styles == 0)
        return UsageClass::noStyle;
    if (styles == 1)
        return UsageClass::oneStyle;
    return styles <= 3 ? UsageClass::fewStyles : UsageClass::manyStyles;
}

const char* usageClassLabel(UsageClass usageClass)
{
    switch (usageClass) {
    case UsageClass::noStyle:
        return "pa stil";
    case UsageClass::oneStyle:
        return "1 stil";
    case UsageClass::fewStyles:
        return "2–3 stile";
    case UsageClass::manyStyles:
        break;
    }
    return "4+ stile";
}

std::uint32_t usageClassColour(UsageClass usageClass)
{
    switch (usageClass) {
    case UsageClass::noStyle:
        return 0x8e1b1b; // dark red
    case UsageClass::oneStyle:
        return 0x7a4a22; // brown
    case UsageClass::fewStyles:
        return 0x9a7b0a; // dark gold
    case UsageClass::manyStyles:
        break;
    }
    return 0xd98a00; // amber
}

int usageTileWidth(std::int64_t sampleBytes)
{
    const double width = std::sqrt(static_cast<double>(sampleBytes) / 1048576.0) * 40.0 + 110.0;
    return static_cast<int>(std::clamp(width, 110.0, 330.0));
}

std::int64_t UsageMapModel::stylelessInBar() const
{
    return std::clamp<std::int64_t>(styleless, 0, total);
}

std::int64_t UsageMapModel::unlinkedInBar() const
{
    return std::clamp<std::int64_t>(unlinked, 0, total);
}

std::int64_t UsageMapModel::usedByStyles() const
{
    return std::clamp<std::int64_t>(total - unlinkedInBar() - stylelessInBar(), 0, total);
}

UsageMapModel usageMapModel(const merge::ResourceIndex& index, const SoundUsage& usage)
{
    UsageMapModel model;
    for (const auto& sound : index.sounds)
        model.tiles.push_back({&sound, soundSampleBytes(index, sound), usage.usesOf(sound).size()});
    std::stable_sort(model.tiles.begin(), model.tiles.end(),
                     [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
    for (const auto& tile : model.tiles)
        if (tile.styles == 0) {
            model.stylelessSounds.push_back(tile.sound);
            model.styleless += tile.bytes;
        }
    model.total = usage.totalPcmBytes;
    model.unlinked = usage.unusedPcmBytes;
    model.used = model.total - model.unlinked;
    model.unusedSamples = merge::unusedSamples(index);
    return model;
}

std::string usageTileTooltip(const shell::Translator& tr, const std::vector<std::string>& uses)
{
    if (uses.empty())
        return tr("Nuk përdoret nga asnjë stil");
    std::string text;
    for (std::size_t i = 0; i < uses.size() && i < 8; ++i)
        text += (i ? "\n" : "") + uses[i];
    return text;
}

} // namespace brovane::viewers
