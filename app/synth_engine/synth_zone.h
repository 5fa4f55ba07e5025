#pragma once
// One playable sample zone: everything a voice needs to sound one layer of one note. Zones are immutable values
// shared between the sound that made them and the voices that play them.
#include "app/synth_engine/engine_kinds.h"
#include "app/synth_engine/retire_ring.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brovane::platform {
class FileMapping;
}

namespace brovane::synth_engine {

using SampleFrames = std::vector<std::int16_t>;

// Read-only mono 16-bit frames: frames of the program's own, or a window straight over a file mapped into memory.
// Either way the view keeps what holds the frames alive, so a zone stays playable for as long as any voice holds
// it, whatever happened to the sound that made it.
class SampleView {
  public:
    SampleView() = default;
    SampleView(std::nullptr_t) {}
    SampleView(std::shared_ptr<const SampleFrames> frames)
        : data_(frames ? frames->data() : nullptr), size_(frames ? frames->size() : 0), m_owner(std::move(frames))
    {
    }
    SampleView(std::shared_ptr<SampleFrames> frames)
        : SampleView(std::shared_ptr<const SampleFrames>(std::move(frames)))
    {
    }
    // `frames` lies inside `mapping`'s bytes; `owner` keeps the mapping (and whatever else the frames need) alive.
    SampleView(std::shared_ptr<const void> owner, std::span<const std::int16_t> frames,
               const platform::FileMapping* mapping)
        : data_(frames.data()), size_(frames.size()), m_owner(std::move(owner)), m_mapping(mapping)
    {
    }

    explicit operator bool() const { return m_owner != nullptr; }
    const std::int16_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Reading a mapped frame may fault when the file shrinks or its drive goes away: such reads go through
    // platform::readMappedGuarded. Frames in memory are read directly.
    std::int16_t operator[](std::size_t i) const { return data_[i]; }
    std::span<const std::int16_t> frames() const { return {data_, size_}; }
    // The mapping the frames lie in, or nullptr for frames in memory.
    const platform::FileMapping* mapping() const { return m_mapping; }

    // The same frames: one memory, one length.
    friend bool operator==(const SampleView& a, const SampleView& b)
    {
        return a.data_ == b.data_ && a.size_ == b.size_ && (a.m_owner == nullptr) == (b.m_owner == nullptr);
    }

  private:
    const std::int16_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::shared_ptr<const void> m_owner;
    const platform::FileMapping* m_mapping = nullptr;
};

// A modulator of sample banks: amount x source x amount source (each a velocity, key number, controller, pressure,
// the pitch wheel or its range through its curve, or 1) moves one of the zone's values. Those fed by the note-on
// alone are worked out where the voice starts; the others again for every block while the voice sounds.
struct NoteModulator {
    // Controller is the control change `Source::controller`; BendRange the pitch wheel's range in semitones.
    enum class Input : std::uint8_t {
        One,
        Velocity,
        Key,
        Controller,
        ChannelPressure,
        PolyPressure,
        PitchWheel,
        BendRange
    };
    enum class Curve : std::uint8_t { Linear, Concave, Convex, Switch };
    struct Source {
        Input input = Input::One;
        Curve curve = Curve::Linear;
        bool bipolar = false;  // -1..1 rather than 0..1
        bool negative = false; // from 1 down rather than from 0 up
        std::uint8_t controller = 0;
        friend bool operator==(const Source&, const Source&) = default;
    };
    // What it moves, in its generator's units: centibels (attenuation, sustain, resonance, the LFO's volume), cents
    // (cutoff, fine tune, the LFOs' pitch and cutoff depths), tenths of a percent (pan, the effects sends) and
    // timecents (the level envelope's times). The first eight are the ones the note-on alone may move.
    enum class Target : std::uint8_t {
        Attenuation,
        Cutoff,
        Pan,
        Attack,
        Hold,
        Decay,
        Sustain,
        Release,
        FineTune,
        Resonance,
        VibLfoPitch,
        ModLfoPitch,
        ModLfoCutoff,
        ModLfoVolume,
        ReverbSend,
        ChorusSend
    };
    static constexpr std::size_t targetCount = 16;
    Source source;
    Source amountSource;
    Target target = Target::Attenuation;
    double amount = 0;
    bool absolute = false; // the value's magnitude is added
    friend bool operator==(const NoteModulator&, const NoteModulator&) = default;
};

// A zone's live modulators, made once with the bank and shared by every copy of the zone made for a note.
class SharedModulators {
  public:
    SharedModulators() = default;
    SharedModulators(std::vector<NoteModulator> list)
    {
        for (const NoteModulator& m : list)
            m_targets |= 1U << static_cast<unsigned>(m.target);
        if (!list.empty())
            m_list = std::make_shared<const std::vector<NoteModulator>>(std::move(list));
    }
    bool empty() const { return m_list == nullptr; }
    // True when one of the modulators moves `target`.
    bool moves(NoteModulator::Target target) const { return (m_targets >> static_cast<unsigned>(target) & 1U) != 0; }
    std::size_t size() const { return m_list ? m_list->size() : 0; }
    const NoteModulator* begin() const { return m_list ? m_list->data() : nullptr; }
    const NoteModulator* end() const { return m_list ? m_list->data() + m_list->size() : nullptr; }

  private:
    std::shared_ptr<const std::vector<NoteModulator>> m_list;
    std::uint32_t m_targets = 0;
};

// What a zone's live modulators add to its values for one block, by target, in the target's units.
struct LiveModulatorMoves {
    std::array<double, NoteModulator::targetCount> moves{};
    double operator[](NoteModulator::Target t) const { return moves[static_cast<std::size_t>(t)]; }
};

struct SynthZone {
    SampleView sampleData; // mono 16-bit frames; a stereo source is two zones
    int start = 0;
    int end = 0;
    int loopStart = 0;
    int loopEnd = 0;
    bool loopOn = true;
    int sampleRate = 44100;
    int rootKey = 60;
    double tuneCents = 0;
    double gain = 1.0;
    double pan = 0; // -1..1
    double attack = 0.002;
    double hold = 0;
    double decay = 0;
    double sustain = 1.0;
    double release = 0.08;
    double cutoffHz = 0; // 0 = no filter of its own
    double resonance = 0.707;
    double filterEnvAmount = 0; // octaves
    double lowCutHz = 0;
    double keyTrack = 0;
    std::optional<double> filterAttack; // none: the filter follows the amplitude envelope
    std::optional<double> filterDecay;
    std::optional<double> filterSustain;
    std::optional<double> filterRelease;
    bool filterSlope24 = false;
    double reverbSend = 0;
    double chorusSend = 0;
    double delaySend = 0;
    ParsedText<VoiceEffect, voiceEffectOf> effectKind = "none";
    double effectAmount = 0.5;
    double effectRate = 0.4;
    double eqLow = 0;
    double eqMid = 0;
    double eqMidHz = 1000;
    double eqHigh = 0;
    double velocitySense = 1.0;
    // "main", "bendUp", "bendDown", "attack", "release", or an oscillator's name.
    ParsedText<ZoneRole, zoneRoleOf> role = "main";
    double atLevel = 0;
    double atCutoff = 0;
    double atVibrato = 0;
    double atPitch = 0;
    double velCutoff = 0;
    double velAttack = 0;
    // The envelope of sample banks: the level waits `delay` s after the note-on, and decay and release fall by a
    // constant number of decibels a second (100 dB in `decay` and `release`) instead of in a straight line.
    bool decibelEnvelope = false;
    // Volume (CC7) and expression (CC11) attenuate by 40 dB a decade of their value, the concave curve of sample
    // banks, rather than as straight gains.
    bool concaveVolume = false;
    // The part's reverb (CC91) and chorus (CC93) sends reach a fifth of the part's level at full, as the default
    // modulators of sample banks send them, rather than all of it.
    bool bankControllerSends = false;
    double delay = 0;
    double filterDelay = 0; // s the filter envelope waits after the note-on
    double filterHold = 0;
    // The loop plays while the key is held, then the sample plays on to its end.
    bool loopUntilRelease = false;
    // The two triangle LFOs of sample banks: each starts after its delay (s from the note-on) at its rate; the
    // vibrato one moves the pitch, the other the pitch, the cutoff (all in cents at the top of the swing) and the
    // level (cB, up at the top).
    double vibLfoDelay = 0, vibLfoHz = 8.176, vibLfoPitch = 0;
    double modLfoDelay = 0, modLfoHz = 8.176, modLfoPitch = 0, modLfoCutoff = 0, modLfoVolume = 0;
    // Rules of sample banks that depend on the note, applied where a voice starts (see NoteZoneValues), so that a
    // bank's zone record serves every note: with `centsCutoff` the cutoff is `cutoffCents` moved by the note
    // modulators (cutoffHz is then unused), and hold and decay of the level and the filter envelope grow by their
    // key cents for each key below 60 and shrink above it.
    bool centsCutoff = false;
    int cutoffCents = 13500;
    int holdKeyCents = 0, decayKeyCents = 0, filterHoldKeyCents = 0, filterDecayKeyCents = 0;
    // Cents the filter envelope moves the pitch by at its top.
    double filterEnvPitch = 0;
    // The bank's own modulators fed by the note-on, beyond the default ones the rules above and the velocity's gain
    // already are.
    std::vector<NoteModulator> noteModulators;
    // The bank's modulators that controllers, pressure or the pitch wheel feed, or that move what the note-on
    // alone does not (the LFOs' depths, fine tune, resonance, the sends): with the default ones the engine does not
    // apply by itself, and, for a default it does apply, the difference a bank's own of the same kind makes.
    SharedModulators liveModulators;
    // The modulation wheel and channel pressure move this zone's pitch through its modulators alone (the bank's
    // vibrato), not through the part's lever vibrato as well.
    bool modulatorVibrato = false;
    // The filter envelope moves as the modulation envelope of sample banks: a convex attack (linear in frequency
    // where it moves the pitch), and a decay and release at a fixed rate that would go all of the way in their
    // times, rather than reaching the sustain and silence in them.
    bool bankFilterEnvelope = false;
    // Above 0: a new note of the same class in the same `exclusiveScope` on the channel cuts this one short.
    int exclusiveClass = 0;
    const void* exclusiveScope = nullptr;
    ParsedText<ArpMode, arpModeOf> arpMode = "off";
    ParsedText<double, arpRateBeats> arpRate = "1/16"; // its value: the step in beats
    int arpOctaves = 1;
    double arpGate = 0.6;

    // A copy with the changes `change` makes from tuneCents on; the sample and its bounds, rate and root key are
    // always those of this zone.
    template <class Change> SynthZone copyWith(Change change) const
    {
        SynthZone next = *this;
        change(next);
        next.sampleData = sampleData;
        next.start = start;
        next.end = end;
        next.loopStart = loopStart;
        next.loopEnd = loopEnd;
        next.loopOn = loopOn;
        next.sampleRate = sampleRate;
        next.rootKey = rootKey;
        return next;
    }

    // True when the zone can be read without leaving its data: data present, a rate above 0 and its start, end
    // and loop points inside the data.
    bool playable() const
    {
        const auto length = static_cast<long long>(sampleData.size());
        return length > 0 && sampleRate > 0 && start >= 0 && start < end && end <= length && loopStart >= 0 &&
               loopStart <= length && loopEnd >= 0;
    }
};

// The values of a zone as one note plays them: its own, or what its note rules make of them for the key and the
// velocity (noteZoneValues).
struct NoteZoneValues {
    double cutoffHz = 0;
    double hold = 0;
    double decay = 0;
    double filterHold = 0;
    std::optional<double> filterDecay;
    // What the note modulators make of the zone's own values: its gain, attack, release and sustain are multiplied
    // by these and its pan moved by `panOffset`.
    double gain = 1;
    double attackScale = 1;
    double releaseScale = 1;
    double sustainScale = 1;
    double panOffset = 0;
};

using ZonePtr = std::shared_ptr<const SynthZone>;
using ZoneList = std::vector<ZonePtr>;

// One object, or the same sample list with the same start and root key.
inline bool sameZone(const SynthZone& a, const SynthZone& b)
{
    return &a == &b || (a.sampleData == b.sampleData && a.start == b.start && a.rootKey == b.rootKey);
}

// The zones of ended voices on their way from the render thread to the thread that lets them go.
using ZoneRetireRing = RetireRing<ZonePtr, 1024>;

} // namespace brovane::synth_engine
