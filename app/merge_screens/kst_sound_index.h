// The resource index of the Pa5X KST the Merge pages last opened on the left or played from. The built-in synth
// offers its USER Sounds as the sound source "KST (Pa5X)"; a new index means its MIDI output is registered again.
#pragma once

#include "app/merge/resource_index.h"

#include <functional>

namespace brovane::merge_screens {

merge::ResourceIndexPtr currentKstSoundIndex();
// Sets the index; for another index than the current one the change hook runs. UI thread only.
void publishKstSoundIndex(merge::ResourceIndexPtr index);
// What runs after the index changed: the app installs the device layer's updateSynthMidiOutput; tests count calls.
void setKstSoundIndexChangedHook(std::function<void()> hook);

} // namespace brovane::merge_screens
