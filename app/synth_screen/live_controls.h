#pragma once
// The live page's layer strip, side column and shortcut bar: the layer taps, the harmony level, the transposition
// with its two press buttons, the HOLD switches, what their buttons read, and the ISO PADS dialog's part list. What
// they need of the window is handed in when they are made: the play state, the pads and the current part by
// reference, the rest as links. UI thread.
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"
#include "app/synth_model/set_sound_source.h"
#include "app/synth_model/synth_play_state.h"
#include "app/synth_screen/iso_pads.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_screen {

class LiveControls {
  public:
    struct Links {
        // Runs a change of what the window shows so that it redraws once after it.
        std::function<void(const std::function<void()>& change)> change;
        // The running synth takes the harmony level at once.
        std::function<void(double level)> harmonyLevelChanged;
        // The sound on a part; null for none.
        std::function<synth_engine::SynthSoundPtr(int part)> partSound;
        // Whether the part is among those in use.
        std::function<bool(int part)> partUsable;
        std::function<shell::Subscription(std::function<void()> listener)> onChanged;
        // The parts in use in part order, and the long press on a layer: the part made current.
        std::function<std::vector<int>()> activeParts;
        std::function<void(int part)> selectPart;
    };
    LiveControls(shell::PageContext& context, synth_model::SynthPlayState& play, const IsoPads& isoPads,
                 int& currentPart, Links links);
    LiveControls(const LiveControls&) = delete;
    LiveControls& operator=(const LiveControls&) = delete;

    synth_model::SynthPlayState& play() { return m_play; }
    const synth_model::SynthPlayState& play() const { return m_play; }
    const shell::PageContext& context() const { return m_context; }
    [[nodiscard]] shell::Subscription onChanged(std::function<void()> listener) const
    {
        return m_links.onChanged(std::move(listener));
    }

    int currentPart() const { return m_currentPart; }
    std::vector<int> activeParts() const { return m_links.activeParts(); }
    void selectPart(int part) { m_links.selectPart(part); }

    bool tercaHold() const { return m_tercaHold; }
    bool scalaHold() const { return m_scalaHold; }
    double harmonyVolume() const { return m_harmonyVolume; }
    // Transposition buttons held now, and whether both were held together since the last all-up.
    int transposeKeysDown() const { return m_transposeKeysDown; }
    bool transposeBothHeld() const { return m_transposeBothHeld; }

    // The ISO and TERCA buttons: the harmony's iso drone or its voices on or off.
    void toggleIso();
    void toggleHarmony();
    // Makes the part current; a part with a sound also flips its on switch. Nothing goes to the synth: the
    // routing reads the switch at the next note.
    void tapLiveLayer(int part);
    // Kept in 0..1: the synth (while it runs) takes the level at once; the window keeps it for its next start and
    // performances.
    void setHarmonyLevel(double level);
    // A performance's level, kept in 0..1, inside the caller's change; the synth is told by the caller.
    void restoreHarmonyVolume(double level);
    // The page sets how the MIKROTUNER dialog shows; without it openMicroTuner does nothing.
    void setMicroTunerShower(std::function<void()> show) { m_showMicroTuner = std::move(show); }
    void openMicroTuner();
    // Clamped to -12..12; a value equal to the present one changes nothing (no redraw).
    void setTranspose(int semitones);
    void setTercaHold(bool on);
    void setScalaHold(bool on);
    // The raw pointer of a transposition button: a release steps unless both were held together, which resets to
    // 0 at once; a cancel ends a press like a release without stepping. The counters change without a redraw.
    void transposeButtonEvent(int step, bool pressed, bool cancelled);
    int microtunedNoteCount() const;
    // "Upper 1" .. "Upper 12" as "U1" .. "U12", the Lower as "L".
    static std::string liveLayerShortLabel(int part);
    std::string liveLayerSoundName(int part) const;
    bool liveLayerLit(int part) const;
    // "+2", "0", "-3" for the side column; "00", "+5", "-7" for the bar's value box.
    std::string transposeStepperText() const;
    std::string transposeBarText() const;
    std::string microTunerButtonText() const;
    std::string isoPadsButtonText() const;
    std::string tercaButtonText() const;
    std::string scalaButtonText() const;
    // The harmony preset drop-down: the factory presets in table order, then the user's own not named like one
    // ("★ " before the name); the value is the bare name.
    struct HarmonyChoice {
        std::string label;
        std::string name;
    };
    std::vector<HarmonyChoice> liveHarmonyChoices() const;
    // The entry of the active preset; none when no entry carries its name.
    std::optional<std::size_t> liveHarmonyChoiceIndex() const;
    // The ISO PADS dialog's part list: the iso part, then every other part in use with a sound, in part order,
    // each as its name and " · " with the sound's name.
    struct IsoPartChoice {
        int part = 0;
        std::string label;
    };
    std::vector<IsoPartChoice> isoPartChoices() const;

  private:
    std::string tr(std::string_view source, const shell::TextParams& params = {}) const
    {
        return m_context.translate(source, params);
    }

    shell::PageContext& m_context;
    synth_model::SynthPlayState& m_play;
    const IsoPads& m_isoPads;
    int& m_currentPart;
    Links m_links;
    std::function<void()> m_showMicroTuner;
    bool m_tercaHold = false;
    bool m_scalaHold = false;
    int m_transposeKeysDown = 0;
    bool m_transposeBothHeld = false;
    double m_harmonyVolume = 1.0;
};

} // namespace brovane::synth_screen
