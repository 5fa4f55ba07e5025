#pragma once
// What the part dialogs show and how their controls change a part: the glide time and envelope scaling texts, the
// tune dialog's texts and steps, the ADSR rows, and the voices and glide dialog's working copy with its slider and
// preset handlers.
#include "app/shell/app_settings.h"
#include "app/shell/text_params.h"
#include "app/synth_engine/voice_glide_settings.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_panels {

// "Off" for 0, else 1.2 (v/127)^2 + 0.004 s: whole milliseconds below a second, seconds with two decimals above.
std::string formatGlideTime(int value);
// The scaling a part's envelope controller applies: the translated "origjinal" at 64; for sustain (79) a percent
// ("+" above 64), for attack, decay and release a factor "× 2^((v-64)/16)".
std::string formatEnvelopeScale(int controller, int value, const shell::Translator& translate);

// The tune dialog's value ("+10 cent", "0 cent", "-5 cent") and the strip's Tune button ("Tune", "+10c", "-5c").
std::string tuneValueText(int fine);
std::string tuneButtonText(int fine);
struct TuneStep {
    std::string key;
    const char* label;
    int step;
};
std::array<TuneStep, 4> tuneSteps(int part);

struct EnvelopeRow {
    int controller;
    const char* label;
    const char* help;
};
// Attack, Decay, Sustain, Release, in that order.
const std::array<EnvelopeRow, 4>& envelopeRows();
// "ADSR · {p}", or with " · " and the sound's name when the part has a sound.
std::string adsrTitle(const std::string& partLabel, const std::optional<std::string>& soundName);

// The preset menu of the voices and glide dialog: "f|" + name for the factory presets, "u|" + name for the user's
// stored under "glidePresets".
struct GlidePresetEntry {
    std::string value;
    std::string label;
};
std::vector<GlidePresetEntry> glidePresetEntries(const shell::AppSettings& settings);

// The voices and glide dialog's working copy: nothing reaches the part until the dialog closes with "Përdor".
class VoiceGlideDialogState {
  public:
    explicit VoiceGlideDialogState(const synth_engine::VoiceGlideSettings& settings) : m_settings(settings.copy()) {}

    const synth_engine::VoiceGlideSettings& settings() const { return m_settings; }
    const std::string& presetName() const { return m_presetName; }

    // Copies the settings, lets the edit change the copy, and keeps the copy.
    void change(const std::function<void(synth_engine::VoiceGlideSettings&)>& edit);
    void setGlide(double value);
    void setDepth(double value);
    void setGlide2(double value);
    // A menu value: the factory preset built afresh or the stored user preset read; the name goes into the preset
    // name field. False (nothing changed) for an empty value, an unknown name or a damaged stored preset.
    bool choosePreset(const std::string& value, const shell::AppSettings& settings);

  private:
    synth_engine::VoiceGlideSettings m_settings;
    std::string m_presetName;
};

} // namespace brovane::synth_panels
