/*
 * Holds one index and one hook for the whole program, in a static made on first use, so that the
 * publisher and the reader need not know each other.
 */
#include "app/merge_screens/kst_sound_index.h"

namespace brovane::merge_screens {

namespace {

struct Published {
    merge::ResourceIndexPtr index;
    std::function<void()> changed;
};

Published& published()
{
    static Published instance;
    return instance;
}

} // namespace

merge::ResourceIndexPtr currentKstSoundIndex()
{
    return published().index;
}

void publishKstSoundIndex(merge::ResourceIndexPtr index)
{
    Published& p = published();
    if (index == p.index)
        return;
    // Stored before the hook runs, so a hook that calls currentKstSoundIndex gets the new index.
    p.index = std::move(index);
    if (p.changed)
        p.changed();
}

void setKstSoundIndexChangedHook(std::function<void()> hook)
{
    published().changed = std::move(hook);
}

} // namespace brovane::merge_screens
