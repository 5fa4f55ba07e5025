#include "plugins/synth/voice_engine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brovane::plugins::synth {
namespace {

constexpr auto relaxed = std::memory_order_relaxed;

TEST(SynthParameters, ChannelParametersSetTheirFields)
{
    Synth synth;
    const int c = 4 * 16; // channel 5
    synth.applyParameter(c + 2, 0.5);
    EXPECT_EQ(synth.channels[4].program.load(), 64); // 63.5 goes up
    synth.applyParameter(c + 2, 0.499);
    EXPECT_EQ(synth.channels[4].program.load(), 63);
    synth.applyParameter(c + 2, 1.0);
    EXPECT_EQ(synth.channels[4].program.load(), 127);
    synth.applyParameter(c + 0, 120.0 / 127);
    EXPECT_EQ(synth.channels[4].bankMsb.load(), 120);
    synth.applyParameter(c + 1, 3.0 / 127);
    EXPECT_EQ(synth.channels[4].bankLsb.load(), 3);

    struct Bend {
        double value;
        float semitones;
    };
    for (const Bend& b : {Bend{0, -2}, Bend{1, 2}, Bend{0.5, 0}}) {
        synth.applyParameter(c + 7, b.value);
        EXPECT_FLOAT_EQ(synth.channels[4].bendSemitones.load(), b.semitones) << b.value;
    }
    synth.applyParameter(c + 10, 0.5);
    EXPECT_FLOAT_EQ(synth.channels[4].glideTime.load(), 0.5f);
    synth.applyParameter(c + 10, 1.0);
    EXPECT_FLOAT_EQ(synth.channels[4].glideTime.load(), 2.0f);
    synth.applyParameter(c + 9, 0.5);
    EXPECT_TRUE(synth.channels[4].glideOn.load());
    synth.applyParameter(c + 9, 0.49);
    EXPECT_FALSE(synth.channels[4].glideOn.load());
    synth.applyParameter(c + 5, 0);
    EXPECT_FLOAT_EQ(synth.channels[4].pan.load(), -1);
    synth.applyParameter(c + 3, 0.25);
    synth.applyParameter(c + 4, 0.75);
    EXPECT_FLOAT_EQ(synth.channels[4].midiVolume.load(), 0.25f);
    EXPECT_FLOAT_EQ(synth.channels[4].expression.load(), 0.75f);
    synth.applyParameter(c + 11, 1.5);
    synth.applyParameter(c + 12, -1);
    synth.applyParameter(c + 13, 0.5);
    EXPECT_FLOAT_EQ(synth.channels[4].reverbSend.load(), 1);
    EXPECT_FLOAT_EQ(synth.channels[4].delaySend.load(), 0);
    EXPECT_FLOAT_EQ(synth.channels[4].chorusSend.load(), 0.5f);
    // The other channels kept their defaults.
    EXPECT_EQ(synth.channels[3].program.load(), 0);
    EXPECT_FLOAT_EQ(synth.channels[5].glideTime.load(), 0);
}

TEST(SynthParameters, UnknownIdsChangeNothing)
{
    Synth synth;
    for (const int id : {-1, 267, 1000, 100000})
        synth.applyParameter(id, 1.0);
    for (const ChannelSettings& channel : synth.channels) {
        EXPECT_EQ(channel.program.load(), 0);
        EXPECT_FLOAT_EQ(channel.midiVolume.load(), defaultMidiVolume);
    }
    EXPECT_FLOAT_EQ(synth.effectValues[0].load(), 0);
    EXPECT_EQ(synth.presetRequest.load(), 0);
}

TEST(SynthParameters, SustainOffReleasesOnlyVoicesWhoseKeysAreUp)
{
    Synth synth;
    Voice& up = synth.voices[0];
    Voice& down = synth.voices[1];
    Voice& otherChannel = synth.voices[2];
    up.active = down.active = otherChannel.active = true;
    up.channel = down.channel = 2;
    otherChannel.channel = 3;
    up.held = false;
    otherChannel.held = false;
    up.envLevel = 0.7f;
    synth.applyParameter(2 * 16 + 6, 1.0);
    EXPECT_TRUE(synth.channels[2].sustain.load());
    EXPECT_FALSE(up.releasing);
    synth.applyParameter(2 * 16 + 6, 0.49); // 62
    EXPECT_FALSE(synth.channels[2].sustain.load());
    EXPECT_TRUE(up.releasing);
    EXPECT_FLOAT_EQ(up.releaseLevel, 0.7f);
    EXPECT_FALSE(down.releasing);
    EXPECT_FALSE(otherChannel.releasing);
}

TEST(SynthParameters, AllSoundOffSilencesTheChannelForAnyValueAboveZero)
{
    Synth synth;
    synth.voices[0].active = synth.voices[1].active = true;
    synth.voices[0].channel = 6;
    synth.voices[1].channel = 7;
    synth.applyParameter(6 * 16 + 8, 0);
    EXPECT_TRUE(synth.voices[0].active);
    synth.applyParameter(6 * 16 + 8, 0.001);
    EXPECT_FALSE(synth.voices[0].active);
    EXPECT_TRUE(synth.voices[1].active);
}

TEST(SynthParameters, EffectsAndPresetRequests)
{
    Synth synth;
    synth.applyParameter(257, 1.5);
    EXPECT_FLOAT_EQ(synth.effectValues[1].load(), 1.0f);
    synth.applyParameter(264, 0.25);
    EXPECT_FLOAT_EQ(synth.effectValues[8].load(), 0.25f);
    synth.applyParameter(265, 0);
    EXPECT_EQ(synth.presetRequest.load(), 1);
    synth.applyParameter(265, 1.0);
    EXPECT_EQ(synth.presetRequest.load(), 128);
    synth.applyParameter(266, 0.49);
    EXPECT_FALSE(synth.snapshotRequest.load());
    synth.applyParameter(266, 0.5);
    EXPECT_TRUE(synth.snapshotRequest.load());
}

SynthState stateWithKey(const std::string& key, float volume)
{
    SynthState state;
    state.soundKey[0] = key;
    state.volume[0] = volume;
    state.glideTime[1] = 0.5f;
    state.glideOn[1] = true;
    state.sends[2] = {0.1f, 0.2f, 0.3f};
    state.scaleIndex = 3;
    state.tonic = 7;
    state.tuningCents[4] = -14;
    state.effectValues[0] = 1;
    return state;
}

TEST(SynthStates, CaptureGivesWhatApplyTook)
{
    Synth synth;
    SynthState state = stateWithKey("0:5:A long sound name that no short string holds", 0.8f);
    SynthState expected = state;
    synth.applyState(state);
    EXPECT_EQ(synth.stateGeneration.load(), 1);
    EXPECT_EQ(synth.channels[0].soundKey, expected.soundKey[0]);
    SynthState captured = synth.captureState();
    EXPECT_TRUE(captured.hasTuning);
    expected.hasTuning = true;
    EXPECT_EQ(captured, expected);
}

TEST(SynthStates, TwoHandOversBeforeABlockApplyOnlyTheSecondOnce)
{
    Synth synth;
    synth.handOverState(stateWithKey("0:1:First", 0.5f));
    synth.handOverState(stateWithKey("0:2:Second", 0.6f));
    // The numbers count at once; a capture gives the waiting keys; the channel's own key waits for the block.
    EXPECT_FLOAT_EQ(synth.channels[0].volume.load(), 0.6f);
    EXPECT_EQ(synth.captureState().soundKey[0], "0:2:Second");
    EXPECT_EQ(synth.channels[0].soundKey, "");
    EXPECT_TRUE(synth.stateWaiting());
    synth.applyPendingState();
    EXPECT_EQ(synth.channels[0].soundKey, "0:2:Second");
    EXPECT_FALSE(synth.stateWaiting());
    synth.applyPendingState();
    EXPECT_EQ(synth.channels[0].soundKey, "0:2:Second");
}

// The audio thread frees nothing: the record it took goes back with the keys it replaced, and the next hand-over or
// the worker's sweep frees it.
TEST(SynthStates, TheRecordTheBlockTookIsFreedByTheNextHandOverOrTheSweep)
{
    Synth synth;
    synth.handOverState(stateWithKey("0:1:First", 1));
    synth.applyPendingState();
    ASSERT_EQ(synth.channels[0].soundKey, "0:1:First");
    ASSERT_NE(synth.retiredKeys.load(), nullptr);
    EXPECT_EQ(synth.retiredKeys.load()->keys[0], ""); // the key it replaced, freed with the record
    synth.handOverSoundKey(3, "0:7:Chosen");
    EXPECT_EQ(synth.retiredKeys.load(), nullptr);
    synth.applyPendingState();
    EXPECT_EQ(synth.channels[3].soundKey, "0:7:Chosen");
    EXPECT_EQ(synth.channels[0].soundKey, "0:1:First");
    ASSERT_NE(synth.retiredKeys.load(), nullptr);
    synth.sweepHandOvers();
    EXPECT_EQ(synth.retiredKeys.load(), nullptr);
    EXPECT_FALSE(synth.stateWaiting());
}

// A key the editor chose and a whole state after it travel in one record: the later hand-over has the last word
// for the channels it names.
TEST(SynthStates, AnEditorKeyThenAHostStateArriveAsTheStateSays)
{
    Synth synth;
    synth.handOverSoundKey(2, "0:3:Editor");
    synth.handOverState(stateWithKey("0:4:Host", 0.9f));
    synth.applyPendingState();
    EXPECT_EQ(synth.channels[0].soundKey, "0:4:Host");
    EXPECT_EQ(synth.channels[2].soundKey, "");
    synth.sweepHandOvers();
    synth.handOverState(stateWithKey("0:4:Host", 0.9f));
    synth.handOverSoundKey(2, "0:3:Editor");
    synth.applyPendingState();
    EXPECT_EQ(synth.channels[2].soundKey, "0:3:Editor");
    EXPECT_EQ(synth.soundKeysAsTheyWillBe()[2], "0:3:Editor");
}

} // namespace
} // namespace brovane::plugins::synth
