#pragma once
// The part strips and the part dialogs over them: which strips show their effects, what a strip marks as changed,
// and every action a strip or dialog starts on a part. The parts themselves, their sounds and the actions are the
// window's, handed in when the state is made. UI thread.
#include "app/shell/page_context.h"
#include "app/synth_model/synth_patch.h"
#include "app/synth_model/synth_play_state.h"

#include <functional>
#include <optional>
#include <set>

namespace brovane::synth_panels {

class PartStrips {
  public:
    struct Links {
        // The part as it plays now and its sound (null for none); the current part.
        std::function<const synth_model::SynthPart&(int part)> part;
        std::function<synth_engine::SynthSoundPtr(int part)> sound;
        std::function<int()> currentPart;
        // Runs a change of what the strips show so that the window redraws once after it.
        std::function<void(const std::function<void()>& change)> change;
        // Every redraw of the window.
        std::function<shell::Subscription(std::function<void()> listener)> onChanged;

        std::function<void(int part)> select;
        std::function<void(int part, bool on)> setOn;
        std::function<void(int part, double value)> setVolume;
        std::function<void(int part, double value)> setPan;
        std::function<void(int part, int step)> stepOctave;
        std::function<void(int part, int controller, int value)> setController;
        std::function<void(int part, bool on)> setMono;
        std::function<void(int part, int cents)> setFine;
        // The patch picker, the sound viewer of a set's Sound and whether the part's sound has what it needs.
        std::function<void(int part)> browseSound;
        std::function<void(int part)> openSetSoundEditor;
        std::function<bool(int part)> hasSetSoundDetails;
        // The stored design of a designed sound, and the tone generator on it.
        std::function<std::optional<synth_model::SynthPatch>(const synth_engine::SynthSound* sound)> patchForSound;
        std::function<void(const std::optional<synth_model::SynthPatch>& patch)> choosePatch;
        std::function<void(int part)> openTuneDialog;
        std::function<void(int part)> openVoiceGlideDialog;
        std::function<void(int part)> applySoloOriental;
        std::function<void(int part)> resetEffects;
    };
    PartStrips(shell::PageContext& context, Links links);

    const shell::PageContext& context() const { return m_context; }
    std::string translate(std::string_view source, const shell::TextParams& params = {}) const
    {
        return m_context.translate(source, params);
    }

    const synth_model::SynthPart& part(int part) const { return m_links.part(part); }
    synth_engine::SynthSoundPtr sound(int part) const { return m_links.sound(part); }
    bool isCurrent(int part) const { return m_links.currentPart() == part; }
    [[nodiscard]] shell::Subscription onChanged(std::function<void()> listener) const
    {
        return m_links.onChanged(std::move(listener));
    }

    // The strip shows its effect controls; a tap on its FX button flips that.
    bool expanded(int part) const { return m_expanded.contains(part); }
    void toggleExpanded(int part);
    // What the FX button marks: a mono part, or a controller away from its default or not among the defaults.
    bool effectsChanged(int part) const;
    // What the envelope button marks: attack, decay, sustain or release away from the centre.
    bool envelopeChanged(int part) const;

    void select(int part) { m_links.select(part); }
    void setOn(int part, bool on) { m_links.setOn(part, on); }
    void setVolume(int part, double value) { m_links.setVolume(part, value); }
    void setPan(int part, double value) { m_links.setPan(part, value); }
    void stepOctave(int part, int step) { m_links.stepOctave(part, step); }
    void setController(int part, int controller, int value) { m_links.setController(part, controller, value); }
    void setMono(int part, bool on) { m_links.setMono(part, on); }
    void setFine(int part, int cents) { m_links.setFine(part, cents); }
    void browseSound(int part) { m_links.browseSound(part); }
    void openSetSoundEditor(int part) { m_links.openSetSoundEditor(part); }
    bool hasSetSoundDetails(int part) const { return m_links.hasSetSoundDetails(part); }
    std::optional<synth_model::SynthPatch> patchForSound(const synth_engine::SynthSound* sound) const
    {
        return m_links.patchForSound(sound);
    }
    // The part becomes current, then the tone generator opens on the patch.
    void editPatch(int part, const std::optional<synth_model::SynthPatch>& patch);
    void openTuneDialog(int part) { m_links.openTuneDialog(part); }
    void openVoiceGlideDialog(int part) { m_links.openVoiceGlideDialog(part); }
    void applySoloOriental(int part) { m_links.applySoloOriental(part); }
    void resetEffects(int part) { m_links.resetEffects(part); }

  private:
    shell::PageContext& m_context;
    Links m_links;
    std::set<int> m_expanded;
};

} // namespace brovane::synth_panels
