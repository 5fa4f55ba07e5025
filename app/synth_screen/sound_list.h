#pragma once
// The sound list the browser, the performances and the LIVE items choose from: the user's designed tones, then the
// loaded libraries' and the sets' sounds, with each sound's number in the whole list. It is built again only after a
// change of the libraries (the generation counted here, the banks loaded and the sets open); the Korg sets opened as
// sound sources in the synth window are held here. UI thread.
#include "app/shell/app_settings.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_model/synth_library.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_screen {

class SoundList {
  public:
    // `given`, when set, is every sound the synth can choose (tests, a host); else the list is the designs of
    // "toneDesigns" in `settings`, the loaded banks and the sets.
    SoundList(shell::AppSettings& settings, std::function<std::vector<synth_engine::SynthSound>()> given);

    const std::vector<synth_engine::SynthSound>& sounds();
    // Library key -> 1 + its position in the whole list (a key that occurs twice keeps its last number).
    const std::map<std::string, int>& numbers();
    // The libraries changed: the next read builds the list again.
    void invalidate() { ++m_generation; }
    int generation() const { return m_generation; }

    // The libraries in list order, each once, and the number of sounds of one (the whole list for none).
    std::vector<std::string> libraryNames();
    int soundCount(const std::optional<std::string>& library);

    // Korg sets opened here as sound sources, in opening order; a change of them rebuilds the list.
    const std::vector<synth_model::LabelledIndex>& setLibraries() const { return m_setLibraries; }
    bool hasSetLibrary(const std::string& name) const;
    void addSetLibrary(std::string name, merge::ResourceIndexPtr index);
    void removeSetLibrary(const std::string& name);

  private:
    std::function<std::vector<synth_engine::SynthSound>()> m_given;
    std::vector<synth_model::LabelledIndex> m_setLibraries;
    int m_generation = 0;
    std::vector<synth_engine::SynthSound> m_cache;
    int m_cacheKey = -1;
    // The designs are read again only when the list is rebuilt.
    synth_model::SoundListCache m_designed;
    std::map<std::string, int> m_numbers;
    int m_numbersKey = -1;
};

} // namespace brovane::synth_screen
