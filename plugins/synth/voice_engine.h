#pragma once
// The synth's sound-making core: 16 MIDI channels, up to 128 sample voices over the zones of the current library,
// their envelopes, scale tuning, bend, glide and pan, and the three effect sends. Everything here runs on the
// audio thread; it allocates nothing and takes no lock while it renders.

#include "plugins/synth/effects.h"
#include "plugins/synth/library.h"
#include "plugins/synth/synth_state.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace brovane::plugins::synth {

// One MIDI channel's settings. The numbers and flags are written by the editor and the host while the audio thread
// reads them, so each is atomic (relaxed order is enough: each value stands alone).
struct ChannelSettings {
    std::atomic<std::int32_t> bankMsb{0}; // 120 makes a drum channel
    std::atomic<std::int32_t> bankLsb{0};
    std::atomic<std::int32_t> program{0};
    std::atomic<float> midiVolume{1};
    std::atomic<float> expression{1};
    std::atomic<float> pan{0};           // -1 left .. +1 right
    std::atomic<float> bendSemitones{0}; // -2 .. +2
    std::atomic<bool> sustain{false};
    // The chosen sound as its key (makeSoundKey); empty chooses by bank and program. It belongs to the audio
    // thread: other threads hand a new one over between blocks.
    std::string soundKey;
    std::atomic<float> volume{1}; // 0 .. 1.5
    std::atomic<float> glideTime{0};
    std::atomic<bool> glideOn{false};
    std::atomic<std::int32_t> lastNote{-1};
    std::atomic<float> reverbSend{defaultReverbSend};
    std::atomic<float> delaySend{0};
    std::atomic<float> chorusSend{0};
};

struct Voice {
    bool active = false;
    const SoundZone* zone = nullptr;
    std::int32_t channel = 0;
    std::int32_t note = 0;
    double position = 0; // frames into the zone's buffer
    double step = 0;     // frames per output frame before bend and glide
    double envTime = 0;
    double releaseTime = 0;
    float envLevel = 0;
    float releaseLevel = 0;
    float velocityGain = 0;
    double glideOffset = 0; // semitones still to glide
    double glideStep = 0;   // semitones per output frame
    bool releasing = false;
    bool held = true;
};

// Bank, ":", program, ":", name: how a channel names its chosen sound.
std::string makeSoundKey(const LibrarySound& sound);
// Bank 128, or bank select MSB 120 with any LSB.
bool isDrumKitSound(const LibrarySound& sound);

inline constexpr int channelCount = 16;
inline constexpr int voiceCount = 128;
inline constexpr int maxChunk = 256;

// Entries of Synth::effectValues.
enum EffectValue {
    reverbOn,
    reverbLevel,
    reverbSize,
    delayOn,
    delayTime,
    delayFeedback,
    delayLevel,
    chorusOn,
    chorusLevel,
};

class Synth {
  public:
    Synth();
    // Stops the preset worker if it still runs.
    ~Synth();
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // Takes the published library when a new one came since the last block; every voice stops first, so none
    // points into a library that may be freed. Call at the start of each block.
    void pickUpLibrary();
    // Between blocks only: the new rate sizes the effects.
    void setSampleRate(double rate);
    // Stops the channel's voices at once (every channel for -1).
    void stopVoices(int channel = -1);
    // The pedal came up: voices of the channel whose keys are up start their release.
    void releaseSustainedVoices(int channel);

    void noteOn(int channel, int note, float velocity);
    void noteOff(int channel, int note);
    const LibrarySound* findSound(int channel) const;
    // Adds the next `frames` frames to both buffers, in pieces of at most 256 frames.
    void renderSlice(float* left, float* right, int frames);
    void renderChunk(float* left, float* right, int frames);
    void mixVoices(float* left, float* right, int frames, bool reverb, bool delay, bool chorus);

    // One host parameter change (audio thread): ids 16c..16c+13 are channel c's controllers, 256..264 the
    // effects, 265 asks the preset worker for a preset and 266 for the snapshot. Other ids are ignored.
    void applyParameter(std::int32_t id, double value);
    // Takes a whole state in and raises stateGeneration. The sound keys are swapped with the channels' (the state
    // is left with the old ones), so applying allocates nothing. Only where no block is rendered at the same time:
    // the audio thread itself, or while processing is off; with stateLock held.
    void applyState(SynthState& state);
    // The current settings, or the state still waiting for the audio thread when there is one.
    SynthState captureState();
    // Gives a whole state to the audio thread, which applies it before its next block; one still waiting is
    // dropped. Never called on the audio thread.
    void handOverState(SynthState state);
    // The audio thread's side, at the start of a block: applies the waiting state when stateLock is free at once;
    // when it is busy, the next block tries again. The applied record is freed by the next hand-over, not here.
    void applyPendingState();
    // Drops the waiting state unapplied (a host state overrides a preset that was queued).
    void dropPendingState();

    // Reads a preset file and hands its state over; false when it cannot be read (missing, over 1 MiB).
    bool loadPresetFile(const std::filesystem::path& file);
    // Writes the current state as a preset file through the safe writer; false when that fails.
    bool savePresetFile(const std::filesystem::path& file);
    // Starts the worker unless one runs; false when no thread could be started.
    bool startPresetWorker();
    // Asks the worker to end and waits for it; on the worker's own thread only asks.
    void stopPresetWorker();
    // The worker's loop: serves presetRequest and snapshotRequest every 15 ms until workerStop.
    void presetWorker();

    std::array<ChannelSettings, channelCount> channels;
    std::atomic<std::int32_t> scaleIndex{0};
    std::atomic<std::int32_t> tonic{0};
    std::array<std::atomic<float>, 12> tuningCents{};
    std::array<std::atomic<float>, 9> effectValues{0.0f, 0.35f, 0.6f, 0.0f, 0.3f, 0.35f, 0.3f, 0.0f, 0.4f};
    std::atomic<std::int32_t> stateGeneration{0};

    // Guards pendingState, retiredState and every whole-state copy; the audio thread only ever tries it.
    std::mutex stateLock;
    std::unique_ptr<SynthState> pendingState;
    // A state the audio thread applied, kept so that it is freed on another thread.
    std::unique_ptr<SynthState> retiredState;
    std::atomic<bool> pendingStateReady{false};
    std::atomic<std::int32_t> presetRequest{0}; // n > 0: load the n-th preset of the sorted list
    std::atomic<bool> snapshotRequest{false};
    std::atomic<bool> workerStop{false};
    std::thread worker;

    std::shared_ptr<const Library> library;
    EffectRack effects;
    float sendBuffers[3][maxChunk] = {};
    bool effectWasOn[3] = {false, false, false};
    std::int32_t seenLibraryGeneration = -1;
    double sampleRate = 48000;
    std::array<Voice, voiceCount> voices;
    std::int32_t stealIndex = 0;

  private:
    bool isDrumChannel(int channel) const;
    Voice& freeVoice();
};

} // namespace brovane::plugins::synth
