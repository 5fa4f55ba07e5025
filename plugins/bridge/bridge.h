#pragma once
// Brovane Bridge as a VST 3 instrument: the DAW's notes and MIDI-mapped controllers go to the app's synth through
// the shared bridge block, and the audio the synth writes back is this instrument's output. It has a MIDI input
// bus and a stereo output, 2096 hidden parameters (16 channels × 131 controllers), and the status view as editor.

#include "plugins/common/frame.h"

#include "platform/bridge_block.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brovane::platform {
class SharedMemory;
}

namespace brovane::plugins::bridge {

using Steinberg::tresult;
using Steinberg::Vst::ParamID;

inline constexpr int channels = 16;
inline constexpr int controllersPerChannel = 131;
inline constexpr int parameterCount = channels * controllersPerChannel;
inline constexpr int pitchBendController = 129;
inline constexpr int maxPendingMidi = 2048;
inline constexpr std::uint32_t latencyFrames = 1024;
inline constexpr std::int64_t ownerStaleMs = 1500;
inline constexpr std::int64_t appStaleMs = 1000;
inline constexpr std::int64_t offlineWaitMs = 1000;

enum class BridgeStatus { channelClosed = 0, appAbsent = 1, connected = 2, otherBridge = 3 };

struct PendingMidi {
    std::int32_t sampleOffset = 0;
    std::uint32_t message = 0;
};

// Instances created in this module so far; each new Bridge draws its owner token from it.
inline std::atomic<std::uint32_t> instanceCounter{0};

// Nearest integer, halves away from zero; not a number or beyond 32 bits gives 0.
std::int32_t roundHalfAway(double value);
// The title of parameter `id`: "Ch 1 CC 7", "Ch 3 Pitch Bend".
std::string parameterTitle(int id);
// The MIDI message of a parameter point, packed as in the ring.
std::uint32_t parameterMessage(int id, double value);

class Bridge : public common::Instrument {
  public:
    // Milliseconds of a steady clock, and a wait of one of them; tests put a hand clock in both.
    struct Ticks {
        std::function<std::uint64_t()> now;
        std::function<void()> sleepOneMs;
    };
    static Ticks steadyTicks();

    // The block under `blockName`, this user's when not given.
    explicit Bridge(std::string blockName = {}, Ticks ticks = steadyTicks());
    ~Bridge() override;

    // Maps the block and writes its header when it carries no magic; nothing when one is mapped already.
    void openBlock();
    // Releases the ownership and unmaps.
    void closeBlock();
    // Gives the block up, when this instance owns it.
    void releaseOwnership();
    // The block's messages from the DAW's events and parameter points, ordered by offset.
    void collectEvents(Steinberg::Vst::ProcessData& data);
    // The app is attached and its heartbeat moved within the last second; remembers the heartbeat seen.
    bool appAlive();
    // The view's reading, changing nothing but the note that the block was spoiled.
    BridgeStatus status();
    // The block is mapped, still holds every byte and carries this layout's header; false from the first time it
    // did not (the link stays closed until the DAW loads the instance again).
    bool usable();

    // The Bridge's side of one DAW block, after the output was silenced and the MIDI gathered; true when frames of
    // the app's audio were copied into the output.
    bool exchange(std::uint32_t framesBefore, float* left, float* right, int frames, bool offline);

    platform::BridgeBlock* block() const { return m_block; }
    std::uint32_t token() const { return m_token; }
    double sampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }
    int pendingCount() const { return m_pendingCount; }
    const PendingMidi& pendingAt(int i) const { return m_pending[static_cast<std::size_t>(i)]; }

    // IPluginBase, for the component and the controller alike.
    tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    tresult PLUGIN_API terminate() override;

    // IComponent.
    tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    // The Bridge keeps no state.
    tresult PLUGIN_API setState(Steinberg::IBStream*) override { return Steinberg::kResultOk; }
    tresult PLUGIN_API getState(Steinberg::IBStream*) override { return Steinberg::kResultOk; }

    // IAudioProcessor.
    Steinberg::uint32 PLUGIN_API getLatencySamples() override { return latencyFrames; }
    tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override { return latencyFrames; }

    // IEditController.
    Steinberg::int32 PLUGIN_API getParameterCount() override { return parameterCount; }
    tresult PLUGIN_API getParameterInfo(Steinberg::int32 index, Steinberg::Vst::ParameterInfo& info) override;
    tresult PLUGIN_API getParamStringByValue(ParamID id, Steinberg::Vst::ParamValue value,
                                             Steinberg::Vst::String128 text) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(ParamID id) override;
    tresult PLUGIN_API setParamNormalized(ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // IMidiMapping.
    tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                   Steinberg::Vst::CtrlNumber controller, ParamID& id) override;

  private:
    // Runs work on the mapped block under the bus guard: another process may cut the block short at any moment, also
    // between a check and the access after it. False, and the block never touched again, when it was cut meanwhile.
    // work allocates nothing and takes no lock. The public calls each run their whole work so.
    template <class Work> bool guarded(Work&& work);
    void writeHeader();
    void leaveBlock();
    void releaseOwnershipOfBlock();
    bool blockSound();
    bool appAliveInBlock();
    BridgeStatus statusOfBlock();
    bool exchangeWithBlock(std::uint32_t framesBefore, float* left, float* right, int frames, bool offline);
    // Writes this process as the block's producer into the header.
    void announce();
    void append(std::int32_t offset, std::uint32_t message);
    void sortPending();
    bool claimed();
    std::uint32_t queuedFrames() const;

    std::string m_blockName;
    Ticks m_ticks;
    std::unique_ptr<platform::SharedMemory> m_memory;
    platform::BridgeBlock* m_block = nullptr;
    std::uint32_t m_token;
    std::uint32_t m_pid;
    std::uint64_t m_startTime;
    std::atomic<bool> m_broken{false};
    std::uint32_t m_seenBlockCounter = 0;
    std::uint32_t m_seenHeartbeat = 0;
    std::uint64_t m_counterChangedAt = 0;
    // Read by the view's timer while the audio thread writes it.
    std::atomic<std::uint64_t> m_heartbeatChangedAt{0};
    std::atomic<double> m_sampleRate{48000.0};
    std::int32_t m_maxBlock = 1024;
    bool m_offline = false;
    std::uint64_t m_framesDone = 0;
    std::array<std::atomic<double>, parameterCount> m_paramValues;
    std::array<PendingMidi, maxPendingMidi> m_pending{};
    std::array<PendingMidi, maxPendingMidi> m_sortScratch{};
    int m_pendingCount = 0;
};

// The module's one class.
const common::PluginClass& bridgeClass();

} // namespace brovane::plugins::bridge
