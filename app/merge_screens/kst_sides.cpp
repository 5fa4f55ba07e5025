/*
 * Replaces a side's document and its index together, and keeps the indexes of source folders apart
 * from both sides, so clearing a side forgets none of them.
 */
#include "app/merge_screens/kst_sides.h"

#include <utility>

namespace brovane::merge_screens {

void KstSides::setA(KstPtr kst, merge::ResourceIndexPtr index)
{
    m_a = std::move(kst);
    m_indexA = std::move(index);
    m_newA = false;
}

void KstSides::startNewA()
{
    m_a.reset();
    m_indexA.reset();
    m_newA = true;
}

void KstSides::setB(KstPtr kst, merge::ResourceIndexPtr index)
{
    m_b = std::move(kst);
    m_indexB = std::move(index);
}

void KstSides::clearB()
{
    m_b.reset();
    m_indexB.reset();
}

void KstSides::rememberSourceIndex(const std::string& path, merge::ResourceIndexPtr index)
{
    // Tested before the assignment below, which would itself make the path known.
    if (!m_sourceIndexes.contains(path))
        m_sourceOrder.push_back(path);
    m_sourceIndexes[path] = std::move(index);
}

} // namespace brovane::merge_screens
