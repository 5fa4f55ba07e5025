#include "app/synth_engine/voice_functions.h"

#include "app/synth_engine/joystick_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace brovane::synth_engine {
namespace {

TEST(VoiceFunctions, ControllerCurvesAndEnvelopeSegments)
{
    EXPECT_DOUBLE_EQ(ccTimeFactor(64), 1);
    EXPECT_DOUBLE_EQ(ccTimeFactor(80), 2);
    EXPECT_DOUBLE_EQ(ccTimeFactor(0), 1.0 / 16);
    EXPECT_DOUBLE_EQ(ccSustainLevel(127, 0.5), 1);
    EXPECT_DOUBLE_EQ(ccSustainLevel(0, 0.5), 0);
    for (double s : {0.0, 0.3, 1.0})
        EXPECT_DOUBLE_EQ(ccSustainLevel(64, s), s);
    EXPECT_DOUBLE_EQ(ccSustainLevel(32, 0.5), 0.25);

    EXPECT_DOUBLE_EQ(envelopeSegmentLevel(0, 0, 0, 0.1, 0.5), 1 - 0.5 * 0 / 0.1); // attack 0 starts at 1
    EXPECT_DOUBLE_EQ(envelopeSegmentLevel(0.05, 0.1, 0, 0.1, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(envelopeSegmentLevel(0.15, 0.1, 0.1, 0, 0.4), 1);
    EXPECT_DOUBLE_EQ(envelopeSegmentLevel(0.2, 0.1, 0.1, 0, 0.4), 0.4); // decay 0 jumps to sustain
    EXPECT_DOUBLE_EQ(envelopeSegmentLevel(0.15, 0.1, 0, 0.1, 0.5), 0.75);
}

// The block's clip must make every frame the one-value clip makes: halves rounded away from zero on either side,
// the knee, full scale and past it, and an odd frame at the end.
TEST(VoiceFunctions, BlockSoftClipMatchesTheOneValueClip)
{
    std::vector<double> values{0,           -0.0, 1000,  -1000,   32768 * 0.8, -32768 * 0.8, 32768 * 0.95,
                               -32768 * 10, 1e12, -1e12, 26213.9, -26213.9,    0.4999,       -0.4999};
    // Around the inputs that land on a half after the scaling, a few neighbours each way: some land on it exactly.
    int exactHalves = 0;
    for (const double target : {0.5, 1.5, 100.5, -0.5, -2.5, -100.5, 12345.5, -26000.5}) {
        double x = target * 32768.0 / 32767.0;
        for (int i = 0; i < 8; ++i)
            x = std::nextafter(x, -1e300 * target);
        for (int i = 0; i < 16; ++i, x = std::nextafter(x, 1e300 * target)) {
            const double v = x / 32768.0 * 32767.0;
            exactHalves += v - std::floor(v) == 0.5;
            values.push_back(x);
        }
    }
    ASSERT_GT(exactHalves, 4);
    // Left and right take the values in turn and reversed, so every value is met in both lanes and both sides.
    std::vector<double> left(values), right(values.rbegin(), values.rend());
    left.push_back(-3.5 * 32768 / 32767);
    right.push_back(32768 * 0.9);
    const std::size_t frames = left.size();
    ASSERT_EQ(frames % 2, 1u);
    for (const std::size_t shift : {0u, 1u}) {
        std::vector<std::int16_t> out(frames * 2, 7);
        const double peak = pcm16SoftClipFrames(left.data() + shift, right.data() + shift, frames - shift, out.data());
        double most = 0;
        for (std::size_t j = 0; j + shift < frames; ++j) {
            SCOPED_TRACE(::testing::Message()
                         << "frame " << j << " of " << left[j + shift] << ", " << right[j + shift]);
            EXPECT_EQ(out[2 * j], pcm16SoftClip(left[j + shift]));
            EXPECT_EQ(out[2 * j + 1], pcm16SoftClip(right[j + shift]));
            most = std::max({most, std::abs(left[j + shift]), std::abs(right[j + shift])});
        }
        EXPECT_EQ(peak, most);
    }
}

TEST(VoiceFunctions, BendAndJoystickAmounts)
{
    SynthChannelState part;
    part.smoothedBend = -0.5;
    part.bend.down = 12;
    EXPECT_DOUBLE_EQ(partBendSemitones(part), -6);
    part.bend.downMode = "vibrato";
    EXPECT_DOUBLE_EQ(partBendSemitones(part), 0);
    EXPECT_DOUBLE_EQ(partBendDepth(part), 0.5);
    part.smoothedBend = 0.25;
    part.bend.upMode = "osc";
    part.bend.up = 4;
    EXPECT_TRUE(partBendIsUp(part));
    EXPECT_EQ(partBendMode(part), BendMode::Osc);
    EXPECT_DOUBLE_EQ(partBendSemitones(part), 1);

    JoystickSettings j;
    j.yDownMode = "pitch";
    j.yDown = 50;
    EXPECT_DOUBLE_EQ(j.amountFor(LeverMode::Pitch, 0, 1, 0), -50);
    j.atMode = "vibrato";
    EXPECT_DOUBLE_EQ(j.amountFor(LeverMode::Vibrato, 0.5, 0, 0.5), 0.5 * 60 + 0.5 * 40);
    EXPECT_DOUBLE_EQ(j.amountFor(LeverMode::Growl, 1, 1, 1), 0);
}

// The modes are read once when set, so every way a mode arrives (a default, a direct write, a stored map) must leave
// the kind the block path compares in step with the text that is stored.
TEST(VoiceFunctions, ModesReadAsKindsWhereverTheyAreSet)
{
    const struct {
        const char* text;
        BendMode bend;
        LeverMode lever;
    } table[] = {{"pitch", BendMode::Pitch, LeverMode::Pitch},
                 {"vibrato", BendMode::Vibrato, LeverMode::Vibrato},
                 {"tremolo", BendMode::Tremolo, LeverMode::Tremolo},
                 {"muted", BendMode::Muted, LeverMode::Muted},
                 {"osc", BendMode::Osc, LeverMode::None},
                 {"filter", BendMode::Other, LeverMode::Filter},
                 {"growl", BendMode::Other, LeverMode::Growl},
                 {"none", BendMode::Other, LeverMode::None},
                 {"", BendMode::Other, LeverMode::None}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.text);
        JoystickSettings j;
        j.upMode = c.text;
        j.yUpMode = std::string(c.text);
        EXPECT_EQ(j.upMode.value(), c.bend);
        EXPECT_EQ(j.yUpMode.value(), c.lever);
        EXPECT_EQ(j.toJson()["upMode"], c.text);
    }
    const JoystickSettings defaults;
    EXPECT_EQ(defaults.upMode.value(), BendMode::Pitch);
    EXPECT_EQ(defaults.yUpMode.value(), LeverMode::Vibrato);
    EXPECT_EQ(defaults.yDownMode.value(), LeverMode::None);

    const auto read = JoystickSettings::fromJson(
        nlohmann::ordered_json{{"downMode", "osc"}, {"yDownMode", "growl"}, {"atMode", "filter"}, {"atDepth", 100}});
    EXPECT_EQ(read.downMode.value(), BendMode::Osc);
    EXPECT_DOUBLE_EQ(read.amountFor(LeverMode::Growl, 0, 0.5, 0), 0.5 * 50);
    EXPECT_DOUBLE_EQ(read.amountFor(LeverMode::Filter, 0, 0, 0.25), 25);
    EXPECT_DOUBLE_EQ(read.amountFor(LeverMode::None, 1, 1, 1), 0);

    SynthZone z;
    EXPECT_EQ(z.effectKind.value(), VoiceEffect::None);
    for (const auto& k : voiceEffectKinds()) {
        z.effectKind = std::string(k.name);
        EXPECT_EQ(static_cast<int>(z.effectKind.value()), k.vectorIndex) << k.name;
    }
    z.effectKind = "unknown";
    EXPECT_EQ(z.effectKind.value(), VoiceEffect::None);
}

TEST(VoiceFunctions, FilterDesignsAreBounded)
{
    const auto at = [](double hz) {
        SvfCoefficients c;
        const double g = std::tan(std::numbers::pi * hz / 48000);
        c.a1 = 1 / ((1 / 0.9 + g) * g + 1);
        c.a2 = g * c.a1;
        c.a3 = g * g * c.a1;
        return c;
    };
    for (auto [asked, designed] : {std::pair{20.0, 60.0}, {30000.0, 21600.0}, {1000.0, 1000.0}}) {
        const auto c = svfCoefficients(asked, 0.9, 48000);
        EXPECT_NEAR(c.a1, at(designed).a1, 1e-12) << asked;
        EXPECT_NEAR(c.a3, at(designed).a3, 1e-12) << asked;
    }
    EXPECT_EQ(softTanh(25), 1);
    EXPECT_EQ(softTanh(-25), -1);
    EXPECT_NEAR(softTanh(0.5), std::tanh(0.5), 1e-12);

    SynthZone zone;
    EXPECT_FALSE(zoneHasEq(zone));
    zone.eqMid = 6;
    zone.eqMidHz = 50;
    EXPECT_TRUE(zoneHasEq(zone));
    const ZoneEq eq = zoneEqInit(zone, 48000);
    BiquadState expected;
    expected.design("peak", 48000, 100, 6, 1);
    EXPECT_TRUE(eq.midOn);
    EXPECT_FALSE(eq.lowOn);
    EXPECT_FALSE(eq.highOn);
    EXPECT_DOUBLE_EQ(eq.mid.b0, expected.b0);
    EXPECT_DOUBLE_EQ(eq.low.b0, 1); // a band that is off is never designed
}

TEST(VoiceFunctions, EffectCodesAndReleases)
{
    struct Case {
        const char* kind;
        int code, vectorIndex;
    };
    for (const auto& c : {Case{"fold", 1, 1},
                          {"drive", 6, 6},
                          {"fuzz", 6, 13},
                          {"ring", 10, 10},
                          {"vibrato", 0, 11},
                          {"trill", 0, 12},
                          {"none", 0, 0},
                          {"warble", 0, 0}}) {
        EXPECT_EQ(voiceEffectCode(c.kind), c.code) << c.kind;
        EXPECT_EQ(voiceEffectVectorIndex(c.kind), c.vectorIndex) << c.kind;
    }

    SynthVoice v;
    v.envLevel = 0.8;
    v.filterEnvLevel = 0.4;
    v.sustained = true;
    releaseVoice(v);
    EXPECT_TRUE(v.releasing);
    EXPECT_FALSE(v.sustained);
    EXPECT_EQ(v.releaseStartLevel, 0.8);
    EXPECT_EQ(v.releaseStartFilterEnv, 0.4);
    EXPECT_EQ(v.releaseOverride, 0);
    v.envLevel = 0.2;
    v.releaseTime = 0.05;
    releaseVoice(v, 0.03);
    EXPECT_EQ(v.releaseStartLevel, 0.8); // already releasing: unchanged
    EXPECT_EQ(v.releaseTime, 0.05);
    EXPECT_EQ(v.releaseOverride, 0);

    SynthZone z;
    EXPECT_FALSE(zoneHasSends(z));
    z.delaySend = 0.1;
    EXPECT_TRUE(zoneHasSends(z));
}

TEST(VoiceFunctions, NoteModulatorsFollowTheSourcesCurvesAndTheirSumsStayInRange)
{
    // A modulator of amount 500 to the pan moves it by its source's value exactly: the curves and polarities of
    // sample banks' sources at a note of `key` and `velocity` (each over 128).
    using M = NoteModulator;
    const double concaveHalf = -40.0 / 96.0 * std::log10(0.5);
    const M::Source velocity{M::Input::Velocity}, key{M::Input::Key};
    const auto with = [](M::Source s, M::Curve curve, bool bipolar, bool negative) {
        s.curve = curve;
        s.bipolar = bipolar;
        s.negative = negative;
        return s;
    };
    const struct {
        const char* what;
        M::Source source, amountSource;
        bool absolute;
        int key, velocity;
        double expected;
    } cases[] = {
        {"linear", velocity, {}, false, 60, 64, 0.5},
        {"linear, down", with(velocity, M::Curve::Linear, false, true), {}, false, 60, 32, 0.75},
        {"linear, both ways", with(velocity, M::Curve::Linear, true, false), {}, false, 60, 96, 0.5},
        {"concave", with(velocity, M::Curve::Concave, false, false), {}, false, 60, 64, concaveHalf},
        {"convex", with(velocity, M::Curve::Convex, false, false), {}, false, 60, 64, 1 - concaveHalf},
        {"concave both ways, upper half",
         with(velocity, M::Curve::Concave, true, false),
         {},
         false,
         60,
         96,
         concaveHalf},
        {"concave both ways, lower half",
         with(velocity, M::Curve::Concave, true, false),
         {},
         false,
         60,
         32,
         -concaveHalf},
        {"switch below its middle", with(velocity, M::Curve::Switch, false, false), {}, false, 60, 63, 0},
        {"switch at its middle", with(velocity, M::Curve::Switch, false, false), {}, false, 60, 64, 1},
        {"switch both ways", with(velocity, M::Curve::Switch, true, false), {}, false, 60, 10, -1},
        {"the key number", key, {}, false, 96, 100, 0.75},
        {"times its amount's source", velocity, key, false, 32, 64, 0.125},
        {"its magnitude", with(velocity, M::Curve::Linear, true, false), {}, true, 60, 32, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SynthZone zone;
        zone.noteModulators = {{c.source, c.amountSource, M::Target::Pan, 500, c.absolute}};
        EXPECT_NEAR(noteZoneValues(zone, c.key, c.velocity).panOffset, c.expected, 1e-12);
    }

    // Sums held to their generators' ranges: a pan at the right edge goes no further, an attenuation none below
    // 0 cB and a release time no further than 8000 timecents.
    SynthZone zone;
    zone.pan = 0.8;
    zone.velocitySense = 0;
    zone.release = 1;
    zone.noteModulators = {{key, {}, M::Target::Pan, 500},
                           {key, {}, M::Target::Attenuation, -2000},
                           {velocity, {}, M::Target::Release, 12000}};
    const NoteZoneValues values = noteZoneValues(zone, 127, 127);
    EXPECT_NEAR(values.panOffset, 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(values.gain, 1);
    EXPECT_NEAR(values.releaseScale, std::exp2(8000 / 1200.0), 1e-9);

    // The velocity's own attenuation (about 396 cB at velocity 13) counts in the sum: -200 cB of the key's come
    // back in full, and a larger cut brings the note back no further than 0 cB.
    zone.velocitySense = 1;
    const double velocityGain = std::pow(13 / 127.0, 2);
    zone.noteModulators = {{key, {}, M::Target::Attenuation, -400}};
    EXPECT_NEAR(noteZoneValues(zone, 64, 13).gain, 10.0, 1e-9);
    zone.noteModulators = {{key, {}, M::Target::Attenuation, -800}};
    EXPECT_NEAR(noteZoneValues(zone, 127, 13).gain * velocityGain, 1.0, 1e-9);
}

} // namespace
} // namespace brovane::synth_engine
