// Which open Pa4X set's USER Sounds the built-in synth plays: one value for the whole program, set by the screen that
// plays a style from a set (the Merge pages, the Merge SET window, the style editor).
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/merge/resource_index.h"

#include <functional>

namespace brovane::merge_screens {

merge::ResourceIndexPtr currentSetSoundIndex();
// Makes the index the current one. Only another index than the current one re-registers the synth's MIDI output,
// whose offer depends on whether a set's Sounds are there to play.
void publishSetSoundIndex(merge::ResourceIndexPtr index);
// SET A's index when it is loaded, else SET B's, else none; builds none. Published before it is returned.
merge::ResourceIndexPtr anyResourceIndex(const merge::MergeWorkspace& workspace);

// What a change of the current index runs (updateSynthMidiOutput in the program); tests count it. Returns the one
// it replaces.
std::function<void()> setSynthOutputUpdater(std::function<void()> update);

} // namespace brovane::merge_screens
