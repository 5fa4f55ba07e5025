#pragma once
// The microtuner, the own scales and the harmony presets of the synth window: built-in maqams on any tonic, offsets
// edited key by key, own scales kept by name in "synthScales", and the harmony dialog. Every change is one state
// change of the window and ends with the scale in the engine. UI thread.
#include "app/synth_window/synth_window.h"

#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_window {

class SynthTuning {
  public:
    explicit SynthTuning(SynthWindow& window) : m_window(window) {}
    SynthWindow& window() { return m_window; }
    const SynthWindow& window() const { return m_window; }

    static bool isBuiltInScale(std::string_view name);
    // The names of "synthScales" a list shows: sorted, without those a built-in name hides.
    std::vector<std::string> ownScaleNames() const;
    bool isOwnScale(const std::string& name) const;
    // An own scale of that name, else the built-in one on its own tonic ("Equal" keeps the tonic).
    void chooseScale(const std::string& name);
    // The built-in scale on the tonic, with its lowered notes on the status line.
    void applyMaqam(const std::string& name, int tonic);
    // Only a built-in scale moves to another tonic; an own or edited one keeps its offsets and its tonic.
    void chooseScaleRoot(int tonic);
    void loadOwnScale(const std::string& name);
    // Asks for a name (the scale's own, or a built-in one's with " 2") and keeps the offsets under it.
    void saveScale();
    void deleteOwnScale();
    // One offset, clamped to -100..100; the scale becomes the user's own.
    void setScaleOffset(int pitchClass, int cents);
    // 0 -> -50 -> +50 -> 0; any other offset goes to 0.
    void cycleQuarterTone(int pitchClass);
    // "quarter" or "cent"; into "cent" with no key chosen, the tonic is chosen.
    void setMicroEditMode(const std::string& mode);
    void setMicroPickFromKeys(bool on);
    void selectMicroKey(int pitchClass);
    void setBlockOutsideScale(bool on);
    // The harmony dialog on the active preset; the preset it answers is applied.
    void editHarmony();
    // Asks for a name and keeps the active preset under it among the own harmony presets.
    void saveHarmonyPreset();
    std::string microEditMode = "quarter";

  private:
    synth_model::SynthPlayState& play() const { return m_window.play(); }
    shell::AppSettings& settings() const { return m_window.context().settings; }
    std::string tr(std::string_view source) const { return m_window.context().translate(source); }

    SynthWindow& m_window;
};

} // namespace brovane::synth_window
