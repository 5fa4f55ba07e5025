#pragma once
// A hosted instrument in one of the 17 slots: how it is built from a module, fed MIDI, processed and torn down.
// Slots are built, reconfigured and destroyed on the host thread; the audio thread processes them under the slots
// lock; the offline renderer borrows one.

#include "engine/vst3_host.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brovane::engine {

struct EngineState;
class EditorSystem;

struct PluginSlot {
    std::shared_ptr<VstModule> module;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IMidiMapping* midiMapping = nullptr;
    bool componentInitialised = false;
    bool controllerInitialised = false;
    bool separateController = false;
    bool connected = false;

    ProcessBuffers buffers;
    EventList eventList;
    ParameterChanges parameterChanges;
    Steinberg::Vst::ProcessContext processContext{};
    double processRate = 0.0;

    std::u16string name;
    bool isOwnSynth = false;

    std::mutex midiLock;
    std::vector<std::uint8_t> midiQueue;
    std::vector<std::uint8_t> spareQueue;
    // Messages of spareQueue before this byte were delivered; the rest did not fit into the last block's events.
    std::size_t spareRead = 0;
    std::array<std::array<std::uint8_t, 128>, 16> noteTable{};

    bool crashed = false;
    bool busyOffline = false;
    float volume = 1.0f;
    float expression = 1.0f;
    float pan = 0.5f;

    // The open editor; window is read under the slots lock by other threads, written on the host thread.
    Steinberg::IPlugView* view = nullptr;
    std::atomic<unsigned long> window{0};
    Steinberg::IPlugFrame* frame = nullptr;
    EditorSystem* editors = nullptr;
};

inline constexpr int kLoadOk = 0;
// Loads the class (the first instrument class when empty) of the module into the slot, replacing what it held only
// on success. Returns 0..7 and the text for the caller's error buffer.
int loadPlugin(EngineState& state, int slotIndex, const std::string& path, const std::string& className,
               std::u16string& error);
// The module's instrument class names, each followed by a line feed, and their number; -1 when it cannot be loaded.
int listInstrumentClasses(const std::string& path, std::u16string& names);
// The slot's current program name, or empty.
std::u16string readProgramName(EngineState& state, int slotIndex);

// Turns one MIDI message into events and parameter changes of the slot. False when the event list had no room for
// all of it; the message is then to be given again with the next block (what was sent is not sent twice).
bool midiToEvents(PluginSlot& slot, bool isChannelSlot, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
void queueControllerChange(PluginSlot& slot, int channel, int controller, double value);
// Delivers the slot's queued MIDI into its event list for the coming block: first what did not fit last time, then
// the messages that arrived since, in order, until the list is full.
void drainMidiQueue(PluginSlot& slot, bool isChannelSlot);
// Queues a 3-byte message for the slot (any thread).
void queueMidi(PluginSlot& slot, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

// Stops and releases everything of a slot that is out of the table.
void teardownSlot(std::unique_ptr<PluginSlot> slot);
void reconfigureSlot(PluginSlot& slot, std::int32_t mode, double rate);

// Installs the fault handlers and their signal stacks (once; done before the first process call).
void prepareFaultGuards();
// Calls process inside a guard: 1 for kResultOk, 0 for another result, -1 when the plug-in threw or faulted.
int safeProcess(Steinberg::Vst::IAudioProcessor* processor, Steinberg::Vst::ProcessData& data);

// Processes one loaded slot for m frames at the given time and adds its output to the mix with the slot's gains.
void renderSlot(PluginSlot& slot, int index, float* left, float* right, std::int32_t m, std::uint64_t counter);

} // namespace brovane::engine
