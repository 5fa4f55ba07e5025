// The KST folders the Merge Pa5X page holds: KST A on the right (or a new KST not saved yet), KST B on the left, each
// with its resource index, and the resource indexes of every source folder the page read, in the order first read.
#pragma once

#include "app/formats/kst_document.h"
#include "app/merge/resource_index.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brovane::merge_screens {

class KstSides {
  public:
    using KstPtr = std::shared_ptr<const formats::KstDocument>;

    const KstPtr& a() const { return m_a; }
    const KstPtr& b() const { return m_b; }
    const merge::ResourceIndexPtr& indexA() const { return m_indexA; }
    const merge::ResourceIndexPtr& indexB() const { return m_indexB; }
    // True while the right side is a new KST that has not been saved yet.
    bool newA() const { return m_newA; }

    // KST A read from a folder (opened or just saved): no longer new.
    void setA(KstPtr kst, merge::ResourceIndexPtr index);
    // A new KST on the right: nothing read yet.
    void startNewA();
    void setB(KstPtr kst, merge::ResourceIndexPtr index);
    void clearB();

    // The index read of a source folder (by its path); a later read of the same folder replaces it in its place.
    void rememberSourceIndex(const std::string& path, merge::ResourceIndexPtr index);
    const std::map<std::string, merge::ResourceIndexPtr>& sourceIndexes() const { return m_sourceIndexes; }
    const std::vector<std::string>& sourceOrder() const { return m_sourceOrder; }

  private:
    KstPtr m_a;
    KstPtr m_b;
    merge::ResourceIndexPtr m_indexA;
    merge::ResourceIndexPtr m_indexB;
    bool m_newA = false;
    std::map<std::string, merge::ResourceIndexPtr> m_sourceIndexes;
    std::vector<std::string> m_sourceOrder;
};

} // namespace brovane::merge_screens
