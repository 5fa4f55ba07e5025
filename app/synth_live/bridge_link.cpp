#include "app/synth_live/bridge_link.h"

#include "app/devices/audio_output.h"
#include "app/shell/app_modes.h"
#include "app/shell/translate.h"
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
    if (!memory || !headerSound(*memory))
        return nullptr;
    // Only a Bridge that claimed the block and still runs makes it a DAW: a block left by a DAW that ended, or one
    // nobody announced, is no peer.
    if (!block::producerAlive(*memory))
        return nullptr;
    memory->storeWord(block::appAttached, 1);
    memory->storeWord(block::appHeartbeat, memory->loadWord(block::appHeartbeat) + 1);
    return std::unique_ptr<BridgeLink>(new BridgeLink(std::move(memory), std::move(clock)));
}

BridgeLink::BridgeLink(std::unique_ptr<platform::SharedMemory> memory, Clock clock)
    : block_(std::move(memory)), clock_(std::move(clock)), lastChange_(clock_()),
      lastBlockCounter_(block_->loadWord(block::blockCounter))
{
}

BridgeLink::~BridgeLink()
{
    detach();
}

bool BridgeLink::sound()
{
    if (!attached_)
        return false;
    if (headerSound(*block_))
        return true;
    // Shrunk, cleared or rewritten by another process: let go without touching a byte of it.
    broken_ = true;
    attached_ = false;
    block_.reset();
    return false;
}

bool BridgeLink::isAlive()
{
    if (!sound())
        return false;
    const std::uint32_t counter = block_->loadWord(block::blockCounter);
    if (counter != lastBlockCounter_) {
        lastBlockCounter_ = counter;
        lastChange_ = clock_();
    }
    return clock_() - lastChange_ < std::chrono::milliseconds(1000);
}

std::uint32_t BridgeLink::blockCounter()
{
    return sound() ? block_->loadWord(block::blockCounter) : 0;
}

int BridgeLink::dawSampleRate()
{
    if (!sound())
        return 0;
    return static_cast<int>(std::min<std::uint32_t>(block_->loadWord(block::sampleRate), 0x7fffffff));
}

int BridgeLink::targetLead()
{
    return sound() ? static_cast<int>(std::min(block_->loadWord(block::targetLead), largestLead)) : 0;
}

int BridgeLink::maxBlock()
{
    return sound() ? static_cast<int>(std::min(block_->loadWord(block::maxBlock), largestLead)) : 0;
}

void BridgeLink::beat()
{
    if (sound())
        block_->storeWord(block::appHeartbeat, block_->loadWord(block::appHeartbeat) + 1);
}

std::vector<std::vector<int>> BridgeLink::readMidi()
{
    std::vector<std::vector<int>> messages;
    if (!sound())
        return messages;
    block_->storeWord(block::appHeartbeat, block_->loadWord(block::appHeartbeat) + 1);
    const std::uint32_t r = block_->loadWord(block::midiRead);
    const std::uint32_t w = block_->loadWord(block::midiWrite);
    if (r == w)
        return messages;
    if (w - r > block::midiEntries) {
        block_->storeWord(block::midiRead, w);
        return messages;
    }
    for (std::uint32_t count = r; count != w; ++count) {
        const std::size_t entry = block::midiRing + 8 * (count & (block::midiEntries - 1));
        const std::uint32_t word = block_->loadWord(entry);
        if ((word & 0x80) == 0)
            continue;
        const int status = static_cast<int>(word & 0xFF);
        std::vector<int> message{status, static_cast<int>((word >> 8) & 0x7F), static_cast<int>((word >> 16) & 0x7F)};
        if (status >= 0xC0 && status <= 0xDF)
            message.resize(2);
        messages.push_back(std::move(message));
    }
    block_->storeWord(block::midiRead, w);
    return messages;
}

int BridgeLink::queued() const
{
    const std::uint32_t queued = block_->loadWord(block::audioWrite) - block_->loadWord(block::audioRead);
    return static_cast<int>(std::min(queued, block::audioFrames));
}

int BridgeLink::queuedFrames()
{
    return sound() ? queued() : 0;
}

int BridgeLink::freeFrames()
{
    return sound() ? static_cast<int>(block::audioFrames) - queued() : 0;
}

int BridgeLink::writeBlock(const std::int16_t* frames, int count)
{
    if (!sound())
        return 0;
    block_->storeWord(block::appHeartbeat, block_->loadWord(block::appHeartbeat) + 1);
    const int written = std::clamp(count, 0, static_cast<int>(block::audioFrames) - queued());
    const std::uint32_t w = block_->loadWord(block::audioWrite);
    for (int j = 0; j < written; ++j) {
        const std::size_t at = block::audioRing + 8 * ((w + static_cast<std::uint32_t>(j)) & (block::audioFrames - 1));
        const float left = static_cast<float>(frames[2 * j]) / 32768.0f;
        const float right = static_cast<float>(frames[2 * j + 1]) / 32768.0f;
        std::memcpy(block_->data() + at, &left, sizeof left);
        std::memcpy(block_->data() + at + 4, &right, sizeof right);
    }
    // Published after the frames, so the plug-in never reads a frame before its count.
    block_->storeWord(block::audioWrite, w + static_cast<std::uint32_t>(written));
    return written;
}

void BridgeLink::detach()
{
    if (!sound())
        return;
    attached_ = false;
    block_->storeWord(block::appAttached, 0);
    block_.reset();
}

BridgeConnection::BridgeConnection(shell::UiThread& ui, BridgeWindowHooks hooks, std::string blockName)
    : ui_(ui), hooks_(std::move(hooks)), blockName_(std::move(blockName))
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
    watcher_ = ui_.startRepeating(watchInterval, [this] { bridgeWatchTick(); });
}

void BridgeConnection::stopBridgeWatcher()
{
    if (watcher_ != 0) {
        ui_.cancel(watcher_);
        watcher_ = 0;
    }
}

void BridgeConnection::bridgeWatchTick()
{
    // Read and let go: a rate change below stops and starts the synth.
    const int synthRate = [this] {
        const auto synth = hooks_.engine ? hooks_.engine() : synth_model::EngineAccess();
        return synth ? synth->outputSampleRate() : 0;
    }();
    if ((hooks_.windowShown && !hooks_.windowShown()) || synthRate == 0)
        return;
    if (link_) {
        bool alive = false;
        bool broken = false;
        std::uint32_t counter = 0;
        {
            const std::lock_guard lock(linkMutex_);
            alive = link_->isAlive();
            broken = link_->broken();
            counter = link_->blockCounter();
        }
        if (broken) {
            stalledCounter_.reset();
            dawLeft(brokenStatus());
        }
        else if (!alive) {
            stalledCounter_ = counter;
            dawLeft("DAW-i u shkëput. Vex Synth luan përsëri te karta e zërit.");
        }
        return;
    }
    auto opened = BridgeLink::open(blockName_, [this] { return ui_.now(); });
    if (!opened) {
        // The DAW whose rate the synth took went before the link came about: back to the card's own rate.
        if (dawRate_)
            dawLeft(std::nullopt);
        return;
    }
    // A block left behind by a DAW that stopped stays there: linking it again would only drop it a second
    // later, over and over. It links again once the plug-in processes.
    if (stalledCounter_ && opened->blockCounter() == *stalledCounter_)
        return;
    stalledCounter_.reset();
    const auto raw = static_cast<std::uint32_t>(opened->dawSampleRate());
    if (raw != 0 && !plausibleRate(raw))
        return; // a block that names no real rate: not linked, tried again next second
    const int rate = static_cast<int>(raw);
    if (rate != 0 && rate != synthRate) {
        opened.reset();
        // Taken after the stop, which ends any link and with it the rate of an earlier DAW.
        if (hooks_.setEngineOn)
            hooks_.setEngineOn(false);
        dawRate_ = rate;
        if (hooks_.setEngineOn)
            hooks_.setEngineOn(true);
        return;
    }
    const int shownRate = rate != 0 ? rate : synthRate;
    link_ = std::move(opened);
    if (hooks_.closeNativeSession)
        hooks_.closeNativeSession();
    if (pump_ == 0)
        pump_ = ui_.startRepeating(pumpInterval, [this] { bridgePumpTick(); });
    if (devices::audioEnvironment().renderThread && hooks_.engineGuard && renderStep_ == 0) {
        renderGuard_ = hooks_.engineGuard();
        // The link ends (and this step with it) before the synth's engine goes: every stop disconnects first.
        if (renderGuard_)
            renderStep_ = devices::RenderThread::shared().add([this] { renderRound(); });
    }
    if (hooks_.showStatus)
        hooks_.showStatus("U lidh me DAW-in (Brovane Bridge, {r} Hz). Notat vijnë nga DAW-i dhe zëri shkon te DAW-i.",
                          {{"r", std::to_string(shownRate)}});
    if (hooks_.linkChanged)
        hooks_.linkChanged();
}

void BridgeConnection::bridgePumpTick()
{
    if (!link_ || !hooks_.engine || !hooks_.engine())
        return;
    std::vector<std::vector<int>> messages;
    {
        const std::lock_guard lock(linkMutex_);
        messages = link_->readMidi();
    }
    for (const auto& message : messages)
        if (hooks_.handleMidiInput)
            hooks_.handleMidiInput(message);
    if (!link_)
        return; // the input handling stopped the synth
    bool broken = false;
    {
        const std::lock_guard lock(linkMutex_);
        broken = link_->broken();
    }
    if (broken) {
        dawLeft(brokenStatus());
        return;
    }
    if (renderStep_ != 0)
        return; // the render thread keeps the ring filled and beats
    synth_model::EngineAccess synth = hooks_.engine();
    if (!synth)
        return;
    const std::lock_guard lock(linkMutex_);
    fillRing(*synth);
    link_->beat();
}

void BridgeConnection::fillRing(synth_engine::SynthEngine& synth)
{
    const int target = std::min(link_->targetLead() + std::max(link_->maxBlock(), 256),
                                static_cast<int>(platform::bridge_block::audioFrames));
    for (int rendered = 0; rendered < blocksPerTick && link_->queuedFrames() < target; ++rendered) {
        synth.render(block_.data(), block_.size());
        link_->writeBlock(block_.data(), renderFrames);
    }
}

void BridgeConnection::renderRound()
{
    std::unique_lock link(linkMutex_, std::try_to_lock);
    if (!link || !link_)
        return;
    if (std::unique_lock engine(renderGuard_->mutex(), std::try_to_lock); engine) {
        renderGuard_->applyQueued();
        fillRing(renderGuard_->engine());
    }
    // The beat goes on while the UI holds the engine: the DAW hears of a living app every round.
    link_->beat();
}

void BridgeConnection::disconnectBridge(const std::optional<std::string>& message)
{
    if (renderStep_ != 0) {
        // Waits for a round that may be running: the link and the engine stay until it is over.
        devices::RenderThread::shared().remove(renderStep_);
        renderStep_ = 0;
        renderGuard_.reset();
    }
    if (pump_ != 0) {
        ui_.cancel(pump_);
        pump_ = 0;
    }
    link_.reset();
    dawRate_.reset();
    if (message && (!hooks_.windowShown || hooks_.windowShown()) && hooks_.showStatus)
        hooks_.showStatus(*message, {});
}

void BridgeConnection::dawLeft(const std::optional<std::string>& message)
{
    const bool atDawRate = dawRate_.has_value();
    const bool wasLinked = link_ != nullptr;
    disconnectBridge(message);
    if (wasLinked && hooks_.linkChanged)
        hooks_.linkChanged();
    // The synth was restarted at the DAW's rate: it opens the card again at the card's own, or it would play at the
    // wrong pitch there.
    if (atDawRate && hooks_.setEngineOn) {
        hooks_.setEngineOn(false);
        hooks_.setEngineOn(true);
    }
}

} // namespace brovane::synth_live
