#pragma once
// What the sound designer does to the synth's library and its preview part: oscillator presets and their apply,
// the offer of the save dialog and the storing of a tone into "toneDesigns", the live preview of the tone, the
// labels of the glide shapes, and the one-shot timer that lets a burst of edits reach the preview only once.
#include "app/shell/app_settings.h"
#include "app/shell/outcome.h"
#include "app/shell/text_params.h"
#include "app/shell/ui_thread.h"
#include "app/synth_model/library_sound_font.h"
#include "app/synth_model/patch_zone_builder.h"
#include "app/synth_model/synth_patch.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_model {

// ---- Oscillator presets -----------------------------------------------------------------------------------------

// The keys of an oscillator's sound source and its switch: a preset never holds them and never changes them.
inline constexpr std::array<std::string_view, 9> oscSourceKeys = {"on",    "type",  "wave",   "pd",        "pdAmount",
                                                                  "shape", "pulse", "sample", "sampleName"};

struct OscPreset {
    std::string_view name; // an Albanian source text, shown translated
    nlohmann::ordered_json entries;
};

// The twelve built-in presets in menu order; each sets the oscillator's own envelope and a few colour settings.
const std::vector<OscPreset>& builtInOscPresets();

// Every key of the oscillator's stored form but the source keys, in that form's order.
nlohmann::ordered_json oscPresetFromOscillator(const SynthOscillator& oscillator);

// Writes the preset's keys, source keys left out, over the oscillator's stored form and reads it back, so the
// usual clamps and fallbacks hold and the wave or sample stays.
void applyOscPreset(SynthOscillator& oscillator, const nlohmann::ordered_json& preset);

struct OscPresetMenuItem {
    std::string label;
    std::string value;
    bool divider = false; // a line between groups; label and value empty

    friend bool operator==(const OscPresetMenuItem&, const OscPresetMenuItem&) = default;
};

// "+save", then the user's presets ("★ " + name, "user:" + name) after a divider when there are any, then a divider
// and the built-in presets under their translated names ("app:" + name). `userPresets` is the settings'
// "oscPresets".
std::vector<OscPresetMenuItem> oscPresetMenuItems(const nlohmann::ordered_json& userPresets,
                                                  const shell::Translator& tr);

struct ChosenOscPreset {
    std::string shownName; // the user's name as stored, or the built-in name translated
    nlohmann::ordered_json preset;
};

// The preset a menu value names: "user:" + a name among the user's presets, any other value the built-in preset
// named after its first four characters ("app:"). None when there is no such preset.
std::optional<ChosenOscPreset> chosenOscPreset(std::string_view value, const nlohmann::ordered_json& userPresets,
                                               const shell::Translator& tr);

// Stores the oscillator's preset under the trimmed name in "oscPresets" (replacing one of that name in its place)
// and saves the settings. A blank name stores nothing (cancelled). When the settings cannot be written the entry
// is put back as it was and the outcome is "Gabim: {e}".
shell::Outcome storeOscPreset(shell::AppSettings& settings, std::string_view name, const SynthOscillator& oscillator);

// Stores the voice settings under the trimmed name in "glidePresets" (replacing one of that name in its place) and
// saves the settings, with storeOscPreset's outcomes: cancelled for a blank name, "Gabim: {e}" with the entry put
// back when the settings cannot be written, else "Glide \"{n}\" u ruajt te presetet e tua.".
shell::Outcome storeGlidePreset(shell::AppSettings& settings, std::string_view name,
                                const synth_engine::VoiceGlideSettings& voice);

// ---- Saving a tone ----------------------------------------------------------------------------------------------

// "exp" -> "E butë" and the rest, translated; a key without a label is shown as it is.
const std::vector<std::pair<std::string_view, std::string_view>>& glideShapeLabels();
std::string glideShapeLabel(std::string_view curve, const shell::Translator& tr);

// What the save dialog is given, every text already translated.
struct ToneSaveOffer {
    std::string title;
    std::string initialName;
    std::set<std::string> existingNames;
    std::string groupLabel;
    std::vector<std::string> groups;
    std::optional<std::string> initialGroup;
    std::string noGroupLabel;
    std::vector<std::string> pathPrefix;
    std::string file;
    std::vector<std::string> summary;
    std::string note;
};

// The offer for a tone whose name field holds `nameField`, opened for the part `partName`.
ToneSaveOffer toneSaveOffer(const SynthPatch& tone, std::string_view nameField, const shell::AppSettings& settings,
                            std::string_view partName, const shell::Translator& tr);

// Names the tone and files it under the category (none: no category), stores it in "toneDesigns" under the name
// (replacing a tone of that name) and saves the settings. Refused, with nothing changed, when the name is blank or
// another stored tone has the same number (the sound list tells tones apart by it). When the settings cannot be
// written the entry is put back as it was, the tone is left as it was and the outcome is "Gabim: {e}".
shell::Outcome storeToneDesign(shell::AppSettings& settings, SynthPatch& tone, std::string_view name,
                               const std::optional<std::string>& category);

// ---- Preview ----------------------------------------------------------------------------------------------------

inline constexpr std::chrono::milliseconds tonePreviewDelay{120};
inline constexpr std::chrono::milliseconds samplerPreviewDelay{150};

// Hands a copy of the tone, with the resolver for its sample oscillators, and a copy of its voice settings to the
// preview part. Any error gives "Gabim: {e}".
shell::Outcome pushTonePreview(const TonePreviewHooks& hooks, const SynthPatch& tone, const SampleResolver& resolver);

// One pending run at a time on the UI thread: scheduling again cancels the pending one, so a burst of edits runs
// the push once, `delay` after the last. Destroying the debouncer cancels what is pending.
class PreviewDebouncer {
  public:
    PreviewDebouncer(shell::UiThread& ui, std::chrono::milliseconds delay);
    ~PreviewDebouncer();
    PreviewDebouncer(const PreviewDebouncer&) = delete;
    PreviewDebouncer& operator=(const PreviewDebouncer&) = delete;

    void schedule(std::function<void()> run);
    void cancel();
    bool pending() const { return m_timer != 0; }

  private:
    shell::UiThread& ui_;
    std::chrono::milliseconds m_delay;
    shell::UiThread::TimerId m_timer = 0;
};

} // namespace brovane::synth_model
