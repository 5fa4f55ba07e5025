// The modulators of sample banks that controllers, pressure and the pitch wheel feed: what they read, and what
// they do to a sounding voice.
#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/tests/synth_engine_rig.h"
#include "app/synth_engine/voice_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace brovane::synth_engine {
namespace {

using test::EngineRig;
using M = NoteModulator;
using Input = M::Input;
using Curve = M::Curve;
using Target = M::Target;

M::Source controller(int n, Curve curve = Curve::Linear, bool bipolar = false, bool negative = false)
{
    return {Input::Controller, curve, bipolar, negative, static_cast<std::uint8_t>(n)};
}

// The standard's two vibratos, as the bank reader gives every zone of a bank.
std::vector<M> defaultVibratos()
{
    return {{{Input::ChannelPressure}, {}, Target::VibLfoPitch, 50}, {controller(1), {}, Target::VibLfoPitch, 50}};
}

// The concave curve of sample banks at x: 40/96 of a decade for each halving of what is left to its top.
double concave(double x)
{
    return -40.0 / 96.0 * std::log10(1 - x);
}

TEST(LiveModulators, SourcesReadTheControllersAsTheyStandThroughTheirCurves)
{
    // Each modulator moves the pan by 500 tenths of a percent times its sources, so the move is 500 x the value.
    struct Case {
        const char* what;
        M::Source source;
        M::Source amountSource;
        bool absolute;
        std::vector<std::vector<std::uint8_t>> messages;
        double value;
    };
    const Case cases[] = {
        {"a controller over 128", controller(74), {}, false, {{0xB0, 74, 64}}, 0.5},
        {"negative: from 1 down", controller(74, Curve::Linear, false, true), {}, false, {{0xB0, 74, 32}}, 0.75},
        {"bipolar", controller(2, Curve::Linear, true), {}, false, {{0xB0, 2, 96}}, 0.5},
        {"bipolar below the middle", controller(2, Curve::Linear, true), {}, false, {{0xB0, 2, 32}}, -0.5},
        {"absolute value of a bipolar one", controller(2, Curve::Linear, true), {}, true, {{0xB0, 2, 32}}, 0.5},
        {"concave", controller(2, Curve::Concave), {}, false, {{0xB0, 2, 64}}, concave(0.5)},
        {"convex", controller(2, Curve::Convex), {}, false, {{0xB0, 2, 64}}, 1 - concave(0.5)},
        {"switch below half", controller(2, Curve::Switch), {}, false, {{0xB0, 2, 63}}, 0},
        {"switch at half", controller(2, Curve::Switch), {}, false, {{0xB0, 2, 64}}, 1},
        {"an untouched controller reads 0", controller(74), {}, false, {}, 0},
        {"volume starts at 100", controller(7), {}, false, {}, 100.0 / 128},
        {"channel pressure", {Input::ChannelPressure}, {}, false, {{0xD0, 127}}, 127.0 / 128},
        {"the voice's own key's pressure", {Input::PolyPressure}, {}, false, {{0xA0, 61, 127}, {0xA0, 60, 64}}, 0.5},
        {"another key's pressure is not the voice's", {Input::PolyPressure}, {}, false, {{0xA0, 61, 127}}, 0},
        {"the pitch wheel, bipolar", {Input::PitchWheel, Curve::Linear, true}, {}, false, {{0xE0, 0, 0}}, -1},
        {"the pitch wheel at the top",
         {Input::PitchWheel, Curve::Linear, true},
         {},
         false,
         {{0xE0, 0x7F, 0x7F}},
         16383.0 / 8192 - 1},
        {"an amount source multiplies",
         controller(74),
         controller(11),
         false,
         {{0xB0, 74, 64}, {0xB0, 11, 32}},
         0.5 * 0.25},
        {"the wheel's range as the song set it",
         {Input::PitchWheel, Curve::Linear, true},
         {Input::BendRange},
         false,
         {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}, {0xE0, 0, 0}},
         -12.0 / 128},
        {"reset all controllers takes the controller back",
         controller(74),
         {},
         false,
         {{0xB0, 74, 64}, {0xB0, 121, 0}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SynthZone zone = test::sineZone();
        zone.liveModulators = std::vector<M>{{c.source, c.amountSource, Target::Pan, 500, c.absolute}};
        EngineRig rig;
        for (const auto& m : c.messages)
            rig.play(m);
        const LiveModulatorMoves moves = liveModulatorMoves(zone, rig.engine.parts[0], 60, 100);
        EXPECT_NEAR(moves[Target::Pan], 500 * c.value, 1e-9);
        EXPECT_EQ(moves[Target::Attenuation], 0);
    }
}

TEST(LiveModulators, WheelAndPressureVibrateABankZoneThroughItsLfoAndNotTheLeverAsWell)
{
    // A bank zone at 440 Hz with a 2 Hz vibrato LFO of no depth of its own: the default modulators give it 50 cents
    // at full wheel and as much again at full pressure. The part's lever vibrato (60 cents at full wheel by default)
    // does not add to it.
    struct Case {
        const char* what;
        std::vector<std::vector<std::uint8_t>> messages;
        double cents;
    };
    const Case cases[] = {
        {"neither", {}, 0},
        {"full wheel", {{0xB0, 1, 127}}, 50 * 127.0 / 128},
        {"half wheel", {{0xB0, 1, 64}}, 25},
        {"full pressure", {{0xD0, 127}}, 50 * 127.0 / 128},
        {"both", {{0xB0, 1, 127}, {0xD0, 127}}, 100 * 127.0 / 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SynthZone zone = test::sineZone();
        zone.vibLfoHz = 2;
        zone.modulatorVibrato = true;
        zone.liveModulators = defaultVibratos();
        EngineRig rig({test::share(std::move(zone))});
        JoystickSettings lever;
        lever.vibDelay = 0;
        rig.engine.setPartBend(0, lever);
        rig.play({0x90, 69, 100});
        // The controllers move while the note sounds.
        rig.render(2400);
        for (const auto& m : c.messages)
            rig.play(m);
        const auto audio = rig.render(48000 + 2400);
        const std::vector<double> after(audio.left.begin() + 2400, audio.left.end());
        const auto [lowest, highest] = test::frequencySwing(after);
        // The 10 ms windows round the triangle's tips off by a few percent.
        EXPECT_NEAR(testing::centsBetween(highest, 440), c.cents, 1 + 0.05 * c.cents);
        EXPECT_NEAR(testing::centsBetween(lowest, 440), -c.cents, 1 + 0.05 * c.cents);
    }
}

TEST(LiveModulators, AControllerRetunesASoundingVoiceAsItMoves)
{
    // CC16 moves the fine tune by up to 100 cents; the voice follows it while it sounds, down again with it.
    SynthZone zone = test::sineZone();
    zone.liveModulators = std::vector<M>{{controller(16), {}, Target::FineTune, 100}};
    EngineRig rig({test::share(std::move(zone))});
    rig.play({0x90, 69, 100});
    const auto before = rig.render(24000);
    rig.play({0xB0, 16, 64});
    const auto up = rig.render(24000);
    rig.play({0xB0, 16, 0});
    const auto down = rig.render(24000);
    EXPECT_NEAR(testing::centsBetween(testing::dominantFrequency(before.left, 48000, 2400, 24000), 440), 0, 1);
    EXPECT_NEAR(testing::centsBetween(testing::dominantFrequency(up.left, 48000, 2400, 24000), 440), 50, 1);
    EXPECT_NEAR(testing::centsBetween(testing::dominantFrequency(down.left, 48000, 2400, 24000), 440), 0, 1);
}

TEST(LiveModulators, ABanksTwinOfTheVolumeDefaultTakesItsPlace)
{
    // A bank zone follows CC7 by the concave curve by itself; the reader turns a twin of that default of amount 0
    // into the difference, so the volume no longer moves the zone. A level zone shows the gain as it is.
    const M volumeOff{controller(7, Curve::Concave, false, true), {}, Target::Attenuation, -960};
    struct Case {
        const char* what;
        std::vector<M> live;
        double expectedDb;
    };
    const Case cases[] = {
        {"the default: 40 dB a decade", {}, 40 * std::log10(64.0 / 127)},
        {"a twin of amount 0", {volumeOff}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SynthZone zone = test::levelZone(8000);
        zone.concaveVolume = true;
        zone.liveModulators = c.live;
        const auto levelAt = [&](int volume) {
            EngineRig rig({test::share(zone)});
            rig.engine.masterVolume = 1;
            rig.play({0xB0, 7, static_cast<std::uint8_t>(volume)});
            rig.play({0x90, 60, 127});
            const auto audio = rig.render(4800);
            return testing::rmsLevel(audio.left, 2400);
        };
        // The twin's curve reads the controller over 128 where the engine's own reads it over 127: a tenth of a
        // decibel apart at most.
        EXPECT_NEAR(testing::decibels(levelAt(64) / levelAt(127)), c.expectedDb, 0.15);
    }
}

TEST(LiveModulators, SendsMoveWithinTheirRangeAndTheAttenuationFollowsItsController)
{
    // What reaches the reverb and chorus buses from a bank zone: its own send, the part's share (CC91, CC93) and
    // what its modulators add (30 % from CC80, 200 % from CC82, a cut of 200 % from CC81), the sum held to 0..1.
    SynthZone zone = test::sineZone();
    zone.reverbSend = 0.1;
    zone.bankControllerSends = true;
    zone.liveModulators = std::vector<M>{{controller(80, Curve::Switch), {}, Target::ReverbSend, 300},
                                         {controller(81, Curve::Switch), {}, Target::ChorusSend, -2000},
                                         {controller(82, Curve::Switch), {}, Target::ReverbSend, 2000}};
    struct Case {
        const char* what;
        int cc80, cc81, cc82, cc91, cc93;
        double reverb, chorus; // at the buses
    };
    const Case cases[] = {
        {"none moved", 0, 0, 0, 0, 0, 0.1, 0},
        {"reverb up", 127, 0, 0, 0, 0, 0.4, 0},
        {"the part's share alone", 0, 0, 0, 127, 127, 0.1 + bankSendScale, bankSendScale},
        {"a cut takes the part's share too, down to nothing", 0, 127, 0, 0, 127, 0.1, 0},
        {"held to the full level", 127, 0, 127, 127, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineRig rig;
        for (const auto& [n, v] : {std::pair{80, c.cc80}, {81, c.cc81}, {82, c.cc82}, {91, c.cc91}, {93, c.cc93}})
            rig.play({0xB0, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(v)});
        const SynthChannelState& part = rig.engine.parts[0];
        SynthVoice voice;
        voice.zone = test::share(zone);
        voice.live = liveModulatorMoves(zone, part, 60, 100);
        const auto sends = voiceSends(voice, part);
        EXPECT_NEAR(sends[0] + part.reverbSend * bankSendScale, c.reverb, 1e-9);
        EXPECT_NEAR(sends[1] + part.chorusSend * bankSendScale, c.chorus, 1e-9);
    }

    // CC85 up lowers the level by 6 dB (60 cB) on rendered audio; the zone never gets louder than full.
    for (const auto& [amount, expectedDb] : {std::pair{60.0, -6.0}, {-600.0, 0.0}}) {
        SynthZone level = test::levelZone(8000);
        level.liveModulators = std::vector<M>{{controller(85, Curve::Switch), {}, Target::Attenuation, amount}};
        EngineRig rig({test::share(level)});
        rig.engine.masterVolume = 1;
        rig.play({0xB0, 7, 127});
        rig.play({0x90, 60, 127});
        const double plain = testing::rmsLevel(rig.render(4800).left, 2400);
        rig.play({0xB0, 85, 127});
        const double moved = testing::rmsLevel(rig.render(4800).left, 2400);
        EXPECT_NEAR(testing::decibels(moved / plain), expectedDb, 0.05) << amount;
    }
}

} // namespace
} // namespace brovane::synth_engine
