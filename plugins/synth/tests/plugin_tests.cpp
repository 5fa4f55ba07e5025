/*
 * Plays the host against the synth plug-in: a PluginTest case gets a synth with one reference,
 * calls its VST interfaces directly and reads its members to see the effect. Blocks carry note
 * events and parameter queues into process(), and SlicedSynth records how the rendering was cut
 * up. Editor notes and whole states come in beside the blocks and are taken up by the next
 * process() call. Recorded slices and generation counts run on through a case, so later
 * expectations include the earlier blocks. The factory case works without the fixture and counts
 * living objects instead.
 */
#include "plugins/synth/plugin.h"

#include "plugins/synth/editor.h"

#include "plugins/synth/state_text.h"
#include "plugins/synth/tests/vst_fakes.h"

#include "pluginterfaces/vst/ivstunits.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

namespace brovane::plugins::synth::vst {
namespace {

namespace fs = std::filesystem;
using namespace synth::testing;

// Keeps the low byte of each UTF-16 unit, which is enough for the ASCII names compared here. The
// text must end in a zero unit, since nothing else stops the loop.
std::string narrow(const char16* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out += static_cast<char>(*text);
    return out;
}

// The real synth, telling which slices a block was rendered in and the channel 1 volume when each began.
class SlicedSynth : public Synth {
  public:
    // Grows over all blocks of a case and is never cleared, so a second block's slices are
    // expected after the first block's.
    std::vector<int> slices;
    std::vector<float> volumeAtSlice;

  protected:
    void renderBlockSlice(float* left, float* right, int frames) override
    {
        // Recorded before the real rendering, so the volume is the one the slice starts with, and
        // an empty list proves that nothing was rendered.
        slices.push_back(frames);
        volumeAtSlice.push_back(channels[0].midiVolume.load());
        Synth::renderBlockSlice(left, right, frames);
    }
};

// Holds one initialized synth per case and one scratch folder for the whole suite. The synth
// belongs to its reference count, not to the fixture: nothing deletes it here.
struct PluginTest : ::testing::Test {
    static inline fs::path root;
    static void SetUpTestSuite() { root = PluginFolders::make("brovane-synth-plugin"); }
    static void TearDownTestSuite() { PluginFolders::remove(root); }

    void SetUp() override { ASSERT_EQ(synth->initialize(nullptr), kResultOk); }
    void TearDown() override
    {
        synth->terminate();
        // The fixture's reference must be the last one, so a case that leaves a view or a queried
        // interface unreleased fails here.
        EXPECT_EQ(synth->release(), 0u);
    }
    // Channel 1 plays the built-in sine.
    void chooseSine()
    {
        // Parameter 0 is the bank and parameter 2 the program. A normalized value is a 7-bit MIDI
        // value over 127, so this asks for bank 126, program 2.
        synth->applyParameter(0, 126.0 / 127);
        synth->applyParameter(2, 2.0 / 127);
    }
    tresult process(Block& block) { return synth->process(block.data); }

    // A new object starts with a count of 1, and TearDown gives that reference back.
    SlicedSynth* synth = new SlicedSynth;
};

TEST_F(PluginTest, NoteEventsCutTheBlockIntoSlices)
{
    chooseSine();
    Block block(512);
    block.events.noteOn(100, 60, 0.8f);
    block.events.noteOff(300, 60);
    ASSERT_EQ(process(block), kResultOk);
    // Events at 100 and 300 cut 512 frames into 0-100, 100-300 and 300-512, which is 100, 200 and
    // 212 frames.
    EXPECT_EQ(synth->slices, (std::vector<int>{100, 200, 212}));
    // Exactly zero, not merely quiet: no voice may sound before the note's own frame.
    EXPECT_EQ(block.energy(0, 100), 0);
    EXPECT_GT(block.energy(100, 300), 0);
    EXPECT_EQ(block.bus.silenceFlags, 0u);

    // An event before the last one's position acts where the block is; velocity 0 lets go.
    Block second(512);
    // The events are out of order on purpose. Rendering has reached 200 when the one for 100
    // arrives, and it cannot go back, so note 67 starts at 200 without a slice of its own. The
    // cuts are then 200, 100 and 212.
    second.events.noteOn(200, 64, 0.8f);
    second.events.noteOn(100, 67, 0.8f);
    second.events.noteOn(300, 64, 0);
    process(second);
    EXPECT_EQ(synth->slices, (std::vector<int>{100, 200, 212, 200, 100, 212}));
    // A released voice stays active while it fades, so the releasing flag, not the active one,
    // tells a let-go note from a held one.
    int releasing = 0, holding = 0;
    for (const Voice& v : synth->voices) {
        if (v.active && v.note == 64)
            releasing += v.releasing ? 1 : 0;
        if (v.active && v.note == 67)
            holding += v.releasing ? 0 : 1;
    }
    EXPECT_EQ(releasing, 1);
    EXPECT_EQ(holding, 1);
}

TEST_F(PluginTest, ANoteBeyondTheBlockSoundsFromTheNext)
{
    chooseSine();
    Block block(512);
    // Position 1000 lies past the end of a 512-frame block. The block must not be cut or rendered
    // further than its buffers reach, so it stays one slice and stays silent.
    block.events.noteOn(1000, 69, 1.0f);
    process(block);
    EXPECT_EQ(synth->slices, std::vector<int>{512});
    EXPECT_EQ(block.energy(), 0);
    Block next(512);
    process(next);
    // The note sounds from the start of the next block. The rest of its distance, 1000 - 512 = 488
    // frames, is not carried over.
    EXPECT_GT(next.energy(0, 10), 0);
}

TEST_F(PluginTest, OnlyTheLastPointOfAQueueApplies_BeforeAnyAudio)
{
    Block block(512);
    // Parameter 3 is the volume of channel 1. The 0.9 meant for frame 400 already holds at frame
    // 0, and parameter points make no slices, so one slice begins at 0.9 and 0.2 is never heard.
    block.changes.add(3, {{0, 0.2}, {400, 0.9}});
    // A queue without points has no last value to take. Parameter 19 is 16 + 3, the volume of
    // channel 2, and it must keep its default.
    block.changes.add(19, {});
    process(block);
    ASSERT_EQ(synth->volumeAtSlice.size(), 1u);
    EXPECT_FLOAT_EQ(synth->volumeAtSlice[0], 0.9f);
    EXPECT_FLOAT_EQ(synth->channels[1].midiVolume.load(), defaultMidiVolume);
}

// A host may call process() with no frames just to deliver parameter changes. Everything that
// waits for the audio thread has to get through then too, without a render call.
TEST_F(PluginTest, AnEmptyBlockStillTakesChangesStatesAndEditorNotes)
{
    chooseSine();
    SynthState state;
    state.effectValues[0] = 1;
    synth->handOverState(state);
    ASSERT_TRUE(synth->postEditorEvent({1, 0, 60, 100}));
    Block block(0);
    block.changes.add(3, {{0, 0.3}});
    // The host's own note is the exception: the empty block starts the editor's note 60, but no
    // voice for 64.
    block.events.noteOn(0, 64, 1.0f);
    ASSERT_EQ(process(block), kResultOk);
    EXPECT_FLOAT_EQ(synth->channels[0].midiVolume.load(), 0.3f);
    EXPECT_EQ(synth->stateGeneration.load(), 1);
    EXPECT_FLOAT_EQ(synth->effectValues[0].load(), 1);
    EXPECT_TRUE(synth->slices.empty());
    EXPECT_TRUE(synth->library != nullptr);
    int on60 = 0, on64 = 0;
    for (const Voice& v : synth->voices) {
        // The comparison gives 0 or 1, so this counts the voices that play the note and would show
        // a doubled one as 2.
        on60 += v.active && v.note == 60;
        on64 += v.active && v.note == 64;
    }
    EXPECT_EQ(on60, 1);
    EXPECT_EQ(on64, 0);
}

// The queue between editor and audio thread refuses a new event when full instead of dropping an
// old one that the audio thread has yet to read.
TEST_F(PluginTest, EditorNotesNeverOverwriteUnreadOnes)
{
    int accepted = 0;
    while (synth->postEditorEvent({1, 0, 60, 100}))
        ++accepted;
    EXPECT_EQ(accepted, 63);
    int offs = 0;
    // After 63 note-ons there is still room for one note-off, so a key held in the editor can be
    // let go even when further note-ons are refused.
    while (synth->postEditorEvent({0, 0, 60, 0}))
        ++offs;
    EXPECT_EQ(offs, 1);
    Block block(64);
    // Processing a block empties the queue, which is what makes room for the next note-on.
    process(block);
    EXPECT_TRUE(synth->postEditorEvent({1, 0, 61, 100}));
}

TEST_F(PluginTest, MidiControllersMapOntoChannelParameters)
{
    struct Case {
        int32 bus;
        int16 channel;
        CtrlNumber controller;
        tresult result;
        ParamID id;
    };
    // Ids go in steps of 16 per channel: channel index 9 with controller 7 gives 9 * 16 + 3 = 147,
    // and pitch bend on index 1 gives 16 + 7 = 23. Controllers 118 and 119 lead to the global ids
    // 266 and 265 whatever the channel. A second bus, a seventeenth channel and unmapped
    // controllers are refused.
    const Case cases[] = {
        {0, 9, 7, kResultTrue, 147},
        {0, 3, 119, kResultTrue, 265},
        {0, 15, 118, kResultTrue, 266},
        {0, 0, 0, kResultTrue, 0},
        {0, 0, 32, kResultTrue, 1},
        {0, 2, kCtrlProgramChange, kResultTrue, 34},
        {0, 0, 64, kResultTrue, 6},
        {0, 1, kPitchBend, kResultTrue, 23},
        {0, 0, 120, kResultTrue, 8},
        {0, 0, 5, kResultTrue, 10},
        {0, 0, 93, kResultTrue, 13},
        {0, 0, 1, kResultTrue, 14},
        {1, 0, 7, kResultFalse, 0},
        {0, 16, 7, kResultFalse, 0},
        {0, 2, kAfterTouch, kResultTrue, 47},
        {0, 0, 2, kResultFalse, 0},
        {0, 0, kCtrlPolyPressure, kResultFalse, 0},
    };
    for (const Case& c : cases) {
        // A value no parameter has, so that a refused mapping can be seen to leave the caller's id
        // alone.
        ParamID id = 9999;
        EXPECT_EQ(synth->getMidiControllerAssignment(c.bus, c.channel, c.controller, id), c.result)
            << c.bus << " " << c.channel << " " << c.controller;
        EXPECT_EQ(id, c.result == kResultTrue ? c.id : 9999) << c.channel << " " << c.controller;
    }
}

// Index and id are different things. The list holds 14 parameters for each of 16 channels (224),
// then 11 global ones (235), then modulation and pressure for each channel (267).
TEST_F(PluginTest, ParameterList)
{
    EXPECT_EQ(synth->getParameterCount(), 267);
    struct Case {
        int32 index;
        ParamID id;
        const char* title;
        int32 steps;
        double defaultValue;
        int32 flags;
    };
    const int32 channelFlags = ParameterInfo::kCanAutomate | ParameterInfo::kIsHidden;
    // Up to index 223 the index is channel * 14 + slot while the id is channel * 16 + slot: index
    // 129 is 9 * 14 + 3, id 147. Slots 14 and 15 come after the global parameters, so index 235
    // has id 14 and index 266 has id 255. Putting them in their channel's place would shift the
    // index of everything behind them.
    const Case cases[] = {
        {0, 0, "Ch 1 Bank MSB", 0, 0, channelFlags},
        {3, 3, "Ch 1 Volume", 0, defaultMidiVolume, channelFlags}, // 100, as General MIDI starts a channel
        {11, 11, "Ch 1 Reverb Send", 0, 40.0 / 127, channelFlags},
        {13, 13, "Ch 1 Chorus Send", 0, 0, channelFlags},
        {14, 16, "Ch 2 Bank MSB", 0, 0, channelFlags},
        {129, 147, "Ch 10 Volume", 0, defaultMidiVolume, channelFlags},
        {223, 253, "Ch 16 Chorus Send", 0, 0, channelFlags},
        {224, 256, "Reverb On", 1, 0, ParameterInfo::kCanAutomate},
        {226, 258, "Reverb Size", 0, 0.6, ParameterInfo::kCanAutomate},
        {233, 265, "Preset Recall", 127, 0, ParameterInfo::kIsHidden},
        {234, 266, "Preset Save", 1, 0, ParameterInfo::kIsHidden},
        {235, 14, "Ch 1 Modulation", 0, 0, channelFlags},
        {236, 15, "Ch 1 Channel Pressure", 0, 0, channelFlags},
        {237, 30, "Ch 2 Modulation", 0, 0, channelFlags},
        {266, 255, "Ch 16 Channel Pressure", 0, 0, channelFlags},
    };
    for (const Case& c : cases) {
        ParameterInfo info{};
        ASSERT_EQ(synth->getParameterInfo(c.index, info), kResultOk);
        EXPECT_EQ(info.id, c.id) << c.index;
        EXPECT_EQ(narrow(info.title), c.title);
        EXPECT_EQ(narrow(info.shortTitle), c.title);
        EXPECT_EQ(narrow(info.units), "");
        EXPECT_EQ(info.stepCount, c.steps) << c.title;
        EXPECT_NEAR(info.defaultNormalizedValue, c.defaultValue, 1e-9) << c.title;
        EXPECT_EQ(info.flags, c.flags) << c.title;
        EXPECT_EQ(info.unitId, kRootUnitId);
    }
    ParameterInfo untouched{};
    // A marker: an index out of range must leave the caller's structure as it was.
    untouched.id = 77;
    EXPECT_EQ(synth->getParameterInfo(267, untouched), kInvalidArgument);
    EXPECT_EQ(synth->getParameterInfo(-1, untouched), kInvalidArgument);
    EXPECT_EQ(untouched.id, 77u);
}

TEST_F(PluginTest, ParameterValuesAndTexts)
{
    // Global parameters can be set directly and are held to 0..1, so 1.5 reads back as 1.
    EXPECT_EQ(synth->setParamNormalized(257, 1.5), kResultOk);
    EXPECT_DOUBLE_EQ(synth->getParamNormalized(257), 1.0);
    synth->setParamNormalized(3, 0.2); // channel parameters change through the mapping only
    // Each parameter gives its current value, so a host writing values back changes nothing.
    EXPECT_FLOAT_EQ(static_cast<float>(synth->getParamNormalized(3)), defaultMidiVolume);
    EXPECT_DOUBLE_EQ(synth->getParamNormalized(5), 0.5);
    // Parameter 7 is where pitch bend arrives, so its rest position is the middle of the range,
    // not 0.
    EXPECT_DOUBLE_EQ(synth->getParamNormalized(7), 0.5);
    EXPECT_NEAR(synth->getParamNormalized(11), 40.0 / 127, 1e-7);
    // applyParameter() is the way by which channel values do change. 16 + 2 is the program of
    // channel 2, and it must read back as the same 5 / 127.
    synth->applyParameter(16 + 2, 5.0 / 127);
    synth->applyParameter(16 + 10, 0.5);
    synth->applyParameter(16 + 9, 1);
    EXPECT_NEAR(synth->getParamNormalized(16 + 2), 5.0 / 127, 1e-9);
    EXPECT_NEAR(synth->getParamNormalized(16 + 10), 0.5, 1e-7);
    EXPECT_DOUBLE_EQ(synth->getParamNormalized(16 + 9), 1);
    EXPECT_DOUBLE_EQ(synth->getParamNormalized(265), 0);
    // An unknown id reads as 0 and can be set without an error, so a host holding a stale id is
    // not upset by it.
    EXPECT_DOUBLE_EQ(synth->getParamNormalized(300), 0);
    EXPECT_EQ(synth->setParamNormalized(300, 1), kResultOk);

    String128 text{};
    // The text is the 7-bit value rounded, 0.5 * 127 = 63.5 giving 64, and it is the same for any
    // id, known or not.
    for (const ParamID id : {0u, 147u, 266u, 9999u}) {
        ASSERT_EQ(synth->getParamStringByValue(id, 0.5, text), kResultOk);
        EXPECT_EQ(narrow(text), "64");
    }
    // Not held to 127 here: 1.5 * 127 = 190.5 rounds to 191.
    synth->getParamStringByValue(3, 1.5, text);
    EXPECT_EQ(narrow(text), "191");
    ParamValue value = 0;
    // Text cannot be turned back into a value, even the text the synth has just written itself.
    EXPECT_EQ(synth->getParamValueByString(3, text, value), kResultFalse);
    EXPECT_DOUBLE_EQ(synth->normalizedParamToPlain(3, 0.25), 0.25);
}

ByteStream streamOf(const SynthState& state)
{
    ByteStream stream;
    stream.bytes = writeStateText(state);
    return stream;
}

// Only one state can wait for the audio thread. The later hand-over replaces the earlier, so a
// project being opened is not overwritten by a preset chosen just before.
TEST_F(PluginTest, AHostStateBeatsAQueuedPreset)
{
    SynthState preset;
    preset.soundKey[0] = "0:1:Queued preset";
    SynthState host;
    host.soundKey[0] = "0:2:Host state";
    host.volume[5] = 0.5f;
    synth->setProcessing(true);
    synth->handOverState(preset);
    ByteStream stream = streamOf(host);
    ASSERT_EQ(synth->setState(&stream), kResultOk);
    // The key is not in the audio thread's hands before its block, but is what a save would write already; the
    // numbers count at once.
    EXPECT_EQ(synth->channels[0].soundKey, "");
    EXPECT_EQ(synth->captureState().soundKey[0], "0:2:Host state");
    EXPECT_FLOAT_EQ(synth->channels[5].volume.load(), 0.5f);
    // Both hand-overs have counted although no block has run yet; taking the state over in the
    // block does not count again.
    EXPECT_EQ(synth->stateGeneration.load(), 2);
    Block block(64);
    process(block);
    EXPECT_EQ(synth->channels[0].soundKey, "0:2:Host state");
    // A second block shows that the replaced preset was dropped and not merely delayed.
    process(block);
    EXPECT_EQ(synth->channels[0].soundKey, "0:2:Host state");
    EXPECT_EQ(synth->stateGeneration.load(), 2);

    // Processing off says nothing about blocks (a host may flush with one): the same hand-over, the queued preset
    // replaced, the key taken at the next block.
    synth->setProcessing(false);
    synth->handOverState(preset);
    host.soundKey[0] = "0:3:Taken at the next block";
    ByteStream again = streamOf(host);
    synth->setState(&again);
    EXPECT_EQ(synth->channels[0].soundKey, "0:2:Host state");
    EXPECT_EQ(synth->captureState().soundKey[0], "0:3:Taken at the next block");
    process(block);
    EXPECT_EQ(synth->channels[0].soundKey, "0:3:Taken at the next block");
}

TEST_F(PluginTest, StateStreams)
{
    synth->channels[2].volume.store(0.25f);
    // This key is still waiting for a block when the state is saved, and the saved text must
    // contain it all the same.
    synth->handOverSoundKey(4, "0:4:Strings");
    synth->tonic.store(3);
    ByteStream saved;
    ASSERT_EQ(synth->getState(&saved), kResultOk);
    EXPECT_EQ(saved.bytes, writeStateText(synth->captureState()));

    // Never initialized: state can be set and read on a synth that has only been constructed. It
    // is not the fixture's, so the case releases it itself.
    SlicedSynth* other = new SlicedSynth;
    // Goes back to the start of the stream, since writing left the position at the end.
    saved.at = 0;
    ASSERT_EQ(other->setState(&saved), kResultOk);
    EXPECT_EQ(other->captureState(), synth->captureState());
    EXPECT_EQ(other->setState(nullptr), kResultFalse);
    EXPECT_EQ(other->getState(nullptr), kResultFalse);

    // A stream that fails after its first piece gives just that piece.
    SynthState state;
    // The stream is read in pieces of 1024 bytes. A key of 1020 characters fills the first piece,
    // so the second channel's line lies behind the failure.
    state.soundKey[0] = std::string(1020, 'k');
    state.soundKey[1] = "0:1:Second line";
    ByteStream failing = streamOf(state);
    failing.readsBeforeFailure = 1;
    other->setState(&failing);
    EXPECT_EQ(other->captureState().soundKey[0], std::string(1020, 'k'));
    EXPECT_EQ(other->captureState().soundKey[1], "");

    // A text over 1 MiB is cut after the piece that reaches it.
    ByteStream huge;
    huge.bytes = std::string(2 * maxStateBytes, '#');
    other->setState(&huge);
    // Twice the limit is on offer, but reading stops at the limit itself: 1 MiB in pieces of 1024
    // bytes is 1024 reads, not 2048.
    EXPECT_EQ(huge.reads, static_cast<int>(maxStateBytes / 1024));
    EXPECT_EQ(other->release(), 0u);
}

TEST_F(PluginTest, BusesAndArrangements)
{
    EXPECT_EQ(synth->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(synth->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(synth->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(synth->getBusCount(kEvent, kOutput), 0);
    BusInfo bus{};
    ASSERT_EQ(synth->getBusInfo(kEvent, kInput, 0, bus), kResultOk);
    EXPECT_EQ(narrow(bus.name), "MIDI");
    EXPECT_EQ(bus.channelCount, 16);
    ASSERT_EQ(synth->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(narrow(bus.name), "Stereo");
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.busType, kMain);
    EXPECT_EQ(bus.flags, static_cast<uint32>(BusInfo::kDefaultActive));
    EXPECT_EQ(synth->getBusInfo(kAudio, kOutput, 1, bus), kInvalidArgument);
    EXPECT_EQ(synth->getBusInfo(kAudio, kInput, 0, bus), kInvalidArgument);

    SpeakerArrangement stereo = SpeakerArr::kStereo, mono = SpeakerArr::kMono;
    EXPECT_EQ(synth->setBusArrangements(nullptr, 0, &stereo, 1), kResultTrue);
    EXPECT_EQ(synth->setBusArrangements(nullptr, 0, &mono, 1), kResultFalse);
    // The output fits, but the synth has no audio input, so an arrangement that brings one is
    // refused as a whole.
    EXPECT_EQ(synth->setBusArrangements(&stereo, 1, &stereo, 1), kResultFalse);
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(synth->getBusArrangement(kOutput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);
    EXPECT_EQ(synth->getBusArrangement(kInput, 0, arrangement), kInvalidArgument);
    EXPECT_EQ(synth->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(synth->canProcessSampleSize(kSample64), kResultFalse);
    // The synth names no frame after which it is silent, so a host should not stop calling it on
    // account of a finished tail.
    EXPECT_EQ(synth->getTailSamples(), kInfiniteTail);

    ProcessSetup setup{kRealtime, kSample32, 512, 44100};
    synth->setupProcessing(setup);
    EXPECT_EQ(synth->sampleRate, 44100);
    // The effects keep a rate of their own, which has to follow the synth's.
    EXPECT_EQ(synth->effects.sampleRate, 44100);
    // A rate of 0 is ignored and the last usable one stays in force.
    setup.sampleRate = 0;
    synth->setupProcessing(setup);
    EXPECT_EQ(synth->sampleRate, 44100);

    // No output bus, or one channel only: nothing is rendered.
    Block block(64);
    block.bus.numChannels = 1;
    block.events.noteOn(0, 60, 1);
    process(block);
    EXPECT_TRUE(synth->slices.empty());
}

TEST_F(PluginTest, InterfacesShareOneCount)
{
    void* obj = nullptr;
    const FUID* served[] = {&FUnknown::iid,        &IPluginBase::iid,     &IComponent::iid,
                            &IAudioProcessor::iid, &IEditController::iid, &IMidiMapping::iid};
    for (const FUID* iid : served) {
        ASSERT_EQ(synth->unknown()->queryInterface(iid->toTUID(), &obj), kResultOk);
        // One reference from the fixture and one from the query. The release below brings the
        // count back to 1 before the next interface is asked for.
        EXPECT_EQ(synth->referenceCount(), 2u);
        static_cast<FUnknown*>(obj)->release();
    }
    IEditController* controller = synth;
    ASSERT_EQ(controller->queryInterface(IComponent::iid, &obj), kResultOk);
    // With several base classes each interface has its own address inside the object. The query
    // must give the IComponent one, not the address of the interface it was asked through.
    EXPECT_EQ(obj, static_cast<IComponent*>(synth));
    // Gives back the reference taken as IComponent through another interface, which works only
    // because both share one count.
    controller->release();
    // Any non-null value will do: it shows that a refused query sets the pointer to null.
    obj = &obj;
    EXPECT_EQ(synth->unknown()->queryInterface(IPlugView::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(synth->referenceCount(), 1u);
}

TEST_F(PluginTest, EditorViews)
{
    IPlugView* first = synth->createView("editor");
    IPlugView* second = synth->createView(ViewType::kEditor);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Each view holds a reference to the synth, 1 + 2 = 3, so the synth outlives a host that lets
    // go of it before its views.
    EXPECT_EQ(synth->referenceCount(), 3u);
    // The name has to match in full and in case; a prefix or a longer name gets no view.
    for (const char* name : {"Editor", "editor2", "edit", ""})
        EXPECT_EQ(synth->createView(name), nullptr) << name;
    EXPECT_EQ(synth->createView(nullptr), nullptr);

    ViewRect size;
    ASSERT_EQ(first->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 860);
    EXPECT_EQ(size.getHeight(), 650);
    EXPECT_EQ(first->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(first->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
    EXPECT_EQ(first->isPlatformTypeSupported("X11EmbedWindowID2"), kResultFalse);
    // The window handle is made up, so the type must be refused before the handle is used.
    EXPECT_EQ(first->attached(reinterpret_cast<void*>(1), kPlatformTypeHWND), kResultFalse);
    EXPECT_EQ(static_cast<SynthView*>(first)->window(), 0u);
    EXPECT_EQ(first->canResize(), kResultFalse);
    EXPECT_EQ(first->onWheel(1), kResultFalse);
    // Removing a view that was never attached is allowed and does nothing harmful.
    EXPECT_EQ(first->removed(), kResultOk);
    void* obj = nullptr;
    EXPECT_EQ(first->queryInterface(IPlugView::iid, &obj), kResultOk);
    // The successful query raised the view's count to 2, so this release leaves 1. The refused
    // query below adds nothing, which is why the last release reaches 0.
    EXPECT_EQ(first->release(), 1u);
    EXPECT_EQ(first->queryInterface(IComponent::iid, &obj), kNoInterface);
    // The synth's generation starts at 0, so -1 equals none of its values: the view has seen no
    // state yet.
    EXPECT_EQ(static_cast<SynthView*>(first)->seenStateGeneration, -1);

    EXPECT_EQ(first->release(), 0u);
    EXPECT_EQ(synth->referenceCount(), 2u);
    EXPECT_EQ(second->release(), 0u);
    EXPECT_EQ(synth->referenceCount(), 1u);
}

// The factory over a class whose objects are counted, so that an object made for nothing is seen to go.
std::atomic<int> alive{0};
class CountedSynth : public Synth {
  public:
    CountedSynth() { ++alive; }
    ~CountedSynth() override { --alive; }
};

TEST(SynthFactory, CreatesOnlyItsClassAndLeavesNothingBehind)
{
    common::PluginClass counted = synthClass();
    // Swaps the real class's maker for the counting one and keeps everything else, the class id
    // included.
    counted.create = [] { return (new CountedSynth)->unknown(); };
    const common::ModuleDescription module{"Brovane", "", "", {&counted, 1}};
    common::Factory factory(module);

    void* obj = nullptr;
    // The new object starts with one reference and the query adds another. The factory must give
    // up the first, or the caller's release could never destroy the object.
    ASSERT_EQ(factory.createInstance(counted.cid, IAudioProcessor::iid, &obj), kResultOk);
    auto* processor = static_cast<IAudioProcessor*>(obj);
    EXPECT_EQ(alive.load(), 1);
    EXPECT_EQ(processor->addRef(), 2u); // the count is 1
    EXPECT_EQ(processor->release(), 1u);
    EXPECT_EQ(processor->release(), 0u);
    EXPECT_EQ(alive.load(), 0);

    obj = &obj;
    // The class id matches, so an object is made before the interface turns out to be missing. The
    // count of 0 shows that it was destroyed again.
    EXPECT_EQ(factory.createInstance(counted.cid, IPlugView::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(alive.load(), 0);

    TUID other;
    std::memcpy(other, counted.cid, sizeof other);
    // One bit in the last of the 16 bytes differs, so a comparison that stopped early would
    // wrongly accept this id.
    other[15] ^= 1;
    obj = &obj;
    EXPECT_EQ(factory.createInstance(other, IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(alive.load(), 0);
}

} // namespace
} // namespace brovane::plugins::synth::vst
