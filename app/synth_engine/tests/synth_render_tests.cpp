#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/tests/synth_engine_rig.h"
#include "app/synth_engine/voice_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace brovane::synth_engine {
namespace {

using test::EngineRig;

// Unity gain from zone to output: master and part volume at 1, full velocity.
void unityGain(EngineRig& rig, int channel = 0)
{
    rig.engine.masterVolume = 1;
    rig.play({static_cast<std::uint8_t>(0xB0 | channel), 7, 127});
}

// The 16-bit sample a mix value of x becomes below the soft knee.
double asSample(double x)
{
    return std::round(x / 32768 * 32767);
}

TEST(SynthRender, PitchBendAndVibrato)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bend;
        double semitones;
    };
    for (const auto& c : {Case{"centre", {0xE0, 0, 0x40}, 0},
                          {"up", {0xE0, 0x7F, 0x7F}, 2 * 8191.0 / 8192},
                          {"down", {0xE0, 0, 0}, -2}}) {
        EngineRig rig({test::share(test::sineZone())});
        rig.play(c.bend);
        rig.play({0x90, 69, 100});
        const auto audio = rig.render(48000);
        const double f = testing::dominantFrequency(audio.left, 48000, 4800, 40000);
        EXPECT_NEAR(testing::centsBetween(f, 440), c.semitones * 100, 1) << c.what;
    }

    // Full mod wheel gives the lever's vibrato of 60 % of a semitone.
    EngineRig rig({test::share(test::sineZone())});
    JoystickSettings j;
    j.vibDelay = 0;
    rig.engine.setPartBend(0, j);
    rig.play({0xB0, 1, 127});
    rig.play({0x90, 69, 100});
    const auto audio = rig.render(48000);
    const auto [lowest, highest] = test::frequencySwing(audio.left);
    EXPECT_NEAR(testing::centsBetween(highest, 440), 60, 8);
    EXPECT_NEAR(testing::centsBetween(lowest, 440), -60, 8);
}

TEST(SynthRender, EnvelopeStagesSustainByControllerAndReleaseWithinABlock)
{
    SynthZone z = test::levelZone(16000);
    z.attack = 0.01;
    z.hold = 0.01;
    z.decay = 0.02;
    z.sustain = 0.5;
    z.release = 0.05;
    const double full = 16000 * std::cos(std::numbers::pi / 4);
    struct Case {
        int cc79;
        double sustain;
    };
    for (const auto& c : {Case{64, 0.5}, {127, 1.0}, {0, 0.0}}) {
        EngineRig rig({test::share(z)});
        unityGain(rig);
        rig.play({0xB0, 79, static_cast<std::uint8_t>(c.cc79)});
        rig.play({0x90, 60, 127});
        const auto a = rig.render(4800);
        EXPECT_NEAR(a.left[239], asSample(full * 0.5), 2) << "half the attack";
        EXPECT_NEAR(a.left[719], asSample(full), 2) << "hold";
        EXPECT_NEAR(a.left[1439], asSample(full * (1 - (1 - c.sustain) * 0.5)), 2) << "half the decay";
        EXPECT_NEAR(a.left[4000], asSample(full * c.sustain), 2) << "sustain " << c.cc79;
        if (c.sustain == 0)
            continue;
        rig.play({0x80, 60, 0});
        const auto r = rig.render(1200);
        EXPECT_NEAR(r.left[1199], asSample(full * c.sustain * 0.5), 2) << "half the release";
        rig.render(1024);
        rig.render(173); // the release reaches silence within this block
        EXPECT_FALSE(rig.engine.voices.empty());
        // It gets there by the end of the level's ramp that holds it, and the voice ends.
        rig.render(envelopeRampFrames + 10);
        EXPECT_TRUE(rig.engine.voices.empty());
    }
}

TEST(SynthRender, LoopSeamAndNonLoopingEnd)
{
    SynthZone ramp = test::zoneOver(test::frames({0, 1000, 2000, 3000}), 24000, 60);
    EngineRig rig({test::share(ramp)});
    unityGain(rig);
    rig.engine.parts[0].pan = 1; // hard right: the right side shows the sample itself
    rig.play({0x90, 60, 127});
    const auto looped = rig.render(12);
    // Half a frame per output frame; the frame before the loop end is interpolated with the loop start.
    const double expected[] = {0, 500, 1000, 1500, 2000, 2500, 3000, 1500, 0, 500, 1000, 1500};
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(looped.right[i], asSample(expected[i]), 1) << i;

    SynthZone once = test::zoneOver(test::frames({100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}), 48000, 60);
    once.loopOn = false;
    EngineRig one({test::share(once)});
    unityGain(one);
    one.engine.parts[0].pan = 1;
    one.play({0x90, 60, 127});
    const auto played = one.render(20);
    EXPECT_NEAR(played.right[8], asSample(900), 1); // the last frame read is end - 2 with end - 1
    EXPECT_EQ(played.right[9], 0);
    EXPECT_TRUE(one.engine.voices.empty());

    // A loop end past the data plays once.
    SynthZone past = once;
    past.loopOn = true;
    past.loopEnd = 50;
    EngineRig p({test::share(past)});
    p.play({0x90, 60, 127});
    p.render(20);
    EXPECT_TRUE(p.engine.voices.empty());
}

TEST(SynthRender, EqualPowerPanOfZoneAndPart)
{
    struct Case {
        double zonePan, partCc;
        double left, right;
    };
    const double c = std::cos(std::numbers::pi / 4);
    for (const auto& k : {Case{0, 64, c, c}, {1, 64, 0, 1}, {-1, 64, 1, 0}, {0.5, 127, 0, 1}, {-0.5, 0, 1, 0}}) {
        SynthZone z = test::levelZone(10000);
        z.pan = k.zonePan;
        EngineRig rig({test::share(z)});
        unityGain(rig);
        rig.play({0xB0, 10, static_cast<std::uint8_t>(k.partCc)});
        rig.play({0x90, 60, 127});
        const auto a = rig.render(64);
        EXPECT_NEAR(a.left[10], asSample(10000 * k.left), 1) << k.zonePan << " " << k.partCc;
        EXPECT_NEAR(a.right[10], asSample(10000 * k.right), 1) << k.zonePan << " " << k.partCc;
    }
}

// Power ratio of a filtered noise render over the unfiltered one, by FFT bin of a 4096-frame analysis.
std::vector<double> noiseResponse(void (*filter)(SynthZone&))
{
    const auto renderNoise = [](SynthZone z) {
        EngineRig rig({test::share(std::move(z))});
        rig.play({0x90, 60, 127});
        return rig.render(96000).left;
    };
    SynthZone filtered = test::noiseZone();
    filter(filtered);
    const auto wet = testing::powerSpectrum(renderNoise(filtered), 4096);
    const auto dry = testing::powerSpectrum(renderNoise(test::noiseZone()), 4096);
    std::vector<double> ratio(wet.size());
    for (std::size_t k = 0; k < wet.size(); ++k)
        ratio[k] = wet[k] / dry[k];
    return ratio;
}

double responseAt(const std::vector<double>& ratio, double hz)
{
    // Averaged over neighbouring bins: noise spectra are rough.
    const auto k = static_cast<std::size_t>(std::lround(hz * 4096 / 48000));
    double sum = 0;
    for (std::size_t i = k - 2; i <= k + 2; ++i)
        sum += ratio[i];
    return 10 * std::log10(sum / 5);
}

TEST(SynthRender, LowPassCornerAndSlopesOnNoise)
{
    const auto twelve = noiseResponse([](SynthZone& z) { z.cutoffHz = 2000; });
    double corner = 0;
    for (double hz = 500; hz < 6000; hz += 10)
        if (responseAt(twelve, hz) < -3) {
            corner = hz;
            break;
        }
    EXPECT_NEAR(corner, 2000, 100);
    EXPECT_NEAR(responseAt(twelve, 200), 0, 0.5);

    const auto octaveDrop = [](const std::vector<double>& r) { return responseAt(r, 4000) - responseAt(r, 8000); };
    const auto steep = noiseResponse([](SynthZone& z) {
        z.cutoffHz = 1000;
        z.filterSlope24 = true;
    });
    const auto gentle = noiseResponse([](SynthZone& z) { z.cutoffHz = 1000; });
    EXPECT_NEAR(octaveDrop(gentle), 12, 2);
    EXPECT_NEAR(octaveDrop(steep), 24, 3);

    const auto lowCut = noiseResponse([](SynthZone& z) { z.lowCutHz = 500; });
    EXPECT_LT(responseAt(lowCut, 60), -15);
    EXPECT_NEAR(responseAt(lowCut, 8000), 0, 0.5);
}

TEST(SynthRender, BrightnessOpensAFilterOnlyBelowTheCentre)
{
    // At 64 there is no filter; at 63 one at 16000 x 2^(-6/64) Hz.
    for (const auto& [brightness, filtered] : {std::pair{64, false}, {63, true}}) {
        EngineRig rig({test::share(test::noiseZone())});
        rig.play({0xB0, 74, static_cast<std::uint8_t>(brightness)});
        rig.play({0x90, 60, 127});
        const auto a = rig.render(48000);
        EngineRig open({test::share(test::noiseZone())});
        open.play({0x90, 60, 127});
        const auto b = open.render(48000);
        const bool same = a.left == b.left;
        EXPECT_EQ(same, !filtered) << brightness;
    }
}

TEST(SynthRender, OscModeBendLayers)
{
    SynthZone main = test::levelZone(10000);
    main.pan = -1;
    SynthZone up = test::levelZone(10000);
    up.role = "bendUp";
    up.pan = 1;
    SynthZone down = test::levelZone(10000);
    down.role = "bendDown";
    down.pan = 1;
    EngineRig rig({test::share(main), test::share(up), test::share(down)});
    JoystickSettings j;
    j.upMode = "osc";
    j.downMode = "pitch";
    rig.engine.setPartBend(0, j);
    unityGain(rig);
    rig.play({0x90, 60, 127});
    const auto rest = rig.render(512);
    EXPECT_NEAR(rest.left[100], asSample(10000), 1);
    EXPECT_EQ(rest.right[100], 0); // at rest both bend layers are silent
    rig.play({0xE0, 0x7F, 0x7F});
    const auto bent = rig.render(512);
    EXPECT_NEAR(bent.left[100], 0, 2); // the main layer gives way to the bend-up layer
    EXPECT_NEAR(bent.right[100], asSample(10000), 2);
    rig.play({0xE0, 0, 0}); // down bends the pitch: the down layer needs "osc"
    const auto down2 = rig.render(512);
    EXPECT_NEAR(down2.left[100], asSample(10000), 1);
    EXPECT_EQ(down2.right[100], 0);
}

TEST(SynthRender, ZoneEqualiserLiftsItsBand)
{
    SynthZone boosted = test::sineZone(4000);
    boosted.eqHigh = 6;
    EngineRig rig({test::share(boosted)});
    rig.play({0x90, 105, 127}); // 440 x 2^3 = 3520 Hz, near the 4500 Hz shelf
    const double wet = testing::rmsLevel(rig.render(24000).left, 4800);
    EngineRig plain({test::share(test::sineZone(4000))});
    plain.play({0x90, 105, 127});
    const double dry = testing::rmsLevel(plain.render(24000).left, 4800);
    EXPECT_GT(testing::decibels(wet / dry), 1.5);
    EXPECT_LT(testing::decibels(wet / dry), 6);
}

TEST(SynthRender, BankLfoTremoloNeverLiftsAboveTheFullLevel)
{
    // A constant level under the mod LFO's volume depth at 2 Hz: its top at 0.125 s, its bottom at 0.375 s. The
    // LFO's decibels add to the envelope's and the sum never passes 0 dB, so a lift from the full level is cut at
    // full and one from a lower sustain rises until full; the fall is never cut.
    const double full = 8000 * std::cos(std::numbers::pi / 4);
    struct Case {
        double depth; // cB at the LFO's top
        double sustain;
    };
    for (const auto& c : {Case{60, 1}, {-60, 1}, {60, 0.25}, {120, 0.5}}) {
        SynthZone z = test::levelZone(8000);
        z.decibelEnvelope = true;
        z.decay = 0.001;
        z.sustain = c.sustain;
        z.modLfoHz = 2;
        z.modLfoVolume = c.depth;
        EngineRig rig({test::share(z)});
        unityGain(rig);
        rig.play({0x90, 60, 127});
        const auto a = rig.render(24000, 64).left;
        double highest = 0, lowest = 1e9;
        for (std::size_t j = 480; j < a.size(); ++j) {
            highest = std::max(highest, a[j]);
            lowest = std::min(lowest, a[j]);
        }
        const double swing = std::pow(10.0, std::abs(c.depth) / 200);
        SCOPED_TRACE(::testing::Message() << c.depth << " cB from " << c.sustain);
        EXPECT_LE(highest, asSample(full) + 1);
        EXPECT_NEAR(highest / full, std::min(1.0, c.sustain * swing), 0.01);
        EXPECT_NEAR(lowest / full, c.sustain / swing, 0.01);
    }
}

// 8800 Hz at A4 (5 frames a cycle at 44000 Hz), looped: far above where a sweep of four octaves takes a cutoff at
// the top, and an octave below the top.
SynthZone highToneZone()
{
    SampleFrames data(4400);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * i / 5.0)));
    SynthZone z = test::zoneOver(test::frames(std::move(data)), 44000, 69);
    z.decibelEnvelope = true;
    return z;
}

TEST(SynthRender, BankSweepsMoveAZoneWhoseCutoffStandsAtTheTop)
{
    // A sample bank's zone with no cutoff of its own stands at the top of the cutoff's range; its mod LFO and its
    // modulation envelope still sweep it down from there. The LFO at 2 Hz is 4800 cents down at its top (0.125 s)
    // and back at 0 at 0.25 s; the envelope is 4 octaves down at its peak and falls to nothing over 0.2 s.
    struct Case {
        const char* what;
        void (*sweep)(SynthZone&);
        std::size_t swept, open; // the middles of 20 ms windows
    };
    const Case cases[] = {
        {"mod LFO",
         [](SynthZone& z) {
             z.modLfoHz = 2;
             z.modLfoCutoff = -4800;
         },
         6000, 12000},
        {"modulation envelope",
         [](SynthZone& z) {
             z.filterEnvAmount = -4;
             z.filterAttack = 0.001;
             z.filterDecay = 0.2;
             z.filterSustain = 0;
         },
         600, 14400},
    };
    const auto renderTone = [](const SynthZone& z) {
        EngineRig rig({test::share(z)});
        rig.play({0x90, 69, 127});
        return rig.render(18000, 64).left;
    };
    const auto plain = renderTone(highToneZone());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SynthZone z = highToneZone();
        c.sweep(z);
        const auto a = renderTone(z);
        const auto level = [](const std::vector<double>& audio, std::size_t middle) {
            return testing::rmsLevel(audio, middle - 480, middle + 480);
        };
        ASSERT_GT(level(plain, c.open), 1000);
        EXPECT_LT(testing::decibels(level(a, c.swept) / level(plain, c.swept)), -20);
        EXPECT_NEAR(testing::decibels(level(a, c.open) / level(plain, c.open)), 0, 1.5);
    }
}

} // namespace
} // namespace brovane::synth_engine
