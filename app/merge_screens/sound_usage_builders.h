// The Sound usage graphs a Merge page builds and keeps, one per side.
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/merge/set_sound_usage.h"
#include "app/merge_screens/cross_model_source.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace brovane::merge_screens {

using merge::decodeStyleItem;
using merge::kstSoundUsage;
using merge::pa4xEntryLabel;
using merge::pa4xStyleLabel;
using merge::setSoundUsage;

// The graphs a Merge page has built, one per side and index object: a side whose index is rebuilt (every staged
// change of resources rebuilds it) gets a new graph; an entry goes only when asked again with refresh.
class SoundUsageMemo {
  public:
    using Builder = std::function<merge::SoundUsageGraph()>;
    std::shared_ptr<const merge::SoundUsageGraph> get(bool leftSide, const merge::ResourceIndexPtr& index,
                                                      const Builder& build, bool refresh = false);
    std::size_t size() const { return m_graphs.size(); }

  private:
    // The index is held with its graph, so the address in the key names no other object while the entry stands.
    std::map<std::string, std::pair<merge::ResourceIndexPtr, std::shared_ptr<const merge::SoundUsageGraph>>> m_graphs;
};

// The usage graphs of both sides of a page, over the sets the workspace holds and the cross-model source on the
// left, each kept in a memo until its side's index changes.
class SoundUsages {
  public:
    using IndexOf = std::function<merge::ResourceIndexPtr(bool leftSide)>;
    // `pa4xPage`: the sides are SET B and SET A; else the left and right KST. `indexOf` gives a side's index.
    SoundUsages(bool pa4xPage, const merge::MergeWorkspace& workspace, const CrossModelSource& cross, IndexOf indexOf);

    // The usage graph of one side of the page (left = the source): none without that side's index; SET B or SET A
    // on the Merge Pa4X page, the left or right KST on the Merge Pa5X page, an empty graph over the index without a
    // set. `refresh` builds it again.
    std::shared_ptr<const merge::SoundUsageGraph> graphFor(bool leftSide, bool refresh = false);
    // The graphs kept.
    std::size_t size() const { return m_memo.size(); }

  private:
    bool m_pa4xPage;
    const merge::MergeWorkspace& m_workspace;
    const CrossModelSource& m_cross;
    IndexOf m_indexOf;
    SoundUsageMemo m_memo;
};

} // namespace brovane::merge_screens
