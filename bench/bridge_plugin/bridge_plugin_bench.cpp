// One process call of Brovane Bridge (512 frames, 64 note events and 64 parameter points, the app's side keeping
// the ring filled) against the block's own duration at 48 kHz; and the allocations made inside the calls.
#include "plugins/bridge/bridge.h"
#include "plugins/synth/tests/vst_fakes.h"

#include "platform/shared_memory.h"
#include "testing/allocation_hooks.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>

namespace {

// True only around the process call in the loop below, so allocations made by the setup, by
// topping up the ring or by the benchmark library are not counted.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

} // namespace

// Defined outside the unnamed namespace because it needs external linkage: code in other
// translation units has to be able to link to it.
void brovaneNoteAllocation()
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

namespace {

using namespace brovane;
using namespace brovane::plugins::bridge;
using platform::BridgeBlock;
namespace shared = platform::bridge;
using Clock = std::chrono::steady_clock;
constexpr int frames = 512;
constexpr double blockSeconds = frames / 48000.0;

void BM_BridgeProcess(benchmark::State& state)
{
    const std::string name = "/BrovaneBridge-bench-" + std::to_string(::getpid());
    auto* b = new Bridge(name);
    b->initialize(nullptr);
    // The host's order of calls matters: the sample rate and block size have to be set before the
    // component is made active, and processing starts last.
    Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, frames, 48000.0};
    b->setupProcessing(setup);
    b->setActive(true);
    b->setProcessing(true);
    BridgeBlock& block = *b->block();
    shared::publish(block.appAttached, 1);

    plugins::synth::testing::Block data(frames);
    // Offsets run from 0 to 504, so every note falls inside the 512-frame block; pitches run from
    // 36 to 99 over 16 channels.
    for (int i = 0; i < 64; ++i)
        data.events.noteOn(i * 8, static_cast<Steinberg::int16>(36 + i), 0.7f, static_cast<Steinberg::int16>(i % 16));
    for (int i = 0; i < 8; ++i) {
        std::vector<std::pair<Steinberg::int32, double>> points;
        // The latest point is at 7 * 64 + 7 = 455, inside the block, and the values go from 1/9 to
        // 8/9.
        for (int p = 0; p < 8; ++p)
            points.emplace_back(p * 64 + i, (p + 1) / 9.0);
        data.changes.add(static_cast<Steinberg::Vst::ParamID>(i * 131 + 7), points);
    }

    double total = 0;
    long calls = 0;
    for (auto _ : state) {
        // The app's side between two blocks: MIDI taken, the ring topped up, a heartbeat.
        shared::publish(block.midiRead, shared::load(block.midiWrite));
        std::uint32_t w = shared::load(block.audioWrite);
        // Fills up to 1,536 pending frames, two blocks more than one call spans. The slots are
        // written first and the new write position published afterwards, so the reader is never
        // offered a frame that is not there yet.
        while (shared::pending(w, shared::load(block.audioRead)) < 1024 + frames) {
            block.audioRing[shared::audioSlot(w)] = {0.25f, -0.25f};
            ++w;
        }
        shared::publish(block.audioWrite, w);
        shared::publish(block.appHeartbeat, shared::load(block.appHeartbeat) + 1);

        counting.store(true);
        const auto start = Clock::now();
        b->process(data.data);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        counting.store(false);
        benchmark::DoNotOptimize(data.left.data());
        // Only the process call counts as iteration time; the app's side of the work stays out of
        // it.
        state.SetIterationTime(took);
        total += took;
        ++calls;
    }
    // Mean call time over block time: a block lasts about 10.67 ms, so a mean of 0.107 ms gives
    // about 0.01.
    state.counters["share_of_block"] = total / static_cast<double>(calls) / blockSeconds;
    // A total over all calls, not a mean per call.
    state.counters["allocations"] = static_cast<double>(allocations.load());
    // Read before the bridge is terminated and released, since the block was obtained from it.
    state.counters["underruns"] = shared::load(block.underruns);
    b->terminate();
    b->release();
    platform::SharedMemory::remove(name);
}

BENCHMARK(BM_BridgeProcess)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

} // namespace
