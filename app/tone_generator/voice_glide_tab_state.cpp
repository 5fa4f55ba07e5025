/*
 * Turns glide and voice values into row texts and routes the editor's edits to the owner of the
 * settings. An edit goes from change(), on a copy, through m_onChanged to the owner; m_settings
 * moves only when the owner calls setSettings(), so an edit shows only after that round trip. A
 * chosen preset reaches the owner the same way. The name field, the status and the open block live
 * here, and toggleOther(), choosePreset() and save() announce their changes through m_changed.
 */
#include "app/tone_generator/voice_glide_tab_state.h"

#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "app/synth_model/tone_design.h"
#include "app/synth_model/voice_glide_presets.h"
#include "app/tone_generator/tone_formats.h"

#include <algorithm>
#include <stdexcept>

namespace brovane::tone_generator {

using synth_engine::VoiceGlideSettings;

std::string glideTimeText(int n)
{
    if (n <= 0) {
        return "Off";
    }
    // A square curve, so low speeds lie close together: 64 gives about 0.309 s and 127 gives 1.204
    // s. The added 0.004 keeps speed 1 at about 4 ms, and values above 127 count as 127.
    const double ratio = std::min(n, 127) / 127.0;
    return formatTime(1.2 * ratio * ratio + 0.004);
}

std::string glideDepthText(int n)
{
    return std::to_string(n) + (n >= 90 ? "% bend" : "%");
}

std::string numberOrOffText(int n)
{
    return n == 0 ? "Off" : std::to_string(n);
}

std::string percentText(int n)
{
    return std::to_string(n) + "%";
}

std::string percentOrOffText(int n)
{
    return n == 0 ? "Off" : percentText(n);
}

std::string coverRangeText(int n, const shell::Translator& tr)
{
    return n == 0 ? tr("Pa kufi") : "±" + std::to_string(n);
}

std::string tensionText(int n, const shell::Translator& tr)
{
    if (n == 0) {
        return "0";
    }
    return n > 0 ? tr("+{n} shpejt", {{"n", std::to_string(n)}}) : tr("{n} butë", {{"n", std::to_string(n)}});
}

std::string centsOrOffText(int n)
{
    return n == 0 ? "Off" : std::to_string(n) + " cent";
}

std::string millisecondsText(int n)
{
    return std::to_string(n) + " ms";
}

std::string secondPortamentoText(const VoiceGlideSettings& settings, const shell::Translator& tr)
{
    return synth_model::portamento2Summary(settings, tr);
}

// appSettings and tr are kept as references and must outlive this object.
VoiceGlideTabState::VoiceGlideTabState(VoiceGlideSettings settings, Changed onChanged, shell::AppSettings& appSettings,
                                       const shell::Translator& tr, bool detailedOnly)
    : m_settings(std::move(settings)), m_onChanged(std::move(onChanged)), m_appSettings(appSettings), tr_(tr),
      m_detailedOnly(detailedOnly)
{
}

void VoiceGlideTabState::setSettings(VoiceGlideSettings settings)
{
    m_settings = std::move(settings);
}

// Const because m_settings is only read. Two calls made before the owner answers both start from
// the same settings, so changes that belong together go into one mutation.
void VoiceGlideTabState::change(const std::function<void(VoiceGlideSettings&)>& mutation) const
{
    VoiceGlideSettings copy = m_settings.copy();
    mutation(copy);
    if (m_onChanged) {
        m_onChanged(std::move(copy));
    }
}

void VoiceGlideTabState::setSecondVelocityLow(int v) const
{
    change([v](VoiceGlideSettings& s) {
        s.v2lo = v;
        // With v2hi at 70, a v of 90 leaves both bounds at 90. With v2hi at 0 only v2lo moves, as
        // raising v2hi would switch the second portamento on.
        if (s.v2hi > 0 && s.v2hi < v) {
            s.v2hi = v;
        }
    });
}

void VoiceGlideTabState::setSecondVelocityHigh(int v) const
{
    change([v](VoiceGlideSettings& s) {
        s.v2hi = v;
        if (v > 0 && v < s.v2lo) {
            s.v2lo = v;
        }
    });
}

std::string VoiceGlideTabState::kind() const
{
    if (!m_settings.mono) {
        return "poly";
    }
    return m_settings.legato ? "legato" : "mono";
}

void VoiceGlideTabState::chooseKind(std::string_view kind) const
{
    change([kind](VoiceGlideSettings& s) {
        // Both flags are written each time, so "poly" also clears legato. A text that is none of
        // the three kinds ends as mono without legato.
        s.mono = kind != "poly";
        s.legato = kind == "legato";
    });
}

void VoiceGlideTabState::choosePriority(std::string_view priority) const
{
    if (!priorityEnabled()) {
        return;
    }
    change([priority](VoiceGlideSettings& s) { s.priority = std::string(priority); });
}

std::vector<GlidePresetMenuItem> VoiceGlideTabState::presetMenu() const
{
    std::vector<GlidePresetMenuItem> items;
    for (const auto& preset : synth_model::voiceGlidePresets()) {
        // The two-character prefix keeps a factory and a user preset of the same name apart;
        // choosePreset() cuts it off again.
        items.push_back({tr_(preset.name), "f|" + std::string(preset.name), false});
    }
    const auto user = m_appSettings.get("glidePresets");
    if (user.is_object()) {
        for (const auto& [name, value] : user.items()) {
            items.push_back({name, "u|" + name, true});
        }
    }
    return items;
}

std::string VoiceGlideTabState::presetHint() const
{
    return tr_("Preset ({n})", {{"n", std::to_string(presetMenu().size())}});
}

void VoiceGlideTabState::choosePreset(std::string_view value)
{
    // substr(2) throws on a text shorter than two characters, so a value with nothing after its
    // prefix becomes an empty name here.
    const std::string name(value.size() > 2 ? value.substr(2) : std::string_view{});
    std::optional<VoiceGlideSettings> chosen;
    if (value.starts_with("f|")) {
        chosen = synth_model::voiceGlidePreset(name);
    }
    else if (value.starts_with("u|")) {
        const auto user = m_appSettings.get("glidePresets");
        if (user.is_object() && user.contains(name)) {
            try {
                chosen = VoiceGlideSettings::fromJson(user.at(name));
            }
            catch (const std::exception& e) {
                // Only the message changes: the name field and the owner's settings stay as they
                // were.
                m_statusText = tr_("Gabim: {e}", {{"e", shell::userErrorTextIn(tr_.language(), e)}});
                m_changed.notify();
                return;
            }
        }
    }
    if (!chosen) {
        return;
    }
    m_nameField = name;
    m_changed.notify();
    if (m_onChanged) {
        m_onChanged(std::move(*chosen));
    }
}

void VoiceGlideTabState::toggleOther()
{
    m_otherExpanded = !m_otherExpanded;
    m_changed.notify();
}

void VoiceGlideTabState::setNameField(std::string text)
{
    m_nameField = std::move(text);
}

shell::Outcome VoiceGlideTabState::save()
{
    shell::Outcome outcome = synth_model::storeGlidePreset(m_appSettings, m_nameField, m_settings);
    // A cancelled save keeps the previous message and tells no listener.
    if (outcome.kind != shell::OutcomeKind::cancelled) {
        m_statusText = tr_(outcome.text, outcome.params);
        m_changed.notify();
    }
    return outcome;
}

} // namespace brovane::tone_generator
