/*
 * Takes a VST3 instrument from module file to running slot, turns MIDI into its events and
 * parameter changes, and mixes its output. loadPlugin builds a slot completely before swapping it
 * into the state, and teardownSlot undoes it in reverse. MIDI bytes go from queueMidi through
 * midiQueue and spareQueue to drainMidiQueue, which fills the lists that the next process call
 * reads. renderSlot does this once per chunk, and the lists are emptied after the call. The
 * noteTable remembers which notes are on, so that an all-notes-off message can be spelled out note
 * by note.
 */
#include "engine/plugin_slot.h"

#include "engine/device.h"
#include "engine/editor.h"
#include "engine/engine_state.h"
#include "platform/text.h"

#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brovane::engine {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Gives null for a null object or an interface it lacks. A non-null result carries a reference of
// its own, which the caller has to release.
template <typename Interface> Interface* ask(FUnknown* object)
{
    Interface* result = nullptr;
    if (object == nullptr || object->queryInterface(Interface::iid, reinterpret_cast<void**>(&result)) != kResultOk)
        return nullptr;
    return result;
}

// Clearing the pointer makes a second release of the same member harmless.
template <typename Interface> void releaseInto(Interface*& pointer)
{
    if (pointer != nullptr)
        pointer->release();
    pointer = nullptr;
}

// Stops and releases the plug-in's interfaces, in the reverse order of their making.
void releasePlugin(PluginSlot& slot)
{
    releaseInto(slot.midiMapping);
    releaseInto(slot.processor);
    // The two sides are disconnected while both are still initialised, before either is
    // terminated.
    if (slot.connected) {
        auto* componentPoint = ask<IConnectionPoint>(slot.component);
        auto* controllerPoint = ask<IConnectionPoint>(slot.controller);
        if (componentPoint != nullptr && controllerPoint != nullptr) {
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        releaseInto(componentPoint);
        releaseInto(controllerPoint);
        slot.connected = false;
    }
    // When component and controller are one object, only the component's terminate() runs, so the
    // object is not terminated twice. The initialised flags keep terminate() from an object whose
    // initialize() failed.
    if (slot.controller != nullptr && slot.controllerInitialised && slot.separateController)
        slot.controller->terminate();
    releaseInto(slot.controller);
    if (slot.component != nullptr && slot.componentInitialised)
        slot.component->terminate();
    releaseInto(slot.component);
}

// Creates, initialises and connects the component and its controller.
bool providePlugin(PluginSlot& slot, const VstModule::ClassDescription& description)
{
    IPluginFactory* factory = slot.module->factory();
    void* object = nullptr;
    if (factory->createInstance(description.cid.data(), IComponent::iid, &object) != kResultOk || object == nullptr)
        return false;
    slot.component = static_cast<IComponent*>(object);
    if (slot.component->initialize(hostApplication()) != kResultOk)
        return false;
    slot.componentInitialised = true;

    // The component may itself be the controller. Only when it is not is a second object made from
    // the class id that the component names.
    slot.controller = ask<IEditController>(slot.component);
    if (slot.controller == nullptr) {
        TUID controllerId;
        if (slot.component->getControllerClassId(controllerId) == kResultOk) {
            object = nullptr;
            if (factory->createInstance(controllerId, IEditController::iid, &object) == kResultOk &&
                object != nullptr) {
                slot.controller = static_cast<IEditController*>(object);
                slot.separateController = true;
                if (slot.controller->initialize(hostApplication()) != kResultOk)
                    return false;
                slot.controllerInitialised = true;
            }
        }
    }
    // A single object has no second side to talk to, so only a separate controller is connected.
    if (slot.controller != nullptr && slot.separateController) {
        auto* componentPoint = ask<IConnectionPoint>(slot.component);
        auto* controllerPoint = ask<IConnectionPoint>(slot.controller);
        if (componentPoint != nullptr && controllerPoint != nullptr) {
            componentPoint->connect(controllerPoint);
            controllerPoint->connect(componentPoint);
            slot.connected = true;
        }
        releaseInto(componentPoint);
        releaseInto(controllerPoint);
    }
    if (slot.controller != nullptr) {
        // The controller is given the component's state, so that its parameter values start out
        // equal to the processor's. The stream is counted by reference, hence release() and not
        // delete.
        auto* stream = new MemoryStream;
        if (slot.component->getState(stream) == kResultOk) {
            // Writing left the position at the end; without going back the controller would read
            // nothing.
            stream->seek(0, IBStream::kIBSeekSet, nullptr);
            slot.controller->setComponentState(stream);
        }
        stream->release();
    }
    return true;
}

// The texts for the codes that loadPlugin hands to fail(). Code 1 is not among them because its
// text includes the loader's own message.
std::u16string loaderText(int code)
{
    switch (code) {
    case 2:
        return u"Ky skedar s'ka synth (Instrument) VST3.";
    case 3:
        return u"Plugin-i nuk u nis.";
    case 4:
        return u"Plugin-i s'ka përpunues audio.";
    case 5:
        return u"Karta e zërit nuk u hap.";
    case 6:
        return u"Plugin-i nuk pranoi formatin audio.";
    case 7:
        return u"Plugin-i nuk u aktivizua.";
    default:
        return u"";
    }
}

// The state bits tell the plug-in which fields count: it sees a transport that is playing at a
// fixed 120 beats per minute. The sample positions are filled in before each process call.
void setupContext(PluginSlot& slot, double rate)
{
    std::memset(&slot.processContext, 0, sizeof slot.processContext);
    slot.processContext.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
    slot.processContext.sampleRate = rate;
    slot.processContext.tempo = 120.0;
}

// The offset counts frames from the start of the block. A noteId of -1 means no id, so the plug-in
// finds the note by channel and pitch.
Event noteOff(int channel, int pitch, int offset)
{
    Event event{};
    event.busIndex = 0;
    event.sampleOffset = offset;
    event.type = Event::kNoteOffEvent;
    event.noteOff.channel = static_cast<int16>(channel);
    event.noteOff.pitch = static_cast<int16>(pitch);
    event.noteOff.velocity = 0.0f;
    event.noteOff.noteId = -1;
    event.noteOff.tuning = 0.0f;
    return event;
}

} // namespace

// Returns 0, or a code from 1 to 7 with its text in error. The new slot is built aside while the
// old one keeps playing, and a failure leaves the old one in place.
int loadPlugin(EngineState& state, int slotIndex, const std::string& path, const std::string& className,
               std::u16string& error)
{
    prepareFaultGuards();
    auto slot = std::make_unique<PluginSlot>();
    // The interfaces are released here, before the slot and the module it holds go away on return.
    const auto fail = [&](int code) {
        releasePlugin(*slot);
        error = loaderText(code);
        return code;
    };

    std::string loaderError;
    slot->module = VstModule::load(path, loaderError);
    if (!slot->module) {
        error = u"Plugin-i nuk u hap: " + platform::utf8ToUtf16(loaderError.c_str());
        return 1;
    }
    // chosen points into this list, so it has to live until providePlugin has used the
    // description.
    const auto classes = slot->module->classes();
    const VstModule::ClassDescription* chosen = nullptr;
    for (const auto& description : classes) {
        // An empty className takes the first instrument class; otherwise the name must match
        // exactly.
        if (isInstrumentClass(description) && (className.empty() || description.name == className)) {
            chosen = &description;
            break;
        }
    }
    if (chosen == nullptr)
        return fail(2);
    slot->name = platform::utf8ToUtf16(chosen->name.c_str());
    // midiToEvents passes program changes on only when this is set.
    slot->isOwnSynth = chosen->name == "Brovane Synth";
    // Room for 1024 messages of three bytes. Both are reserved because drainMidiQueue swaps them,
    // so each in turn takes the incoming messages.
    slot->midiQueue.reserve(3 * 1024);
    slot->spareQueue.reserve(3 * 1024);

    if (!providePlugin(*slot, *chosen))
        return fail(3);
    slot->processor = ask<IAudioProcessor>(slot->component);
    if (slot->processor == nullptr)
        return fail(4);
    // Stays null without a controller or a mapping, and controller messages are then dropped.
    slot->midiMapping = ask<IMidiMapping>(slot->controller);
    slot->component->activateBus(kAudio, kOutput, 0, true);
    slot->component->activateBus(kEvent, kInput, 0, true);

    // Held until the function returns, which makes the lock order deviceLock first, then
    // slotsLock.
    std::lock_guard device(state.deviceLock);
    if (ensureDeviceRunning(state) != 0)
        return fail(5);
    const double rate = state.deviceRate.load();
    // kMaxChunk is also the largest chunk runBlockPipeline asks for. VST3 wants this set-up while
    // the component is still inactive, so it comes before setActive.
    ProcessSetup setup{kRealtime, kSample32, kMaxChunk, rate};
    if (slot->processor->setupProcessing(setup) != kResultOk)
        return fail(6);
    slot->processRate = rate;
    slot->buffers.prepare(*slot->component, kMaxChunk);
    // These pointers lead into the slot itself. They stay valid because only the owning pointer
    // moves into the state, not the object.
    ProcessData& data = slot->buffers.data;
    data.inputEvents = &slot->eventList;
    data.inputParameterChanges = &slot->parameterChanges;
    data.processContext = &slot->processContext;
    setupContext(*slot, rate);
    if (slot->component->setActive(true) != kResultOk)
        return fail(7);
    slot->processor->setProcessing(true);

    // The old slot is only moved out under slotsLock and is shut down after the lock is released,
    // so the live mix does not wait for its plug-in to stop.
    std::unique_ptr<PluginSlot> previous;
    {
        std::lock_guard lock(state.slotsLock);
        previous = std::move(state.slots[static_cast<std::size_t>(slotIndex)]);
        state.slots[static_cast<std::size_t>(slotIndex)] = std::move(slot);
    }
    if (previous)
        teardownSlot(std::move(previous));
    error.clear();
    return 0;
}

// Appends to names without clearing it, one name per line: classes A and B give "A\nB\n" and 2.
// Returns -1 when the module does not load and 0 when it has no instrument.
int listInstrumentClasses(const std::string& path, std::u16string& names)
{
    std::string loaderError;
    const auto module = VstModule::load(path, loaderError);
    if (!module)
        return -1;
    int count = 0;
    for (const auto& description : module->classes()) {
        if (!isInstrumentClass(description))
            continue;
        names += platform::utf8ToUtf16(description.name.c_str());
        names += u'\n';
        ++count;
    }
    return count;
}

std::u16string readProgramName(EngineState& state, int slotIndex)
{
    IEditController* controller = nullptr;
    {
        std::lock_guard lock(state.slotsLock);
        const auto& slot = state.slots[static_cast<std::size_t>(slotIndex)];
        if (!slot || slot->crashed || slot->controller == nullptr)
            return {};
        // Only the pointer is fetched under the lock, so the plug-in calls below do not hold up
        // the mix. The slot must not be replaced until they are done.
        controller = slot->controller;
    }
    auto* units = ask<IUnitInfo>(controller);
    if (units == nullptr)
        return {};
    // -1 means that no parameter is marked as program change; a real normalised value lies in 0 to
    // 1.
    double x = -1.0;
    const int32 parameters = controller->getParameterCount();
    for (int32 i = 0; i < parameters; ++i) {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk && (info.flags & ParameterInfo::kIsProgramChange) != 0) {
            x = controller->getParamNormalized(info.id);
            break;
        }
    }
    std::u16string name;
    const int32 lists = units->getProgramListCount();
    for (int32 i = 0; i < lists && name.empty(); ++i) {
        ProgramListInfo info{};
        if (units->getProgramListInfo(i, info) != kResultOk || info.programCount <= 0)
            continue;
        // The value is spread over the list: 128 programs at 0.5 give 127 * 0.5 = 63.5, rounded to
        // index 64. Without a value the first program is taken.
        const int32 index = x < 0.0 ? 0
                                    : std::clamp<int32>(static_cast<int32>(std::lround((info.programCount - 1) * x)), 0,
                                                        info.programCount - 1);
        String128 text{};
        if (units->getProgramName(info.id, index, text) != kResultOk)
            continue;
        std::size_t n = 0;
        // Stops at 128 characters, so a name that fills the array without a closing zero is not
        // read past its end.
        while (n < 128 && text[n] != 0)
            ++n;
        name.assign(reinterpret_cast<const char16_t*>(text), n);
    }
    // With several lists and no program parameter nothing tells which list is in use, so no name
    // is better than a wrong one.
    if (x < 0.0 && lists > 1)
        name.clear();
    units->release();
    return name;
}

// Turns a MIDI controller into the parameter the plug-in assigns to it, on event bus 0 and from
// the first frame of the block. The value is normalised to 0 to 1. Without an assignment, or
// without a free queue, the change is dropped.
void queueControllerChange(PluginSlot& slot, int channel, int controller, double value)
{
    if (slot.midiMapping == nullptr)
        return;
    ParamID id = kNoParamId;
    if (slot.midiMapping->getMidiControllerAssignment(0, static_cast<int16>(channel),
                                                      static_cast<CtrlNumber>(controller), id) != kResultOk ||
        id == kNoParamId)
        return;
    int32 index = 0;
    IParamValueQueue* queue = slot.parameterChanges.addParameterData(id, index);
    if (queue != nullptr)
        queue->addPoint(0, value, index);
}

// Returns false only when the event list is full; the caller then has to process a block and give
// the same message again. On a channel slot everything goes to channel 0: status 0x95 is a note-on
// for channel 5 in slot 0, but for channel 0 elsewhere.
bool midiToEvents(PluginSlot& slot, bool isChannelSlot, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    const int channel = isChannelSlot ? 0 : (status & 0x0F);
    const int kind = status & 0xF0;
    const int pitch = data1 & 0x7F;
    if (kind == 0x90 && data2 > 0) {
        if (slot.eventList.full())
            return false;
        Event event{};
        event.type = Event::kNoteOnEvent;
        event.noteOn.channel = static_cast<int16>(channel);
        // Pitch and velocity stay in MIDI's 7-bit range, so a note that goes on can be found again to go off.
        event.noteOn.pitch = static_cast<int16>(pitch);
        event.noteOn.tuning = 0.0f;
        event.noteOn.velocity = std::min<int>(data2, 127) / 127.0f;
        event.noteOn.length = 0;
        event.noteOn.noteId = -1;
        slot.eventList.addEvent(event);
        slot.noteTable[static_cast<std::size_t>(channel)][static_cast<std::size_t>(pitch)] = 1;
        return true;
    }
    // A note-on with velocity 0 falls through to here, as MIDI treats it as a note-off.
    if (kind == 0x80 || kind == 0x90) {
        if (slot.eventList.full())
            return false;
        Event event = noteOff(channel, pitch, 0);
        slot.eventList.addEvent(event);
        slot.noteTable[static_cast<std::size_t>(channel)][static_cast<std::size_t>(pitch)] = 0;
        return true;
    }
    if (kind == 0xB0) {
        if (data1 == 120 || data1 == 123) {
            // Only notes marked as on are released. Each mark is cleared as its event is added, so
            // a repeated call goes on where the list became full.
            auto& notes = slot.noteTable[static_cast<std::size_t>(channel)];
            for (int note = 0; note < 128; ++note) {
                if (notes[static_cast<std::size_t>(note)] == 0)
                    continue;
                // What does not fit stays marked and goes out with the next block.
                if (slot.eventList.full())
                    return false;
                Event event = noteOff(channel, note, 0);
                slot.eventList.addEvent(event);
                notes[static_cast<std::size_t>(note)] = 0;
            }
            return true;
        }
        // Volume, expression and pan of a channel slot are kept for renderSlot to apply and do not
        // reach the plug-in.
        if (isChannelSlot && (data1 == 7 || data1 == 11 || data1 == 10)) {
            const float value = data2 / 127.0f;
            (data1 == 7 ? slot.volume : data1 == 11 ? slot.expression : slot.pan) = value;
            return true;
        }
        queueControllerChange(slot, channel, data1, data2 / 127.0);
        return true;
    }
    // The two 7-bit halves form a 14-bit value: the centre, 64 and 0, gives 8192 / 16383, just
    // over 0.5.
    if (kind == 0xE0)
        queueControllerChange(slot, channel, kPitchBend, (data2 * 128 + data1) / 16383.0);
    else if (kind == 0xC0 && slot.isOwnSynth)
        queueControllerChange(slot, channel, kCtrlProgramChange, data1 / 127.0);
    else if (kind == 0xD0)
        queueControllerChange(slot, channel, kAfterTouch, data1 / 127.0);
    // Kinds not handled above count as done, so they cannot block the messages queued behind them.
    return true;
}

void queueMidi(PluginSlot& slot, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    // The three bytes go in under one lock, because drainMidiQueue reads the queue in whole
    // triples.
    std::lock_guard lock(slot.midiLock);
    slot.midiQueue.push_back(status);
    slot.midiQueue.push_back(data1);
    slot.midiQueue.push_back(data2);
}

void drainMidiQueue(PluginSlot& slot, bool isChannelSlot)
{
    // The first round finishes what an earlier block left over, then swaps in the new messages for
    // the second round, so order is kept. A full list ends the work with spareRead at the first
    // unplayed message: 6 means that two are done. The lock covers only the swap, so the audio
    // side never holds it while converting.
    for (int round = 0; round < 2; ++round) {
        auto& spare = slot.spareQueue;
        while (slot.spareRead + 3 <= spare.size()) {
            if (!midiToEvents(slot, isChannelSlot, spare[slot.spareRead], spare[slot.spareRead + 1],
                              spare[slot.spareRead + 2]))
                return;
            slot.spareRead += 3;
        }
        spare.clear();
        slot.spareRead = 0;
        if (round == 0) {
            std::lock_guard lock(slot.midiLock);
            slot.midiQueue.swap(slot.spareQueue);
        }
    }
}

// The slot must already be out of the state, so that no render can reach it. Processing ends
// before the component is deactivated, and the slot with its module goes last, after the
// interfaces that depend on the module's code.
void teardownSlot(std::unique_ptr<PluginSlot> slot)
{
    if (!slot)
        return;
    closeEditor(*slot);
    if (slot->processor != nullptr)
        slot->processor->setProcessing(false);
    if (slot->component != nullptr)
        slot->component->setActive(false);
    releasePlugin(*slot);
    slot.reset();
}

// VST3 allows a new set-up only while the component is inactive, hence the full stop and restart
// around it. Nothing else may process the slot meanwhile; renderOfflineNote sets busyOffline
// first. The buffers can stay because the largest block is unchanged.
void reconfigureSlot(PluginSlot& slot, std::int32_t mode, double rate)
{
    if (slot.processor == nullptr || slot.component == nullptr)
        return;
    slot.processor->setProcessing(false);
    slot.component->setActive(false);
    ProcessSetup setup{mode, kSample32, kMaxChunk, rate};
    slot.processor->setupProcessing(setup);
    slot.processContext.sampleRate = rate;
    slot.processRate = rate;
    slot.buffers.data.processMode = mode;
    slot.component->setActive(true);
    slot.processor->setProcessing(true);
}

// Adds one chunk of the slot to left and right, so the buffers have to be cleared beforehand.
// renderSlots calls it with slotsLock held.
void renderSlot(PluginSlot& slot, int index, float* left, float* right, std::int32_t m, std::uint64_t counter)
{
    // Comes before the process call, so messages queued up to now sound in this chunk.
    drainMidiQueue(slot, index != 0);
    slot.processContext.projectTimeSamples = static_cast<TSamples>(counter);
    slot.processContext.continousTimeSamples = static_cast<TSamples>(counter);
    ProcessData& data = slot.buffers.data;
    data.numSamples = m;
    const int r = safeProcess(slot.processor, data);
    slot.eventList.clear();
    slot.parameterChanges.clear();
    if (r == -1) {
        // renderSlots skips the slot from the next chunk on, and this chunk gets nothing from it.
        slot.crashed = true;
        return;
    }
    if (r != 1 || data.numOutputs < 1 || data.outputs[0].numChannels < 1)
        return;
    const float* sourceLeft = data.outputs[0].channelBuffers32[0];
    const float* sourceRight = data.outputs[0].numChannels >= 2 ? data.outputs[0].channelBuffers32[1] : sourceLeft;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
    if (index != 0) {
        // Equal-power pan: at 0.5 cosine and sine are both 0.7071, and the factor 1.4142 brings
        // each side back to the plain level. At 0 the left side gets 1.4142 times the level and
        // the right side none. Slot 0 keeps a gain of 1.
        const float level = slot.volume * slot.expression;
        gainLeft = level * std::cos(slot.pan * 1.5707963f) * 1.4142135f;
        gainRight = level * std::sin(slot.pan * 1.5707963f) * 1.4142135f;
    }
    for (std::int32_t j = 0; j < m; ++j) {
        left[j] += sourceLeft[j] * gainLeft;
        right[j] += sourceRight[j] * gainRight;
    }
}

} // namespace brovane::engine
