#pragma once
// The "MIDI Map" dialog's model: the role of each of the sixteen channels, the user's controller assignments and
// the learn button, over the synth's play state. Every edit saves the map at once. UI thread only.
#include "app/shell/listeners.h"
#include "app/synth_model/synth_play_state.h"

#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_model {

class MidiMapDialogState {
  public:
    struct Entry {
        std::string value;
        std::string label;
    };

    MidiMapDialogState(SynthPlayState& play, const shell::Translator& translator);
    ~MidiMapDialogState();
    MidiMapDialogState(const MidiMapDialogState&) = delete;
    MidiMapDialogState& operator=(const MidiMapDialogState&) = delete;

    [[nodiscard]] shell::Subscription onChanged(std::function<void()> listener)
    {
        return m_changed.subscribe(std::move(listener));
    }

    const SynthMidiMap& map() const { return m_play.midiMap(); }
    // "Auto (tastiera)", the parts usable now, "Vetëm akorde (për harmoninë)", "Iso (çdo notë ndez iso-n)", "Injoro".
    std::vector<Entry> roleEntries() const;
    // The assignable controls, then the volume of every part usable now.
    std::vector<Entry> controlEntries() const;
    // The stored value when the list holds it, else the list's first choice ("auto", "master").
    std::string shownRole(int channel) const;
    std::string shownControl(int controller) const;

    // None picked counts as "auto" / "master".
    void pickRole(int channel, const std::optional<std::string>& role);
    void pickControl(int controller, const std::optional<std::string>& control);
    void removeControl(int controller);
    bool learning() const { return static_cast<bool>(m_play.controllerLearn); }
    void toggleLearn();
    void reset();
    // Ends a waiting learn; the dialog calls it however it is closed.
    void close();

  private:
    void save(const SynthMidiMap& map);
    std::string partName(int part) const;
    std::vector<int> usableParts() const;

    SynthPlayState& m_play;
    const shell::Translator& translator_;
    shell::Listeners<> m_changed;
};

} // namespace brovane::synth_model
