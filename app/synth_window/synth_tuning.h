#pragma once
// The microtuner, the own scales and the harmony presets of the synth window: built-in maqams on any tonic, offsets
// edited key by key, own scales kept by name in "synthScales", and the harmony dialog. Every change is one state
// change of the window and ends with the scale in the engine. UI thread.
#include "app/synth_window/synth_window.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_window {

class SynthTuning {
  public:
    // What the tuning reaches of the window: one state change of it (the change, then the page shows it), its
    // change listeners, and the page's dialogs (a line of text, untrimmed, none when cancelled; the harmony dialog
    // on a preset, scale name and tonic, answering the preset to use). A dialog left unset does nothing.
    struct Links {
        std::function<void(const std::function<void()>& change)> change;
        std::function<shell::Subscription(std::function<void()> listener)> onChanged;
        std::function<std::optional<std::string>(const std::string& title, const std::string& initial)> askText;
        std::function<std::optional<synth_model::HarmonyPreset>(const synth_model::HarmonyPreset& preset,
                                                                const std::string& scaleName, int tonic)>
            runHarmonyDialog;
    };
    // `mounted` is false once the window is gone.
    SynthTuning(shell::PageContext& context, synth_model::SynthPlayState& play, std::weak_ptr<const bool> mounted,
                Links links)
        : m_context(context), m_play(play), m_mounted(std::move(mounted)), m_links(std::move(links))
    {
    }

    synth_model::SynthPlayState& play() { return m_play; }
    const synth_model::SynthPlayState& play() const { return m_play; }
    std::string translate(std::string_view source) const { return m_context.translate(source); }
    [[nodiscard]] shell::Subscription onChanged(std::function<void()> listener)
    {
        return m_links.onChanged ? m_links.onChanged(std::move(listener)) : shell::Subscription();
    }

    static bool isBuiltInScale(std::string_view name);
    // The names of "synthScales" a list shows: sorted, without those a built-in name hides.
    std::vector<std::string> ownScaleNames() const;
    bool isOwnScale(const std::string& name) const;
    // An own scale of that name, else the built-in one on its own tonic ("Equal" keeps the tonic).
    void chooseScale(const std::string& name);
    // The built-in scale on the tonic, with its lowered notes on the status line.
    void applyMaqam(const std::string& name, int tonic);
    // Only a built-in scale moves to another tonic; an own or edited one keeps its offsets and its tonic.
    void chooseScaleRoot(int tonic);
    void loadOwnScale(const std::string& name);
    // Asks for a name (the scale's own, or a built-in one's with " 2") and keeps the offsets under it.
    void saveScale();
    void deleteOwnScale();
    // One offset, clamped to -100..100; the scale becomes the user's own.
    void setScaleOffset(int pitchClass, int cents);
    // 0 -> -50 -> +50 -> 0; any other offset goes to 0.
    void cycleQuarterTone(int pitchClass);
    // "quarter" or "cent"; into "cent" with no key chosen, the tonic is chosen.
    void setMicroEditMode(const std::string& mode);
    void setMicroPickFromKeys(bool on);
    void selectMicroKey(int pitchClass);
    void setBlockOutsideScale(bool on);
    // The harmony dialog on the active preset; the preset it answers is applied.
    void editHarmony();
    // Asks for a name and keeps the active preset under it among the own harmony presets.
    void saveHarmonyPreset();
    std::string microEditMode = "quarter";

  private:
    shell::AppSettings& settings() const { return m_context.settings; }
    std::string tr(std::string_view source) const { return m_context.translate(source); }
    void change(const std::function<void()>& step);
    bool mounted() const;

    shell::PageContext& m_context;
    synth_model::SynthPlayState& m_play;
    std::weak_ptr<const bool> m_mounted;
    Links m_links;
};

} // namespace brovane::synth_window
