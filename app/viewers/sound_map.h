// The Sound Map and Drum Map: which library preset plays in place of each factory sound, the user's choice of
// another one, a short preview of the sound through the shared MIDI output, and the redirection of drum keys. Every
// change is saved at once into the settings ("soundMap", "drumKeyMap"). UI thread only.
#pragma once

#include "app/devices/midi_out_port.h"
#include "app/formats/factory_sounds.h"
#include "app/shell/app_settings.h"
#include "app/shell/listeners.h"
#include "app/shell/ui_thread.h"
#include "app/synth_model/gm_sound.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::viewers {

using synth_model::LibraryPreset;

// The presets of every loaded library bank that lists them, bank after bank in load order.
std::vector<LibraryPreset> libraryPresets();

class SoundMapState {
  public:
    using LeaseOpener = std::function<std::unique_ptr<devices::MidiOutPort>()>;
    static constexpr int kMaxRows = 400;
    static constexpr int kFirstDrumKey = 35;
    static constexpr int kLastDrumKey = 81;
    static constexpr int kPreviewMs = 600;

    SoundMapState(shell::AppSettings& settings, shell::UiThread& ui, std::vector<LibraryPreset> presets,
                  LeaseOpener openLease);
    ~SoundMapState();
    SoundMapState(const SoundMapState&) = delete;
    SoundMapState& operator=(const SoundMapState&) = delete;

    const std::vector<LibraryPreset>& presets() const { return m_presets; }
    const std::string& query() const { return m_query; }
    bool drumMode() const { return m_drumMode; }
    bool holdsOutput() const { return m_output != nullptr; }

    void setQuery(std::string query);
    void setDrumMode(bool drums);

    // The factory sounds of the current keyboard model of the shown side (drum or not) whose name holds the query,
    // case aside, catalogue order, at most kMaxRows.
    std::vector<const formats::FactorySound*> rows() const;
    // The name of the library preset that plays in place of the sound; "—" when none does.
    std::string presetLabel(const formats::FactorySound& sound) const;
    bool hasOverride(const formats::FactorySound& sound) const;
    // "Kthe si ishte": the override goes and the settings are saved.
    void restore(const formats::FactorySound& sound);
    // The presets the picker offers: the drum kits (bank 128) for a drum sound, every other preset else.
    std::vector<LibraryPreset> candidates(const formats::FactorySound& sound) const;
    // Stores the preset as the sound's override, saves and previews; a preview failure is thrown.
    void choosePreset(const formats::FactorySound& sound, const LibraryPreset& preset);

    // The key a drum key plays ("drumKeyMap"), the key itself without an entry or with one of another form.
    int drumKeyTarget(int key) const;
    // Choosing the key itself removes its entry; either way the settings are saved.
    void chooseDrumKey(int key, int target);

    // Bank select, program change and a note (36 for a drum sound, 60 else, velocity 110) on channel 1 through the
    // output (leased at the first preview), its note-off 600 ms later. Throws what the output throws.
    void preview(const formats::FactorySound& sound);
    // Cancels the pending note-off and gives back the output (whose release silences it).
    void close();

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    void changed();

    shell::AppSettings& m_settings;
    shell::UiThread& m_ui;
    std::vector<LibraryPreset> m_presets;
    LeaseOpener m_openLease;
    std::unique_ptr<devices::MidiOutPort> m_output;
    shell::UiThread::TimerId m_noteOff = 0;
    std::string m_query;
    bool m_drumMode = false;
    shell::Listeners<> m_changes;
};

// The stored text of a preset choice: "120.0.program" for a drum kit, else the preset's real bank select.
std::string soundMapValueOf(const LibraryPreset& preset);
bool isDrumSound(const formats::FactorySound& sound);

} // namespace brovane::viewers
