#pragma once
// The Keyboard Set player: the four keyboard parts (Upper 1, Upper 2, Upper 3, Lower) of one Keyboard Set played
// together from the pilot keyboard (MIDI IN) or the on-screen keys, with an optional split between the upper parts
// and Lower. Part i plays on MIDI channel i + 1 of an output opened for the life of the player (in the program a
// private built-in synth, openKeyboardSetOutput), which first selects each part's Sound and sets its volume. UI
// thread only.
#include "app/devices/midi_in.h"
#include "app/devices/midi_out_port.h"
#include "app/formats/sound_address.h"
#include "app/merge/resource_index.h"
#include "app/shell/app_settings.h"
#include "app/shell/failure_text.h"
#include "app/shell/listeners.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::viewers {

// Upper 1, Upper 2, Upper 3, Lower.
using KeyboardSetParts = std::array<std::optional<formats::SoundAddress>, 4>;

// The player's private synth: a synth engine over the set's USER Sounds (when there are resources) and then the synth
// library's loaded banks, on the audio output the settings choose, behind a General MIDI mapping that lets the set's
// USER addresses through and gives every other Sound its General MIDI stand-in. Audio errors as openAudioOutput.
std::unique_ptr<devices::MidiOutPort> openKeyboardSetOutput(const merge::ResourceIndexPtr& resources,
                                                            const shell::AppSettings& settings);

class KeyboardSetPlayerState {
  public:
    using LeaseOpener = std::function<std::unique_ptr<devices::MidiOutPort>()>;
    // Subscribes the listener to the pilot keyboard and gives the input's name; MidiStateError when none opens.
    struct PilotInput {
        devices::MidiInputSubscription subscription;
        std::string name;
    };
    using InputOpener = std::function<PilotInput(devices::MidiListener)>;

    // Writes an SF2 of the Sounds under the file name into the synth library folder and gives the number of
    // presets written; it writes nothing when no preset received samples, and throws on a failed write.
    using SoundFontBuilder = std::function<int(const merge::ResourceIndexPtr& resources, const std::string& fileName,
                                               const std::vector<formats::SoundEntry>& sounds)>;
    // Opens the sound viewer over the set's resources for one of its USER Sounds, for listening only.
    using SoundEditorOpener =
        std::function<void(const merge::ResourceIndexPtr& resources, const formats::SoundEntry& sound)>;

    static constexpr int kLowestSplit = 24;
    static constexpr int kHighestSplit = 96;
    static constexpr int kPartVolume = 110;

    KeyboardSetPlayerState(std::string name, KeyboardSetParts parts, merge::ResourceIndexPtr resources);
    ~KeyboardSetPlayerState();
    KeyboardSetPlayerState(const KeyboardSetPlayerState&) = delete;
    KeyboardSetPlayerState& operator=(const KeyboardSetPlayerState&) = delete;

    // Opening: the output first (its failure is the error text; the keys still respond), then the pilot input.
    void openDevices(const LeaseOpener& openOutput, const InputOpener& openInput);
    // The input closes, every note stops and the output is given back.
    void closeDevices();

    const std::string& name() const { return m_name; }
    const KeyboardSetParts& parts() const { return m_parts; }
    const merge::ResourceIndexPtr& resources() const { return m_resources; }
    bool hasSound(int part) const;
    // The USER Sound of the set at the part's address, none for a factory Sound or no Sound.
    const formats::SoundEntry* userSound(int part) const;
    // The set's USER Sounds by address; empty without resources.
    std::map<formats::SoundAddress, const formats::SoundEntry*> soundNames() const;
    const formats::SoundEntry* soundName(const std::optional<formats::SoundAddress>& address) const;
    bool sending() const { return m_sending; }
    const std::optional<std::string>& status() const { return m_status; }
    // Not while a send runs, and only with resources and at least one part calling a USER Sound of the set.
    bool canSend() const;
    // The distinct USER Sounds of the parts as one SF2 named after the Keyboard Set ("KBD " and the name).
    void sendSoundsToSynth(const SoundFontBuilder& build);
    // Every note stops first; nothing happens for a part without a USER Sound of the set.
    void openSoundEditor(int part, const SoundEditorOpener& open);
    bool partEnabled(int part) const { return m_enabled.at(static_cast<std::size_t>(part)); }
    bool splitOn() const { return m_splitOn; }
    int splitKey() const { return m_splitKey; }
    const std::set<int>& pressedKeys() const { return m_pressed; }
    // Why the last play or send failed, as a source text with its values for the screen to translate.
    const std::optional<shell::FailureText>& error() const { return m_error; }
    // The same filled in the program's own language, as the log keeps it.
    std::optional<std::string> errorText() const { return shell::filledText(m_error); }
    const std::optional<std::string>& inputName() const { return m_inputName; }
    bool outputOpen() const { return m_output != nullptr; }

    // A part without a Sound cannot be switched on. Every change first stops the sounding notes.
    void setPartEnabled(int part, bool on);
    void setSplitOn(bool on);
    void moveSplitKey(int by); // kept in 24..96

    std::vector<int> partsForNote(int note) const;
    void noteOn(int note, int velocity);
    void noteOff(int note);
    void allNotesOff();
    // A message of the pilot keyboard, whatever its channel.
    void onMidiIn(const devices::MidiMessage& message);

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    void send(const devices::MidiMessage& message);

    std::string m_name;
    KeyboardSetParts m_parts;
    merge::ResourceIndexPtr m_resources;
    std::array<bool, 4> m_enabled{};
    bool m_splitOn = true;
    int m_splitKey = 60;
    std::map<int, std::vector<int>> m_held;
    std::set<int> m_pressed;
    std::unique_ptr<devices::MidiOutPort> m_output;
    std::optional<devices::MidiInputSubscription> m_input;
    std::optional<std::string> m_inputName;
    std::optional<shell::FailureText> m_error;
    bool m_sending = false;
    std::optional<std::string> m_status;
    shell::Listeners<> m_changes;
};

} // namespace brovane::viewers
