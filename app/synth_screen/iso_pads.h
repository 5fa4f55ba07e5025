#pragma once
// The iso pads: the pitch classes held on the iso channel (MIDI channel 15), the part whose sound they play, their
// octave, level, hold and loop replay. The pads know nothing of the parts or the synth: what they need of the window
// is handed in when they are made. UI thread.
#include "app/shell/ui_thread.h"
#include "app/synth_model/synth_play_state.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace brovane::synth_screen {

class IsoPads {
  public:
    struct Links {
        // Where the pads' notes go (what the window plays).
        std::function<void(const std::vector<int>& message)> emit;
        // Runs a change of what the pads show so that the window redraws once after it.
        std::function<void(const std::function<void()>& change)> change;
        // Puts the part's sound and settings on the iso channel before pads sound.
        std::function<void(int part)> prepareChannel;
        // Whether the part is in use and has a sound to play.
        std::function<bool(int part)> partPlayable;
        // The part the pads play when their own part cannot.
        std::function<int()> currentPart;
        // The renderer takes the pads' level.
        std::function<void(double level)> levelChanged;
    };
    // `alive` is false once the window is gone: a loop tick after that does nothing.
    IsoPads(shell::UiThread& uiThread, std::weak_ptr<const bool> alive, Links links);
    ~IsoPads();
    IsoPads(const IsoPads&) = delete;
    IsoPads& operator=(const IsoPads&) = delete;

    const std::set<int>& held() const { return m_pads; }
    bool anyHeld() const { return !m_pads.empty(); }
    int part() const { return m_part; }
    int octave() const { return m_octave; }
    double volume() const { return m_volume; }
    bool hold() const { return m_hold; }
    bool loop() const { return m_loop; }
    double loopSeconds() const { return m_loopSeconds; }
    bool panelOpen() const { return m_panelOpen; }
    // How often the loop replayed the pads, and how often the iso channel was prepared.
    int loopCount() const { return m_loopCount; }
    int preparations() const { return m_preparations; }

    // The pads' own part while it can play, else the current part.
    int sourcePart() const;
    int noteFor(int pitchClass) const;
    void prepareChannel();
    // Note-ons for every held pad (the channel prepared first), or note-offs; the held set stays.
    void soundOn();
    void soundOff();
    // Pitch classes outside 0..11 are ignored.
    void toggle(int pitchClass);
    // A pad pressed or released without hold: it sounds only while pressed. With hold it does nothing.
    void pointer(int pitchClass, bool down);
    void clear();
    // Drops the held pads without note-offs (after all sound was stopped).
    void forget() { m_pads.clear(); }
    // The part kept as it is when outside 0..partCount-1; the octave clamped to 0..7. The pads sound again after.
    void setSource(std::optional<int> part, std::optional<int> octave);
    void setVolume(double level);
    // Turning hold off lets go of the held pads. The loop's length is clamped to 0.5..60 seconds.
    void setOptions(std::optional<bool> hold, std::optional<bool> loop, std::optional<double> loopSeconds);
    void restartLoopTimer();
    void stopLoopTimer();
    void loopTick();
    void togglePanelOpen();

    // A performance map's pad entries ("isoPads", "isoPart", "isoOct", "isoVol", "isoHold", "isoLoop",
    // "isoLoopSec"). Reading takes what is whole and in range, the defaults for the rest, restarts the loop timer
    // and sounds nothing; the caller runs it inside its change.
    void writeTo(nlohmann::ordered_json& performance) const;
    void readFrom(const nlohmann::ordered_json& performance);

  private:
    shell::UiThread& m_uiThread;
    std::weak_ptr<const bool> m_alive;
    Links m_links;
    std::optional<shell::UiThread::TimerId> m_loopTimer;
    std::set<int> m_pads;
    int m_part = synth_model::lowerPart;
    int m_octave = 3;
    double m_volume = 0.8;
    bool m_panelOpen = false;
    bool m_hold = true;
    bool m_loop = false;
    double m_loopSeconds = 4.0;
    int m_loopCount = 0;
    int m_preparations = 0;
};

} // namespace brovane::synth_screen
