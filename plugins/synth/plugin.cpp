/*
 * Connects the synth engine to a VST 3 host: it describes the parameters, saves and restores the
 * state, and turns each process() call into notes and sound. A block first picks up a newly
 * published library, a waiting state and the editor's key events, then applies parameter changes,
 * and last renders the stretches between note events. Settings live in atomics, which the
 * parameter getters read while audio runs. Notes played in the editor reach the audio thread
 * through a ring with one writer and one reader.
 */
#include "plugins/synth/plugin.h"

#include "plugins/synth/editor.h"

#include "plugins/synth/state_text.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace brovane::plugins::synth::vst {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Enough for the settings: each is read on its own, and no other data is handed over through it.
constexpr auto relaxed = std::memory_order_relaxed;

// One row per kind; the row number is the low part of the parameter id, so reordering rows would
// change what saved automation controls.
struct ChannelParameter {
    const char* name;
    // Normalized, 0 to 1, as the host sees it; 0.5 is the centre for pan and pitch bend.
    double defaultValue;
    // A MIDI controller number, or one of the SDK's codes above 127 for pressure, pitch bend and
    // program change.
    CtrlNumber controller;
};
// Kinds 0..15 of a channel's parameters, with the MIDI controller mapped onto each. The last two are listed after
// the global parameters, so the first 14 of every channel keep their places in the list.
constexpr ChannelParameter channelParameters[16] = {
    {"Bank MSB", 0, 0},
    {"Bank LSB", 0, 32},
    {"Program", 0, kCtrlProgramChange},
    {"Volume", defaultMidiVolume, 7},
    {"Expression", 1, 11},
    {"Pan", 0.5, 10},
    {"Sustain", 0, 64},
    {"Pitch Bend", 0.5, kPitchBend},
    {"All Sound Off", 0, 120},
    {"Portamento", 0, 65},
    {"Portamento Time", 0, 5},
    {"Reverb Send", 40.0 / 127.0, 91},
    {"Delay Send", 0, 94},
    {"Chorus Send", 0, 93},
    {"Modulation", 0, kCtrlModWheel},
    {"Channel Pressure", 0, kAfterTouch},
};

struct GlobalParameter {
    const char* name;
    // The number of steps between values, as VST 3 counts them: 0 is continuous, 1 an on/off
    // switch, 127 gives 128 values.
    int32 stepCount;
    double defaultValue;
    int32 flags;
};
// Ids 256..266.
constexpr GlobalParameter globalParameters[11] = {
    {"Reverb On", 1, 0, ParameterInfo::kCanAutomate},      {"Reverb Level", 0, 0.35, ParameterInfo::kCanAutomate},
    {"Reverb Size", 0, 0.6, ParameterInfo::kCanAutomate},  {"Delay On", 1, 0, ParameterInfo::kCanAutomate},
    {"Delay Time", 0, 0.3, ParameterInfo::kCanAutomate},   {"Delay Feedback", 0, 0.35, ParameterInfo::kCanAutomate},
    {"Delay Level", 0, 0.3, ParameterInfo::kCanAutomate},  {"Chorus On", 1, 0, ParameterInfo::kCanAutomate},
    {"Chorus Level", 0, 0.4, ParameterInfo::kCanAutomate}, {"Preset Recall", 127, 0, ParameterInfo::kIsHidden},
    {"Preset Save", 1, 0, ParameterInfo::kIsHidden},
};

// Both ids must match the places of the last two rows in globalParameters: list index 234 + 32 is
// 266, and 233 + 32 is 265.
constexpr ParamID presetSaveId = 266;
constexpr ParamID presetRecallId = 265;

FUnknown* createSynth()
{
    return (new Synth)->unknown();
}

// Hosts store this class id in their projects to find the instrument again, so it must not change.
const common::PluginClass synthClassEntry{INLINE_UID(0x42726F76, 0x616E6553, 0x796E7468, 0x56535431), "Brovane Synth",
                                          "Instrument|Sampler", &createSynth};
const common::ModuleDescription synthModule{"Brovane", "", "", {&synthClassEntry, 1}};

} // namespace

// Maps a list index to a parameter in three runs: 0..223 are the first 14 kinds of each channel,
// 224..234 the globals, and from 235 on come the last two kinds of each channel. The index must be
// in range; getParameterInfo() checks it.
ParameterInfo parameterInfo(int index)
{
    ParameterInfo info{};
    info.unitId = kRootUnitId;
    common::copyText("", info.units);
    constexpr int globalsFrom = channelCount * 14;
    constexpr int globalsEnd = globalsFrom + 11;
    if (index < globalsFrom || index >= globalsEnd) {
        // Index 15 gives channel 1, kind 1, and so id 17, "Ch 2 Bank LSB". Index 238 is 3 past
        // globalsEnd (235): channel 1, kind 15, id 31, "Ch 2 Channel Pressure".
        const int c = index < globalsFrom ? index / 14 : (index - globalsEnd) / 2;
        const int k = index < globalsFrom ? index % 14 : 14 + (index - globalsEnd) % 2;
        const ChannelParameter& kind = channelParameters[k];
        // Ids leave 16 places per channel although the list groups 14, so an id does not depend on
        // where the parameter is listed.
        info.id = static_cast<ParamID>(c * 16 + k);
        const std::string title = "Ch " + std::to_string(c + 1) + " " + kind.name;
        common::copyText(title.c_str(), info.title);
        common::copyText(title.c_str(), info.shortTitle);
        info.stepCount = 0;
        info.defaultNormalizedValue = kind.defaultValue;
        // Hidden, but automatable: the MIDI mapping changes them.
        info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsHidden;
    }
    else {
        const GlobalParameter& global = globalParameters[index - globalsFrom];
        // The first global, index 224, gets id 256, right after the 16 * 16 channel ids.
        info.id = static_cast<ParamID>(index + 32);
        common::copyText(global.name, info.title);
        common::copyText(global.name, info.shortTitle);
        info.stepCount = global.stepCount;
        info.defaultNormalizedValue = global.defaultValue;
        info.flags = global.flags;
    }
    return info;
}

Synth::~Synth()
{
    // Covers a host that lets go of the synth without calling terminate(). After a normal
    // terminate() this is a second call, so stopPresetWorker() must accept being called twice.
    stopPresetWorker();
}

tresult PLUGIN_API Synth::initialize(FUnknown*)
{
    // Blocks the host's call while the files are read if no library is published yet or the files
    // changed; otherwise it costs one listing.
    makeLibraryCurrent();
    return startPresetWorker() ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Synth::terminate()
{
    stopPresetWorker();
    return kResultOk;
}

tresult PLUGIN_API Synth::setActive(TBool)
{
    // Runs when switched on as well as off, so no voice from an earlier run sounds on after a
    // restart.
    stopVoices();
    return kResultOk;
}

tresult PLUGIN_API Synth::setState(IBStream* stream)
{
    if (stream == nullptr)
        return kResultFalse;
    std::string text;
    char piece[1024];
    // Tested before each piece, so the text can pass the limit by up to 1023 bytes.
    while (text.size() < maxStateBytes) {
        int32 read = 0;
        // A failed read ends the text just as the end of the stream does; what arrived before it
        // is still used.
        if (stream->read(piece, sizeof piece, &read) != kResultOk || read <= 0)
            break;
        // Keeps the append within piece even if the stream reports more bytes than were asked for.
        text.append(piece, static_cast<std::size_t>(std::min<int32>(read, sizeof piece)));
    }
    // The host's state replaces a preset still waiting. Its numbers are read back at once by the host's controller;
    // its sound keys reach the audio thread at its next block, whether or not the host says it processes (a host
    // may run a block at any time), so no key changes under a starting note.
    handOverState(readStateText(text));
    return kResultOk;
}

tresult PLUGIN_API Synth::getState(IBStream* stream)
{
    if (stream == nullptr)
        return kResultFalse;
    const std::string text = writeStateText(captureState());
    int32 written = 0;
    // IBStream::write takes a non-const pointer although it only reads from it, hence the cast.
    return stream->write(const_cast<char*>(text.data()), static_cast<int32>(text.size()), &written);
}

tresult PLUGIN_API Synth::setupProcessing(ProcessSetup& setup)
{
    // A rate of zero or below is ignored, and an unchanged one does not set up the engine again.
    if (setup.sampleRate > 0 && setup.sampleRate != sampleRate)
        setSampleRate(setup.sampleRate);
    return kResultOk;
}

tresult PLUGIN_API Synth::setProcessing(TBool state)
{
    processing.store(state != 0);
    return kResultOk;
}

// Audio thread only: it is the single reader of the ring and the only place that moves the read
// index.
void Synth::takeEditorEvents()
{
    std::uint32_t read = editorEventRead.load(std::memory_order_relaxed);
    // Pairs with the release store in postEditorEvent(), so every event below this index is
    // completely written.
    const std::uint32_t write = editorEventWrite.load(std::memory_order_acquire);
    for (; read != write; ++read) {
        const EditorEvent& event = editorEvents[read % editorEvents.size()];
        // Velocity 127 becomes 1.0 and 64 about 0.5. Any kind other than 1 counts as a note-off.
        if (event.kind == 1)
            noteOn(event.channel, event.note, static_cast<float>(event.velocity) / 127.0f);
        else
            noteOff(event.channel, event.note);
        // Must follow the note call: event refers to the ring slot itself, which the editor may
        // overwrite once the index moves.
        editorEventRead.store(read + 1, std::memory_order_release);
    }
}

// Must be called from one thread at a time, since the write index is loaded and stored without a
// compare. On false nothing was queued.
bool Synth::postEditorEvent(const EditorEvent& event, int otherHeldNotes)
{
    const std::uint32_t write = editorEventWrite.load(std::memory_order_relaxed);
    // Unsigned subtraction stays right when the counters wrap. The slots stay in sequence over the
    // wrap only if the ring size is a power of two.
    const std::uint32_t used = write - editorEventRead.load(std::memory_order_acquire);
    // A note-on needs a slot of its own plus one for its note-off and for the note-off of every other note held,
    // so a key let go is never lost and no unread event is overwritten.
    const std::uint32_t needed = event.kind == 1 ? 2 + static_cast<std::uint32_t>(std::max(otherHeldNotes, 0)) : 1;
    if (used + needed > editorEvents.size())
        return false;
    editorEvents[write % editorEvents.size()] = event;
    // The release store comes after the event is copied in; the other way round, the audio thread
    // could play a half-written event.
    editorEventWrite.store(write + 1, std::memory_order_release);
    return true;
}

tresult PLUGIN_API Synth::process(ProcessData& data)
{
    // Library and state come before any note source, so a note starting in this block already uses
    // the new sounds and keys.
    pickUpLibrary();
    applyPendingState();
    takeEditorEvents();
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 count = changes->getParameterCount();
        for (int32 i = 0; i < count; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (queue == nullptr || queue->getPointCount() <= 0)
                continue;
            int32 offset = 0;
            ParamValue value = 0;
            // Only the last point of each queue counts, applied before rendering: with points at
            // offsets 0, 128 and 400, the value at 400 holds for the whole block.
            if (queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk)
                applyParameter(static_cast<std::int32_t>(queue->getParameterId()), value);
        }
    }
    // Hosts may call without samples or outputs just to deliver parameter changes, which is why
    // those are applied above this return.
    if (data.numOutputs < 1 || data.outputs == nullptr || data.outputs[0].numChannels < 2 || data.numSamples <= 0 ||
        data.outputs[0].channelBuffers32 == nullptr)
        return kResultOk;
    float* left = data.outputs[0].channelBuffers32[0];
    float* right = data.outputs[0].channelBuffers32[1];
    const int frames = data.numSamples;
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);

    // Frames before pos are finished. Notes at 100 and 300 in a block of 512 give slices of 100,
    // 200 and 212 frames, each note taking effect between two slices.
    int pos = 0;
    if (IEventList* events = data.inputEvents) {
        const int32 count = events->getEventCount();
        for (int32 i = 0; i < count; ++i) {
            Event event{};
            if (events->getEvent(i, event) != kResultOk)
                continue;
            // Offsets are held inside the block: with 512 frames, 600 becomes 512 and -3 becomes
            // 0.
            const int target = event.sampleOffset > frames ? frames : std::max(event.sampleOffset, 0);
            // An event at or before pos renders nothing and takes effect at pos, so chords need no
            // extra slices and an event out of order cannot render backwards.
            if (target > pos) {
                renderBlockSlice(left + pos, right + pos, target - pos);
                pos = target;
            }
            if (event.type == Event::kNoteOnEvent) {
                // By MIDI convention a note-on with velocity 0 is a note-off. The mask keeps the
                // channel in 0..15, the range of the channel table.
                if (event.noteOn.velocity > 0)
                    noteOn(event.noteOn.channel & 15, event.noteOn.pitch, event.noteOn.velocity);
                else
                    noteOff(event.noteOn.channel & 15, event.noteOn.pitch);
            }
            else if (event.type == Event::kNoteOffEvent) {
                noteOff(event.noteOff.channel & 15, event.noteOff.pitch);
            }
        }
    }
    // Renders the rest after the last event, or the whole block when there was none.
    if (pos < frames)
        renderBlockSlice(left + pos, right + pos, frames - pos);
    // Tells the host that neither channel is marked silent, so it must not skip the buffers.
    data.outputs[0].silenceFlags = 0;
    return kResultOk;
}

tresult PLUGIN_API Synth::getParameterInfo(int32 index, ParameterInfo& info)
{
    if (index < 0 || index >= parameterCount)
        return kInvalidArgument;
    info = parameterInfo(index);
    return kResultOk;
}

tresult PLUGIN_API Synth::getParamStringByValue(ParamID, ParamValue value, String128 text)
{
    // Shows every parameter on the MIDI scale: 0.5 is 63.5 and rounds to 64, and a switch that is
    // on reads 127.
    common::copyText(std::to_string(std::lround(value * 127.0)).c_str(), text);
    return kResultOk;
}

// Reads the engine's current values back as 0..1, so the host also sees changes that came from a
// restored state or from MIDI.
ParamValue PLUGIN_API Synth::getParamNormalized(ParamID id)
{
    if (id >= 256 && id <= 264)
        return effectValues[id - 256].load(relaxed);
    // The two preset ids, 265 and 266, end here too and read as 0.
    if (id >= channelCount * 16)
        return 0;
    const ChannelSettings& channel = channels[id / 16];
    switch (id % 16) {
    case 0:
        return channel.bankMsb.load(relaxed) / 127.0;
    case 1:
        return channel.bankLsb.load(relaxed) / 127.0;
    case 2:
        return channel.program.load(relaxed) / 127.0;
    case 3:
        return channel.midiVolume.load(relaxed);
    case 4:
        return channel.expression.load(relaxed);
    case 5:
        // Pan is kept as -1..1: the centre 0 gives 0.5, full right gives 1.
        return (channel.pan.load(relaxed) + 1.0) / 2.0;
    case 6:
        return channel.sustain.load(relaxed) ? 1 : 0;
    case 7:
        // Covers two semitones each way: +2 gives 1, 0 gives 0.5 and -2 gives 0.
        return channel.bendSemitones.load(relaxed) / 4.0 + 0.5;
    case 9:
        return channel.glideOn.load(relaxed) ? 1 : 0;
    case 10:
        // Equals solving time = 2 * v * v for v: a time of 0.5 gives 0.5, and 2 gives 1. The max
        // keeps a negative time out of the square root.
        return std::sqrt(std::max(0.0f, channel.glideTime.load(relaxed)) / 2.0);
    case 11:
        return channel.reverbSend.load(relaxed);
    case 12:
        return channel.delaySend.load(relaxed);
    case 13:
        return channel.chorusSend.load(relaxed);
    case 14:
        return channel.modWheel.load(relaxed);
    case 15:
        return channel.pressure.load(relaxed);
    // Reached by kind 8, All Sound Off, which is a trigger with no stored value.
    default:
        return 0;
    }
}

tresult PLUGIN_API Synth::setParamNormalized(ParamID id, ParamValue value)
{
    // Stores the nine effect values only. Other ids are accepted without a change here; their
    // values arrive through process() and applyParameter().
    if (id >= 256 && id <= 264)
        effectValues[id - 256].store(static_cast<float>(std::clamp(value, 0.0, 1.0)), relaxed);
    return kResultOk;
}

IPlugView* PLUGIN_API Synth::createView(FIDString name)
{
    // Other view types get null, which tells the host there is no such view. The caller takes over
    // the new view and releases it.
    if (!common::isEditorViewName(name))
        return nullptr;
    return new SynthView(*this);
}

tresult PLUGIN_API Synth::getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber controller, ParamID& id)
{
    if (busIndex != 0 || channel < 0 || channel > 15)
        return kResultFalse;
    // These two controllers lead to the same preset parameters from whichever channel they come.
    if (controller == 118 || controller == 119) {
        id = controller == 118 ? presetSaveId : presetRecallId;
        return kResultTrue;
    }
    // Controller 7 on channel 2 (counted from 0) matches row 3 and gives id 2 * 16 + 3 = 35. A
    // controller without a row is reported as not mapped.
    for (int k = 0; k < 16; ++k) {
        if (channelParameters[k].controller == controller) {
            id = static_cast<ParamID>(channel * 16 + k);
            return kResultTrue;
        }
    }
    return kResultFalse;
}

const common::PluginClass& synthClass()
{
    return synthClassEntry;
}

} // namespace brovane::plugins::synth::vst

namespace brovane::plugins::common {

Factory& moduleFactory()
{
    // Has to be defined in this source, because synthModule sits in its unnamed namespace. The
    // static makes every call return the same factory.
    static Factory factory(synth::vst::synthModule);
    return factory;
}

} // namespace brovane::plugins::common
