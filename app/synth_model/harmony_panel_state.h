#pragma once
// What the harmony panel shows for the current melody note and what its controls do, computed afresh from the
// synth's play state on every call. The panel keeps nothing of its own but whether its preset list is shown, which
// outlives the panel (harmonyPresetsShown).
#include "app/shell/listeners.h"
#include "app/shell/text_params.h"
#include "app/synth_model/harmoniser.h"
#include "app/synth_model/synth_play_state.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_model {

// The colour roles of the keyboard and the legend.
enum class KeyRole { Chord, Drone, Voice, Melody };
std::string_view keyRoleColour(KeyRole role); // "#E0A030" for the melody, ...

// A process-wide flag with listeners; UI thread only.
class SharedFlag {
  public:
    explicit SharedFlag(bool value) : value_(value) {}
    bool value() const { return value_; }
    void set(bool value);
    [[nodiscard]] shell::Subscription onChanged(std::function<void()> listener)
    {
        return m_changed.subscribe(std::move(listener));
    }

  private:
    bool value_;
    shell::Listeners<> m_changed;
};

// Whether the harmony panel lists the presets; true at start.
SharedFlag& harmonyPresetsShown();

class HarmonyPanelState {
  public:
    // `onEdit` opens the harmony dialog; `onClose` hides the panel (empty: the play state hides it).
    HarmonyPanelState(SynthPlayState& play, const shell::Translator& translator, std::function<void()> onEdit = {},
                      std::function<void()> onClose = {});

    SynthPlayState& play() { return m_play; }
    const HarmonyPreset& preset() const { return m_play.harmony; }
    int melody() const { return m_play.harmonyMelodyNote; }
    int root() const { return m_play.harmonyRootFor(melody()); }
    std::vector<std::string> presetNames() const { return m_play.harmonyPresetNames(); }
    bool buildMode() const { return m_play.buildByTouch; }
    bool writeOn() const { return m_play.writeHarmonyArmed; }

    std::vector<int> voiceNotes() const;
    std::vector<int> droneNotes() const;
    // Later roles win on the same key: chord, drone, voices, melody.
    std::map<int, KeyRole> keyRoles() const;
    std::map<int, std::string> keyLabels() const;
    bool harmonyOn() const { return !preset().voices.empty(); }
    // The lowest key of the three octaves shown: the C an octave below the melody's.
    int keyboardLow() const;
    std::string description() const;
    // The drone menu's current value: -2 while the drone follows the melody, else isoNote.
    int isoMenuValue() const;

    // Actions.
    void tapKey(int note);
    // -2 follows the melody, -1 the root, 0..11 a pitch class.
    void chooseIsoNote(int value);
    void setChord(bool on);
    void toggleHarmony() { m_play.toggleHarmony(); }
    void toggleIso() { m_play.toggleIso(); }
    void step(int offset) { m_play.stepHarmonyPreset(offset); }
    void pick(const std::string& name) { m_play.applyHarmonyNamed(name); }
    void save() { m_play.saveHarmonyPreset(); }
    void setBuildMode(bool on) { m_play.setHarmonyBuildMode(on); }
    void toggleWrite() { m_play.setWriteHarmony(!m_play.writeHarmonyArmed); }
    void edit() const;
    void close() const;

  private:
    SynthPlayState& m_play;
    const shell::Translator& translator_;
    std::function<void()> m_onEdit;
    std::function<void()> m_onClose;
};

} // namespace brovane::synth_model
