#pragma once
// What the window does to its parts: which parts play, the sound each holds and the pick's preview note, the
// strip's switches and levels, the part dialogs and one-touch presets, the Upper presets and the organ Keyboard Sets.
// The parts' settings live in the play state and their sounds in the engine's slots, both handed in; what else the
// window lends (its redraw, the synth's port, the sound list, the tone preview...) comes as links. UI thread.
#include "app/shell/page_context.h"
#include "app/synth_model/engine_access.h"
#include "app/synth_model/organ_keyboard_sets.h"
#include "app/synth_model/set_sound_source.h"
#include "app/synth_model/synth_patch.h"
#include "app/synth_model/synth_play_state.h"
#include "app/synth_window/synth_window.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_screen {

class PartActions {
  public:
    struct Links {
        // Runs a change so that the window redraws once after it.
        std::function<void(const std::function<void()>& change)> change;
        // What the window plays (the synth's port and the recorder), and the port alone.
        std::function<void(const std::vector<int>& message)> emit;
        std::function<void(const std::vector<int>& message)> sendToPort;
        // The running synth held for one step (empty while it is off), and whether it runs.
        std::function<synth_model::EngineAccess()> engine;
        std::function<bool()> engineOn;
        // The part takes voice and glide settings and goes to the synth.
        std::function<void(int part, const synth_engine::VoiceGlideSettings& settings)> applyVoiceGlide;
        // The part's sound as the window plays it, and the part's settings sent to the synth.
        std::function<synth_engine::SynthSoundPtr(int part)> partSound;
        std::function<void(int part)> pushPart;
        // Writes the settings file; a failure shows on the status line.
        std::function<bool()> saveSettings;
        // Runs a step later on this thread, while the window is still there.
        std::function<void(std::function<void()> step)> defer;
        // Long work on a worker under the busy overlay.
        std::function<void(const synth_model::StatusText& message, synth_window::SynthWindow::BusyWork work,
                           bool cancellable)>
            runBusy;
        // The live view is on; a set is opened here as a sound source.
        std::function<bool()> liveMode;
        std::function<bool()> setLibrariesOpen;
        // The velocity of the on-screen keys (the preview note's).
        std::function<int()> velocity;
        // The sound list, and its rebuild after a library change.
        std::function<const std::vector<synth_engine::SynthSound>&()> sounds;
        std::function<void()> invalidateSounds;
        // The sound a stored sound key names, or none.
        std::function<synth_engine::SynthSoundPtr(const std::optional<std::string>& id)> findSound;
        // The browser turns to the library.
        std::function<void(const std::string& library)> showLibrary;
        // The tone preview: its hooks for a dialog, its end, and the bend a patch brings over the part's own.
        std::function<synth_model::TonePreviewHooks()> previewHooks;
        std::function<void()> endPreview;
        std::function<std::optional<synth_engine::JoystickSettings>(
            const synth_model::SynthPatch& patch, const std::optional<synth_engine::JoystickSettings>& current)>
            patchBend;
        // The sets a Sampler opened from here may take multisamples from.
        std::function<std::function<std::vector<sampler::OpenSet>()>()> samplerOpenSets;
        // Adds a library file and hands over its first sound, or none.
        std::function<void(const std::string& path, std::function<void(std::optional<synth_engine::SynthSound>)> done)>
            addLibraryFile;
        // Hands the keyboard focus back to the window after a dialog.
        std::function<void()> takeKeysFocus;
        // One line of text through the window's prompt; none when cancelled or blank.
        std::function<std::optional<std::string>(const std::string& title, const std::string& initial)> askText;
    };
    // `slots` are the engine's part sound slots, `currentPart` the window's; `alive` is false once the window is gone.
    PartActions(shell::PageContext& context, const synth_window::SynthWindowServices& services,
                synth_model::SynthPlayState& play, synth_engine::PartSoundSlots& slots, int& currentPart,
                std::weak_ptr<const bool> alive, Links links);
    ~PartActions();
    PartActions(const PartActions&) = delete;
    PartActions& operator=(const PartActions&) = delete;

    // Which parts play.
    bool partUsable(int part) const;
    std::vector<int> activePartIndexes() const;
    bool lowerPartOn() const;
    // A Keyboard Set on the parts, a set opened here or a set open in Merge.
    bool korgSetInUse() const;
    void selectPart(int part);
    // The part's fine tune plus the stored "synthTuneCents".
    double partTuneCents(int fine) const;
    // `ready` runs on the UI thread once the sound can play: for a Sound of an opened Korg set when its samples are
    // decoded and its zone records made (with the number of samples the load added), for any other sound at once.
    void setPartSound(int part, synth_engine::SynthSoundPtr sound, std::function<void(int loaded)> ready = {});
    // The sound on the current part, switched on; a designed tone brings its voice, glide and bend. Then a short
    // preview note, for a set Sound once its samples are ready.
    void pickSoundForPart(const synth_engine::SynthSound& sound);
    // A part without a sound stays off.
    void setPartOn(int part, bool on);
    void setPartVolume(int part, double value);
    void setPartPan(int part, double value);
    void stepPartOctave(int part, int step);
    // Controller 5 is the glide time of the part's voice settings.
    void setPartCc(int part, int controller, int value);
    void setPartMono(int part, bool on);

    // The pick's preview note, and whether a pick plays one.
    bool auditionOnPick() const { return m_auditionOnPick; }
    void setAuditionOnPick(bool on);
    // Ends the preview note now; a preview note cut off by the window stopping forgets its note-off instead.
    void cancelAudition();
    void forgetAudition();

    // Part dialogs and one-touch presets. The dialogs come through the services; the voices and glide dialog
    // changes the part only when closed with "Përdor", the tune dialog changes it as it goes.
    void openVoiceGlideDialog(int part, bool otherSettingsOnly = false);
    void openTuneDialog(int part);
    // Fine tune in cents, kept in -100..100, with the performance; the engine gets it with the global tuning.
    void setPartFine(int part, int cents);
    // All notes off, then the part plays mono legato with vibrato, reverb and a light delay.
    void applySoloOriental(int part);
    // The default controllers and a default poly mode, without an all-notes-off.
    void resetPartEffects(int part);
    // The patch picker over the sound list; the sound tapped goes on the part.
    void browseSoundForPart(int part);
    // The tone generator on the patch (none: a new tone), through services.runToneGenerator; the tone it saved
    // goes on the current part with its voice and bend.
    void choosePatchForPart(const std::optional<synth_model::SynthPatch>& patch = std::nullopt);
    // The stored design of a "Vex Patches" sound; none for other sounds and for a damaged design.
    std::optional<synth_model::SynthPatch> patchForSound(const synth_engine::SynthSound* sound) const;
    // The part takes the patch's voice and glide and, when it brings one, its bend.
    void applyPatchVoice(int part, const synth_model::SynthPatch& patch);
    // A part's Sound or Drum Kit of an opened Korg set in the sound viewer: where the set uses it is read on a
    // worker under the busy overlay, then the viewer shows. Nothing for any other sound.
    void showPartSoundDetails(int part);
    // Whether the part's sound comes from an opened Korg set with what the viewer needs.
    bool partHasSetSoundDetails(int part) const;
    // A dialog over the synth (the tone generator, the sampler) is open: incoming notes go to its preview.
    bool toneGeneratorOpen() const { return m_toneGeneratorOpen; }
    void setToneGeneratorOpen(bool open) { m_toneGeneratorOpen = open; }

    // Upper presets: one part's setup under a name in "trackPresets", loaded onto any part.
    shell::Json upperPresetToJson(int part) const;
    // False when the preset names a sound that is not found (everything else still loads).
    bool applyUpperPreset(int part, const shell::Json& preset);
    void loadUpperPresetNamed(int part, const std::string& name);
    // Asks for the name (the part's sound name proposed) and stores the part's preset under it, trimmed.
    void saveUpperPreset(int part, const synth_model::SynthPlayState::AskName& askName);
    // The same, asked through the window's own text prompt.
    void saveUpperPreset(int part);

    // Organ Keyboard Sets. The button: the picker over the open sets' Keyboard Sets, or the status line's hint
    // when there are none; the one picked is applied.
    void pickOrganKeyboardSet();
    // Its four sounds on Upper 1-3 and the Lower (every other part emptied), Upper 1 and the Lower on, levels and
    // pans to their start with CC 7 and 10 straight to the synth's port, in one state change.
    void applyOrganKeyboardSet(const synth_model::OrganKeyboardSet& set);
    // The Keyboard Set whose sounds the parts hold; a sound picked or a performance applied ends it.
    const std::optional<std::string>& keyboardSetName() const { return m_keyboardSetName; }
    void setKeyboardSetName(std::optional<std::string> name) { m_keyboardSetName = std::move(name); }

    // How many sounds the last performance applied did not find.
    int missingSounds() const { return m_missingSounds; }
    void setMissingSounds(int count) { m_missingSounds = count; }

  private:
    bool mounted() const;
    std::string tr(std::string_view source, const shell::TextParams& params = {}) const
    {
        return m_context.translate(source, params);
    }
    // The pick's preview note on the part, while it still holds the sound and the synth runs.
    void auditionPick(int part, const synth_engine::SynthSoundPtr& sound);

    shell::PageContext& m_context;
    const synth_window::SynthWindowServices& m_services;
    synth_model::SynthPlayState& m_play;
    synth_engine::PartSoundSlots& m_slots;
    int& m_currentPart;
    std::weak_ptr<const bool> m_alive;
    Links m_links;
    bool m_auditionOnPick = true;
    bool m_toneGeneratorOpen = false;
    std::optional<std::string> m_keyboardSetName;
    int m_missingSounds = 0;
    std::optional<shell::UiThread::TimerId> m_auditionTimer;
    std::optional<std::vector<int>> m_auditionNoteOff;
};

} // namespace brovane::synth_screen
