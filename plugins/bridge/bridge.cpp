/*
 * Carries MIDI from a DAW to a separate app and the app's audio back, through a block of shared
 * memory laid out as BridgeBlock. For each audio block, process gathers notes and parameter
 * changes into a fixed array, sorts them by offset, writes them to the MIDI ring and copies queued
 * frames from the audio ring to the outputs. Several instances may open the same block, so one
 * claims it by writing its token, and others take over when that owner lets go or its block
 * counter stands still. initialize must have opened the block before anything is exchanged; until
 * then, or once the block is found broken, the output stays silent. Work on the block runs through
 * guarded, because another process can cut the memory short at any moment.
 */
#include "plugins/bridge/bridge.h"

#include "plugins/bridge/status_view.h"

#include "platform/shared_memory.h"

#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace brovane::plugins::bridge {

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace shared = platform::bridge;
using platform::BridgeBlock;

namespace {

FUnknown* createBridge()
{
    return (new Bridge)->unknown();
}

const common::PluginClass bridgeClassEntry{INLINE_UID(0x42726F76, 0x616E6542, 0x72696467, 0x65565354), "Brovane Bridge",
                                           "Instrument|External", &createBridge};
const common::ModuleDescription bridgeModule{"Brovane", "", "", {&bridgeClassEntry, 1}};

// Turns a normalized value into a 7-bit MIDI data byte: 0.5 gives 63.5, which rounds to 64, and
// 1.2 gives 152, which is clamped to 127. NaN becomes 0 by way of roundHalfAway.
std::uint32_t byteOf(double value)
{
    return static_cast<std::uint32_t>(std::clamp(roundHalfAway(value * 127.0), 0, 127));
}

} // namespace

// Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN, infinities and results beyond
// 32 bits give 0 rather than the nearest limit, so a clamp applied by the caller sees 0 for them.
std::int32_t roundHalfAway(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double rounded = std::round(value);
    // Casting a double that does not fit the integer is undefined behaviour, so the range is
    // tested on the rounded value, before the cast.
    if (rounded < -2147483648.0 || rounded > 2147483647.0)
        return 0;
    return static_cast<std::int32_t>(rounded);
}

// Splits the id the same way as parameterMessage does: the quotient is the channel, shown from 1,
// and the remainder the controller. Id 7 reads "Ch 1 CC 7".
std::string parameterTitle(int id)
{
    const int k = id % controllersPerChannel;
    std::string title = "Ch " + std::to_string(id / controllersPerChannel + 1) + " ";
    if (k < 128)
        return title + "CC " + std::to_string(k);
    if (k == 128)
        return title + "Aftertouch";
    return title + (k == pitchBendController ? "Pitch Bend" : "Program");
}

// Packs a MIDI message into one word, with the status and channel in the lowest byte and the data
// bytes above it. Id 7 at 1.0 becomes 0x7F07B0: controller 7 on the first channel, value 127. The
// id must be below parameterCount, or the channel could spill into the status bits.
std::uint32_t parameterMessage(int id, double value)
{
    const auto c = static_cast<std::uint32_t>(id / controllersPerChannel);
    const auto k = static_cast<std::uint32_t>(id % controllersPerChannel);
    if (k < 128)
        return 0xB0u | c | k << 8 | byteOf(value) << 16;
    if (k == 128)
        return 0xD0u | c | byteOf(value) << 8;
    if (k == pitchBendController) {
        // Pitch bend has 14 bits, sent low seven first. The centre 0.5 gives 8191.5, rounded to
        // 8192, so the low byte is 0 and the high byte 64.
        const auto t = static_cast<std::uint32_t>(std::clamp(roundHalfAway(value * 16383.0), 0, 16383));
        return 0xE0u | c | (t & 127) << 8 | (t >> 7) << 16;
    }
    return 0xC0u | c | byteOf(value) << 8;
}

// Milliseconds from a monotonic clock, so that a change of the system time neither ages an owner
// or a heartbeat nor keeps it fresh.
Bridge::Ticks Bridge::steadyTicks()
{
    return {[] {
                return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::steady_clock::now().time_since_epoch())
                                                      .count());
            },
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }};
}

// Touches no shared memory; openBlock does that later. The token is made from the process id and a
// per-process count starting at 1, which tells apart instances within one DAW. Members are
// initialized in the order of their declaration, so m_pid has to be declared before m_startTime,
// which reads it.
Bridge::Bridge(std::string blockName, Ticks ticks)
    : m_blockName(blockName.empty() ? platform::bridge_block::name() : std::move(blockName)), m_ticks(std::move(ticks)),
      m_token(shared::ownerToken(static_cast<std::uint32_t>(::getpid()), instanceCounter.fetch_add(1) + 1)),
      m_pid(static_cast<std::uint32_t>(::getpid())), m_startTime(platform::bridge_block::processStartTime(m_pid))
{
    // Pitch bend rests at its centre and the others at zero, matching the defaults that
    // getParameterInfo reports.
    for (int id = 0; id < parameterCount; ++id)
        m_paramValues[static_cast<std::size_t>(id)].store(id % controllersPerChannel == pitchBendController ? 0.5
                                                                                                            : 0.0);
}

Bridge::~Bridge()
{
    closeBlock();
}

// Does nothing while a block is already open. If the memory cannot be created, m_block stays null,
// usable answers false from then on and the plugin runs without the app.
void Bridge::openBlock()
{
    if (m_block != nullptr)
        return;
    // Here, off the audio thread: the guard's first run makes no system call then.
    platform::prepareBusGuard();
    m_memory = platform::SharedMemory::create(m_blockName, sizeof(BridgeBlock));
    if (!m_memory)
        return;
    m_block = reinterpret_cast<BridgeBlock*>(m_memory->data());
    // A block found broken stays so until it is closed and opened again; this is where the mark is
    // lifted.
    m_broken.store(false);
    guarded([this] { writeHeader(); });
}

// True means that the work ran to its end, not that it found what it wanted. Callers therefore
// have the work set a flag of their own and combine it with this result. Without memory the work
// runs unguarded, and must then notice the null m_block itself, as blockSound does. Calls nest:
// exchange, for one, reaches usable from inside its own guarded work.
template <class Work> bool Bridge::guarded(Work&& work)
{
    if (!m_memory) {
        work();
        return true;
    }
    if (m_memory->guarded(work))
        return true;
    // Cut short by another process while read or written: never touched again.
    m_broken.store(true);
    return false;
}

void Bridge::writeHeader()
{
    // Version, size and lead before the magic, so that whoever sees the magic sees them too. A block of an older
    // layout is written afresh: its reader would not take ours.
    if (shared::load(m_block->magic) != BridgeBlock::magicWord ||
        shared::load(m_block->version) != BridgeBlock::versionWord ||
        shared::load(m_block->blockBytes) != static_cast<std::uint32_t>(sizeof(BridgeBlock))) {
        // The magic is cleared before the other fields change, so that a reader checking it does
        // not take a half-written header for a finished one.
        shared::exchange(m_block->magic, 0u);
        shared::exchange(m_block->version, BridgeBlock::versionWord);
        shared::exchange(m_block->blockBytes, static_cast<std::uint32_t>(sizeof(BridgeBlock)));
        shared::exchange(m_block->producerPid, 0u);
        shared::exchange(m_block->targetLead, BridgeBlock::leadFrames);
        shared::exchange(m_block->magic, BridgeBlock::magicWord);
    }
    // A Bridge loaded in a running DAW is a producer the app may attach to, before its first block.
    if (shared::load(m_block->ownerToken) == 0)
        announce();
}

// The start time is split over two 32-bit words and written before the process id, so that a
// reader who finds the id also finds the start time that belongs to it.
void Bridge::announce()
{
    shared::exchange(m_block->producerStartLow, static_cast<std::uint32_t>(m_startTime));
    shared::exchange(m_block->producerStartHigh, static_cast<std::uint32_t>(m_startTime >> 32));
    shared::exchange(m_block->producerPid, m_pid);
}

// Both terminate and the destructor come here, and a second call finds nothing left to do. Leaving
// needs the mapping, so it comes first; m_block points into m_memory and is cleared before that
// goes.
void Bridge::closeBlock()
{
    guarded([this] { leaveBlock(); });
    m_block = nullptr;
    m_memory.reset();
}

void Bridge::leaveBlock()
{
    if (usable()) {
        // Withdraws the announcement if this instance is the owner. The test after it covers an
        // instance that announced itself in writeHeader or setupProcessing without having claimed
        // the block.
        releaseOwnership();
        // The last instance of this DAW that goes takes the announcement with it.
        if (shared::load(m_block->ownerToken) == 0 && shared::load(m_block->producerPid) == m_pid)
            shared::exchange(m_block->producerPid, 0u);
    }
}

void Bridge::releaseOwnership()
{
    guarded([this] { releaseOwnershipOfBlock(); });
}

void Bridge::releaseOwnershipOfBlock()
{
    if (!usable())
        return;
    // The announcement goes first: a reader never sees it without an owner behind it.
    if (shared::load(m_block->ownerToken) == m_token)
        shared::exchange(m_block->producerPid, 0u);
    // Clears the token only if it is still ours. An instance that paused too long may have been
    // replaced through claimed, and its successor's ownership must survive this call.
    shared::compareExchange(m_block->ownerToken, m_token, 0u);
}

// Asked before the block is used. Both parts count: the check must have run to its end and must
// have found the header as expected.
bool Bridge::usable()
{
    bool sound = false;
    return guarded([&] { sound = blockSound(); }) && sound;
}

bool Bridge::blockSound()
{
    if (m_block == nullptr || m_broken.load(std::memory_order_relaxed))
        return false;
    // Another process of the user may shrink or rewrite the block: no read past what it still holds.
    if (!m_memory->intact() || shared::load(m_block->magic) != BridgeBlock::magicWord ||
        shared::load(m_block->version) != BridgeBlock::versionWord ||
        shared::load(m_block->blockBytes) != static_cast<std::uint32_t>(sizeof(BridgeBlock))) {
        // Marks the block for good, so later calls stop at the first test without reading the
        // memory again.
        m_broken.store(true);
        return false;
    }
    return true;
}

// A message past the array's capacity is dropped, since growing it would allocate on the audio
// thread. collectEvents adds notes before parameter changes, so in an overfull block the parameter
// changes are the first to be lost.
void Bridge::append(std::int32_t offset, std::uint32_t message)
{
    if (m_pendingCount < maxPendingMidi)
        m_pending[static_cast<std::size_t>(m_pendingCount++)] = {offset, message};
}

// A stable merge sort over the fixed scratch array: the audio thread allocates nothing.
void Bridge::sortPending()
{
    const auto n = static_cast<std::size_t>(m_pendingCount);
    PendingMidi* from = m_pending.data();
    PendingMidi* to = m_sortScratch.data();
    // Each pass merges neighbouring sorted runs of width entries into the other array, then the
    // arrays swap roles. Five messages take passes of width 1, 2 and 4; after three swaps the
    // result lies in the scratch array and is copied back below.
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t start = 0; start < n; start += 2 * width) {
            // Both bounds stop at n, so a last run without a partner merges with an empty one and
            // is simply copied across.
            const std::size_t middle = std::min(start + width, n);
            const std::size_t end = std::min(start + 2 * width, n);
            // On equal offsets std::merge takes from the first range, which keeps messages of the
            // same sample in the order they were collected.
            std::merge(from + start, from + middle, from + middle, from + end, to + start,
                       [](const PendingMidi& a, const PendingMidi& b) { return a.sampleOffset < b.sampleOffset; });
        }
        std::swap(from, to);
    }
    if (from != m_pending.data())
        std::copy(from, from + n, m_pending.data());
}

// Starts the pending list afresh, so messages that could not be sent in the last block are not
// carried into this one. Notes go in first, then parameter points, and the sort makes one timeline
// of both.
void Bridge::collectEvents(ProcessData& data)
{
    m_pendingCount = 0;
    if (IEventList* events = data.inputEvents) {
        const int32 count = events->getEventCount();
        for (int32 i = 0; i < count; ++i) {
            Event event{};
            if (events->getEvent(i, event) != kResultOk)
                continue;
            std::uint32_t status = 0;
            std::uint32_t channel = 0;
            std::uint32_t pitch = 0;
            std::uint32_t value = 0;
            if (event.type == Event::kNoteOnEvent) {
                const bool on = event.noteOn.velocity > 0;
                status = on ? 0x90 : 0x80;
                // A note-on with velocity 0 means note-off in MIDI. A very soft note, such as
                // 0.003, would round to 0 and is raised to 1 so that it still sounds, while a true
                // zero is sent as a note-off.
                value = on ? std::max(byteOf(event.noteOn.velocity), 1u) : 0;
                channel = static_cast<std::uint32_t>(event.noteOn.channel);
                pitch = static_cast<std::uint32_t>(event.noteOn.pitch);
            }
            else if (event.type == Event::kNoteOffEvent) {
                status = 0x80;
                value = byteOf(event.noteOff.velocity);
                channel = static_cast<std::uint32_t>(event.noteOff.channel);
                pitch = static_cast<std::uint32_t>(event.noteOff.pitch);
            }
            else if (event.type == Event::kPolyPressureEvent) {
                status = 0xA0;
                value = byteOf(event.polyPressure.pressure);
                channel = static_cast<std::uint32_t>(event.polyPressure.channel);
                pitch = static_cast<std::uint32_t>(event.polyPressure.pitch);
            }
            else {
                continue;
            }
            // The masks keep an unexpected channel or pitch from spilling into neighbouring
            // fields. Note 60 on channel 0 at full velocity gives 0x7F3C90.
            append(event.sampleOffset, status | (channel & 15) | (pitch & 127) << 8 | value << 16);
        }
    }
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 count = changes->getParameterCount();
        for (int32 i = 0; i < count; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (queue == nullptr || queue->getParameterId() >= static_cast<ParamID>(parameterCount))
                continue;
            const auto id = static_cast<int>(queue->getParameterId());
            const int32 points = queue->getPointCount();
            // Every readable point becomes a message of its own, so a ramp within the block
            // reaches the app with its timing.
            for (int32 p = 0; p < points; ++p) {
                int32 offset = 0;
                ParamValue value = 0;
                if (queue->getPoint(p, offset, value) != kResultOk)
                    continue;
                // The last point read remains as the value getParamNormalized reports, even if
                // append has no room for the message.
                m_paramValues[static_cast<std::size_t>(id)].store(value, std::memory_order_relaxed);
                append(offset, parameterMessage(id, value));
            }
        }
    }
    sortPending();
}

// Whether this instance may use the block now, taking it over if it can. The caller must have
// checked usable first, as the fields are read here without a test.
bool Bridge::claimed()
{
    const std::uint32_t owner = shared::load(m_block->ownerToken);
    if (owner == m_token) {
        // Another instance of this DAW that let go of the block took the announcement with it.
        if (shared::load(m_block->producerPid) != m_pid)
            announce();
        return true;
    }
    const std::uint64_t now = m_ticks.now();
    const std::uint32_t counter = shared::load(m_block->blockCounter);
    // An owner increments the block counter with each block it exchanges, so a counter that moves
    // shows that it is still working. Only a difference matters, not the size of the step.
    if (counter != m_seenBlockCounter) {
        m_seenBlockCounter = counter;
        m_counterChangedAt = now;
    }
    if (owner != 0 && now - m_counterChangedAt <= static_cast<std::uint64_t>(ownerStaleMs))
        return false;
    // The exchange expects the owner read above. If several instances find the block free or stale
    // at once, one succeeds and the others see a changed token and stay out.
    if (!shared::compareExchange(m_block->ownerToken, owner, m_token))
        return false;
    announce();
    return true;
}

bool Bridge::appAlive()
{
    bool alive = false;
    return guarded([&] { alive = appAliveInBlock(); }) && alive;
}

// The app counts as alive when its heartbeat has moved since the last look, or did so less than
// appStaleMs ago, and it also says it is attached. The heartbeat is noted even while it is not
// attached.
bool Bridge::appAliveInBlock()
{
    if (!usable())
        return false;
    const std::uint64_t now = m_ticks.now();
    const std::uint32_t beat = shared::load(m_block->appHeartbeat);
    bool alive = false;
    if (beat != m_seenHeartbeat) {
        m_seenHeartbeat = beat;
        m_heartbeatChangedAt.store(now, std::memory_order_relaxed);
        alive = true;
    }
    else {
        alive = now - m_heartbeatChangedAt.load(std::memory_order_relaxed) < static_cast<std::uint64_t>(appStaleMs);
    }
    return alive && shared::load(m_block->appAttached) == 1;
}

BridgeStatus Bridge::status()
{
    BridgeStatus shown = BridgeStatus::channelClosed;
    return guarded([&] { shown = statusOfBlock(); }) ? shown : BridgeStatus::channelClosed;
}

// The order decides what is shown: an unusable block comes first, then another owner, then the
// app's state. A free block is not reported as another bridge.
BridgeStatus Bridge::statusOfBlock()
{
    if (!usable())
        return BridgeStatus::channelClosed;
    const std::uint32_t owner = shared::load(m_block->ownerToken);
    if (owner != m_token && owner != 0)
        return BridgeStatus::otherBridge;
    // Uses the time appAliveInBlock last noted and leaves m_seenHeartbeat alone, so asking for the
    // status cannot hide a beat from the audio side.
    const std::uint64_t since = m_ticks.now() - m_heartbeatChangedAt.load(std::memory_order_relaxed);
    if (shared::load(m_block->appAttached) == 1 && since < static_cast<std::uint64_t>(appStaleMs))
        return BridgeStatus::connected;
    return BridgeStatus::appAbsent;
}

std::uint32_t Bridge::queuedFrames() const
{
    return shared::pending(shared::load(m_block->audioWrite), shared::load(m_block->audioRead));
}

// True only if audio was copied into the outputs; process relies on this to lift the silence
// flags. Messages may have been sent even when it is false.
bool Bridge::exchange(std::uint32_t framesBefore, float* left, float* right, int frames, bool offline)
{
    bool copied = false;
    return guarded([&] { copied = exchangeWithBlock(framesBefore, left, right, frames, offline); }) && copied;
}

bool Bridge::exchangeWithBlock(std::uint32_t framesBefore, float* left, float* right, int frames, bool offline)
{
    // The order matters: usable has to vouch for m_block before claimed reads from it.
    if (!usable() || !claimed())
        return false;
    // Sign of life for the other instances, which take the block over in claimed once this stops
    // moving.
    shared::increment(m_block->blockCounter);
    shared::exchange(m_block->sampleRate, roundHalfAway(sampleRate()));
    if (!appAlive()) {
        // With the app away, whatever it left queued is discarded, so that old audio is not played
        // when it returns.
        shared::exchange(m_block->audioRead, shared::load(m_block->audioWrite));
        return false;
    }

    std::uint32_t w = shared::load(m_block->midiWrite);
    for (int i = 0; i < m_pendingCount; ++i) {
        const PendingMidi& message = m_pending[static_cast<std::size_t>(i)];
        // The read position is loaded again for each message, so room the app frees meanwhile is
        // used. A message that finds the ring full is counted and dropped, not retried.
        if (shared::pending(w, shared::load(m_block->midiRead)) >= BridgeBlock::midiEntries) {
            shared::increment(m_block->midiOverflows);
            continue;
        }
        platform::MidiRingEntry& entry = m_block->midiRing[shared::midiSlot(w)];
        shared::exchange(entry.message, message.message);
        // Time on the running frame count: offset 37 in a block that starts at frame 1024 gives
        // 1061. A negative offset counts as the block's start, and the sum wraps at 32 bits.
        shared::exchange(entry.frameTime, framesBefore + static_cast<std::uint32_t>(std::max(message.sampleOffset, 0)));
        ++w;
    }
    // Published after the entries are filled, so the app does not read a slot before its message
    // is there.
    shared::exchange(m_block->midiWrite, w);

    // Reached after the messages are sent, so a host that gives no stereo output still drives the
    // app.
    if (left == nullptr || right == nullptr)
        return false;
    const auto n = static_cast<std::uint32_t>(frames);
    std::uint32_t avail = queuedFrames();
    // An offline render can outrun the app, so it waits for the full block, but no longer than
    // offlineWaitMs and only while the app lives. In real time there is no wait: the audio thread
    // takes what is there.
    if (offline && avail < n) {
        const std::uint64_t began = m_ticks.now();
        while (avail < n && m_ticks.now() - began < static_cast<std::uint64_t>(offlineWaitMs) && appAlive()) {
            m_ticks.sleepOneMs();
            avail = queuedFrames();
        }
    }
    std::uint32_t r = shared::load(m_block->audioRead);
    avail = shared::pending(shared::load(m_block->audioWrite), r);
    // More frames than the ring holds means the positions no longer make sense; the queue is
    // emptied and this block stays silent.
    if (avail > BridgeBlock::audioFrames) {
        shared::exchange(m_block->audioRead, shared::load(m_block->audioWrite));
        return false;
    }
    // A backlog beyond half the ring would be heard as delay, so the oldest frames are skipped and
    // latencyFrames remain. If 5000 were waiting and latencyFrames were 1000, r would move on by
    // 4000.
    if (avail > BridgeBlock::audioFrames / 2) {
        r += avail - latencyFrames;
        avail = latencyFrames;
    }
    // When too few frames are queued, the rest of the block keeps the zeros that process put
    // there.
    const std::uint32_t k = std::min(n, avail);
    if (k < n)
        shared::increment(m_block->underruns);
    for (std::uint32_t i = 0; i < k; ++i) {
        const platform::StereoFrame& frame = m_block->audioRing[shared::audioSlot(r + i)];
        // The other side's bytes reach the DAW only as audio: no NaN, no infinity, nothing past full scale.
        left[i] = shared::saneSample(frame.left);
        right[i] = shared::saneSample(frame.right);
    }
    // Moved on only after the copy, since the app may refill the slots as soon as it sees them
    // released.
    shared::exchange(m_block->audioRead, r + k);
    return k > 0;
}

// Succeeds even if the block could not be opened, so the DAW still loads the plugin; status then
// reports the channel as closed.
tresult PLUGIN_API Bridge::initialize(FUnknown*)
{
    openBlock();
    return kResultOk;
}

tresult PLUGIN_API Bridge::terminate()
{
    closeBlock();
    return kResultOk;
}

tresult PLUGIN_API Bridge::setActive(TBool state)
{
    if (!state)
        releaseOwnership();
    return kResultOk;
}

tresult PLUGIN_API Bridge::setupProcessing(ProcessSetup& setup)
{
    // A rate of zero or less is ignored and the previous one kept.
    if (setup.sampleRate > 0)
        m_sampleRate.store(setup.sampleRate, std::memory_order_relaxed);
    m_maxBlock = setup.maxSamplesPerBlock;
    m_offline = setup.processMode == kOffline;
    guarded([this] {
        if (!usable())
            return;
        const std::uint32_t owner = shared::load(m_block->ownerToken);
        // The format is written only by the owner or while nobody owns the block, so a waiting
        // instance does not overwrite the settings of the one playing. This announces the process
        // but does not claim the block.
        if (owner == m_token || owner == 0) {
            shared::exchange(m_block->sampleRate, roundHalfAway(sampleRate()));
            shared::exchange(m_block->maxBlock, m_maxBlock);
            announce();
        }
    });
    return kResultOk;
}

tresult PLUGIN_API Bridge::setProcessing(TBool state)
{
    if (!state)
        releaseOwnership();
    return kResultOk;
}

tresult PLUGIN_API Bridge::process(ProcessData& data)
{
    float* left = nullptr;
    float* right = nullptr;
    if (data.numOutputs >= 1 && data.outputs != nullptr && data.outputs[0].numChannels >= 2 && data.numSamples > 0 &&
        data.outputs[0].channelBuffers32 != nullptr) {
        left = data.outputs[0].channelBuffers32[0];
        right = data.outputs[0].channelBuffers32[1];
        // The outputs are silenced before anything else, so each way out of the exchange leaves
        // defined samples. Flag value 3 marks both channels silent.
        std::fill(left, left + data.numSamples, 0.0f);
        std::fill(right, right + data.numSamples, 0.0f);
        data.outputs[0].silenceFlags = 3;
    }
    collectEvents(data);
    // Taken before the count moves on, as message times are relative to this block's start. The
    // count itself has 64 bits; the block carries the low 32.
    const auto framesBefore = static_cast<std::uint32_t>(m_framesDone);
    if (data.numSamples > 0)
        m_framesDone += static_cast<std::uint64_t>(data.numSamples);
    // A true result implies non-null buffers, hence that outputs[0] exists.
    if (exchange(framesBefore, left, right, data.numSamples, m_offline || data.processMode == kOffline))
        data.outputs[0].silenceFlags = 0;
    return kResultOk;
}

tresult PLUGIN_API Bridge::getParameterInfo(int32 index, ParameterInfo& info)
{
    // The unsigned comparison also refuses a negative index, which turns into a very large number.
    if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(parameterCount))
        return kInvalidArgument;
    info = ParameterInfo{};
    info.id = static_cast<ParamID>(index);
    const std::string title = parameterTitle(index);
    common::copyText(title.c_str(), info.title);
    common::copyText(title.c_str(), info.shortTitle);
    common::copyText("", info.units);
    info.stepCount = 0;
    info.defaultNormalizedValue = index % controllersPerChannel == pitchBendController ? 0.5 : 0.0;
    info.unitId = kRootUnitId;
    // Hidden because these parameters exist to receive MIDI controllers, which the host maps to
    // them through getMidiControllerAssignment.
    info.flags = ParameterInfo::kIsHidden;
    return kResultOk;
}

tresult PLUGIN_API Bridge::getParamStringByValue(ParamID id, ParamValue value, String128 text)
{
    // Pitch bend is shown around its centre: 0 gives -8192, 0.5 gives 0 and 1 gives 8191. The
    // others show their 7-bit value.
    const std::int32_t shown = id % controllersPerChannel == pitchBendController
                                   ? roundHalfAway(value * 16383.0) - 8192
                                   : std::clamp(roundHalfAway(value * 127.0), 0, 127);
    common::copyText(std::to_string(shown).c_str(), text);
    return kResultOk;
}

ParamValue PLUGIN_API Bridge::getParamNormalized(ParamID id)
{
    return id < static_cast<ParamID>(parameterCount) ? m_paramValues[id].load(std::memory_order_relaxed) : 0.0;
}

// Only stores the value; messages to the app come from the changes handed to process. An unknown
// id is ignored, yet still answered with success.
tresult PLUGIN_API Bridge::setParamNormalized(ParamID id, ParamValue value)
{
    if (id < static_cast<ParamID>(parameterCount))
        m_paramValues[id].store(value, std::memory_order_relaxed);
    return kResultOk;
}

IPlugView* PLUGIN_API Bridge::createView(FIDString name)
{
    if (!common::isEditorViewName(name))
        return nullptr;
    return new View(*this);
}

// The inverse of the split in parameterMessage, so the two must use the same layout. Controller
// numbers from 128 up stand for aftertouch, pitch bend and program change.
tresult PLUGIN_API Bridge::getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber controller,
                                                       ParamID& id)
{
    if (busIndex != 0 || channel < 0 || channel >= channels || controller < 0 || controller >= controllersPerChannel)
        return kResultFalse;
    id = static_cast<ParamID>(channel * controllersPerChannel + controller);
    return kResultTrue;
}

const common::PluginClass& bridgeClass()
{
    return bridgeClassEntry;
}

} // namespace brovane::plugins::bridge

namespace brovane::plugins::common {

Factory& moduleFactory()
{
    // Built on the first call and shared by later ones.
    static Factory factory(bridge::bridgeModule);
    return factory;
}

} // namespace brovane::plugins::common
