#pragma once
// The sound viewer: one USER Sound or Drum Kit of a set shown key by key and played on a private built-in synth that
// knows only the set's own samples. A Drum Kit's layer values are edited in a copy of its data, which the private
// synth shares, and handed back to the opener for saving. UI thread only.
#include "app/devices/midi_in.h"
#include "app/devices/virtual_outputs.h"
#include "app/formats/pcg_sounds.h"
#include "app/formats/sound_address.h"
#include "app/formats/sound_layout.h"
#include "app/merge/resource_index.h"
#include "app/shell/app_settings.h"
#include "app/shell/interaction.h"
#include "app/shell/listeners.h"
#include "app/shell/text_params.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::viewers {

// A value of the layers panel: "+3", "0", "-2"; a level with one decimal: "+1.5 dB", "0.0 dB", "-3.0 dB".
std::string signedNumber(int value);
std::string levelText(double level);

// The multisample zones of one oscillator of a Sound grouped by key; empty when the oscillator or its multisample
// is missing.
std::vector<formats::ZoneRange> multisampleZoneRanges(const merge::ResourceIndex& index,
                                                      const formats::SoundEntry& sound, int oscillator);

// The viewer's private synth and the way to hand it edited Drum Kit data.
struct ViewerSynth {
    std::unique_ptr<devices::SynthMidiPort> port;
    // Makes the data the Sound's data in the engine's set sound source; empty when the engine has none.
    std::function<void(const formats::SoundEntry& sound, std::shared_ptr<formats::ByteVector> data)> useEditedData;
};
using ViewerSynthFactory = std::function<ViewerSynth(const merge::ResourceIndexPtr& index, int oscillator)>;

// A private built-in synth over the sources on the audio output the settings choose (the defaults without settings),
// started, without a fallback port. Audio errors as openAudioOutput.
std::unique_ptr<devices::SynthMidiPort> openPrivateSynth(const synth_engine::SoundSourceList& sources,
                                                         const shell::AppSettings* settings);

// The private synth of the viewer: one synth engine over a set sound source of the index that plays the oscillator
// (a non-drum Sound's multisamples from that one on), on the audio output the settings choose, started. Its edited
// data go to that source in place of the set's. Audio errors as openAudioOutput.
ViewerSynth createViewerSynth(const merge::ResourceIndexPtr& index, int oscillator, const shell::AppSettings* settings);

enum class KeyStrip { none, setSample, factorySample };

class SoundViewerState {
  public:
    using OnSave = std::function<void(formats::ByteVector data)>;
    // Subscribes the listener to the pilot keyboard; MidiStateError (or any error) when no input opens.
    using InputOpener = std::function<devices::MidiInputSubscription(devices::MidiListener)>;

    static constexpr double kInitialScroll = 462; // C2 at the left edge of the 128-key strip

    // The texts the state returns are in the translator's language; it outlives the state.
    SoundViewerState(merge::ResourceIndexPtr index, formats::SoundEntry sound, std::vector<std::string> usageLines,
                     OnSave onSave, ViewerSynthFactory synthFactory, const shell::Translator& translate);
    ~SoundViewerState();
    SoundViewerState(const SoundViewerState&) = delete;
    SoundViewerState& operator=(const SoundViewerState&) = delete;

    // The private synth, then the pilot keyboard when there is an input.
    void open(const InputOpener& openInput);
    // The pilot keyboard and the private synth are closed; later pilot messages are ignored.
    void close();

    void openSynth();
    void noteOn(int key, int velocity);
    void noteOff(int key);
    void stopAll();
    void onMidiIn(const devices::MidiMessage& message);
    void chooseOscillator(int oscillator);
    void setVelocity(double velocity);
    void setVolume(double volume);
    void selectKey(int key);
    void chooseLayer(int position);

    std::optional<std::string> keySampleName(int key) const;
    std::string keyNote(int key) const;
    KeyStrip keyStrip(int key) const;
    std::string header() const;
    std::string legend() const;

    // Layers panel. An edit runs on the data with the current layout; the layout is found again afterwards.
    using Edit = std::function<void(formats::ByteVector& data, const formats::DrumKitLayout& layout)>;
    void applyEdit(const Edit& edit);
    void setLayerValue(const std::string& rowKey, double sliderValue); // "dkLevel", "dkTranspose", ... "dkTop"
    void restoreSelectedKey();
    bool editable() const;
    int shownLayer() const;
    const formats::DrumLayer* shownDrumLayer() const;
    std::optional<formats::DrumLayerValues> shownValues() const;
    std::string layerSource(const formats::DrumLayer& layer) const;
    std::string layerReport() const;
    void reportCopied(); // the clipboard has the report

    // Hands a copy of the data to the opener; the caller closes the viewer afterwards.
    void saveToSet();
    // True when the viewer may close: no edits, or the user chose "Mos ruaj".
    bool requestClose(shell::Interaction& interaction);

    const merge::ResourceIndexPtr& index() const { return m_index; }
    const formats::SoundEntry& sound() const { return m_sound; }
    const std::vector<std::string>& usageLines() const { return m_usageLines; }
    bool canSave() const { return static_cast<bool>(m_onSave); }
    devices::SynthMidiPort* synthPort() const { return m_synth.port.get(); }
    bool pilotActive() const { return m_pilot.has_value(); }
    const std::optional<std::string>& synthError() const { return m_synthError; }
    int oscillator() const { return m_oscillator; }
    int velocity() const { return m_velocity; }
    double volume() const { return m_volume; }
    int selectedKey() const { return m_selectedKey; }
    const std::set<int>& heldKeys() const { return m_held; }
    const std::optional<formats::SoundAddress>& soundAddress() const { return m_address; }
    const formats::ByteVector& data() const { return *m_data; }
    const std::optional<formats::DrumKitLayout>& layout() const { return m_layout; }
    int selectedLayer() const { return m_selectedLayer; }
    bool dirty() const { return m_dirty; }
    const std::optional<std::string>& notice() const { return m_notice; }
    const std::vector<std::string>& oscillatorNames() const { return m_oscillatorNames; }
    const std::vector<std::string>& oscillatorIds() const { return m_oscillatorIds; }
    const std::string& sourceFile() const { return m_sound.path; }

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    const formats::Multisample* currentMultisample() const;
    const formats::KmpDrumSample* drumSample(const formats::DrumLayer& layer) const;
    void send(const devices::MidiMessage& message);
    void closeSynth();

    const shell::Translator& m_translate;
    merge::ResourceIndexPtr m_index;
    formats::SoundEntry m_sound;
    std::vector<std::string> m_usageLines;
    OnSave m_onSave;
    ViewerSynthFactory m_synthFactory;
    ViewerSynth m_synth;
    std::optional<devices::MidiInputSubscription> m_pilot;
    std::optional<std::string> m_synthError;
    bool m_closed = false;
    int m_oscillator = 0;
    int m_velocity = 100;
    double m_volume = 0.7;
    int m_selectedKey = 60;
    std::set<int> m_held;
    std::optional<formats::SoundAddress> m_address;
    std::shared_ptr<formats::ByteVector> m_data; // shared with the private synth's set sound source
    std::optional<formats::DrumKitLayout> m_layout;
    int m_selectedLayer = 0;
    bool m_dirty = false;
    std::optional<std::string> m_notice;
    std::vector<std::string> m_oscillatorIds;
    std::vector<std::string> m_oscillatorNames;
    shell::Listeners<> m_changes;
};

} // namespace brovane::viewers
