#pragma once
// The keyboard's part controls (Uppers in use, Lower, split, transposition, the pointer's velocity, sustain, the
// side panel's sections), the on-screen keys and the computer's letter keys. What they need of the window is handed
// in when they are made: the play state and the current part by reference, the rest as links. UI thread.
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"
#include "app/synth_model/synth_play_state.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace brovane::synth_screen {

// What a key of the on-screen keyboard shows, first rule that applies.
enum class KeyShade { Held, Harmony, Chord, Black, LeftOfSplit, White };

class KeyboardControls {
  public:
    struct Links {
        // Runs a change of what the window shows so that it redraws once after it.
        std::function<void(const std::function<void()>& change)> change;
        // Tells the play state's listeners that the keys' look changed (split on or moved).
        std::function<void()> bumpKeys;
        // Where the sustain pedal's messages go (what the window plays).
        std::function<void(const std::vector<int>& message)> emit;
        // Whether the Lower plays now (its switch, or always while a Korg set is in use outside the live view).
        std::function<bool()> lowerPartOn;
        // Whether the synth runs: the letter keys play only then.
        std::function<bool()> engineOn;
        // The notes held changed.
        std::function<void()> keysChanged;
        std::function<shell::Subscription(std::function<void()> listener)> onKeysChanged;
        // Whether the keys show in the live view (taller keys).
        std::function<bool()> liveMode;
        // The pick's preview switch, kept by the window.
        std::function<void(bool on)> setAuditionOnPick;
        std::function<bool()> saveSettings;
    };
    KeyboardControls(shell::PageContext& context, synth_model::SynthPlayState& play, int& currentPart, Links links);
    KeyboardControls(const KeyboardControls&) = delete;
    KeyboardControls& operator=(const KeyboardControls&) = delete;

    int mouseVelocity() const { return m_mouseVelocity; }
    int computerKeysBase() const { return m_computerKeysBase; }
    bool sustainOn() const { return m_sustainOn; }
    bool microtunerOpen() const { return m_microtunerOpen; }
    bool harmonySectionOpen() const { return m_harmonySectionOpen; }
    bool engineOn() const { return m_links.engineOn(); }
    bool liveMode() const { return m_links.liveMode(); }

    // The part controls. The current part moves to a part still in use when its own goes.
    void setUppersInUse(int count);
    void setLowerSwitch(bool on);
    void setSplit(bool on);
    // The split key stays in 36..96, the transposition in -12..12.
    void stepSplitKey(int step);
    void stepTranspose(int step);
    // Rounded and kept in 1..127.
    void setMouseVelocity(double value);
    // The pedal goes to every part's channel.
    void setSustain(bool on);
    // After all sound was stopped: the pedal reads as up, nothing sent.
    void forgetSustain() { m_sustainOn = false; }
    void setAuditionOnPick(bool on);
    void toggleMicrotunerOpen();
    void toggleHarmonySectionOpen();
    // All notes off first: the harmony's tonic (-1 the scale's root, else 0..11) and mode.
    void setHarmonyKeyAndMode(int key, const std::string& mode);
    void applyHarmonyNamed(const std::string& name);
    std::string splitNote() const;

    // The on-screen keys play at the pointer's velocity; notes outside 0..127 are ignored.
    void keyDown(int note);
    void keyUp(int note);
    // A letter's key event; true when the window took it. Z and X move the letters' octave in 24..96; a letter
    // held sounds once, and its release ends the note it started even after the octave moved.
    bool handleComputerKey(char letter, bool down, bool repeat);
    // Drops the letters held without note-offs (after every held key was let go).
    void forgetLetters() { m_lettersDown.clear(); }
    // Tells the keys' listeners when the notes held changed since the revision given.
    void keysAfter(int revisionBefore);
    [[nodiscard]] shell::Subscription onKeysChanged(std::function<void()> listener) const
    {
        return m_links.onKeysChanged(std::move(listener));
    }
    std::set<int> harmonyNotesSounding() const;
    KeyShade keyShade(int note) const;
    bool pianoKeysHidden() const;
    void toggleKeyboardShown();

  private:
    std::string tr(std::string_view source) const { return m_context.translate(source); }

    shell::PageContext& m_context;
    synth_model::SynthPlayState& m_play;
    int& m_currentPart;
    Links m_links;
    int m_mouseVelocity = 100;
    int m_computerKeysBase = 60;
    bool m_sustainOn = false;
    bool m_microtunerOpen = true;
    bool m_harmonySectionOpen = true;
    // Letters held now and the note each started.
    std::map<char, int> m_lettersDown;
};

} // namespace brovane::synth_screen
