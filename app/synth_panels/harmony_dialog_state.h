#pragma once
// The harmony and iso dialog: it edits a copy of the synth's active harmony preset (its voices, the Real-Time
// switch and the drone), builds voices by touching keys of a small keyboard around a reference melody note, shows
// what a note produces, keeps the preset among the own harmony presets ("harmonyPresets") and hands the result
// back. Nothing reaches the synth before "Përdor" but what saving writes to the settings.
#include "app/shell/app_settings.h"
#include "app/shell/listeners.h"
#include "app/shell/translator.h"
#include "app/synth_model/harmoniser.h"
#include "app/synth_model/harmony_panel_state.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_panels {

// What the dialog is opened with, fixed while it is open.
struct HarmonyDialog {
    shell::AppSettings* settings = nullptr; // holds the own presets
    synth_model::HarmonyPreset preset;      // the synth's active preset
    std::string scaleName;                  // the harmony scale, "Rast", "Ajam (Major)", ...
    int tonic = 0;                          // the harmony tonic, 0..11
};

struct ChoiceEntry {
    std::string label;
    std::string value;
    friend bool operator==(const ChoiceEntry&, const ChoiceEntry&) = default;
};

struct PartChoice {
    std::string label;
    int value = -1;
    friend bool operator==(const PartChoice&, const PartChoice&) = default;
};

// "Upper 1" .. "Upper 12", "Lower": the names of part numbers 0..12.
const std::vector<std::string>& synthPartLabels();
// The part lists' entries: "Pjesa që luan" (-1) first when the melody's part may be chosen, then the 13 parts.
std::vector<PartChoice> partChooserEntries(const shell::Translator& translator, bool melodyEntry = true);
// "tercë sipër", "kuintë poshtë", "tercë + 1 okt sipër", "oktavë x2 sipër", "+3 gjysmëtone".
std::string harmonyIntervalName(const synth_model::HarmonyVoice& voice, const shell::Translator& translator);
// "Shembull: C4 → E4 · iso C3": what the tonic's note an octave above middle C produces in the scale.
std::string harmonyExampleText(const synth_model::HarmonyPreset& preset, const std::string& scaleName, int tonic,
                               const shell::Translator& translator);
// The left hand's chord the touch keyboard assumes: a major triad on the tonic.
synth_model::ChordClasses exampleChord(int tonic);

class HarmonyDialogState {
  public:
    static constexpr int maxVoices = 3;

    HarmonyDialogState(HarmonyDialog dialog, const shell::Translator& translator);

    const HarmonyDialog& dialog() const { return m_dialog; }
    const synth_model::HarmonyPreset& preset() const { return m_preset; }
    [[nodiscard]] shell::Subscription onChanged(std::function<void()> listener)
    {
        return m_changed.subscribe(std::move(listener));
    }

    // Title row: the factory presets ("f|" + name), then the own ones sorted ("s|" + name, shown with a star).
    std::vector<ChoiceEntry> presetEntries() const;
    // The entry's preset replaces the edited one, unsaved edits and all; the name field takes its name.
    void choosePreset(const std::string& value);

    std::string scaleNote() const;
    // The label between a voice's arrows: the chord-note text while Real-Time is on, else the interval.
    std::string voiceLabel(std::size_t voice) const;
    void stepVoice(std::size_t voice, int delta);
    void setVoiceChromatic(std::size_t voice, bool on);
    void setVoicePart(std::size_t voice, int part);
    void setVoiceLevel(std::size_t voice, double level);
    void removeVoice(std::size_t voice);
    bool canAddVoice() const { return m_preset.voices.size() < maxVoices; }
    // A third, fifth or seventh below in the scale, as the voices before it count.
    void addVoice();

    // The touch keyboard around the reference note (tonic + 60 until one is chosen), kept within 36..96.
    int harmonyReferenceNote() const;
    void stepReference(int delta);
    std::string touchText() const;
    int keyboardLow() const;
    // Drone, then voices, then the melody: the later role wins on a key.
    std::map<int, synth_model::KeyRole> keyRoles() const;
    std::map<int, std::string> keyLabels() const;
    void tapKey(int note);

    void setChord(bool on);
    void setIso(bool on);
    void setIsoPart(int part);
    void setIsoOctave(int octave);
    void setIsoFifth(bool on);
    void setIsoFollow(bool on);
    void setIsoLevel(double level);

    std::string exampleText() const;
    // Stores the edited preset under the field's name (or "Harmonia ime") and writes the settings; false with the
    // error as status when they could not be written.
    bool save();
    // The preset "Përdor" hands back: named by the field when it holds more than blanks.
    synth_model::HarmonyPreset result() const;

    std::string nameField;
    std::optional<std::string> status;
    int referenceNote = 0; // 0: not chosen

  private:
    std::string tr(std::string_view source, const shell::TextParams& params = {}) const
    {
        return translator_(source, params);
    }
    void change(const std::function<void()>& edit);
    synth_model::HarmonyVoice* voiceAt(std::size_t voice);
    std::vector<int> voiceNotes() const;

    HarmonyDialog m_dialog;
    const shell::Translator& translator_;
    synth_model::HarmonyPreset m_preset;
    shell::Listeners<> m_changed;
};

} // namespace brovane::synth_panels
