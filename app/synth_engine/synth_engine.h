#pragma once
// The built-in 16-part sample synth: fed MIDI messages, it starts voices over the zones its sound sources answer,
// renders them with envelopes, glide, filters and modulation, mixes the parts through their strips and hands out
// 16-bit stereo blocks. The device layer makes engines through makeSynthEngine; the synth may install another
// factory (tests do). An engine has no thread of its own: MIDI, settings and blocks come one after another, and a
// block allocates nothing once the work arrays have grown to the largest block seen.
#include "app/synth_engine/controller_response.h"
#include "app/synth_engine/fixed_list.h"
#include "app/synth_engine/joystick_settings.h"
#include "app/synth_engine/mixer_strip.h"
#include "app/synth_engine/retire_ring.h"
#include "app/synth_engine/sound_source.h"
#include "app/synth_engine/synth_channel_state.h"
#include "app/synth_engine/synth_effects.h"
#include "app/synth_engine/synth_engine_services.h"
#include "app/synth_engine/synth_voice.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/voice_glide_settings.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_engine {

class SynthEngine {
  public:
    static constexpr int partCount = 16;
    static constexpr int maxVoices = 96;
    // Voices held at most: the limit's and as many again fading out after a steal.
    static constexpr std::size_t voiceCapacity = 2 * maxVoices;
    // Microseconds of a monotonic clock; the governor times blocks with it.
    using RenderClock = std::function<std::int64_t()>;

    explicit SynthEngine(SoundSourceList sources = {}, int outputSampleRate = 48000);
    virtual ~SynthEngine() = default;
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // One channel message, status first; a note message may carry the layer kind as a fourth value. Malformed
    // and unknown messages are ignored.
    virtual void handleMidi(const std::vector<std::uint8_t>& message);
    // Fills the whole array with interleaved stereo samples of the next frames.
    virtual void render(std::int16_t* samples, std::size_t count);
    // Grows by one for every note start no playable zone answered.
    virtual int missedNotes() const { return silentNotes; }
    virtual int bankMsb(int channel) const { return parts[static_cast<std::size_t>(channel & 15)].bankMsb; }
    virtual int bankLsb(int channel) const { return parts[static_cast<std::size_t>(channel & 15)].bankLsb; }
    // (General MIDI program, drum kit) for an address the first open set's source knows; none otherwise.
    virtual std::optional<std::pair<int, bool>> gmProgramForSetSound(int msb, int lsb, int program) const;

    void noteOn(int channel, int note, int velocity, int layerKind);
    void noteOff(int channel, int note, int layerKind);
    // The zones of a note, each with that note's values (zoneForNote): for callers outside the note paths.
    ZoneList zonesForPart(int channel, int note, int velocity, bool isDrum, bool countFallback = true);
    ZoneList resolveZones(int msb, int lsb, int program, int note, int velocity, bool isDrum,
                          bool countFallback = false);
    // The zones as their sources keep them into `out` (emptied first, its storage kept): what the note paths use,
    // leaving the values that depend on the note to the voice's start.
    void resolveZonesInto(int msb, int lsb, int program, int note, int velocity, bool isDrum, bool countFallback,
                          ZoneList& out);
    // Zones a single note may start at most without the engine's lists growing (they grow past it, never drop).
    static constexpr std::size_t zoneCapacity = 256;
    double zonePlaybackRate(const SynthZone& zone, int note, bool isDrum, bool scaleOn) const;

    JoystickSettings setPartBend(int channel, const JoystickSettings& settings);
    void setPartVoiceGlide(int channel, const VoiceGlideSettings& settings);
    void setPartTuneCents(int channel, double cents);
    void setPartScaleOn(int channel, bool on);
    // Asks for the step of every sounding voice that follows the scale to be recomputed from scaleCents as they are
    // now. The voices are the render pass's: the table is taken over and applied at the start of the next block,
    // so the caller writes no voice, whatever thread renders.
    void retuneVoices();
    bool retunePending() const { return m_retunePending.load(std::memory_order_acquire); }

    // From now on an ended voice hands its zone, which may hold the last reference to its samples, to `ring`
    // instead of letting go of it where it ends; the owner drains the ring on a thread of its own. Set before the
    // engine renders anywhere else. Whichever thread drives the engine hands in (one at a time, as every call into
    // the engine is made), and one thread drains. Without a ring (offline renders, tests) zones go where their
    // voice ends.
    void retireZonesTo(std::shared_ptr<ZoneRetireRing> ring) { m_retireRing = std::move(ring); }
    // Zones the ring had no room for, kept until the next block; past that they were let go where the voice ended.
    std::size_t zonesWaitingToRetire() const { return m_retireHeldCount; }
    long zonesLetGoInPlace = 0;

    // One block, untimed.
    void renderBlock(std::int16_t* samples, std::size_t count);
    // Adjusts the voice limit to the smoothed load and cuts voices above it.
    void governVoices(double load);
    // One arpeggiator step for every part whose step time has come; called by the block before its voices.
    void runArpeggiators(double blockSeconds);
    void setRenderClock(RenderClock clock) { m_clock = std::move(clock); }

    int outputSampleRate() const { return m_rate; }
    // The three send buses of the last block (reverb, chorus, delay; left then right of each), filled while sends
    // are in use.
    const std::vector<double>& sendBus(int bus, int side) const
    {
        return m_buses[static_cast<std::size_t>(bus * 2 + side)];
    }

    // The engine's own effect record, the only one with running state: sends, master bus and the arpeggiator's
    // tempo. Settings reach it through copyFrom between blocks.
    SynthEffects effects;
    // State the synth window sets and the meters it reads between blocks.
    std::array<SynthChannelState, partCount> parts;
    std::array<MixerStrip, partCount> strips;
    std::array<double, partCount> partPeaks{};
    double outputPeak = 0;
    // Side 0 or 1 of a part's frames in the last block, before the 16-bit output rounds them: its voices' sum, as
    // its strip left it.
    const double* partFrames(std::size_t part, std::size_t side) const { return m_partBuffers[part][side].data(); }
    std::vector<SynthVoice> voices; // in start order, oldest first
    std::array<double, 12> scaleCents{};
    ControllerResponse controllerResponse;
    double controllerValue = 0;
    bool controllerSeen = false;
    bool sendsActive = false;
    double masterVolume = 0.7;
    int silentNotes = 0;
    int fallbackNotes = 0;
    std::map<int, VoiceGlideSettings> voiceSettings;
    double harmonyLevel = 1.0;
    double isoPadLevel = 1.0;
    std::mt19937 random{7};
    bool loadGovernorOn = false;
    double renderLoad = 0;
    int voiceLimit = maxVoices;
    int stolenVoices = 0;
    // While an outside engine makes the sound, it sees every message first, before this engine handles it.
    std::function<void(const std::vector<std::uint8_t>& message)> nativeMidiTap;

    // Removes the voices already in their release, so a switch back from the outside engine sounds only the
    // notes still held.
    void dropReleasedVoices();

  private:
    SynthChannelState& part(int channel) { return parts[static_cast<std::size_t>(channel & 15)]; }
    static bool isDrumPart(int channel, const SynthChannelState& p) { return channel == 9 || p.bankMsb == 120; }
    NoteGroup* group(SynthChannelState& p, int layerKind) { return p.groupOf(layerKind); }
    // Pointers into `voices`, as many as it holds at most.
    using VoiceRefs = FixedList<SynthVoice*, voiceCapacity + 1>;
    void zonesOfPart(int channel, int note, int velocity, bool isDrum, bool countFallback, ZoneList& out);
    // resolveZonesInto's work, in whichever mode of lookup the caller set.
    void lookUpZones(int msb, int lsb, int program, int note, int velocity, bool isDrum, bool countFallback,
                     ZoneList& out);
    void controlChange(int channel, int number, int value);

    // Voices.
    SynthVoice& startVoice(const ZonePtr& zone, int channel, int note, int velocity, int layerKind, bool isDrum);
    // At the limit, fades out a released voice, else the oldest held one, to make room for a new one.
    void stealForNewVoice();
    void startNote(int channel, int note, int velocity, bool isDrum, int layerKind, bool othersSounding);
    void startReleaseLayers(int channel, int note, int layerKind);
    void legatoMove(int channel, const VoiceRefs& moving, int newNote, int velocity, int layerKind);
    void setGlide(const SynthChannelState& p, SynthVoice& voice, int velocity, double interval);
    double glideTime(const SynthChannelState& p, int velocity, double interval) const;
    VoiceRefs reviveReleasedVoices(int channel, NoteGroup& g, int note, int velocity, int layerKind);
    int nearestHeldNote(int channel, const NoteGroup& g, int note, int layerKind);
    VoiceRefs heldVoicesOfNote(int channel, int note, int layerKind);
    VoiceRefs monoVoices(int channel, int layerKind);
    void armArpeggiator(SynthChannelState& p, const ZoneList& zones, int note, int velocity);
    void removePartVoices(int channel);
    // Hands the zone of a voice that leaves the list to the retire ring (see retireZonesTo).
    void retireZone(ZonePtr& zone);
    // Moves what waited for room in the ring into it; at the start of every block.
    void flushHeldZones();
    template <class Ends> void dropVoicesIf(Ends ends)
    {
        if (m_retireRing)
            for (auto& v : voices)
                if (ends(v))
                    retireZone(v.zone);
        std::erase_if(voices, ends);
    }

    // Rendering.
    void updatePartModulation(SynthChannelState& p, double blockSeconds);
    // `sendsWithPart`: the zone's sends leave with the part's at the mix, not from the voice.
    void renderVoice(SynthVoice& voice, std::size_t frames, bool soloActive, bool sendsWithPart);
    void ensureWorkArrays(std::size_t frames);

    // The scale table a retune carries to the render pass, and whether one waits.
    void applyPendingRetune();
    double playbackRate(const SynthZone& zone, int note, double scaleOffset) const;
    std::array<std::atomic<double>, 12> m_retuneCents{};
    std::atomic<bool> m_retunePending{false};

    SoundSourceList m_sources;
    int m_rate;
    RenderClock m_clock;
    std::array<std::vector<double>, 2> m_mix;
    std::array<std::array<std::vector<double>, 2>, partCount> m_partBuffers;
    std::array<bool, partCount> m_partRendered{};
    std::array<std::vector<double>, 6> m_buses;
    struct ReleaseStart {
        int part, note, layerKind;
    };
    std::vector<ReleaseStart> m_releaseStarts;
    // The note paths' zone lists, kept from note to note: what a source answers, the zones a note starts, and the
    // new and added zones of a legato move.
    ZoneList m_answered, m_starting, m_legatoZones, m_addedZones;
    // Notes whose sound's zones were still being made when they came: each starts as soon as they are (released
    // at once when its key went up meanwhile), or is dropped after waitingNoteSeconds.
    struct WaitingNote {
        int part = 0, note = 0, velocity = 0, layerKind = 0;
        bool isDrum = false, released = false;
        double waited = 0; // s
    };
    static constexpr std::size_t waitingNoteCapacity = 32;
    static constexpr double waitingNoteSeconds = 2;
    std::array<WaitingNote, waitingNoteCapacity> m_waiting{};
    std::size_t m_waitingCount = 0;
    bool partZonesPending(int channel, int note) const;
    void forgetWaitingNotes(int channel);
    void startWaitingNotes(double blockSeconds);
    std::size_t m_workFrames = 0;
    std::shared_ptr<ZoneRetireRing> m_retireRing;
    std::array<ZonePtr, voiceCapacity> m_retireHeld{};
    std::size_t m_retireHeldCount = 0;
};

// The voices' frame loop: the one every processor runs, or the same loop in the wider registers of a processor with
// AVX2 and FMA, whose frames differ from the other's only by rounding. The wide one is taken as the program loads
// where the processor has it.
enum class VoiceLoop { Generic, Wide };
bool voiceLoopAvailable(VoiceLoop loop);
// Renders from now on with `loop` where it is available; false, and no change, where it is not.
bool useVoiceLoop(VoiceLoop loop);

} // namespace brovane::synth_engine
