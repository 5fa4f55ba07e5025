/*
 * Formats the values the part dialogs show and holds the working copy of the voices and glide
 * dialog. The text functions depend only on their arguments and keep nothing. Slider handlers go
 * through change(), while choosePreset replaces the whole working copy once a preset has been
 * read. The values that glidePresetEntries builds are taken apart again by choosePreset, so their
 * two-character prefixes must stay the same in both.
 */
#include "app/synth_panels/part_dialog_states.h"

#include "app/tone_generator/voice_glide_tab_state.h"

#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/synth_engine/stored_record_error.h"
#include "app/synth_model/voice_glide_presets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace brovane::synth_panels {

namespace {

std::string fixed(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Only the plus sign is added by hand, since to_string writes the minus itself; 0 stays unsigned.
std::string signedCents(int fine)
{
    return (fine > 0 ? "+" : "") + std::to_string(fine);
}

// Halves round away from zero, so 63.5 becomes 64, and the limits apply after rounding.
int rounded(double value, int low, int high)
{
    return std::clamp(static_cast<int>(std::lround(value)), low, high);
}

} // namespace

std::string formatGlideTime(int value)
{
    // One rule for every glide time on the screens: the sound designer's.
    return tone_generator::glideTimeText(value);
}

std::string formatEnvelopeScale(int controller, int value, const shell::Translator& translate)
{
    if (value == 64)
        return translate("origjinal");
    // Sustain has two scales that share the centre. Above it the text is a gain over the 63 steps
    // left, so 127 reads "+100%"; below it the text is the share that remains, so 32 reads "50%".
    if (controller == 79) {
        if (value > 63)
            return "+" + std::to_string(std::lround((value - 64) / 63.0 * 100)) + "%";
        return std::to_string(std::lround(value / 64.0 * 100)) + "%";
    }
    // Sixteen steps double or halve the factor: 80 reads "× 2.0" and 48 reads "× 0.50". Factors
    // below 1 get a second decimal, so that 0 reads "× 0.06" and not "× 0.1".
    const double factor = std::pow(2.0, (value - 64) / 16.0);
    return "× " + fixed(factor, factor >= 1 ? 1 : 2);
}

std::string tuneValueText(int fine)
{
    return signedCents(fine) + " cent";
}

std::string tuneButtonText(int fine)
{
    return fine == 0 ? "Tune" : signedCents(fine) + "c";
}

std::array<TuneStep, 4> tuneSteps(int part)
{
    const std::string index = std::to_string(part);
    return {TuneStep{"tuneM10", "-10", -10}, TuneStep{"synthPartTuneDown" + index, "-1", -1},
            TuneStep{"synthPartTuneUp" + index, "+1", 1}, TuneStep{"tuneP10", "+10", 10}};
}

const std::array<EnvelopeRow, 4>& envelopeRows()
{
    static const std::array<EnvelopeRow, 4> rows{{{73, "Attack", "sa shpejt hyn tingulli"},
                                                  {75, "Decay", "sa shpejt bie pas goditjes"},
                                                  {79, "Sustain", "niveli kur mban tastin"},
                                                  {72, "Release", "sa zgjat pasi lëshon tastin"}}};
    return rows;
}

std::string adsrTitle(const std::string& partLabel, const std::optional<std::string>& soundName)
{
    return "ADSR · " + partLabel + (soundName ? " · " + *soundName : "");
}

void VoiceGlideDialogState::change(const std::function<void(synth_engine::VoiceGlideSettings&)>& edit)
{
    // If the edit throws, the working copy is still the old one, because it is replaced only after
    // the edit returns.
    synth_engine::VoiceGlideSettings next = m_settings.copy();
    edit(next);
    m_settings = std::move(next);
}

void VoiceGlideDialogState::setGlide(double value)
{
    change([&](auto& s) { s.glide = rounded(value, 0, 127); });
}

void VoiceGlideDialogState::setDepth(double value)
{
    change([&](auto& s) { s.dp = rounded(value, 0, 100); });
}

void VoiceGlideDialogState::setGlide2(double value)
{
    change([&](auto& s) { s.glide2 = rounded(value, 0, 127); });
}

// Factory presets come first. The prefix keeps a user preset apart from a factory one of the same
// name.
std::vector<GlidePresetEntry> glidePresetEntries(const shell::AppSettings& settings)
{
    std::vector<GlidePresetEntry> entries;
    for (const auto& preset : synth_model::voiceGlidePresets())
        entries.push_back({"f|" + std::string(preset.name), std::string(preset.name)});
    const shell::Json user = settings.get("glidePresets");
    if (user.is_object())
        for (const auto& [name, stored] : user.items())
            entries.push_back({"u|" + name, name});
    return entries;
}

bool VoiceGlideDialogState::choosePreset(const std::string& value, const shell::AppSettings& settings)
{
    if (value.size() < 2 || (value.rfind("u|", 0) != 0 && value.rfind("f|", 0) != 0))
        return false;
    // Only the first two characters are cut off, so a name may itself contain "|".
    const std::string name = value.substr(2);
    std::optional<synth_engine::VoiceGlideSettings> chosen;
    if (value[0] == 'f')
        chosen = synth_model::voiceGlidePreset(name);
    else {
        // The stored presets are read again here, so one deleted after the menu was built is
        // turned down.
        const shell::Json user = settings.get("glidePresets");
        if (!user.is_object() || !user.contains(name) || !user[name].is_object())
            return false;
        try {
            chosen = synth_engine::VoiceGlideSettings::fromJson(user[name]);
        }
        catch (const synth_engine::StoredRecordError&) {
            return false;
        }
    }
    // An unknown factory name leaves this empty. Settings and name are set only after this test,
    // so they change together or not at all.
    if (!chosen)
        return false;
    m_settings = std::move(*chosen);
    m_presetName = name;
    return true;
}

} // namespace brovane::synth_panels
