#include "app/synth_live/bridge_link.h"

#include "app/devices/audio_output.h"
#include "app/shell/app_modes.h"
#include "app/shell/translator.h"
#include "app/synth_engine/synth_engine.h"

#include <algorithm>
#include <cstring>

namespace brovane::synth_live {

namespace block = platform::bridge_block;

namespace {

// Rates a sound card or a DAW may run at; anything else in the block is not taken for a rate.
bool plausibleRate(std::uint32_t rate)
{
    return rate >= 8000 && rate <= 192000;
}

std::string brokenStatus()
{
    return "Lidhja me DAW-in u mbyll: blloku i përbashkët i Brovane Bridge u ndryshua nga jashtë. "
           "Vex Synth luan përsëri te karta e zërit.";
}

// The block holds every byte we mapped and carries the header of the layout this build knows.
bool headerSound(const platform::SharedMemory& memory)
{
    return memory.intact() && memory.loadWord(block::magic) == block::magicWord &&
           memory.loadWord(block::version) == block::versionWord &&
           memory.loadWord(block::blockBytes) == static_cast<std::uint32_t>(block::size);
}

} // namespace

std::unique_ptr<BridgeLink> BridgeLink::open(const std::string& name, Clock clock)
{
    auto memory = platform::SharedMemory::open(name, block::size);
    if (!memory)
        return nullptr;
    // The block may be cut short by another process at any moment, also between the check and the reads.
    bool sound = false;
    std::uint32_t pid = 0;
    std::uint64_t start = 0;
    auto header = [&] {
        sound = headerSound(*memory);
        pid = memory->loadWord(block::producerPid);
        start = memory->loadWord(block::producerStartLow) |
                static_cast<std::uint64_t>(memory->loadWord(block::producerStartHigh)) << 32;
    };
    if (!memory->guarded(header) || !sound)
        return nullptr;
    // Only a Bridge that claimed the block and still runs makes it a DAW: a block left by a DAW that ended, or one
    // nobody announced, is no peer.
    if (pid == 0 || start == 0 || block::processStartTime(pid) != start)
        return nullptr;
    auto attach = [&] {
        memory->storeWord(block::appAttached, 1);
        memory->storeWord(block::appHeartbeat, memory->loadWord(block::appHeartbeat) + 1);
    };
    if (!memory->guarded(attach))
        return nullptr;
    return std::unique_ptr<BridgeLink>(new BridgeLink(std::move(memory), std::move(clock)));
}

BridgeLink::BridgeLink(std::unique_ptr<platform::SharedMemory> memory, Clock clock)
    : m_block(std::move(memory)), m_clock(std::move(clock)), m_lastChange(m_clock())
{
    auto counter = [this] { m_lastBlockCounter = m_block->loadWord(block::blockCounter); };
    if (!m_block->guarded(counter))
        letGo();
}

BridgeLink::~BridgeLink()
{
    detach();
}

void BridgeLink::letGo()
{
    m_broken = true;
    m_attached = false;
    m_block.reset();
}

template <class Work> bool BridgeLink::access(Work&& work)
{
    if (!m_attached)
        return false;
    bool sound = false;
    auto checked = [&] {
        sound = headerSound(*m_block);
        if (sound)
            work();
    };
    if (m_block->guarded(checked) && sound)
        return true;
    // Shrunk, cleared or rewritten by another process, or cut short while read: let go without touching a byte
    // more of it.
    letGo();
    return false;
}

bool BridgeLink::isAlive()
{
    std::uint32_t counter = 0;
    if (!access([&] { counter = m_block->loadWord(block::blockCounter); }))
        return false;
    if (counter != m_lastBlockCounter) {
        m_lastBlockCounter = counter;
        m_lastChange = m_clock();
    }
    return m_clock() - m_lastChange < std::chrono::milliseconds(1000);
}

std::uint32_t BridgeLink::blockCounter()
{
    std::uint32_t counter = 0;
    return access([&] { counter = m_block->loadWord(block::blockCounter); }) ? counter : 0;
}

int BridgeLink::dawSampleRate()
{
    std::uint32_t rate = 0;
    if (!access([&] { rate = m_block->loadWord(block::sampleRate); }))
        return 0;
    return static_cast<int>(std::min<std::uint32_t>(rate, 0x7fffffff));
}

int BridgeLink::targetLead()
{
    std::uint32_t lead = 0;
    return access([&] { lead = m_block->loadWord(block::targetLead); }) ? static_cast<int>(std::min(lead, largestLead))
                                                                        : 0;
}

int BridgeLink::maxBlock()
{
    std::uint32_t most = 0;
    return access([&] { most = m_block->loadWord(block::maxBlock); }) ? static_cast<int>(std::min(most, largestLead))
                                                                      : 0;
}

void BridgeLink::beat()
{
    access([&] { m_block->storeWord(block::appHeartbeat, m_block->loadWord(block::appHeartbeat) + 1); });
}

std::vector<std::vector<int>> BridgeLink::readMidi()
{
    std::vector<std::vector<int>> messages;
    // The words are taken out of the block first: a cut while they are read leaves nothing half built.
    std::size_t count = 0;
    const bool read = access([&] {
        m_block->storeWord(block::appHeartbeat, m_block->loadWord(block::appHeartbeat) + 1);
        const std::uint32_t r = m_block->loadWord(block::midiRead);
        const std::uint32_t w = m_block->loadWord(block::midiWrite);
        if (w - r > block::midiEntries) {
            m_block->storeWord(block::midiRead, w);
            return;
        }
        for (std::uint32_t at = r; at != w; ++at)
            m_midiWords[count++] = m_block->loadWord(block::midiRing + 8 * (at & (block::midiEntries - 1)));
        m_block->storeWord(block::midiRead, w);
    });
    if (!read)
        return messages;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t word = m_midiWords[i];
        if ((word & 0x80) == 0)
            continue;
        const int status = static_cast<int>(word & 0xFF);
        std::vector<int> message{status, static_cast<int>((word >> 8) & 0x7F), static_cast<int>((word >> 16) & 0x7F)};
        if (status >= 0xC0 && status <= 0xDF)
            message.resize(2);
        messages.push_back(std::move(message));
    }
    return messages;
}

int BridgeLink::queued() const
{
    const std::uint32_t queued = m_block->loadWord(block::audioWrite) - m_block->loadWord(block::audioRead);
    return static_cast<int>(std::min(queued, block::audioFrames));
}

int BridgeLink::queuedFrames()
{
    int frames = 0;
    return access([&] { frames = queued(); }) ? frames : 0;
}

int BridgeLink::freeFrames()
{
    int frames = 0;
    return access([&] { frames = static_cast<int>(block::audioFrames) - queued(); }) ? frames : 0;
}

int BridgeLink::writeBlock(const std::int16_t* frames, int count)
{
    int written = 0;
    const bool wrote = access([&] {
        m_block->storeWord(block::appHeartbeat, m_block->loadWord(block::appHeartbeat) + 1);
        written = std::clamp(count, 0, static_cast<int>(block::audioFrames) - queued());
        const std::uint32_t w = m_block->loadWord(block::audioWrite);
        for (int j = 0; j < written; ++j) {
            const std::size_t at =
                block::audioRing + 8 * ((w + static_cast<std::uint32_t>(j)) & (block::audioFrames - 1));
            const float left = static_cast<float>(frames[2 * j]) / 32768.0f;
            const float right = static_cast<float>(frames[2 * j + 1]) / 32768.0f;
            std::memcpy(m_block->data() + at, &left, sizeof left);
            std::memcpy(m_block->data() + at + 4, &right, sizeof right);
        }
        // Published after the frames, so the plug-in never reads a frame before its count.
        m_block->storeWord(block::audioWrite, w + static_cast<std::uint32_t>(written));
    });
    return wrote ? written : 0;
}

void BridgeLink::detach()
{
    if (!access([&] { m_block->storeWord(block::appAttached, 0); }))
        return;
    m_attached = false;
    m_block.reset();
}

BridgeConnection::BridgeConnection(shell::UiThread& ui, BridgeWindowHooks hooks, std::string blockName)
    : ui_(ui), m_hooks(std::move(hooks)), m_blockName(std::move(blockName))
{
}

BridgeConnection::~BridgeConnection()
{
    stopBridgeWatcher();
    disconnectBridge();
}

void BridgeConnection::startBridgeWatcher(bool evenInTestMode)
{
    stopBridgeWatcher();
    // In test mode a block named through the environment is watched: that test runs the whole program beside a
    // Bridge of its own.
    if (shell::testModeEnabled() && !evenInTestMode && !platform::bridge_block::nameFromEnvironment())
        return;
    m_watcher = ui_.startRepeating(watchInterval, [this] { bridgeWatchTick(); });
}

void BridgeConnection::stopBridgeWatcher()
{
    if (m_watcher != 0) {
        ui_.cancel(m_watcher);
        m_watcher = 0;
    }
}

void BridgeConnection::bridgeWatchTick()
{
    // Read and let go: a rate change below stops and starts the synth.
    const int synthRate = [this] {
        const auto synth = m_hooks.engine ? m_hooks.engine() : synth_model::EngineAccess();
        return synth ? synth->outputSampleRate() : 0;
    }();
    if ((m_hooks.windowShown && !m_hooks.windowShown()) || synthRate == 0)
        return;
    if (m_link) {
        bool alive = false;
        bool broken = false;
        std::uint32_t counter = 0;
        {
            const std::lock_guard lock(m_linkMutex);
            alive = m_link->isAlive();
            broken = m_link->broken();
            counter = m_link->blockCounter();
        }
        if (broken) {
            m_stalledCounter.reset();
            dawLeft(brokenStatus());
        }
        else if (!alive) {
            m_stalledCounter = counter;
            dawLeft("DAW-i u shkëput. Vex Synth luan përsëri te karta e zërit.");
        }
        return;
    }
    auto opened = BridgeLink::open(m_blockName, [this] { return ui_.now(); });
    if (!opened) {
        // The DAW whose rate the synth took went before the link came about: back to the card's own rate.
        if (m_dawRate)
            dawLeft(std::nullopt);
        return;
    }
    // A block left behind by a DAW that stopped stays there: linking it again would only drop it a second
    // later, over and over. It links again once the plug-in processes.
    if (m_stalledCounter && opened->blockCounter() == *m_stalledCounter)
        return;
    m_stalledCounter.reset();
    const auto raw = static_cast<std::uint32_t>(opened->dawSampleRate());
    if (raw != 0 && !plausibleRate(raw))
        return; // a block that names no real rate: not linked, tried again next second
    const int rate = static_cast<int>(raw);
    if (rate != 0 && rate != synthRate) {
        opened.reset();
        // Taken after the stop, which ends any link and with it the rate of an earlier DAW.
        if (m_hooks.setEngineOn)
            m_hooks.setEngineOn(false);
        m_dawRate = rate;
        if (m_hooks.setEngineOn)
            m_hooks.setEngineOn(true);
        return;
    }
    const int shownRate = rate != 0 ? rate : synthRate;
    m_link = std::move(opened);
    if (m_hooks.closeNativeSession)
        m_hooks.closeNativeSession();
    if (m_pump == 0)
        m_pump = ui_.startRepeating(pumpInterval, [this] { bridgePumpTick(); });
    if (devices::audioEnvironment().renderThread && m_hooks.engineGuard && m_renderStep == 0) {
        m_renderGuard = m_hooks.engineGuard();
        // The link ends (and this step with it) before the synth's engine goes: every stop disconnects first.
        if (m_renderGuard)
            m_renderStep = devices::RenderThread::shared().add([this] { renderRound(); });
    }
    if (m_hooks.showStatus)
        m_hooks.showStatus("U lidh me DAW-in (Brovane Bridge, {r} Hz). Notat vijnë nga DAW-i dhe zëri shkon te DAW-i.",
                           {{"r", std::to_string(shownRate)}});
    if (m_hooks.linkChanged)
        m_hooks.linkChanged();
}

void BridgeConnection::bridgePumpTick()
{
    if (!m_link || !m_hooks.engine || !m_hooks.engine())
        return;
    std::vector<std::vector<int>> messages;
    {
        const std::lock_guard lock(m_linkMutex);
        messages = m_link->readMidi();
    }
    for (const auto& message : messages)
        if (m_hooks.handleMidiInput)
            m_hooks.handleMidiInput(message);
    if (!m_link)
        return; // the input handling stopped the synth
    bool broken = false;
    {
        const std::lock_guard lock(m_linkMutex);
        broken = m_link->broken();
    }
    if (broken) {
        dawLeft(brokenStatus());
        return;
    }
    if (m_renderStep != 0)
        return; // the render thread keeps the ring filled and beats
    synth_model::EngineAccess synth = m_hooks.engine();
    if (!synth)
        return;
    const std::lock_guard lock(m_linkMutex);
    fillRing(*synth);
    m_link->beat();
}

void BridgeConnection::fillRing(synth_engine::SynthEngine& synth)
{
    const int target = std::min(m_link->targetLead() + std::max(m_link->maxBlock(), 256),
                                static_cast<int>(platform::bridge_block::audioFrames));
    for (int rendered = 0; rendered < blocksPerTick && m_link->queuedFrames() < target; ++rendered) {
        synth.render(m_block.data(), m_block.size());
        m_link->writeBlock(m_block.data(), renderFrames);
    }
}

void BridgeConnection::renderRound()
{
    std::unique_lock link(m_linkMutex, std::try_to_lock);
    if (!link || !m_link)
        return;
    if (std::unique_lock engine(m_renderGuard->mutex(), std::try_to_lock); engine) {
        m_renderGuard->applyQueued();
        fillRing(m_renderGuard->engine());
    }
    // The beat goes on while the UI holds the engine: the DAW hears of a living app every round.
    m_link->beat();
}

void BridgeConnection::disconnectBridge(const std::optional<std::string>& message)
{
    if (m_renderStep != 0) {
        // Waits for a round that may be running: the link and the engine stay until it is over.
        devices::RenderThread::shared().remove(m_renderStep);
        m_renderStep = 0;
        m_renderGuard.reset();
    }
    if (m_pump != 0) {
        ui_.cancel(m_pump);
        m_pump = 0;
    }
    m_link.reset();
    m_dawRate.reset();
    if (message && (!m_hooks.windowShown || m_hooks.windowShown()) && m_hooks.showStatus)
        m_hooks.showStatus(*message, {});
}

void BridgeConnection::dawLeft(const std::optional<std::string>& message)
{
    const bool atDawRate = m_dawRate.has_value();
    const bool wasLinked = m_link != nullptr;
    disconnectBridge(message);
    if (wasLinked && m_hooks.linkChanged)
        m_hooks.linkChanged();
    // The synth was restarted at the DAW's rate: it opens the card again at the card's own, or it would play at the
    // wrong pitch there.
    if (atDawRate && m_hooks.setEngineOn) {
        m_hooks.setEngineOn(false);
        m_hooks.setEngineOn(true);
    }
}

} // namespace brovane::synth_live
