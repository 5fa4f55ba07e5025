#pragma once
// The modulators of a zone, apart from the zone, for the rooms that read them from a bank.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace brovane::synth_engine {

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

} // namespace brovane::synth_engine
