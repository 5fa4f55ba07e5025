#pragma once
// The sound designer's state: the tone being edited (the synth and the settings only ever get copies of it), the
// name field, the start-from and category menus, the random tone, the save into the synth's library and the
// preview, which reaches the synth's preview part 120 ms after the last change of the sound. Everything runs on
// the UI thread, the preview timer included; there is never more than one pending preview.
#include "app/shell/listeners.h"
#include "app/shell/outcome.h"
#include "app/shell/page_context.h"
#include "app/synth_model/library_sound_font.h"
#include "app/synth_model/patch_zone_builder.h"
#include "app/synth_model/random_tone.h"
#include "app/synth_model/set_sound_source.h"
#include "app/synth_model/synth_patch.h"
#include "app/synth_model/tone_design.h"
#include "app/tone_generator/tone_generator_dialogs.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::tone_generator {

// What the save dialog closed with: the name and the category (none for no category).
struct ToneNameChoice {
    std::string name;
    std::optional<std::string> category;
};

// The inputs of one opening; they do not change while the dialog is open.
struct ToneGeneratorDialogInputs {
    synth_model::TonePreviewHooks hooks;
    std::filesystem::path designsFolder;
    // None starts from "Oriental Lead".
    std::optional<synth_model::SynthPatch> startTone;
    // The synth's current sound list, for the oscillators that play a sample.
    std::function<std::vector<synth_engine::SynthSound>()> sources;
    synth_model::SampleResolver sampleResolver;
    // A new sampler instrument; `done` hears its sound, or none.
    std::function<void(std::function<void(std::optional<synth_engine::SynthSound>)> done)> openSampler;
    // The preset name dialog, the multisample picker and the sampler the oscillator editors ask through; none
    // gives the Qt dialogs over the sound designer.
    std::shared_ptr<ToneGeneratorDialogs> dialogs;
    // The synth part that takes the saved tone.
    std::string partName;
    // The library's save dialog (modal); none when it was dismissed.
    std::function<std::optional<ToneNameChoice>(const synth_model::ToneSaveOffer&)> showToneNameDialog;
};

// One entry of the start-from menu. Headers cannot be chosen.
struct StartMenuItem {
    std::string value; // "h|" + category, "p|" + factory tone, "s|" + saved tone, "h|*" for the saved header
    std::string text;  // already in the user's language; tone names as they stand
    bool header = false;
    bool operator==(const StartMenuItem&) const = default;
};

class ToneGeneratorState {
  public:
    ToneGeneratorState(shell::PageContext& context, ToneGeneratorDialogInputs inputs);
    ~ToneGeneratorState();
    ToneGeneratorState(const ToneGeneratorState&) = delete;
    ToneGeneratorState& operator=(const ToneGeneratorState&) = delete;

    shell::PageContext& context() const { return context_; }
    const ToneGeneratorDialogInputs& inputs() const { return m_inputs; }
    const synth_model::SynthPatch& tone() const { return m_tone; }

    const std::string& nameField() const { return m_nameField; }
    // Typing in the name field: the sound does not change, so nothing reaches the synth.
    void setNameField(std::string text);
    // The name field without blanks at either end, or "Vex Tone" when that leaves nothing.
    std::string toneName() const;

    // A change of the sound: applied and redrawn, then the preview is scheduled.
    void update(const std::function<void(synth_model::SynthPatch&)>& change);
    // An editor's outcome on the status line; a cancelled one shows nothing.
    void report(const shell::Outcome& outcome);
    // The number of oscillators used, 1..12, through update(): the last one used is made to sound (level 0.5 when
    // it had none), the ones beyond keep their settings for a later raise, and the shown group stays in range.
    void setOscillatorCount(int count);
    // Restarts the 120 ms wait for the preview.
    void schedulePreview();
    // A copy of the tone to the synth's preview part, with a copy of its voice settings. An error shows
    // "Gabim: {e}" and editing goes on.
    void pushPreview();
    // The tone (copied) and its name in the field, through update().
    void loadTone(const synth_model::SynthPatch& tone);

    // Rebuilt for every redraw: the categories with their factory tones, then the saved tones.
    std::vector<StartMenuItem> startMenu() const;
    // "p|" loads a factory tone, "s|" a saved one; headers and unknown values do nothing.
    void chooseStart(const std::string& value);
    // The ten categories, then the tone's own when it is another one (values, untranslated).
    std::vector<std::string> categoryMenu() const;
    // A plain change of the view: the synth does not hear of it. None clears the category.
    void chooseCategory(const std::optional<std::string>& category);

    // "Surprizë": a random playable tone with a random name.
    void surpriseTone();
    // "Ruaj": the library's save dialog, then the tone into "toneDesigns" and the dialog closed with the name.
    shell::Outcome saveTone();
    // "Eksporto .sf2": the tone under the name field's name as a SoundFont in the designs folder; the bytes are made
    // here, the file is written on the context's task runner, and the outcome shows on the status line while the
    // dialog is open.
    void exportSoundFont();
    // "Mbyll", a save, or the opener taking the dialog away: the pending preview is dropped and the synth's
    // preview part emptied. Only the first call does anything.
    void close();
    // "Mbyll" and the dialog's own close: a design changed since the dialog opened asks first. "Ruaj" runs the save
    // (whose dialog may be cancelled), "Hidh" closes, "Anulo" keeps the dialog as it is. True when the dialog went.
    bool closeAsked();
    // The tone or its name changed since the dialog opened.
    bool edited() const { return m_edited; }
    bool isOpen() const { return open_; }
    // The name the tone was saved under, once a save closed the dialog.
    const std::optional<std::string>& result() const { return m_result; }

    // The status line; none shows the hint.
    const std::optional<std::string>& status() const { return m_status; }
    bool pendingPreview() const { return m_preview.pending(); }

    // The clock and generator of the random tone (tests hold the clock still).
    synth_model::RandomToneSource randomTones;
    int surpriseCount = 1;
    int selectedGroup = 0;
    std::string selectedDedicated = "bendUp";

    // Told after every change of what the dialog shows.
    shell::Listeners<>& changed() { return m_changed; }

  private:
    void setStatus(std::string text);
    void notify() { m_changed.notify(); }

    shell::PageContext& context_;
    ToneGeneratorDialogInputs m_inputs;
    synth_model::SynthPatch m_tone;
    std::string m_nameField;
    synth_model::PreviewDebouncer m_preview;
    std::optional<std::string> m_status;
    std::optional<std::string> m_result;
    bool open_ = true;
    bool m_edited = false;
    shell::Listeners<> m_changed;
    // Held by the export's finish, which may come after the state is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace brovane::tone_generator
