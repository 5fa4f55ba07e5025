#pragma once
// One fuzz case of the app's bridge link over a block whose every word another process wrote (see
// platform/fuzz/bridge_block_input.h), shared by the libFuzzer entry and the seed replay of the tests: every value
// the link hands on stays in its range, and a block made smaller under the link ends it as broken, without a
// signal.
#include "app/synth_live/bridge_link.h"
#include "platform/fuzz/bridge_block_input.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace brovane::synth_live::fuzz {

// False when the link handed on a value out of its range.
inline bool bridgeLinkFuzzCase(const std::uint8_t* data, std::size_t size)
{
    namespace block = platform::bridge_block;
    static const std::string name = "/BrovaneBridge-fuzz-link-" + std::to_string(::getpid());
    platform::SharedMemory::remove(name);
    auto plugin = platform::SharedMemory::create(name, block::size);
    if (!plugin)
        return true;
    const platform::fuzz::BridgeBlockInput input = platform::fuzz::layBridgeBlock(*plugin, data, size);
    plugin.reset();
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    auto link = BridgeLink::open(name, [&now] { return now; });
    bool sane = true;
    if (link) {
        std::array<std::int16_t, 2 * 300> frames{};
        for (std::size_t i = 0; i < frames.size(); ++i)
            frames[i] = static_cast<std::int16_t>(i * 211);
        for (int round = 0; round < 3; ++round) {
            if (round == 2 && input.shrinkTo != 0)
                platform::fuzz::shrinkBridgeBlock(name, input.shrinkTo);
            for (const std::vector<int>& message : link->readMidi()) {
                if (message.size() < 2 || message.size() > 3 || message[0] < 0x80 || message[0] > 0xFF)
                    sane = false;
                for (std::size_t k = 1; k < message.size(); ++k)
                    if (message[k] < 0 || message[k] > 127)
                        sane = false;
            }
            const int queued = link->queuedFrames();
            const int free = link->freeFrames();
            if (queued < 0 || queued > static_cast<int>(block::audioFrames) || free < 0 ||
                free > static_cast<int>(block::audioFrames))
                sane = false;
            const int written = link->writeBlock(frames.data(), 300);
            if (written < 0 || written > 300)
                sane = false;
            const int lead = link->targetLead();
            const int largest = link->maxBlock();
            if (lead < 0 || lead > static_cast<int>(BridgeLink::largestLead) || largest < 0 ||
                largest > static_cast<int>(BridgeLink::largestLead) || link->dawSampleRate() < 0)
                sane = false;
            link->isAlive();
            now += std::chrono::milliseconds(400);
        }
        if (input.shrinkTo != 0 && !link->broken())
            sane = false;
        link.reset();
    }
    platform::SharedMemory::remove(name);
    return sane;
}

} // namespace brovane::synth_live::fuzz
