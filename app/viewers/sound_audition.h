// A short audition of a set's USER Sound or Drum Kit on a private synth, for the play button of a list row: the
// Sound's bank select and program, then one key held until stop() (the row's screen lets it ring a moment). A new
// audition ends the one sounding.
#pragma once

#include "app/formats/pcg_sounds.h"
#include "app/merge/resource_index.h"
#include "app/shell/failure_text.h"

#include <functional>
#include <memory>
#include <string>

namespace brovane::shell {
class AppSettings;
}

namespace brovane::viewers {

// As sound_viewer.h declares them; the list screens that include this header also draw a key strip of their own.
struct ViewerSynth;
using ViewerSynthFactory = std::function<ViewerSynth(const merge::ResourceIndexPtr& index, int oscillator)>;

// createViewerSynth on the audio output the settings choose.
ViewerSynthFactory settingsViewerSynthFactory(const shell::AppSettings* settings);

class SoundAudition {
  public:
    // The key a Sound sounds on: middle C, a Drum Kit's kick (36).
    static constexpr int kSoundKey = 60;
    static constexpr int kDrumKitKey = 36;
    static constexpr int kVelocity = 100;

    explicit SoundAudition(ViewerSynthFactory factory);
    ~SoundAudition();
    SoundAudition(const SoundAudition&) = delete;
    SoundAudition& operator=(const SoundAudition&) = delete;

    // Starts the Sound; false, with the reason in error(), when it has no USER address or the synth does not open
    // (nothing sounds then).
    bool play(const merge::ResourceIndexPtr& index, const formats::SoundEntry& sound);
    // Releases the key and closes the synth; nothing when none sounds.
    void stop();
    bool playing() const { return m_synth != nullptr; }
    // Why the last play failed, as a source text with its values.
    const shell::FailureText& error() const { return m_error; }

  private:
    ViewerSynthFactory m_factory;
    std::unique_ptr<ViewerSynth> m_synth;
    int m_key = kSoundKey;
    shell::FailureText m_error;
};

} // namespace brovane::viewers
