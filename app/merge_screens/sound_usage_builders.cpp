#include "app/merge_screens/sound_usage_builders.h"

#include <cstdint>
#include <utility>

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

SoundUsages::SoundUsages(bool pa4xPage, const merge::MergeWorkspace& workspace, const CrossModelSource& cross,
                         IndexOf indexOf)
    : m_pa4xPage(pa4xPage), m_workspace(workspace), m_cross(cross), m_indexOf(std::move(indexOf))
{
}

std::shared_ptr<const merge::SoundUsageGraph> SoundUsages::graphFor(bool leftSide, bool refresh)
{
    const merge::ResourceIndexPtr index = m_indexOf(leftSide);
    if (!index)
        return nullptr;
    return m_memo.get(
        leftSide, index,
        [&]() {
            // A set of the other model opened on the left is what the left side shows.
            if (m_pa4xPage != m_cross.showsOtherModel(leftSide)) {
                std::shared_ptr<const formats::SetDocument> document =
                    leftSide ? m_workspace.setB().document : m_workspace.setA().document;
                if (leftSide && m_cross.set())
                    document = m_cross.set();
                return document ? setSoundUsage(index, *document) : merge::SoundUsageGraph(index);
            }
            std::shared_ptr<const formats::KstDocument> kst =
                leftSide ? m_workspace.kstB().document : m_workspace.kstA().document;
            if (leftSide && m_cross.kst())
                kst = m_cross.kst();
            return kst ? kstSoundUsage(index, *kst) : merge::SoundUsageGraph(index);
        },
        refresh);
}

} // namespace brovane::merge_screens
