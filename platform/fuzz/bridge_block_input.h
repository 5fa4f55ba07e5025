#pragma once
// How a fuzz input becomes a bridge block written by a hostile or broken other side, for the fuzz cases of both
// sides (the Bridge's in plugins/bridge/fuzz, the app's link in app/synth_live/fuzz) and the seeds in
// bridge_block_seeds/ that the ordinary tests of both replay.
//
// Byte 0 steers the case: bit 0 offline processing, bits 1-3 a size to shrink the object to part-way (0: none),
// bit 4 keeps the input's own magic, version and size words instead of this layout's, bit 5 keeps the input's
// producer words instead of a living producer's. The next bytes overwrite the block from its start (header and MIDI
// ring), the rest is laid over the audio ring again and again.
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace brovane::platform::fuzz {

struct BridgeBlockInput {
    bool offline = false;
    std::size_t shrinkTo = 0; // 0: the object keeps its size
    bool rawHeader = false;
    bool rawProducer = false;
};

inline constexpr std::size_t shrinkSizes[8] = {0,   1, 64, 384, 8576, sizeof(BridgeBlock) - 8, sizeof(BridgeBlock) / 2,
                                               4096};

// Writes the input over the mapped block and says what else the case asks for.
inline BridgeBlockInput layBridgeBlock(SharedMemory& memory, const std::uint8_t* data, std::size_t size)
{
    BridgeBlockInput input;
    if (size == 0)
        return input;
    input.offline = (data[0] & 1) != 0;
    input.shrinkTo = shrinkSizes[(data[0] >> 1) & 7];
    input.rawHeader = (data[0] & 16) != 0;
    input.rawProducer = (data[0] & 32) != 0;
    ++data;
    --size;
    const std::size_t head = std::min(size, bridge_block::audioRing);
    std::memcpy(memory.data(), data, head);
    const std::size_t rest = size - head;
    if (rest > 0) {
        constexpr std::size_t ringBytes = sizeof(BridgeBlock) - bridge_block::audioRing;
        for (std::size_t at = 0; at < ringBytes; at += rest)
            std::memcpy(memory.data() + bridge_block::audioRing + at, data + head, std::min(rest, ringBytes - at));
    }
    if (!input.rawHeader && !input.rawProducer) {
        bridge_block::announceProducer(memory);
    }
    else if (!input.rawHeader) {
        memory.storeWord(bridge_block::magic, bridge_block::magicWord);
        memory.storeWord(bridge_block::version, bridge_block::versionWord);
        memory.storeWord(bridge_block::blockBytes, static_cast<std::uint32_t>(bridge_block::size));
    }
    else if (!input.rawProducer) {
        const std::uint32_t magic = memory.loadWord(bridge_block::magic);
        const std::uint32_t version = memory.loadWord(bridge_block::version);
        const std::uint32_t bytes = memory.loadWord(bridge_block::blockBytes);
        bridge_block::announceProducer(memory);
        memory.storeWord(bridge_block::version, version);
        memory.storeWord(bridge_block::blockBytes, bytes);
        memory.storeWord(bridge_block::magic, magic);
    }
    return input;
}

// Shrinks the object under `name` as another process of the user could.
inline void shrinkBridgeBlock(const std::string& name, std::size_t bytes)
{
    const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0)
        return;
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        // Nothing to do: the case goes on with the block whole.
    }
    ::close(fd);
}

// The seeds of `folder` (bridge_block_seeds/) and cuts of each (the first half, 33 bytes, one byte, none), named
// "<seed> <length>", for the tests that replay them on either side.
inline std::vector<std::pair<std::string, std::vector<std::uint8_t>>>
bridgeBlockSeedInputs(const std::filesystem::path& folder)
{
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::size_t cut :
             {bytes.size(), bytes.size() / 2, std::size_t{33}, std::size_t{1}, std::size_t{0}}) {
            const std::size_t length = std::min(cut, bytes.size());
            inputs.emplace_back(entry.path().filename().string() + " " + std::to_string(length),
                                std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)));
        }
    }
    return inputs;
}

} // namespace brovane::platform::fuzz
