// The random tone: for many seeds every value stays inside its range and the patch reader keeps it; one seed is
// one tone; two presses on a clock that stood still differ; and draws at both ends of [0, 1) stay in range.
#include "app/synth_model/random_tone.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

namespace brovane::synth_model {
namespace {

using Json = nlohmann::ordered_json;

// Draws from a list, then one value for ever.
class ScriptedDraws final : public ToneDraws {
  public:
    ScriptedDraws(std::deque<double> draws, double rest) : m_draws(std::move(draws)), m_rest(rest) {}
    double uniform() override
    {
        if (m_draws.empty()) {
            return m_rest;
        }
        const double next = m_draws.front();
        m_draws.pop_front();
        return next;
    }

  private:
    std::deque<double> m_draws;
    double m_rest;
};

void expectInRange(const SynthPatch& tone)
{
    SCOPED_TRACE(tone.toJson().dump());
    EXPECT_EQ(tone.count, 3);
    EXPECT_EQ(tone.cat, "");
    EXPECT_TRUE(tone.filterOn);
    EXPECT_GE(tone.cutoff, 700);
    EXPECT_LT(tone.cutoff, 7700);
    EXPECT_TRUE(tone.slope == 12 || tone.slope == 24);
    EXPECT_TRUE(tone.unison == 1 || tone.unison == 3 || tone.unison == 5);
    EXPECT_GE(tone.spread, 6);
    EXPECT_LT(tone.spread, 20);
    EXPECT_GE(tone.noise, 0);
    EXPECT_LT(tone.noise, 0.2);
    EXPECT_GE(tone.reso, 0.8);
    EXPECT_LT(tone.reso, 3.8);
    EXPECT_GE(tone.fenv, 0);
    EXPECT_LT(tone.fenv, 3);
    EXPECT_GE(tone.d, 0.2);
    EXPECT_LT(tone.d, 1.2);
    EXPECT_GE(tone.r, 0.1);
    EXPECT_LT(tone.r, 0.9);
    EXPECT_EQ(tone.oscillators[0].level, 1.0);
    EXPECT_TRUE(tone.oscillators[1].on);
    EXPECT_LT(tone.oscillators[1].level, 0.8);
    const SynthOscillator& third = tone.oscillators[2];
    EXPECT_TRUE(third.on ? third.level < 0.5 : third.level == 0);
    for (std::size_t i = 0; i < 3; ++i) {
        const SynthOscillator& o = tone.oscillators[i];
        if (!o.on) {
            continue;
        }
        if (o.type == "analog") {
            EXPECT_TRUE(o.oct >= -1 && o.oct <= 1);
            EXPECT_EQ(o.detune, 0);
        }
        else {
            EXPECT_TRUE(o.type == "phase" || o.type == "wave") << o.type;
            EXPECT_EQ(o.oct, 0);
            EXPECT_GE(o.detune, -8);
            EXPECT_LT(o.detune, 8);
        }
    }
    for (std::size_t i = 3; i < 12; ++i) {
        EXPECT_FALSE(tone.oscillators[i].on);
    }
    const Json stored = tone.toJson();
    EXPECT_EQ(SynthPatch::fromJson(stored).toJson(), stored);
}

TEST(RandomTone, ManySeedsStayInRangeAndUseEveryKind)
{
    std::set<std::string> types;
    std::set<int> analogOctaves;
    std::set<bool> thirdOn;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        const SynthPatch tone = randomTone(*seededToneDraws(seed));
        expectInRange(tone);
        thirdOn.insert(tone.oscillators[2].on);
        for (std::size_t i = 0; i < 3; ++i) {
            types.insert(tone.oscillators[i].type);
            if (tone.oscillators[i].type == "analog") {
                analogOctaves.insert(tone.oscillators[i].oct);
            }
        }
    }
    EXPECT_EQ(types, (std::set<std::string>{"analog", "phase", "wave"}));
    EXPECT_EQ(analogOctaves, (std::set<int>{-1, 0, 1}));
    EXPECT_EQ(thirdOn.size(), 2u);
}

TEST(RandomTone, DrawsAtBothEndsStayInRange)
{
    for (const double u : {0.0, 0.9999999999}) {
        ScriptedDraws draws({}, u);
        const SynthPatch tone = randomTone(draws);
        expectInRange(tone);
    }
    // Names come from the two pools, the last of each at the top end.
    ScriptedDraws top({}, 0.9999999999);
    EXPECT_EQ(randomTone(top).name, "Drita Keys");
    ScriptedDraws bottom({}, 0.0);
    const SynthPatch first = randomTone(bottom);
    EXPECT_EQ(first.name, "Nur Lead");
    EXPECT_EQ(first.oscillators[0].type, "phase");
    EXPECT_EQ(first.oscillators[0].pd, "PD Saw");
    EXPECT_EQ(first.oscillators[0].detune, -8);
    EXPECT_EQ(first.voice, synth_engine::VoiceGlideSettings{}); // "Poly", the first preset
}

TEST(RandomTone, AnAnalogOscillatorDrawsItsValuesInOrder)
{
    // kind, shape, pulse, width, octave.
    ScriptedDraws draws({0.5, 0.25, 0.5, 0.5, 0.0}, 0.0);
    const SynthOscillator o = randomOscillator(0.7, draws);
    EXPECT_EQ(o.type, "analog");
    EXPECT_EQ(std::tuple(o.shape, o.oct, o.level), std::tuple(0.5, -1, 0.7));
    EXPECT_DOUBLE_EQ(o.pulse, 0.3);
    EXPECT_DOUBLE_EQ(o.width, 0.3);
    EXPECT_EQ(std::tuple(o.wave, o.pd, o.pdAmount, o.detune), std::tuple("Saw", "PD Saw", 0.5, 0.0));
}

TEST(RandomToneSource, OneSeedOneToneAndTwoPressesInOneMicrosecondDiffer)
{
    const auto frozen = std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'000'000'000));
    std::vector<std::uint64_t> seeds;
    RandomToneSource source;
    source.clock = [&] { return frozen; };
    source.generator = [&](std::uint64_t seed) {
        seeds.push_back(seed);
        return seededToneDraws(seed);
    };
    int counter = 1;
    const SynthPatch first = source.next(counter);
    const SynthPatch second = source.next(counter);
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(seeds, (std::vector<std::uint64_t>{1'700'000'000'000'001, 1'700'000'000'000'002}));
    EXPECT_NE(first.toJson(), second.toJson());
    EXPECT_EQ(randomTone(*seededToneDraws(seeds[0])).toJson(), first.toJson());
}

} // namespace
} // namespace brovane::synth_model
