#pragma once
// Named shared memory between this program and its plug-ins, and the layout of the bridge block through which a
// DAW's Brovane Bridge plug-in plays the synth. The block is per user: its name carries the user id, it is made
// readable and writable by its owner only, and the app opens a block only when the user owns it and nobody
// else may touch it.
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
    SharedMemory(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t* data_;
    std::size_t size_;
};

// The bridge block: byte offsets of its fields. The plug-in writes the DAW's rate, block counter, lead, largest
// block, MIDI ring with its write count and the audio read count; the app writes its heartbeat, attached flag,
// MIDI read count, audio write count and the audio ring. Counts are free-running and wrap at 2^32.
namespace bridge_block {
inline constexpr std::size_t size = 139648;
inline constexpr std::uint32_t magicWord = 0x52425642; // the bytes "BVBR"
inline constexpr std::uint32_t versionWord = 1;
inline constexpr std::size_t magic = 0;
inline constexpr std::size_t version = 4;
inline constexpr std::size_t sampleRate = 8;
inline constexpr std::size_t blockCounter = 12;
inline constexpr std::size_t appHeartbeat = 16;
inline constexpr std::size_t appAttached = 20;
inline constexpr std::size_t ownerToken = 24;
inline constexpr std::size_t targetLead = 28;
inline constexpr std::size_t underruns = 32;
inline constexpr std::size_t maxBlock = 36;
inline constexpr std::size_t midiOverflows = 40;
inline constexpr std::size_t midiWrite = 64;
inline constexpr std::size_t midiRead = 128;
inline constexpr std::size_t audioWrite = 192;
inline constexpr std::size_t audioRead = 256;
inline constexpr std::size_t midiRing = 384; // entries of message word and position word
inline constexpr std::uint32_t midiEntries = 1024;
inline constexpr std::size_t audioRing = 8576; // frames of float32 left and right
inline constexpr std::uint32_t audioFrames = 16384;

// This user's block name.
std::string name();
} // namespace bridge_block

} // namespace brovane::platform
