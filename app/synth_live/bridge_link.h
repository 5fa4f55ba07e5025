#pragma once
// The app's side of the DAW bridge: the mapping of the block a Brovane Bridge plug-in shares, and the synth
// window's watcher (once a second while the synth runs) and pump (every 2 ms while linked) that take the DAW's
// MIDI, follow its rate and keep the block's audio ring filled. The block comes from another process, so every
// value read from it is checked or clamped before use. The watcher and the MIDI run on the UI thread; where the
// program renders on the render thread and the window hands over its engine's guard, the ring's refill and the
// heartbeat run there, so a busy UI thread never makes the DAW count the app as gone.
#include "app/devices/render_thread.h"
#include "app/shell/text_params.h"
#include "app/shell/ui_thread.h"
#include "app/synth_model/engine_access.h"
#include "platform/shared_memory.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_engine {
class SynthEngine;
}

namespace brovane::synth_live {

class BridgeLink {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The lead and largest block never ask for more than the ring holds beside one render block.
    static constexpr std::uint32_t largestLead = platform::bridge_block::audioFrames - 256;

    // The block under `name` when it is whole, carries our magic, version and size, and a living Bridge announced
    // itself in it; marks the app attached.
    static std::unique_ptr<BridgeLink> open(const std::string& name, Clock clock);
    ~BridgeLink();
    BridgeLink(const BridgeLink&) = delete;
    BridgeLink& operator=(const BridgeLink&) = delete;

    // Every call first checks that the block still holds all its bytes and its header (another process of the user
    // may shrink or rewrite it), and reads and writes it under the bus guard, since a cut may come after the check;
    // from the first time either fails, the link lets go of it and reads as detached and broken.
    // False once detached, when the block lost its header, or 1 s after the plug-in's last block.
    bool isAlive();
    int dawSampleRate();
    std::uint32_t blockCounter();
    int targetLead();
    int maxBlock();
    // The DAW's waiting messages, oldest first; none when the ring overran (they are dropped).
    std::vector<std::vector<int>> readMidi();
    int freeFrames();
    int queuedFrames();
    // Interleaved 16-bit stereo frames into the ring; the frames written (those beyond the free space are lost).
    int writeBlock(const std::int16_t* frames, int count);
    void beat();
    void detach();
    bool attached() const { return m_attached; }
    bool broken() const { return m_broken; }

  private:
    BridgeLink(std::unique_ptr<platform::SharedMemory> block, Clock clock);
    // Runs work on the block when it still holds every byte and its header, all under the bus guard; false, with
    // the block let go, when it did not or was cut short meanwhile. work allocates nothing.
    template <class Work> bool access(Work&& work);
    void letGo();
    int queued() const;

    std::unique_ptr<platform::SharedMemory> m_block;
    Clock m_clock;
    std::chrono::steady_clock::time_point m_lastChange;
    std::uint32_t m_lastBlockCounter = 0;
    bool m_attached = true;
    bool m_broken = false;
    // The ring's words as read, before they become messages.
    std::array<std::uint32_t, platform::bridge_block::midiEntries> m_midiWords{};
};

// What the bridge asks of the synth window.
struct BridgeWindowHooks {
    std::function<bool()> windowShown;
    // The running synth, held for the caller's step; empty while it is off.
    std::function<synth_model::EngineAccess()> engine;
    // The guard of the running synth's engine, for the render thread's refill; none keeps the refill on the pump.
    std::function<std::shared_ptr<synth_model::EngineGuard>()> engineGuard;
    // The window's MIDI input handling, as for a message from an input port.
    std::function<void(const std::vector<int>& message)> handleMidiInput;
    std::function<void(bool on)> setEngineOn;
    std::function<void()> closeNativeSession;
    // The status line, with a rebuild: an Albanian source text and its values, translated where it shows.
    std::function<void(const std::string& source, const shell::TextParams& params)> showStatus;
    // A DAW linked, or the linked DAW went: the window shows whether one is linked.
    std::function<void()> linkChanged;
};

class BridgeConnection {
  public:
    static constexpr std::chrono::milliseconds watchInterval{1000};
    static constexpr std::chrono::milliseconds pumpInterval{2};
    static constexpr int renderFrames = 128;
    static constexpr int blocksPerTick = 64;

    BridgeConnection(shell::UiThread& ui, BridgeWindowHooks hooks,
                     std::string blockName = platform::bridge_block::name());
    ~BridgeConnection();
    BridgeConnection(const BridgeConnection&) = delete;
    BridgeConnection& operator=(const BridgeConnection&) = delete;

    // Restarts the watcher; in test mode only when `evenInTestMode` says so or BROVANE_BRIDGE_BLOCK names the block
    // (tests drive the ticks by hand otherwise).
    void startBridgeWatcher(bool evenInTestMode = false);
    void stopBridgeWatcher();
    void bridgeWatchTick();
    void bridgePumpTick();
    // Ends the link, if any, and forgets the DAW's rate; the message (an Albanian source text), when given and the
    // window is shown, becomes the status line.
    void disconnectBridge(const std::optional<std::string>& message = std::nullopt);

    bool linked() const { return m_link != nullptr; }
    // The ring's refill and the heartbeat run on the render thread.
    bool refilledOnRenderThread() const { return m_renderStep != 0; }
    BridgeLink* link() { return m_link.get(); }
    // The DAW's rate once a mismatch made the synth restart at it, until the link ends.
    std::optional<int> dawSampleRate() const { return m_dawRate; }

  private:
    // The DAW went (or its block was spoiled): the link ends, and a synth running at the DAW's rate starts again at
    // the card's.
    void dawLeft(const std::optional<std::string>& message);
    // One round of the render thread: the ring topped up from the engine when its guard is free, then the beat.
    void renderRound();
    void fillRing(synth_engine::SynthEngine& synth);

    // The link's own state is the UI thread's and the render thread's: the UI holds this for each short look at
    // the link, the render thread only tries it.
    std::mutex m_linkMutex;
    devices::RenderThread::StepId m_renderStep = 0;
    std::shared_ptr<synth_model::EngineGuard> m_renderGuard;

    shell::UiThread& ui_;
    BridgeWindowHooks m_hooks;
    std::string m_blockName;
    std::unique_ptr<BridgeLink> m_link;
    shell::UiThread::TimerId m_watcher = 0;
    shell::UiThread::TimerId m_pump = 0;
    std::optional<int> m_dawRate;
    std::optional<std::uint32_t> m_stalledCounter;
    std::array<std::int16_t, 2 * renderFrames> m_block{};
};

} // namespace brovane::synth_live
