/*
 * Fakes a VST3 host in memory, so that a test can call a processor and read back what it did. A
 * test builds a block, fills its changes and events, passes its process data to the processor,
 * then measures the output buffers. State goes through a byte stream that collects what is written
 * and hands it back from the start. The fakes own their contents as plain vectors and strings,
 * which tests may fill or inspect directly. Folder helpers point two environment variables at a
 * temporary directory and undo that afterwards.
 */
#pragma once
// The host's side of a process call and of the state streams, small enough to see through: a byte stream that can
// fail on demand, parameter queues and an event list.

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace brovane::plugins::synth::testing {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Objects of the test's own, on its stack: counting is not needed.
template <typename Interface> struct Fake : Interface {
    // No interface is ever found this way, and the out pointer is nulled so that a caller never
    // keeps a stale one.
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

struct ByteStream : Fake<IBStream> {
    std::string bytes;
    // The read position only. Writes append at the end and leave it alone, so bytes just written
    // can be read back without a seek. It must not pass the size of `bytes`, or the unsigned
    // subtraction in `read` wraps.
    std::size_t at = 0;
    // With 2, the first two reads succeed and the third and later ones return kResultFalse.
    int readsBeforeFailure = -1; // -1: never fails
    int reads = 0;

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Failing calls count too, so `reads` is the number of attempts.
        ++reads;
        if (readsBeforeFailure >= 0 && reads > readsBeforeFailure)
            return kResultFalse;
        // A read past the end is cut short and still succeeds: with 3 bytes left, asking for 8
        // gives 3, and the next call gives 0.
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(numBytes), bytes.size() - at);
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<int32>(n);
        return kResultOk;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        bytes.append(static_cast<const char*>(buffer), static_cast<std::size_t>(numBytes));
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek(int64, int32, int64*) override { return kNotImplemented; }
    tresult PLUGIN_API tell(int64*) override { return kNotImplemented; }
};

struct Queue : Fake<IParamValueQueue> {
    ParamID id = 0;
    std::vector<std::pair<int32, ParamValue>> points;

    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override
    {
        // A bad index leaves both outputs as the caller had them.
        if (index < 0 || index >= getPointCount())
            return kInvalidArgument;
        offset = points[static_cast<std::size_t>(index)].first;
        value = points[static_cast<std::size_t>(index)].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }
};

struct Changes : Fake<IParameterChanges> {
    std::vector<Queue> queues;

    // Points keep the order given, and a repeated id makes a second queue rather than extending
    // the first. Finish adding before the processor runs: growing the vector can move the queues,
    // which invalidates pointers from `getParameterData`.
    void add(ParamID id, std::vector<std::pair<int32, ParamValue>> points)
    {
        Queue queue;
        queue.id = id;
        queue.points = std::move(points);
        queues.push_back(std::move(queue));
    }
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[static_cast<std::size_t>(index)] : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }
};

struct Events : Fake<IEventList> {
    std::vector<Event> events;

    void noteOn(int32 offset, int16 pitch, float velocity, int16 channel = 0)
    {
        // Zeroing first gives the fields not set below, such as the bus index, a defined value.
        Event e{};
        e.type = Event::kNoteOnEvent;
        e.sampleOffset = offset;
        e.noteOn.channel = channel;
        e.noteOn.pitch = pitch;
        e.noteOn.velocity = velocity;
        events.push_back(e);
    }
    void noteOff(int32 offset, int16 pitch, int16 channel = 0)
    {
        Event e{};
        e.type = Event::kNoteOffEvent;
        e.sampleOffset = offset;
        e.noteOff.channel = channel;
        e.noteOff.pitch = pitch;
        events.push_back(e);
    }
    int32 PLUGIN_API getEventCount() override { return static_cast<int32>(events.size()); }
    tresult PLUGIN_API getEvent(int32 index, Event& e) override
    {
        if (index < 0 || index >= getEventCount())
            return kInvalidArgument;
        e = events[static_cast<std::size_t>(index)];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent(Event&) override { return kResultFalse; }
};

// One block of stereo output with its buffers.
struct Block {
    // Both buffers start as zeros. The process data points at this object's own members, so
    // changes and events added after construction are still seen by the processor.
    explicit Block(int frames) : left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames))
    {
        channels[0] = left.data();
        channels[1] = right.data();
        bus.numChannels = 2;
        bus.channelBuffers32 = channels;
        // One bit per channel: 3 marks left and right as silent until the processor clears them.
        bus.silenceFlags = 3;
        data.numSamples = frames;
        data.symbolicSampleSize = kSample32;
        data.numOutputs = 1;
        data.outputs = &bus;
        data.inputParameterChanges = &changes;
        data.inputEvents = &events;
    }
    // A copy's pointers would still lead to the original's buffers and lists.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // Sums the squares of both channels over frames `from` up to but not including `to`, which is
    // held to the block's length. One frame of 0.5 left and 0.5 right gives 0.5; an empty range
    // gives 0.
    double energy(std::size_t from = 0, std::size_t to = SIZE_MAX) const
    {
        double sum = 0;
        for (std::size_t i = from; i < std::min(to, left.size()); ++i)
            sum += static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
        return sum;
    }

    std::vector<float> left, right;
    float* channels[2];
    AudioBusBuffers bus;
    Changes changes;
    Events events;
    ProcessData data;
};

// A library folder and a presets folder of the test's own under a temporary root, for one test suite.
struct PluginFolders {
    static std::filesystem::path make(const std::string& name)
    {
        // The process id keeps parallel test processes apart. Within one process, the same name
        // gives the same folder.
        const auto root = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
        // Only the library folder is created, along with its root; the presets path is set without
        // being made.
        std::filesystem::create_directories(root / "library");
        ::setenv("BROVANE_SYNTH_LIBRARY", (root / "library").c_str(), 1);
        ::setenv("BROVANE_SYNTH_PRESETS", (root / "presets").c_str(), 1);
        return root;
    }
    static void remove(const std::filesystem::path& root)
    {
        ::unsetenv("BROVANE_SYNTH_LIBRARY");
        ::unsetenv("BROVANE_SYNTH_PRESETS");
        // The error code overload reports a failed removal here instead of throwing, which matters
        // because a destructor calls this.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

// The same for one test, removed when the test's scope ends, also after a failed assertion.
class ScopedPluginFolders {
  public:
    explicit ScopedPluginFolders(const std::string& name) : m_root(PluginFolders::make(name)) {}
    ~ScopedPluginFolders() { PluginFolders::remove(m_root); }
    // A copy would delete the folder and unset the variables while the other object still relied
    // on them.
    ScopedPluginFolders(const ScopedPluginFolders&) = delete;
    ScopedPluginFolders& operator=(const ScopedPluginFolders&) = delete;

    const std::filesystem::path& root() const { return m_root; }

  private:
    std::filesystem::path m_root;
};

} // namespace brovane::plugins::synth::testing
