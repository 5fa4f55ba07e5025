/*
 * Builds a whole synth patch from one stream of uniform numbers. RandomToneSource::next makes a
 * seed from the clock and the caller's counter and hands it to the generator; randomTone then
 * draws name, oscillators, filter, envelope and voice from that stream in a fixed sequence. The
 * sequence is part of the result: adding, dropping or moving one draw changes what the later draws
 * are used for, so a known seed would give another tone.
 */
#include "app/synth_model/random_tone.h"

#include "app/synth_model/voice_glide_presets.h"

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>

namespace brovane::synth_model {

namespace {

class SeededDraws final : public ToneDraws {
  public:
    explicit SeededDraws(std::uint64_t seed) : m_engine(seed) {}
    // The top 53 bits make a double in [0, 1) without the rounding up to 1 a plain division may give.
    double uniform() override { return static_cast<double>(m_engine() >> 11) * 0x1.0p-53; }

  private:
    std::mt19937_64 m_engine;
};

// Maps a draw to 0..size - 1: with size 3, a draw of 0.5 becomes 1.5 and so 1. The min matters
// when a replaced generator returns 1.0, which would otherwise give 3. `size` must be at least 1,
// as size - 1 wraps at zero.
std::size_t index(ToneDraws& draws, std::size_t size)
{
    return std::min(size - 1, static_cast<std::size_t>(draws.uniform() * static_cast<double>(size)));
}

template <typename T> T pick(ToneDraws& draws, std::initializer_list<T> choices)
{
    return *(choices.begin() + static_cast<std::ptrdiff_t>(index(draws, choices.size())));
}

} // namespace

std::unique_ptr<ToneDraws> seededToneDraws(std::uint64_t seed)
{
    return std::make_unique<SeededDraws>(seed);
}

SynthOscillator randomOscillator(double level, ToneDraws& draws)
{
    SynthOscillator o;
    o.level = level;
    switch (index(draws, 3)) {
    case 0:
        o.type = "phase";
        o.pd = pick<const char*>(
            draws, {"PD Saw", "PD Square", "PD Pulse", "Double Sine", "Saw-Pulse", "Reso 1", "Reso 2", "Reso 3"});
        o.pdAmount = draws.uniform();
        o.detune = 16 * draws.uniform() - 8;
        break;
    case 1:
        o.type = "analog";
        o.shape = 2 * draws.uniform();
        o.pulse = 0.6 * draws.uniform();
        o.width = 0.1 + 0.4 * draws.uniform();
        // The repeated 0 is a weight: each of the four places has an equal chance, so 0 comes half
        // the time.
        o.oct = pick(draws, {-1, 0, 0, 1});
        break;
    default:
        o.type = "wave";
        o.wave = pick<const char*>(draws, {"Saw", "Square", "Pulse", "Reed", "Clarinet", "Triangle", "Organ", "Ney"});
        o.width = 0.1 + 0.4 * draws.uniform();
        o.detune = 16 * draws.uniform() - 8;
        break;
    }
    return o;
}

SynthPatch randomTone(ToneDraws& draws)
{
    std::string name = pick<const char*>(draws, {"Nur", "Leyla", "Sahra", "Ylli", "Dielli", "Hana", "Era", "Drita"});
    name += ' ';
    name += pick<const char*>(draws, {"Lead", "Pad", "Pluck", "Solo", "Keys"});
    SynthOscillator first = randomOscillator(1.0, draws);
    SynthPatch::Options o;
    const double secondLevel = 0.8 * draws.uniform();
    o.second = randomOscillator(secondLevel, draws);
    // Only the first branch draws a level and an oscillator, so the coin also shifts which numbers
    // of the stream the later fields get.
    if (index(draws, 2) == 0) {
        const double thirdLevel = 0.5 * draws.uniform();
        o.third = randomOscillator(thirdLevel, draws);
    }
    else {
        o.third = SynthOscillator{.on = false, .level = 0};
    }
    o.unison = pick(draws, {1, 1, 3, 5});
    o.spread = 6 + 14 * draws.uniform();
    // Noise stays 0 for about seven tones in ten; the second draw is taken only when the first is
    // below 0.3.
    o.noise = draws.uniform() < 0.3 ? 0.2 * draws.uniform() : 0;
    o.cutoff = 700 + 7000 * draws.uniform();
    o.reso = 0.8 + 3 * draws.uniform();
    o.fenv = 3 * draws.uniform();
    o.slope = pick(draws, {12, 24});
    o.a = pick(draws, {0.003, 0.01, 0.05, 0.4});
    o.d = 0.2 + draws.uniform();
    o.s = pick(draws, {0.0, 0.6, 0.85, 1.0});
    const double r = 0.1 + 0.8 * draws.uniform();
    const auto& presets = voiceGlidePresets();
    o.voice = presets[index(draws, presets.size())].build();
    return SynthPatch(std::move(name), std::move(first), r, std::move(o));
}

SynthPatch RandomToneSource::next(int& counter) const
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(clock().time_since_epoch()).count();
    // At 1000 microseconds with counter 4 the seed is 1004; a second press in that microsecond has
    // counter 5 and gets 1005.
    const auto seed = static_cast<std::uint64_t>(micros) + static_cast<std::uint64_t>(counter);
    ++counter;
    const std::unique_ptr<ToneDraws> draws = generator(seed);
    return randomTone(*draws);
}

} // namespace brovane::synth_model
