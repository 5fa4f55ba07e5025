#pragma once
// The voices and glide editor's state: the settings it shows belong to its owner, which gets a changed copy after
// every edit and hands the tab the new settings back; the tab itself keeps only the preset-name field, the last
// save message and whether the detailed block is open. The owner is the sound designer's "Zërat dhe Glide" tab,
// or a part dialog that shows only the detailed block.
#include "app/shell/app_settings.h"
#include "app/shell/listeners.h"
#include "app/shell/outcome.h"
#include "app/shell/text_params.h"
#include "app/synth_engine/voice_glide_settings.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::tone_generator {

// ---- Value texts of the tab's rows (n is the slider's value rounded) -------------------------------------------

// "Off" for 0, else the engine's glide time for speed n ("4 ms", "1.20 s").
std::string glideTimeText(int n);
// "n%" below 90, "n% bend" from 90, where the new note is not struck again.
std::string glideDepthText(int n);
// "Off" for 0, else n.
std::string numberOrOffText(int n);
std::string percentText(int n);
// "Off" for 0, else "n%".
std::string percentOrOffText(int n);
// "Pa kufi" for 0 (translated), else "±n".
std::string coverRangeText(int n, const shell::Translator& tr);
// "0", "+n shpejt", "n butë" (n keeps its sign), translated.
std::string tensionText(int n, const shell::Translator& tr);
// "Off" for 0, else "n cent".
std::string centsOrOffText(int n);
std::string millisecondsText(int n);

// The line under the second portamento's rows (the mixer's strip shows the same).
std::string secondPortamentoText(const synth_engine::VoiceGlideSettings& settings, const shell::Translator& tr);

// ---- The tab's state --------------------------------------------------------------------------------------------

struct GlidePresetMenuItem {
    std::string label; // factory names translated, the user's as stored
    std::string value; // "f|" + factory name, "u|" + user name
    bool user = false; // shown with a star
    friend bool operator==(const GlidePresetMenuItem&, const GlidePresetMenuItem&) = default;
};

// The segments of the play mode and what each sets.
inline constexpr std::string_view voiceKinds[] = {"poly", "mono", "legato"};
inline constexpr std::string_view voicePriorities[] = {"low", "last", "high"};
inline constexpr int voiceSteps[] = {0, 50, 100, 200};

class VoiceGlideTabState {
  public:
    using Changed = std::function<void(synth_engine::VoiceGlideSettings)>;

    VoiceGlideTabState(synth_engine::VoiceGlideSettings settings, Changed onChanged, shell::AppSettings& appSettings,
                       const shell::Translator& tr, bool detailedOnly);

    const synth_engine::VoiceGlideSettings& settings() const { return m_settings; }
    // The owner's new settings after it stored a change: the tab shows them.
    void setSettings(synth_engine::VoiceGlideSettings settings);
    bool detailedOnly() const { return m_detailedOnly; }

    // Every edit: a deep copy of the settings, the mutation on the copy, the copy to the owner.
    void change(const std::function<void(synth_engine::VoiceGlideSettings&)>& mutation) const;

    // The two velocity bounds stay ordered: a lower bound above a set upper bound raises it, an upper bound below
    // the lower bound lowers it. An upper bound of 0 switches portamento 2 off and leaves the lower bound.
    void setSecondVelocityLow(int v) const;
    void setSecondVelocityHigh(int v) const;
    // "poly" while not mono, "mono" while mono without legato, "legato" while both.
    std::string kind() const;
    void chooseKind(std::string_view kind) const;
    // Which held note wins only matters in mono: in poly a choice changes nothing.
    bool priorityEnabled() const { return m_settings.mono; }
    void choosePriority(std::string_view priority) const;

    // Built anew each time it is shown: the factory presets in table order, then the user's in stored order.
    std::vector<GlidePresetMenuItem> presetMenu() const;
    // "Preset ({n})": factory presets plus the user's, a user preset named like a factory one counted twice.
    std::string presetHint() const;
    // Builds the chosen preset's settings, hands them to the owner and puts the name into the name field. An
    // unknown value does nothing; a stored preset that cannot be read shows "Gabim: {e}".
    void choosePreset(std::string_view value);

    // The simple block of the two portamentos, unless only the detailed settings are shown.
    bool showsSimpleBlock() const { return !m_detailedOnly; }
    bool showsDetailedBlock() const { return m_detailedOnly || m_otherExpanded; }
    bool otherExpanded() const { return m_otherExpanded; }
    void toggleOther();

    const std::string& nameField() const { return m_nameField; }
    void setNameField(std::string text);
    // "Ruaj glide": the settings under the trimmed name in "glidePresets" (replacing one of that name), the
    // settings file saved. A blank name does nothing; a failed save puts the entry back and reads "Gabim: {e}".
    shell::Outcome save();
    // The last save's message, translated; none before one.
    const std::optional<std::string>& statusText() const { return m_statusText; }

    // Told when what the tab shows of its own changed (name field, status, the detailed block).
    shell::Listeners<>& changed() { return m_changed; }

  private:
    synth_engine::VoiceGlideSettings m_settings;
    Changed m_onChanged;
    shell::AppSettings& m_appSettings;
    const shell::Translator& tr_;
    bool m_detailedOnly;
    bool m_otherExpanded = false;
    std::string m_nameField;
    std::optional<std::string> m_statusText;
    shell::Listeners<> m_changed;
};

} // namespace brovane::tone_generator
