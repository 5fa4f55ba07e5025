#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/tests/synth_engine_rig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brovane::synth_engine {
namespace {

using test::EngineRig;
using Message = std::vector<std::uint8_t>;

TEST(SynthEngineMidi, MessagesSetThePartAsTheControllerTableSays)
{
    struct Case {
        const char* what;
        std::vector<Message> messages;
        std::function<bool(const SynthChannelState&, const SynthEngine&)> holds;
    };
    const Case cases[] = {
        {"bank msb", {{0xB2, 0, 120}}, [](auto& p, auto&) { return p.bankMsb == 120; }},
        {"bank lsb", {{0xB2, 32, 5}}, [](auto& p, auto&) { return p.bankLsb == 5; }},
        {"mod wheel", {{0xB2, 1, 90}}, [](auto& p, auto&) { return p.modWheel == 90; }},
        {"breath", {{0xB2, 2, 33}}, [](auto& p, auto&) { return p.breath == 33; }},
        {"glide", {{0xB2, 5, 70}}, [](auto& p, auto&) { return p.glide == 70; }},
        {"volume", {{0xB2, 7, 127}}, [](auto& p, auto&) { return p.volume == 1.0; }},
        {"pan 0", {{0xB2, 10, 0}}, [](auto& p, auto&) { return p.pan == -64.0 / 63; }},
        {"pan 127", {{0xB2, 10, 127}}, [](auto& p, auto&) { return p.pan == 1.0; }},
        {"expression", {{0xB2, 11, 0}}, [](auto& p, auto&) { return p.expression == 0.0; }},
        {"sustain", {{0xB2, 64, 64}}, [](auto& p, auto&) { return p.sustainPedal; }},
        {"sustain off", {{0xB2, 64, 64}, {0xB2, 64, 63}}, [](auto& p, auto&) { return !p.sustainPedal; }},
        {"portamento", {{0xB2, 65, 127}}, [](auto& p, auto&) { return p.portamento; }},
        {"legato", {{0xB2, 68, 64}}, [](auto& p, auto&) { return p.legato; }},
        {"sound controllers",
         {{0xB2, 71, 1}, {0xB2, 72, 2}, {0xB2, 73, 3}, {0xB2, 74, 4}, {0xB2, 75, 5}, {0xB2, 79, 6}},
         [](auto& p, auto&) {
             return p.resonance == 1 && p.releaseTime == 2 && p.attackTime == 3 && p.brightness == 4 &&
                    p.decayTime == 5 && p.sustainLevel == 6;
         }},
        {"sends",
         {{0xB2, 91, 127}, {0xB2, 93, 0}},
         [](auto& p, auto& e) { return p.reverbSend == 1.0 && p.chorusSend == 0.0 && e.sendsActive; }},
        {"send 0 leaves the buses off", {{0xB2, 94, 0}}, [](auto&, auto& e) { return !e.sendsActive; }},
        {"mono and back", {{0xB2, 126, 0}, {0xB2, 127, 0}}, [](auto& p, auto&) { return !p.mono; }},
        {"mono", {{0xB2, 126, 0}}, [](auto& p, auto&) { return p.mono; }},
        {"reset controllers",
         {{0xB2, 1, 9}, {0xE2, 0, 0}, {0xD2, 50}, {0xA2, 60, 40}, {0xB2, 11, 3}, {0xB2, 64, 127}, {0xB2, 121, 0}},
         [](auto& p, auto&) {
             return p.modWheel == 0 && p.pitchBend == 0 && p.channelPressure == 0 && p.polyPressure[60] == 0 &&
                    p.expression == 1.0 && !p.sustainPedal;
         }},
        {"bend centre", {{0xE2, 0x00, 0x40}}, [](auto& p, auto&) { return p.pitchBend == 0 && p.smoothedBend == 0; }},
        {"bend down", {{0xE2, 0, 0}}, [](auto& p, auto&) { return p.pitchBend == -1 && p.smoothedBend == -1; }},
        {"bend up", {{0xE2, 0x7F, 0x7F}}, [](auto& p, auto&) { return p.pitchBend == 8191.0 / 8192; }},
        {"pressure", {{0xD2, 127}}, [](auto& p, auto& e) { return p.channelPressure == 1.0 && !e.controllerSeen; }},
        {"poly pressure", {{0xA2, 61, 127}}, [](auto& p, auto&) { return p.polyPressure[61] == 1.0; }},
        {"poly pressure 0 removes",
         {{0xA2, 61, 127}, {0xA2, 61, 0}},
         [](auto& p, auto&) { return p.polyPressure[61] == 0; }},
        {"program", {{0xC2, 17}}, [](auto& p, auto&) { return p.program == 17; }},
        {"unknown controller",
         {{0xB2, 3, 99}, {0xB2, 100, 1}, {0xB2, 122, 1}},
         [](auto& p, auto&) { return p.modWheel == 0 && p.breath == 0 && p.bankMsb == 0; }},
        {"short and empty messages",
         {{}, {0xB2, 7}, {0xE2, 5}, {0xC2}, {0xF8}, {0xD2}},
         [](auto& p, auto&) { return p.volume == 100.0 / 127 && p.pitchBend == 0 && p.program == 0; }},
    };
    for (const auto& c : cases) {
        EngineRig rig;
        for (const auto& m : c.messages)
            rig.play(m);
        EXPECT_TRUE(c.holds(rig.engine.parts[2], rig.engine)) << c.what;
        EXPECT_EQ(rig.engine.parts[3].bankMsb, 0) << c.what; // another channel untouched
    }
}

TEST(SynthEngineMidi, TheBreathSourceTakesItsControllerOnlyWhileItHasATarget)
{
    EngineRig rig;
    rig.engine.controllerResponse.source = "cc11";
    rig.play({0xB0, 11, 64});
    EXPECT_DOUBLE_EQ(rig.engine.parts[0].expression, 64 / 127.0); // no target: CC11 is expression
    EXPECT_FALSE(rig.engine.controllerSeen);
    rig.engine.controllerResponse.setBreath("volume", 50);
    rig.play({0xB0, 11, 127});
    EXPECT_DOUBLE_EQ(rig.engine.parts[0].expression, 64 / 127.0);
    EXPECT_DOUBLE_EQ(rig.engine.controllerValue, 1.0);
    EXPECT_TRUE(rig.engine.controllerSeen);

    EngineRig at;
    at.engine.controllerResponse.source = "at";
    at.engine.controllerResponse.setBreath("volume", 50);
    at.play({0xB0, 2, 99});
    EXPECT_EQ(at.engine.parts[0].breath, 99); // "at" consumes no controller
    at.play({0xD0, 127});
    EXPECT_DOUBLE_EQ(at.engine.parts[0].channelPressure, 1.0);
    EXPECT_DOUBLE_EQ(at.engine.controllerValue, 1.0);
    EXPECT_TRUE(at.engine.controllerSeen);
}

TEST(SynthEngineMidi, NotesOffVelocityZeroTwoBytesAndLayerKinds)
{
    EngineRig rig({test::share(test::levelZone())});
    rig.play({0x90, 60, 100});
    rig.play({0x90, 62, 100, 3});
    ASSERT_EQ(rig.engine.voices.size(), 2U);
    EXPECT_EQ(rig.engine.voices[0].layerKind, 0);
    EXPECT_EQ(rig.engine.voices[1].layerKind, 3);
    rig.play({0x90, 62, 0}); // layer kind 0: the harmony voice of 62 stays
    EXPECT_FALSE(rig.engine.voices[1].releasing);
    rig.play({0x80, 62, 0, 3});
    EXPECT_TRUE(rig.engine.voices[1].releasing);
    rig.play({0x90, 60, 0});
    EXPECT_TRUE(rig.engine.voices[0].releasing);
    rig.play({0x90, 64, 100});
    rig.play({0x80, 64}); // two-byte note-off
    EXPECT_TRUE(rig.engine.voices[2].releasing);
}

TEST(SynthEngineMidi, AllSoundOffAllNotesOffSustainAndPoly)
{
    EngineRig rig({test::share(test::levelZone())});
    rig.play({0x91, 60, 100});
    rig.play({0x91, 62, 100});
    rig.play({0x90, 60, 100});
    rig.play({0xB1, 120, 0});
    ASSERT_EQ(rig.engine.voices.size(), 1U); // only channel 0 keeps its voice
    EXPECT_EQ(rig.engine.voices[0].part, 0);

    rig.play({0xB0, 64, 127});
    rig.play({0x90, 64, 100});
    rig.play({0x80, 64, 0});
    rig.play({0x90, 65, 100});
    EXPECT_TRUE(rig.engine.voices[1].sustained);
    EXPECT_FALSE(rig.engine.voices[1].releasing);
    rig.play({0xB0, 64, 0}); // pedal up releases only the sustained voice
    EXPECT_TRUE(rig.engine.voices[1].releasing);
    EXPECT_FALSE(rig.engine.voices[2].releasing);
    rig.play({0xB0, 123, 0});
    for (const auto& v : rig.engine.voices)
        EXPECT_TRUE(v.releasing);

    EngineRig mono({test::share(test::levelZone())});
    mono.play({0xB0, 126, 0});
    mono.play({0x90, 60, 100});
    mono.play({0xB0, 127, 0});
    EXPECT_FALSE(mono.engine.parts[0].mono);
    EXPECT_TRUE(mono.engine.parts[0].noteGroups[0].heldNotes.empty());
    ASSERT_EQ(mono.engine.voices.size(), 1U);
    EXPECT_FALSE(mono.engine.voices[0].releasing); // sounds on until its note-off
}

TEST(SynthEngineMidi, ZonePlaybackRate)
{
    SynthEngine engine({}, 48000);
    SynthZone zone;
    zone.sampleRate = 44100;
    zone.rootKey = 60;
    EXPECT_DOUBLE_EQ(engine.zonePlaybackRate(zone, 72, false, true), 1.8375);
    engine.scaleCents[0] = -50;
    EXPECT_DOUBLE_EQ(engine.zonePlaybackRate(zone, 72, false, true), std::pow(2.0, 11.5 / 12) * 0.91875);
    EXPECT_DOUBLE_EQ(engine.zonePlaybackRate(zone, 72, false, false), 1.8375);
    EXPECT_DOUBLE_EQ(engine.zonePlaybackRate(zone, 72, true, true), 1.8375);
    zone.tuneCents = 100;
    EXPECT_DOUBLE_EQ(engine.zonePlaybackRate(zone, 71, true, true), 1.8375);
}

TEST(SynthEngineMidi, VoiceGlideSettingsSetThePortamento)
{
    struct Case {
        int glide, v2hi, glide2;
        bool portamento;
    };
    for (const auto& c :
         {Case{0, 127, 20, true}, {0, 0, 20, false}, {0, 0, 127, false}, {1, 0, 0, true}, {0, 127, 0, false}}) {
        SynthEngine engine;
        VoiceGlideSettings s;
        s.glide = c.glide;
        s.v2hi = c.v2hi;
        s.glide2 = c.glide2;
        engine.setPartVoiceGlide(4, s);
        EXPECT_EQ(engine.parts[4].portamento, c.portamento) << c.glide << " " << c.v2hi << " " << c.glide2;
    }
    SynthEngine engine;
    VoiceGlideSettings s;
    s.mono = true;
    s.over = 50;
    s.scoopT = 200;
    s.dp = 250; // outside its range: clamped
    engine.setPartVoiceGlide(1, s);
    EXPECT_TRUE(engine.parts[1].mono);
    EXPECT_DOUBLE_EQ(engine.parts[1].overshoot, 0.3);
    EXPECT_DOUBLE_EQ(engine.parts[1].scoopTime, 0.2);
    EXPECT_DOUBLE_EQ(engine.parts[1].glideDepth, 1.0);
    EXPECT_EQ(engine.voiceSettings.at(1).dp, 100);

    engine.setPartTuneCents(1, 5000);
    EXPECT_EQ(engine.parts[1].tuneCents, 1200);
    JoystickSettings bend;
    bend.up = 40;
    EXPECT_EQ(engine.setPartBend(1, bend).up, 24);
    EXPECT_EQ(engine.parts[1].bend.up, 24);
}

TEST(SynthEngineMidi, GeneralMidiFallbackOfSetSounds)
{
    auto setA = std::make_shared<test::ScriptedSource>();
    setA->setSource = true;
    auto setB = std::make_shared<test::ScriptedSource>();
    setB->setSource = true;
    setB->gm = std::pair{33, false};
    auto library = std::make_shared<test::ScriptedSource>();
    SynthEngine none({library}, 48000);
    EXPECT_FALSE(none.gmProgramForSetSound(1, 2, 3).has_value());
    SynthEngine two({library, setB, setA}, 48000);
    setA->gm = std::pair{0, true};
    EXPECT_EQ(two.gmProgramForSetSound(1, 2, 3), (std::pair{33, false})); // the first set source answers

    // A set sound without zones falls back to the library's General MIDI sound, counted once.
    int askedProgram = -1;
    library->answer = [&](int msb, int, int program, int, int, bool) {
        askedProgram = program;
        return msb == 0 ? ZoneList{test::share(test::levelZone())} : ZoneList{};
    };
    two.handleMidi({0x90, 60, 100});
    EXPECT_EQ(askedProgram, 33);
    EXPECT_EQ(two.fallbackNotes, 1);
    EXPECT_EQ(two.voices.size(), 1U);
    EXPECT_EQ(two.silentNotes, 0);

    // A silent drum key stays silent and counts nothing.
    setB->silentKey = [](int note) { return note == 36; };
    two.handleMidi({0x99, 36, 100});
    EXPECT_EQ(two.fallbackNotes, 1);
    EXPECT_EQ(two.silentNotes, 1);
}

TEST(SynthEngineMidi, ZonesThatWouldReadOutsideTheirSampleNeverSound)
{
    struct Case {
        const char* what;
        void (*change)(SynthZone&);
    };
    const Case cases[] = {
        {"no data", [](SynthZone& z) { z.sampleData = nullptr; }},
        {"empty data", [](SynthZone& z) { z.sampleData = test::frames({}); }},
        {"rate 0", [](SynthZone& z) { z.sampleRate = 0; }},
        {"end past the data", [](SynthZone& z) { z.end = 5000; }},
        {"start before 0", [](SynthZone& z) { z.start = -1; }},
        {"start at end", [](SynthZone& z) { z.start = z.end; }},
        {"loop start past the data", [](SynthZone& z) { z.loopStart = 9000; }},
        {"negative loop end", [](SynthZone& z) { z.loopEnd = -3; }},
    };
    for (const auto& c : cases) {
        SynthZone z = test::levelZone();
        c.change(z);
        EngineRig rig({test::share(z)});
        rig.play({0x90, 60, 100});
        EXPECT_TRUE(rig.engine.voices.empty()) << c.what;
        EXPECT_EQ(rig.engine.missedNotes(), 1) << c.what;
        rig.render(1024);
    }
}

TEST(SynthEngineMidi, TheDefaultFactoryMakesThisEngine)
{
    installSynthEngineServices({});
    auto engine = makeSynthEngine({}, 44100);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->outputSampleRate(), 44100);
}

} // namespace
} // namespace brovane::synth_engine
