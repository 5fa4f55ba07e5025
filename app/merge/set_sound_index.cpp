/*
 * Holds two index pointers and one callback for the whole program, in a state built on first use.
 * Publishing compares pointers, not contents, so a rebuilt index with equal Sounds still counts as
 * a change, and null is a value like another.
 */
#include "app/merge/set_sound_index.h"

#include <utility>

namespace brovane::merge {

namespace {

struct SetSoundIndexState {
    ResourceIndexPtr current;
    ResourceIndexPtr currentKst;
    std::function<void()> update;
};

SetSoundIndexState& state()
{
    static SetSoundIndexState instance;
    return instance;
}

} // namespace

ResourceIndexPtr currentSetSoundIndex()
{
    return state().current;
}

void publishSetSoundIndex(ResourceIndexPtr index)
{
    if (index == state().current)
        return;
    // Stored before the callback runs, so an updater that asks for the current index gets the new
    // one.
    state().current = std::move(index);
    if (state().update)
        state().update();
}

ResourceIndexPtr currentKstSoundIndex()
{
    return state().currentKst;
}

void publishKstSoundIndex(ResourceIndexPtr index)
{
    if (index == state().currentKst)
        return;
    state().currentKst = std::move(index);
    if (state().update)
        state().update();
}

ResourceIndexPtr anyResourceIndex(const MergeWorkspace& workspace)
{
    ResourceIndexPtr index = workspace.setA().index ? workspace.setA().index : workspace.setB().index;
    publishSetSoundIndex(index);
    return index;
}

std::function<void()> setSynthOutputUpdater(std::function<void()> update)
{
    // Installing does not run the callback, so an index published earlier triggers nothing by
    // itself.
    return std::exchange(state().update, std::move(update));
}

} // namespace brovane::merge
