#pragma once
// The block a DAW's Brovane Bridge and the app's synth share: its layout, the ring index rules and the owner
// tokens. Both sides map the same bytes, so every offset is pinned here once and checked by the compiler. Fields
// are 32-bit, naturally aligned, and always read and written whole through std::atomic_ref.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace brovane::platform {

// One MIDI message in the ring: status in bits 0-7, data bytes in bits 8-15 and 16-23; the Bridge's frame
// position of the message beside it.
struct MidiRingEntry {
    std::uint32_t message;
    std::uint32_t frameTime;
};

// One frame of the audio ring, full scale ±1.0.
struct StereoFrame {
    float left;
    float right;
};

struct BridgeBlock {
    static constexpr std::uint32_t magicWord = 0x52425642; // the bytes "BVBR"
    // 2: the producer announces itself (blockBytes, producerPid, producerStart); a reader takes no other version.
    static constexpr std::uint32_t versionWord = 2;
    static constexpr std::uint32_t midiEntries = 1024;
    static constexpr std::uint32_t audioFrames = 16384;
    static constexpr std::int32_t leadFrames = 1024;

    std::uint32_t magic;
    std::uint32_t version;
    std::int32_t sampleRate;
    std::uint32_t blockCounter;
    std::uint32_t appHeartbeat;
    std::int32_t appAttached;
    std::uint32_t ownerToken;
    std::int32_t targetLead;
    std::uint32_t underruns;
    std::int32_t maxBlock;
    std::uint32_t midiOverflows;
    // The bytes the producer made the block with; a reader maps and trusts no block of another size.
    std::uint32_t blockBytes;
    // The process of the Bridge that last claimed the block, and that process's start time (clock ticks since boot,
    // as the system lists it): together they name one living process, so a block left by a DAW that died, or whose
    // number went to another program, is never taken for a DAW. Both 0 when no Bridge announced itself.
    std::uint32_t producerPid;
    std::uint32_t producerStartLow;
    std::uint32_t producerStartHigh;
    std::uint32_t reserved0[1];
    // Each ring index starts a cache line of its own, so the two sides never write into one line.
    std::uint32_t midiWrite;
    std::uint32_t reserved1[15];
    std::uint32_t midiRead;
    std::uint32_t reserved2[15];
    std::uint32_t audioWrite;
    std::uint32_t reserved3[15];
    std::uint32_t audioRead;
    std::uint32_t reserved4[31];
    MidiRingEntry midiRing[midiEntries];
    StereoFrame audioRing[audioFrames];
};

static_assert(sizeof(MidiRingEntry) == 8 && sizeof(StereoFrame) == 8);
static_assert(offsetof(BridgeBlock, magic) == 0);
static_assert(offsetof(BridgeBlock, version) == 4);
static_assert(offsetof(BridgeBlock, sampleRate) == 8);
static_assert(offsetof(BridgeBlock, blockCounter) == 12);
static_assert(offsetof(BridgeBlock, appHeartbeat) == 16);
static_assert(offsetof(BridgeBlock, appAttached) == 20);
static_assert(offsetof(BridgeBlock, ownerToken) == 24);
static_assert(offsetof(BridgeBlock, targetLead) == 28);
static_assert(offsetof(BridgeBlock, underruns) == 32);
static_assert(offsetof(BridgeBlock, maxBlock) == 36);
static_assert(offsetof(BridgeBlock, midiOverflows) == 40);
static_assert(offsetof(BridgeBlock, blockBytes) == 44);
static_assert(offsetof(BridgeBlock, producerPid) == 48);
static_assert(offsetof(BridgeBlock, producerStartLow) == 52);
static_assert(offsetof(BridgeBlock, producerStartHigh) == 56);
static_assert(offsetof(BridgeBlock, midiWrite) == 64);
static_assert(offsetof(BridgeBlock, midiRead) == 128);
static_assert(offsetof(BridgeBlock, audioWrite) == 192);
static_assert(offsetof(BridgeBlock, audioRead) == 256);
static_assert(offsetof(BridgeBlock, midiRing) == 384);
static_assert(offsetof(BridgeBlock, audioRing) == 8576);
static_assert(sizeof(BridgeBlock) == 139648);

namespace bridge {

// Counts run free and wrap at 2^32; a slot is the count masked by the ring's size.
constexpr std::uint32_t midiSlot(std::uint32_t count)
{
    return count & (BridgeBlock::midiEntries - 1);
}
constexpr std::uint32_t audioSlot(std::uint32_t count)
{
    return count & (BridgeBlock::audioFrames - 1);
}
constexpr std::uint32_t pending(std::uint32_t write, std::uint32_t read)
{
    return write - read;
}

// Odd, so never the free owner 0, and different for each instance of one process.
constexpr std::uint32_t ownerToken(std::uint32_t pid, std::uint32_t instance)
{
    return (((pid << 7) ^ instance) << 1) | 1u;
}

// The loudest sample either side hands on: the app writes 16-bit audio scaled to ±1.0, so anything beyond is not
// audio of ours.
inline constexpr float sampleCeiling = 1.0f;

// A sample from the ring as the DAW may take it: not-a-number and infinities become silence, the rest is held to
// the ceiling.
inline float saneSample(float value)
{
    if (!std::isfinite(value))
        return 0.0f;
    return value > sampleCeiling ? sampleCeiling : value < -sampleCeiling ? -sampleCeiling : value;
}

// Whole-word access to a field of the mapped block. The Bridge's writes are full barriers (sequentially
// consistent); the app's are release stores after the ring entries they publish.
template <class T> T load(T& field)
{
    return std::atomic_ref<T>(field).load();
}
template <class T> T exchange(T& field, T value)
{
    return std::atomic_ref<T>(field).exchange(value);
}
template <class T> T increment(T& field)
{
    return std::atomic_ref<T>(field).fetch_add(1) + 1;
}
template <class T> bool compareExchange(T& field, T expected, T desired)
{
    return std::atomic_ref<T>(field).compare_exchange_strong(expected, desired);
}
template <class T> void publish(T& field, T value)
{
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

} // namespace bridge
} // namespace brovane::platform
