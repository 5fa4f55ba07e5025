#include "app/synth_model/tests/synth_window_fixture.h"

namespace brovane::synth_model {
namespace {

using RoutingFixture = SynthWindowFixture;

TEST(PartVelocity, CurvesAndWindow)
{
    SynthPart part;
    EXPECT_EQ(part.curvedVelocity(64), 64);
    part.velCurve = "soft";
    EXPECT_EQ(part.curvedVelocity(64), 84); // (64/127)^0.6 * 127
    part.velCurve = "hard";
    EXPECT_EQ(part.curvedVelocity(64), 40);
    EXPECT_EQ(part.curvedVelocity(1), 1); // rounds to 0, clamped to 1
    part.velCurve = "fixed";
    part.velFixed = 33;
    EXPECT_EQ(part.curvedVelocity(120), 33);
    part.velCurve = "nonsense";
    EXPECT_EQ(part.curvedVelocity(100), 100);
    part.velLo = 20;
    part.velHi = 90;
    EXPECT_EQ(part.curvedVelocity(19), std::nullopt);
    EXPECT_EQ(part.curvedVelocity(91), std::nullopt);
    EXPECT_EQ(part.curvedVelocity(20), 20);
}

TEST(PartSoundKind, DrumKitsByFlagProgramOrBank)
{
    using O = PartSound::Origin;
    const struct {
        PartSound sound;
        bool drum;
    } cases[] = {
        {{"k", O::Library, 0, true}, true},
        {{"k", O::Library, 128, false}, true},
        {{"k", O::OpenedSet, 128, false}, false},
        {{"k", O::Factory, 120 << 7, false}, true},
        {{"k", O::Factory, (127 << 7) | 5, false}, true},
        {{"k", O::Factory, 128, false}, false},
        {{"k", O::Library, 5, false}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.sound.isDrumKit(), c.drum) << c.sound.program;
}

TEST(ChordNames, TemplatesRootsAndFallbacks)
{
    const struct {
        std::set<int> keys;
        std::optional<std::string> name;
    } cases[] = {
        {{48, 52, 55, 57}, "Am7/C"},
        {{48, 50, 55}, "Gsus4/C"},
        {{48, 52, 56}, "Caug"},
        {{48, 60}, "C"},
        {{48, 49, 50}, "C-C#-D"},
        {{48}, std::nullopt},
        {{}, std::nullopt},
        {{52, 55, 60}, "C/E"},
        {{50, 57}, "D5"},
        {{48, 52, 58}, "C7"},
        {{47, 50, 53, 56}, "Bdim7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chordNameOfKeys(c.keys), c.name) << ::testing::PrintToString(c.keys);
}

TEST(ScaleMembership, EqualAndUnknownHoldEveryKey)
{
    EXPECT_TRUE(scaleContainsNote("Equal", 0, 61));
    EXPECT_TRUE(scaleContainsNote("No such scale", 0, 61));
    EXPECT_FALSE(scaleContainsNote("Ajam (Major)", 0, 61));
    EXPECT_TRUE(scaleContainsNote("Ajam (Major)", 1, 61));
    EXPECT_EQ(scaleDegreesFromNotes({2, 4, 6, 9, 4}, 2), (std::vector<int>{0, 2, 4, 7}));
}

TEST_F(RoutingFixture, VelocityLayersSplitAndZones)
{
    usePart(1);
    state.parts[0].velHi = 90;
    state.parts[1].velLo = 91;
    state.noteOn(60, 90);
    state.noteOn(62, 91);
    EXPECT_EQ(take(), (std::vector<Message>{{0x90, 60, 90}, {0x91, 62, 91}}));

    state.parts[0].velHi = 127;
    state.parts[1].on = false;
    usePart(12);
    state.lowerOn = true;
    state.splitOn = true;
    state.noteOff(60);
    state.noteOff(62);
    take();
    state.noteOn(59, 100);
    state.noteOn(60, 100);
    EXPECT_EQ(take(), (std::vector<Message>{{0x9D, 59, 100}, {0x90, 60, 100}}));
    EXPECT_EQ(state.chordKeys, (std::set<int>{59}));
    EXPECT_EQ(state.harmonyMelodyNote, 60);

    // A key outside the zone, and a Lower whose switch is off, sound nowhere.
    state.parts[0].hi = 70;
    state.noteOn(71, 100);
    state.lowerOn = false;
    state.noteOn(50, 100);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(state.partsForKey(50), std::vector<int>{});
}

TEST_F(RoutingFixture, OffsetsSkipNotesOutOfRangeAndDrumKitsIgnoreGlobalSettings)
{
    settings.set("synthOctave", 1);
    settings.set("synthTranspose", 2);
    state.transposeSemitones = -1;
    usePart(1);
    state.parts[1].sound->program = 128; // a library drum kit
    state.parts[0].oct = 1;
    EXPECT_EQ(state.partNoteOffset(0), 12 + 12 - 1 + 2);
    EXPECT_EQ(state.partNoteOffset(1), -1);
    state.noteOn(100, 80); // 125 on part 0 passes, part 1 at 99
    state.noteOn(110, 80); // 135 is skipped on part 0
    EXPECT_EQ(take(), (std::vector<Message>{{0x90, 125, 80}, {0x91, 99, 80}, {0x91, 109, 80}}));

    settings.set("synthOctave", 0);
    settings.set("synthTranspose", 0);
    state.transposeSemitones = 0;
    state.parts[1].on = false;
    state.noteOn(120, 80); // oct 1: 132
    EXPECT_TRUE(take().empty());
}

TEST_F(RoutingFixture, NothingSoundsWhileTheSynthIsOffOrOutsideABlockedScale)
{
    state.setWindowLink({});
    state.noteOn(60, 100);
    EXPECT_TRUE(take().empty());
    state.setWindowLink({.engine = [this] { return EngineAccess::unshared(&engine); }});
    state.blockOutOfScale = true;
    state.scaleName = "Ajam (Major)";
    state.noteOn(61, 100);
    state.noteOn(62, 100);
    EXPECT_EQ(take(), (std::vector<Message>{{0x90, 62, 100}}));
}

TEST_F(RoutingFixture, ScaleVoicesAreTaggedAndAMelodyNoteSoundsOnce)
{
    state.harmony = findFactoryHarmonyPreset("Tercë sipër")->build();
    state.harmony.voices.front().level = 50;
    HarmonyVoice unison;
    unison.chromatic = true;
    unison.steps = 0; // the melody note itself
    state.harmony.voices.push_back(unison);
    const auto voiceNote = state.harmony.voiceEvents("Equal", 0, 60, 100, -1).front().note;
    state.noteOn(60, 100);
    EXPECT_EQ(take(), (std::vector<Message>{{0x90, 60, 100}, {0x90, voiceNote, 50, 1}}));
    EXPECT_EQ(state.harmonyByMelody.at(60), (std::vector<int>{voiceNote, 60}));
    state.noteOff(60);
    EXPECT_EQ(take(), (std::vector<Message>{{0x80, 60, 0}, {0x80, voiceNote, 0, 1}}));
    EXPECT_TRUE(state.noteTags.empty());
}

TEST_F(RoutingFixture, VoicesBoundToAPartAndTheHarmFlag)
{
    usePart(1);
    state.parts[1].harm = false;
    state.parts[2].sound = melodicSound(); // switched off, still a voice's target
    HarmonyVoice bound;
    bound.chromatic = true;
    bound.steps = -5;
    bound.part = 2;
    bound.level = 100;
    HarmonyVoice free = bound;
    free.part = -1;
    free.steps = 7;
    state.harmony.voices = {bound, free};
    state.noteOn(60, 100);
    EXPECT_EQ(take(), (std::vector<Message>{{0x90, 60, 100}, {0x91, 60, 100}, {0x92, 55, 100, 1}, {0x90, 67, 100, 2}}));
}

TEST_F(RoutingFixture, ChordModeUsesTheRememberedChord)
{
    usePart(12);
    state.lowerOn = true;
    state.splitOn = true;
    HarmonyVoice below;
    below.steps = -1;
    below.level = 100;
    state.harmony.chord = true;
    state.harmony.voices = {below};
    for (const int key : {48, 52, 55})
        state.noteOn(key, 90);
    EXPECT_EQ(state.chordName, "C");
    for (const int key : {48, 52, 55})
        state.noteOff(key);
    take();
    EXPECT_TRUE(state.chordKeys.empty());
    EXPECT_EQ(state.chordName, "C");
    state.noteOn(72, 90);
    EXPECT_EQ(take(), (std::vector<Message>{{0x90, 72, 90}, {0x90, 67, 90, 1}}));
    // Without any chord a chord-mode voice is silent.
    state.chordPitchClasses.clear();
    state.noteOn(74, 90);
    EXPECT_EQ(take(), (std::vector<Message>{{0x90, 74, 90}}));
}

TEST_F(RoutingFixture, HoldKeepsNotesUntilTheNextPhraseOrTheSameNote)
{
    usePart(1);
    state.parts[1].hold = true;
    state.noteOn(60, 100);
    state.noteOn(64, 100);
    state.noteOff(60);
    EXPECT_EQ(take(), (std::vector<Message>{
                          {0x90, 60, 100}, {0x91, 60, 100}, {0x90, 64, 100}, {0x91, 64, 100}, {0x80, 60, 0}}));
    // Striking a held note again (legato: no new phrase) ends it before the new note on.
    state.noteOn(60, 90);
    EXPECT_EQ(take(), (std::vector<Message>{{0x90, 60, 90}, {0x81, 60, 0}, {0x91, 60, 90}}));
    state.noteOff(60);
    state.noteOff(64);
    EXPECT_EQ(take(), (std::vector<Message>{{0x80, 60, 0}, {0x80, 64, 0}}));
    EXPECT_EQ(state.heldByPartHold.at(1), (std::set<int>{60, 64}));
    // The first key of a new phrase lets go of everything held.
    state.noteOn(67, 100);
    EXPECT_EQ(take(), (std::vector<Message>{{0x81, 60, 0}, {0x81, 64, 0}, {0x90, 67, 100}, {0x91, 67, 100}}));
}

TEST_F(RoutingFixture, TheDroneSoundsFromTheFirstKeyToTheLast)
{
    // The Lower plays, below the keys struck: the drone is its own.
    usePart(12);
    state.lowerOn = true;
    state.parts[12].lo = 0;
    state.parts[12].hi = 40;
    state.harmony.iso = true;
    state.harmony.isoFifth = true;
    state.harmony.isoLevel = 70;
    state.harmonyKey = 2;
    state.transposeSemitones = 1;
    state.noteOn(60, 100);
    state.noteOn(62, 100);
    state.noteOff(60);
    EXPECT_EQ(take(), (std::vector<Message>{
                          {0x90, 61, 100}, {0x9D, 51, 70, 9}, {0x9D, 58, 70, 9}, {0x90, 63, 100}, {0x80, 61, 0}}));
    state.noteOff(62);
    EXPECT_EQ(take(), (std::vector<Message>{{0x80, 63, 0}, {0x8D, 51, 0, 9}, {0x8D, 58, 0, 9}}));
    EXPECT_TRUE(state.droneNotes.empty());
}

// The iso part of the preset does not play (the Lower switched off, in use but off, or without a sound): the drone
// sounds on the part the key plays, and stops there; with no part playing the key, no drone at all.
TEST_F(RoutingFixture, TheDroneSoundsOnThePartPlayedWhenTheIsoPartDoesNotPlay)
{
    const struct {
        const char* why;
        bool lowerOn;
        bool lowerPartOn;
        bool lowerSound;
    } cases[] = {
        {"the Lower off", false, true, true},
        {"the Lower part switched off", true, false, true},
        {"the Lower without a sound", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        state.stopDrone();
        take();
        usePart(1);
        state.lowerOn = c.lowerOn;
        state.parts[12].on = c.lowerPartOn;
        state.parts[12].sound.reset();
        if (c.lowerSound)
            state.parts[12].sound = melodicSound();
        state.parts[0].on = false;
        state.harmony = HarmonyPreset{"Iso (burdon)"};
        state.harmony.iso = true;
        state.harmony.isoPart = lowerPart;
        state.harmony.isoLevel = 70;
        state.harmonyKey = 2;
        state.noteOn(60, 100);
        EXPECT_EQ(take(), (std::vector<Message>{{0x91, 60, 100}, {0x91, 50, 70, 9}}));
        state.noteOff(60);
        EXPECT_EQ(take(), (std::vector<Message>{{0x81, 60, 0}, {0x81, 50, 0, 9}}));
    }
    // No part plays the key: nothing to borrow.
    state.parts[1].on = false;
    state.lowerOn = false;
    state.noteOn(60, 100);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(state.droneNotes.empty());
    state.noteOff(60);
}

TEST_F(RoutingFixture, KeyboardRevisionOrMicrotunerFollowsTheKeys)
{
    const int before = state.keyboardRevision();
    state.noteOn(60, 100);
    state.noteOff(60);
    EXPECT_EQ(state.keyboardRevision(), before + 2);
    shown = false;
    state.noteOn(60, 100);
    state.noteOff(60);
    EXPECT_EQ(state.keyboardRevision(), before + 3);

    int notified = 0;
    const auto subscription = state.onChanged([&] { ++notified; });
    state.pickNoteFromKeyboard = true;
    state.noteOn(64, 100);
    state.noteOn(76, 100);
    EXPECT_EQ(state.microtuneNote, 4);
    EXPECT_EQ(notified, 1);
}

TEST_F(RoutingFixture, SinglePartAndChordChannelsBypassTheRouting)
{
    state.parts[0].on = false;
    state.parts[0].velLo = 50;
    state.splitOn = true;
    state.playOnSinglePart(0, 40, 100);
    state.playOnSinglePart(0, 40, 10);
    state.playOnSinglePart(0, 40, 0);
    state.playOnSinglePart(5, 40, 100); // no sound
    state.playOnSinglePart(13, 40, 100);
    state.playOnSinglePart(-1, 40, 100);
    EXPECT_EQ(take(), (std::vector<Message>{{0x90, 40, 100}, {0x80, 40, 0}}));
    EXPECT_TRUE(state.soundingByKey.empty());

    state.trackChordKey(50, true);
    state.trackChordKey(53, true);
    state.trackChordKey(57, true);
    EXPECT_EQ(state.chordName, "Dm");
    state.trackChordKey(57, false);
    EXPECT_EQ(state.chordPitchClasses, (ChordClasses{2, 5}));
    EXPECT_TRUE(take().empty());
}

TEST_F(RoutingFixture, WriteHarmonyFromFiveKeysTakesTheThreeBelowTheTop)
{
    const auto five = SynthPlayState::buildWrittenHarmony(HarmonyPreset("Imja"), "Equal", 0, {48, 52, 55, 60, 64});
    EXPECT_EQ(five.voiceNotes("Equal", 0, 64, {}), (std::vector<int>{60, 55, 52}));
    EXPECT_FALSE(five.chord);
    EXPECT_EQ(five.name, "Imja");
}

} // namespace
} // namespace brovane::synth_model
