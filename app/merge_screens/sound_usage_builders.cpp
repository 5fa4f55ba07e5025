#include "app/merge_screens/sound_usage_builders.h"

#include "app/merge_screens/merge_screen_state.h"

#include <cstdint>

namespace brovane::merge_screens {

std::shared_ptr<const merge::SoundUsageGraph> SoundUsageMemo::get(bool leftSide, const merge::ResourceIndexPtr& index,
                                                                  const Builder& build, bool refresh)
{
    const std::string key =
        std::string(leftSide ? "true" : "false") + ":" + std::to_string(reinterpret_cast<std::uintptr_t>(index.get()));
    if (refresh)
        m_graphs.erase(key);
    auto found = m_graphs.find(key);
    if (found == m_graphs.end())
        found = m_graphs.emplace(key, std::pair{index, std::make_shared<const merge::SoundUsageGraph>(build())}).first;
    return found->second.second;
}

std::shared_ptr<const merge::SoundUsageGraph> soundUsageFor(MergeScreenState& page, bool leftSide, bool refresh)
{
    const merge::ResourceIndexPtr index = page.resourceIndexFor(leftSide);
    if (!index)
        return nullptr;
    merge::MergeWorkspace& workspace = page.workspace();
    return page.usageMemo().get(
        leftSide, index,
        [&]() {
            // A set of the other model opened on the left is what the left side shows.
            if (page.isPa4xSide(leftSide)) {
                std::shared_ptr<const formats::SetDocument> document =
                    leftSide ? workspace.setB().document : workspace.setA().document;
                if (leftSide && page.crossSource().set())
                    document = page.crossSource().set();
                return document ? setSoundUsage(index, *document) : merge::SoundUsageGraph(index);
            }
            std::shared_ptr<const formats::KstDocument> kst =
                leftSide ? workspace.kstB().document : workspace.kstA().document;
            if (leftSide && page.crossSource().kst())
                kst = page.crossSource().kst();
            return kst ? kstSoundUsage(index, *kst) : merge::SoundUsageGraph(index);
        },
        refresh);
}

} // namespace brovane::merge_screens
