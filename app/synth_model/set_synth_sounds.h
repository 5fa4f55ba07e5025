#pragma once
// The sounds of the open sets and of the loaded library banks as the synth's sound browser lists them, and the
// app-wide flag that tells whether the synth's sound library is still loading.
#include "app/merge/resource_index.h"
#include "app/synth_model/set_sound_source.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_model {

using LabelledIndex = std::pair<std::string, merge::ResourceIndexPtr>;

// ("SET (Pa4X)", the open set's index) and ("KST (Pa5X)", the open KST's), each only when open and holding Sounds.
std::vector<LabelledIndex> openSetResourceIndexes();

// A sound of a set, played through a source of its own (its own drum-layout memo; decoded samples are shared by
// the index).
synth_engine::SynthSound makeSetSynthSound(const std::string& label, const merge::ResourceIndexPtr& index,
                                           const formats::SoundEntry& sound, const formats::SoundAddress& address);

// The Sounds of `extra` and then of the open sets, each set's sorted by lower-cased name; then the presets of every
// loaded library bank in its own order.
std::vector<synth_engine::SynthSound> setAndBankSynthSounds(const std::vector<LabelledIndex>& extra);

// A true-or-false value of the whole program that others can listen to; listeners run on the thread that sets it.
class LoadingFlag {
  public:
    using Listener = std::function<void(bool loading)>;
    bool value() const { return value_; }
    // Only a change runs the listeners, in the order they were added.
    void set(bool loading);
    int addListener(Listener listener);
    void removeListener(int id);

  private:
    bool value_ = false;
    int m_nextId = 1;
    std::map<int, Listener> m_listeners;
};

// True while the synth's sound library loads.
LoadingFlag& synthLibraryLoading();

} // namespace brovane::synth_model
