#pragma once
// One fuzz case of the Bridge over a block whose every word another process wrote (see
// platform/fuzz/bridge_block_input.h), shared by the libFuzzer entry and the seed replay of the tests: whatever
// the block holds, and however small it is made under the Bridge, the DAW gets finite samples within full scale
// and the Bridge neither crashes nor reads outside the block.
#include "plugins/bridge/bridge.h"
#include "plugins/synth/tests/vst_fakes.h"

#include "platform/fuzz/bridge_block_input.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace brovane::plugins::bridge::fuzz {

// False when a sample the DAW would get is not audio.
inline bool bridgeBlockFuzzCase(const std::uint8_t* data, std::size_t size)
{
    static const std::string name = "/BrovaneBridge-fuzz-bridge-" + std::to_string(::getpid());
    platform::SharedMemory::remove(name);
    std::uint64_t now = 100000;
    auto* bridge = new Bridge(name, {[&now] { return now; }, [&now] { ++now; }});
    bridge->initialize(nullptr);
    bool sane = true;
    if (bridge->block() != nullptr) {
        auto view = platform::SharedMemory::open(name, sizeof(platform::BridgeBlock));
        const platform::fuzz::BridgeBlockInput input =
            view ? platform::fuzz::layBridgeBlock(*view, data, size) : platform::fuzz::BridgeBlockInput{};
        view.reset();
        Steinberg::Vst::ProcessSetup setup{input.offline ? Steinberg::Vst::kOffline : Steinberg::Vst::kRealtime,
                                           Steinberg::Vst::kSample32, 512, 44100.0};
        bridge->setupProcessing(setup);
        const auto check = [&](const synth::testing::Block& block) {
            for (std::size_t i = 0; i < block.left.size(); ++i)
                for (const float sample : {block.left[i], block.right[i]})
                    if (!std::isfinite(sample) || std::fabs(sample) > platform::bridge::sampleCeiling)
                        sane = false;
        };
        for (const int frames : {512, 1, 300}) {
            synth::testing::Block block(frames);
            block.events.noteOn(0, 60, 0.5f);
            bridge->process(block.data);
            check(block);
            now += 20;
        }
        if (input.shrinkTo != 0) {
            platform::fuzz::shrinkBridgeBlock(name, input.shrinkTo);
            synth::testing::Block block(256);
            bridge->process(block.data);
            check(block);
            if (bridge->status() != BridgeStatus::channelClosed)
                sane = false;
        }
    }
    bridge->terminate();
    bridge->release();
    platform::SharedMemory::remove(name);
    return sane;
}

} // namespace brovane::plugins::bridge::fuzz
