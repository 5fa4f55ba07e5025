#pragma once
// The plug-in's side of the DAW bridge block for tests: the block made through the same shared memory layer under a
// name of the test's own, announced as a living producer, and removed again when the fake goes.
#include "platform/bridge_block.h"
#include "platform/shared_memory.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_live::test {

namespace block = platform::bridge_block;

struct FakePlugin {
    // `rate` 0: a DAW that names no rate of its own, so the app keeps its card's.
    explicit FakePlugin(std::string blockName, std::uint32_t rate = 48000, std::uint32_t largestBlock = 256)
        : name(std::move(blockName))
    {
        platform::SharedMemory::remove(name);
        memory = platform::SharedMemory::create(name, block::size);
        block::announceProducer(*memory);
        memory->storeWord(block::sampleRate, rate);
        memory->storeWord(block::targetLead, 1024);
        memory->storeWord(block::maxBlock, largestBlock);
    }
    // The producer's handshake, as a Bridge writes it when it claims the block.
    void announce(std::uint32_t pid, std::uint64_t start) const
    {
        set(block::producerStartLow, static_cast<std::uint32_t>(start));
        set(block::producerStartHigh, static_cast<std::uint32_t>(start >> 32));
        set(block::producerPid, pid);
    }
    ~FakePlugin() { platform::SharedMemory::remove(name); }

    std::uint32_t word(std::size_t offset) const { return memory->loadWord(offset); }
    void set(std::size_t offset, std::uint32_t value) const { memory->storeWord(offset, value); }
    // One DAW process call.
    void process() const { set(block::blockCounter, word(block::blockCounter) + 1); }
    void sendMidi(std::uint32_t message) const
    {
        const std::uint32_t w = word(block::midiWrite);
        set(block::midiRing + 8 * (w & (block::midiEntries - 1)), message);
        set(block::midiWrite, w + 1);
    }
    // The DAW consumes every queued frame; returns the left channel.
    std::vector<double> consume() const
    {
        std::vector<double> left;
        for (std::uint32_t r = word(block::audioRead); r != word(block::audioWrite); ++r) {
            float value = 0;
            std::memcpy(&value, memory->data() + block::audioRing + 8 * (r & (block::audioFrames - 1)), 4);
            left.push_back(value);
        }
        set(block::audioRead, word(block::audioWrite));
        return left;
    }

    std::string name;
    std::unique_ptr<platform::SharedMemory> memory;
};

} // namespace brovane::synth_live::test
