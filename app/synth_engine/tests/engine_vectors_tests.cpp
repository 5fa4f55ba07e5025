#include "app/synth_engine/engine_vectors.h"
#include "app/synth_engine/synth_zone.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brovane::synth_engine {
namespace {

// Element by element, NaN matching NaN, so a failure names the position.
void expectVector(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(actual[i])) << "index " << i;
        else
            EXPECT_DOUBLE_EQ(actual[i], expected[i]) << "index " << i;
    }
}

TEST(EngineVectors, IndexOrDefaultTakesTheFirstEqualName)
{
    const std::vector<std::string_view> names{"a", "b", "a"};
    EXPECT_EQ(indexOrDefault(names, "a", 9), 0);
    EXPECT_EQ(indexOrDefault(names, "b", 9), 1);
    EXPECT_EQ(indexOrDefault(names, "B", 9), 9);
    EXPECT_EQ(indexOrDefault({}, "", 3), 3);
}

TEST(EngineVectors, ZoneGoldenVector)
{
    SynthZone z;
    z.start = 10, z.end = 2010, z.loopStart = 100, z.loopEnd = 2000, z.loopOn = false;
    z.sampleRate = 32000, z.rootKey = 57, z.tuneCents = -12.5, z.gain = 0.8, z.pan = -0.25;
    z.attack = 0.01, z.hold = 0.02, z.decay = 0.3, z.sustain = 0.6, z.release = 0.4;
    z.cutoffHz = 4000, z.resonance = 1.2, z.filterEnvAmount = 2, z.lowCutHz = 60, z.keyTrack = 0.5;
    z.filterAttack = 0.05, z.filterDecay = 0.2, z.filterSustain = 0.3, z.filterRelease = 0.7;
    z.filterSlope24 = true, z.reverbSend = 0.1, z.chorusSend = 0.2, z.delaySend = 0.3;
    z.effectKind = "fuzz", z.effectAmount = 0.9, z.effectRate = 0.1;
    z.eqLow = 1, z.eqMid = -2, z.eqMidHz = 800, z.eqHigh = 3, z.velocitySense = 0.7, z.role = "bendDown";
    z.atLevel = 0.1, z.atCutoff = 0.2, z.atVibrato = 0.3, z.atPitch = 0.4, z.velCutoff = 0.5, z.velAttack = 0.6;
    z.arpMode = "chord", z.arpRate = "1/8T", z.arpOctaves = 3, z.arpGate = 0.45;
    expectVector(engineVector(z),
                 {10,  2010, 100, 2000, 0,   32000, 57,  -12.5, 0.8, -0.25, 0.01, 0.02, 0.3, 0.6,     0.4, 4000,
                  1.2, 2,    60,  0.5,  1,   0.05,  0.2, 0.3,   0.7, 1,     0.1,  0.2,  0.3, 13,      0.9, 0.1,
                  1,   -2,   800, 3,    0.7, 4,     0.1, 0.2,   0.3, 0.4,   0.5,  0.6,  6,   1.0 / 3, 3,   0.45});
}

TEST(EngineVectors, ZoneTextsAndUnsetFilterEnvelope)
{
    SynthZone plain;
    const auto v = engineVector(plain);
    EXPECT_EQ(v[20], 0);
    EXPECT_EQ(v[21], 0);
    EXPECT_TRUE(std::isnan(v[22]) && std::isnan(v[23]) && std::isnan(v[24]));
    EXPECT_EQ(v[29], 0); // "none"
    EXPECT_EQ(v[37], 0); // "main"
    EXPECT_EQ(v[44], 0); // "off"
    EXPECT_EQ(v[45], 0.25);

    struct Case {
        const char* role;
        const char* arpMode;
        const char* arpRate;
        const char* effect;
        double role37, arp44, rate45, effect29;
    };
    const Case cases[] = {
        {"osc3", "sideways", "1/16T", "vibrato", 5, 1, 1.0 / 6, 11},
        {"release", "random", "1/32", "trill", 2, 4, 0.125, 12},
        {"", "order", "1/5", "warble", 5, 5, 0.25, 0},
    };
    for (const Case& c : cases) {
        SynthZone z;
        z.role = c.role, z.arpMode = c.arpMode, z.arpRate = c.arpRate, z.effectKind = c.effect;
        const auto w = engineVector(z);
        EXPECT_EQ(w[37], c.role37) << c.role;
        EXPECT_EQ(w[44], c.arp44) << c.arpMode;
        EXPECT_DOUBLE_EQ(w[45], c.rate45) << c.arpRate;
        EXPECT_EQ(w[29], c.effect29) << c.effect;
    }
}

TEST(EngineVectors, StripCarriesTwoInsertsOnly)
{
    MixerStrip s;
    s.low = 2, s.mid = -3, s.high = 4, s.midF = 1500, s.cut = 80, s.mute = true;
    s.inserts[0].kind = "vowel", s.inserts[0].amount = 0.3, s.inserts[0].speed = 0.9;
    s.inserts[1].kind = "drive", s.inserts[1].amount = 0.7, s.inserts[1].speed = 0.1;
    const auto v = engineVector(s);
    expectVector(v, {2, -3, 4, 1500, 80, 24, 0.3, 0.9, 1, 0.7, 0.1, 1, 0});
    s.inserts[2].kind = "echo", s.inserts[2].amount = 1;
    EXPECT_EQ(engineVector(s), v);
    s.inserts[1].kind = "no such kind";
    EXPECT_EQ(engineVector(s)[8], 0);
}

TEST(EngineVectors, BendGoldenVector)
{
    JoystickSettings b;
    b.up = 12, b.down = 7, b.upMode = "osc", b.downMode = "muted", b.yUpMode = "growl", b.yDownMode = "filter";
    b.atMode = "nothing", b.yUp = 150, b.yDown = 20, b.atDepth = 80, b.vibRate = 6.5, b.vibDelay = 900;
    b.smooth = 40;
    expectVector(engineVector(b), {12, 7, 4, 3, 6, 4, 0, 150, 20, 80, 6.5, 900, 40});
}

TEST(EngineVectors, VoiceGoldenVectorAndVelocitySplit)
{
    VoiceGlideSettings v;
    v.mono = true, v.legato = true, v.priority = "high", v.glide = 64, v.curve = "steps", v.constRate = true;
    v.byVel = false, v.always = true, v.tension = -30, v.gDelay = 10, v.over = 5, v.step = 100, v.scoop = 50;
    v.scoopT = 120, v.glide2 = 20, v.dp = 70, v.dp2 = 30, v.smart = true, v.vMorph = false, v.atGlide = 15;
    v.v2lo = 90, v.v2hi = 127, v.cover = 12;
    expectVector(engineVector(v),
                 {1, 1, 2, 64, 6, 1, 0, 1, -30, 10, 5, 100, 50, 120, 90, 20, 70, 30, 1, 0, 15, 1, 90, 127, 12});

    struct Case {
        int lo, hi;
        const char* curve;
        double split14, shaped21;
    };
    const Case cases[] = {
        {100, 120, "exp", 0, 0},
        {0, 127, "lin", 1, 0},
        {0, 0, "s", 0, 1},
        {0, 0, "unknown", 0, 1},
    };
    for (const Case& c : cases) {
        VoiceGlideSettings w;
        w.v2lo = c.lo, w.v2hi = c.hi, w.curve = c.curve;
        const auto out = engineVector(w);
        EXPECT_EQ(out[14], c.split14) << c.lo << ".." << c.hi;
        EXPECT_EQ(out[21], c.shaped21) << c.curve;
    }
}

TEST(EngineVectors, EffectsGoldenVectorWithItsMasterBus)
{
    SynthEffects e;
    e.room = 0.5, e.damp = 0.4, e.pre = 12, e.rtype = "church", e.delay = 300, e.fb = 0.2, e.dlow = 150;
    e.dhigh = 6000, e.ping = false, e.sync = "1/8.", e.bpm = 96, e.rate = 1.1, e.depth = 2.5;
    MasterBusParameters m;
    m.eqOn = true, m.lowF = 90, m.lowG = 1, m.lmF = 350, m.lmG = -1, m.hmF = 2800, m.hmG = 2, m.highF = 9000;
    m.highG = -2, m.compOn = true, m.thr = -20, m.ratio = 4, m.att = 5, m.rel = 200, m.make = 3, m.excOn = true;
    m.excAmt = 0.4, m.excF = 3500, m.width = 1.2, m.limOn = true, m.ceiling = -0.5, m.limRel = 60, m.out = -1;
    e.bus.setParameters(m);
    expectVector(engineVector(e),
                 {0.5,  0.4, 12,   3,  300, 0.2, 150, 6000, 0,   0.75, 96, 1.1, 2.5,  1,   90, 1,    350, -1,
                  2800, 2,   9000, -2, 1,   -20, 4,   5,    200, 3,    1,  0.4, 3500, 1.2, 1,  -0.5, 60,  -1});
    e.sync = "1/3", e.rtype = "cave";
    const auto other = engineVector(e);
    EXPECT_EQ(other[9], 0);
    EXPECT_EQ(other[3], 0);
}

TEST(EngineVectors, ControllerGoldenVectorKeepsPercent)
{
    ControllerResponse r;
    r.source = "cc11", r.curve = "hard";
    r.breath.amounts = {10, 20, 30, 40, 50, 60};
    r.after.amounts = {5, 15, 25, 35, 45, 55};
    r.velShape = 50, r.atGain = 150; // not sent
    expectVector(engineVector(r), {2, 2, 10, 20, 30, 40, 50, 60, 5, 15, 25, 35, 45, 55});
    r.source = "breath", r.curve = "steep";
    const auto v = engineVector(r);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);
}

} // namespace
} // namespace brovane::synth_engine
