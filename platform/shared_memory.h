#pragma once
// Named shared memory between this program and its plug-ins, and the layout of the bridge block through which a
// DAW's Brovane Bridge plug-in plays the synth. The block is per user: its name carries the user id, it is made
// readable and writable by its owner only, and the app opens a block only when the user owns it and nobody
// else may touch it.
#include "platform/bridge_block.h"
#include "platform/bus_guard.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace brovane::platform {

class SharedMemory {
  public:
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // An existing block of at least `size` bytes owned by this user with no rights for others; none otherwise.
    // Never creates one.
    static std::unique_ptr<SharedMemory> open(const std::string& name, std::size_t size);
    // Makes (or reuses) the block, zero-filled when new, mode 0600. For the side that owns it.
    static std::unique_ptr<SharedMemory> create(const std::string& name, std::size_t size);
    static void remove(const std::string& name);

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    // The object behind the mapping still holds every mapped byte. Another process of the user may shrink it at
    // any time, also between this answer and the next access: every access goes through guarded() as well.
    bool intact() const;
    // Runs work with a bus error inside the mapping (the block cut short by another process while it is read or
    // written) turned into an early end: false then. The rules of runBusGuarded hold for work.
    template <class Work> bool guarded(Work& work) const { return busGuarded(data_, size_, work); }

    // 32-bit little-endian words shared with another process: each read and write is one atomic access.
    std::uint32_t loadWord(std::size_t offset) const
    {
        return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(data_ + offset))
            .load(std::memory_order_acquire);
    }
    void storeWord(std::size_t offset, std::uint32_t value) const
    {
        std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(data_ + offset))
            .store(value, std::memory_order_release);
    }

  private:
    SharedMemory(std::uint8_t* data, std::size_t size, int fd) : data_(data), size_(size), fd_(fd) {}
    std::uint8_t* data_;
    std::size_t size_;
    int fd_;
};

// The bridge block (platform/bridge_block.h): byte offsets of its fields. The plug-in writes the DAW's rate, block
// counter, lead, largest block, MIDI ring with its write count and the audio read count; the app writes its
// heartbeat, attached flag, MIDI read count, audio write count and the audio ring. Counts are free-running and wrap
// at 2^32.
namespace bridge_block {
inline constexpr std::size_t size = sizeof(BridgeBlock);
inline constexpr std::uint32_t magicWord = BridgeBlock::magicWord;
inline constexpr std::uint32_t versionWord = BridgeBlock::versionWord;
inline constexpr std::size_t magic = offsetof(BridgeBlock, magic);
inline constexpr std::size_t version = offsetof(BridgeBlock, version);
inline constexpr std::size_t sampleRate = offsetof(BridgeBlock, sampleRate);
inline constexpr std::size_t blockCounter = offsetof(BridgeBlock, blockCounter);
inline constexpr std::size_t appHeartbeat = offsetof(BridgeBlock, appHeartbeat);
inline constexpr std::size_t appAttached = offsetof(BridgeBlock, appAttached);
inline constexpr std::size_t ownerToken = offsetof(BridgeBlock, ownerToken);
inline constexpr std::size_t targetLead = offsetof(BridgeBlock, targetLead);
inline constexpr std::size_t underruns = offsetof(BridgeBlock, underruns);
inline constexpr std::size_t maxBlock = offsetof(BridgeBlock, maxBlock);
inline constexpr std::size_t midiOverflows = offsetof(BridgeBlock, midiOverflows);
inline constexpr std::size_t blockBytes = offsetof(BridgeBlock, blockBytes);
inline constexpr std::size_t producerPid = offsetof(BridgeBlock, producerPid);
inline constexpr std::size_t producerStartLow = offsetof(BridgeBlock, producerStartLow);
inline constexpr std::size_t producerStartHigh = offsetof(BridgeBlock, producerStartHigh);
inline constexpr std::size_t midiWrite = offsetof(BridgeBlock, midiWrite);
inline constexpr std::size_t midiRead = offsetof(BridgeBlock, midiRead);
inline constexpr std::size_t audioWrite = offsetof(BridgeBlock, audioWrite);
inline constexpr std::size_t audioRead = offsetof(BridgeBlock, audioRead);
inline constexpr std::size_t midiRing = offsetof(BridgeBlock, midiRing); // entries of message word and position word
inline constexpr std::uint32_t midiEntries = BridgeBlock::midiEntries;
inline constexpr std::size_t audioRing = offsetof(BridgeBlock, audioRing); // frames of float32 left and right
inline constexpr std::uint32_t audioFrames = BridgeBlock::audioFrames;

// The block's name: the one of BROVANE_BRIDGE_BLOCK when that is a valid name of its own (a slash, then up to 200
// characters without one), else this user's `/BrovaneBridge-<uid>`. The app and the plug-in both ask here, so a
// test (or a second setup) that names its own block meets no running program's.
std::string name();
// The name was chosen through the environment.
bool nameFromEnvironment();

// The start time of process `pid` (clock ticks since boot), 0 when no such process is visible.
std::uint64_t processStartTime(std::uint32_t pid);
// Writes the header of this layout with this process as its producer, as a Bridge does (for a producer that writes
// the block through this class: test and benchmark stand-ins of the plug-in).
void announceProducer(const SharedMemory& block);
// The producer the header announces is a living process: the number is in use and its process started when the
// announcement says.
bool producerAlive(const SharedMemory& block);
} // namespace bridge_block

} // namespace brovane::platform
