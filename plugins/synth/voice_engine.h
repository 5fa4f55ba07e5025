#pragma once
// The synth's sound-making core: 16 MIDI channels, up to 128 sample voices over the zones of the current library,
// their envelopes and LFOs, scale tuning, bend, glide and pan, and the three effect sends. Everything here runs on the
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
    std::atomic<float> midiVolume{defaultMidiVolume};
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
    // The modulation wheel (CC1) and channel pressure, 0..1: a bank zone's default modulators deepen its vibrato
    // LFO by up to 50 cents each.
    std::atomic<float> modWheel{0};
    std::atomic<float> pressure{0};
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
    double holdSeconds = 0, decaySeconds = 0; // the zone's, as the note's key makes them
    double level = 0;                         // the envelope's last value, in full precision
    // The level never steps: it moves in straight ramps of envelopeRampFrames frames, each to where the envelope
    // will be at its end. The frames left of the current one, its step, its end, and whether the note ends there.
    int envLeft = 0;
    double envStep = 0, envTarget = 0;
    bool envSilent = false;
    float releaseLevel = 0;
    float velocityGain = 0;
    double glideOffset = 0; // semitones still to glide
    double glideStep = 0;   // semitones per output frame
    bool releasing = false;
    bool held = true;
    bool cut = false; // released by a note of its exclusive class: falls in a few milliseconds
    // The zone's low-pass as the note's velocity sets it, a state-variable filter whose coefficients are worked out
    // at the note-on; off when the cutoff leaves it open.
    bool filtered = false;
    double filterA1 = 0, filterA2 = 0, filterA3 = 0;
    double filterS1 = 0, filterS2 = 0;
    // A zone whose modulation envelope or LFO moves the cutoff has its coefficients worked out again at every
    // control point, from the note's cutoff and the modulators' values.
    bool filterMoves = false;
    double cutoffCents = 13500;
    double filterQ = 0.707;
    double modHoldSeconds = 0, modDecaySeconds = 0;
    double modLevel = 0;
    double modReleaseLevel = -1; // the envelope's value when the release began; below 0 before it
    // A zone whose LFOs or modulation envelope move its pitch, level or cutoff is modulated: its modulators are
    // worked out every `controlFrames` frames, for the end of the span ahead, and the pitch factor and the LFO's
    // gain ramp there frame by frame.
    bool modulated = false;
    int controlLeft = 0; // frames until the next control point
    double pitchFactor = 1, pitchFactorStep = 0;
    double lfoGain = 1, lfoGainStep = 0;
    // A voice stolen for a new note fades out in a slot of its own: its gain falls by `fadeStep` a frame to 0.
    double fadeGain = 1;
    double fadeStep = 0;
};

// The library the audio thread plays from: a plain pointer it switches without a lock. Its owner is the synth's
// library slot, or `pinned` for a library given directly (tests and tools, never the audio thread).
struct PlayedLibrary {
    const Library* raw = nullptr;
    std::shared_ptr<const Library> pinned;

    PlayedLibrary& operator=(std::shared_ptr<const Library> library)
    {
        pinned = std::move(library);
        raw = pinned.get();
        return *this;
    }
    const Library* operator->() const { return raw; }
    const Library& operator*() const { return *raw; }
    const Library* get() const { return raw; }
    explicit operator bool() const { return raw != nullptr; }
    bool operator==(std::nullptr_t) const { return raw == nullptr; }
    bool operator==(const std::shared_ptr<const Library>& other) const { return raw == other.get(); }
    void reset()
    {
        raw = nullptr;
        pinned.reset();
    }
};

// The cutoff an SF2 zone plays at, in cents, held to the generator's range; 13500 leaves the filter open. The
// format's default velocity-to-cutoff modulator is left out, as FluidSynth leaves it out and banks are voiced
// without it: a zone with no filter of its own stays open at every velocity.
double soundFontCutoffCents(const SoundZone& zone);

// Bank, ":", program, ":", name: how a channel names its chosen sound.
std::string makeSoundKey(const LibrarySound& sound);
// Bank 128, or bank select MSB 120 with any LSB.
bool isDrumKitSound(const LibrarySound& sound);

inline constexpr int channelCount = 16;
inline constexpr int voiceCount = 128;
// Slots after the voices for the stolen ones' fades: the steals of one fade's length.
inline constexpr int fadeSlotCount = 32;
// How long a stolen voice takes to fade out, as the app's engine does.
inline constexpr double stealFadeSeconds = 0.03;
inline constexpr int maxChunk = 256;
// The length of the level's ramps: a 1 ms decay or release, the shortest a bank may ask for, falls over these
// frames instead of one or two, which would click.
inline constexpr int envelopeRampFrames = 64;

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
    // Stops the preset worker if it still runs; frees what waits in the hand-over.
    ~Synth();
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // Takes the library its slot was offered since the last block, without a lock; every voice stops first, so
    // none points into the library given back (freed later, on another thread). Call at the start of each block.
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
    // Takes a whole state in at once, sound keys included (swapped with the channels', so the state is left with
    // the old ones), and raises stateGeneration. Only where no audio thread runs (tests, tools): everything else
    // hands a state over.
    void applyState(SynthState& state);
    // The current settings, with the sound keys as they will be once the audio thread took what waits.
    SynthState captureState();
    // Gives a whole state to the synth from any thread but the audio thread: its numbers take effect at once (each
    // is atomic, and the host's controller reads them back right after), its sound keys wait for the audio thread's
    // next block, replacing any keys still waiting.
    void handOverState(const SynthState& state);
    // The editor's choice of one channel's sound, through the same hand-over: one key travels, the other settings
    // stay as the host and the audio thread left them.
    void handOverSoundKey(int channel, std::string key);
    // The audio thread's side, at the start of a block: takes the waiting keys with one atomic exchange. No lock, no
    // allocation: the keys are swapped in, and the record goes back to be freed on another thread; while the last
    // record is not freed yet, the keys wait one more block.
    void applyPendingState();
    // Keys wait for the audio thread.
    bool stateWaiting() const { return pendingKeys.load(std::memory_order_acquire) != nullptr; }
    // Any thread but the audio thread: frees the record the audio thread gave back.
    void sweepHandOvers();
    // Every channel's key as it will be.
    std::array<std::string, 16> soundKeysAsTheyWillBe();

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

    // Keys on their way to the audio thread: `set` marks the channels whose key the record carries.
    struct KeyHandOver {
        std::array<std::string, 16> keys;
        std::array<bool, 16> set{};
    };
    // Guards the writing side of the hand-over and shadowKeys; the audio thread never takes it.
    std::mutex stateLock;
    // The keys as they will be: what captures, the editor and the host read (the channels' own belong to the
    // audio thread).
    std::array<std::string, 16> shadowKeys;
    std::atomic<KeyHandOver*> pendingKeys{nullptr};
    std::atomic<KeyHandOver*> retiredKeys{nullptr};
    std::atomic<std::int32_t> presetRequest{0}; // n > 0: load the n-th preset of the sorted list
    std::atomic<bool> snapshotRequest{false};
    std::atomic<bool> workerStop{false};
    std::thread worker;

    LibrarySlot librarySlot;
    PlayedLibrary library;
    EffectRack effects;
    float sendBuffers[3][maxChunk] = {};
    bool effectWasOn[3] = {false, false, false};
    double sampleRate = 48000;
    // The first voiceCount slots sound the notes; the rest hold stolen voices while they fade out.
    std::array<Voice, voiceCount + fadeSlotCount> voices;
    std::int32_t stealIndex = 0;

  private:
    bool isDrumChannel(int channel) const;
    Voice& freeVoice();
};

} // namespace brovane::plugins::synth
