// Which open Pa4X set's USER Sounds the built-in synth plays, and which Pa5X KST it offers as the sound source
// "KST (Pa5X)": one value each for the whole program, set by the screens that open or play from a set (the Merge
// pages, the Merge SET window, the style editor). A change of either re-registers the synth's MIDI output.
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/merge/resource_index.h"

#include <functional>

namespace brovane::merge {

ResourceIndexPtr currentSetSoundIndex();
// Makes the index the current one. Only another index than the current one re-registers the synth's MIDI output,
// whose offer depends on whether a set's Sounds are there to play.
void publishSetSoundIndex(ResourceIndexPtr index);
// SET A's index when it is loaded, else SET B's, else none; builds none. Published before it is returned.
ResourceIndexPtr anyResourceIndex(const MergeWorkspace& workspace);

// The KST the Merge pages last opened on the left or played from; only another index runs the update.
ResourceIndexPtr currentKstSoundIndex();
void publishKstSoundIndex(ResourceIndexPtr index);

// What a change of a current index runs: nothing until the program, once its MIDI devices run, installs
// updateSynthMidiOutput; tests count it. Returns the one it replaces.
std::function<void()> setSynthOutputUpdater(std::function<void()> update);

} // namespace brovane::merge
