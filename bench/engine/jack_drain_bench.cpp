// One second of 44.1 kHz frames through the engine into a JACK server at 48 kHz (dummy driver, 512-frame device
// requests), from the first frame written to the ring standing empty, against the server's own second in the same
// run: the time a JACK client takes to hear 48000 frames. A ratio near 1 means the engine keeps pace with the device;
// the ring's fill and the converter's latency show as a small excess. Run it alone: a loaded machine stretches both
// sides, but a JACK client that misses cycles shows as a larger ratio.

#include "engine/tests/engine_library.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using namespace brovane::engine::testing;
using Clock = std::chrono::steady_clock;

// Polls every millisecond; false when the limit passes first.
template <typename Condition> bool waitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(20))
{
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void BM_JackDrainOfASecondAt44100(benchmark::State& state)
{
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    JackServer server;
    if (!server.running()) {
        state.SkipWithError("jackd did not start");
        return;
    }
    // The listener goes before the engine's library: a JACK client closed after that library is unloaded crashes
    // in libjack.
    EngineLibrary bv;
    JackListener listener("brovane-listen", 48000 * 2);
    if (!listener.ok() || !bv.open() || bv.audio_config(u"brovane-listen", 44100, 512, 16, 0) != 0) {
        state.SkipWithError("the engine did not open on the JACK server");
        return;
    }
    const int ring = bv.stream_open();
    if (ring < 0) {
        state.SkipWithError("the engine opened no ring");
        return;
    }
    const std::vector<std::int16_t> second = sineFrames(44100, 0.5, 441.0, 44100);

    double drain = 0.0, serverSecond = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        int written = 0;
        const bool fed = waitFor([&] {
            written += bv.stream_write(ring, second.data() + 2 * written, std::min(1024, 44100 - written));
            return written == 44100;
        });
        const bool emptied = fed && waitFor([&] { return bv.stream_fill(ring) == 0; });
        const auto drained = Clock::now();
        listener.startRecording(48000);
        const bool heard = waitFor([&] { return listener.finished(); });
        const auto end = Clock::now();
        if (!emptied || !heard) {
            state.SkipWithError(!fed       ? "the ring stopped taking frames"
                                : !emptied ? "the device stopped draining the ring"
                                           : "the server stopped delivering frames");
            break;
        }
        const double d = std::chrono::duration<double>(drained - start).count();
        drain += d;
        serverSecond += std::chrono::duration<double>(end - drained).count();
        state.SetIterationTime(d);
    }
    bv.closeAllRings();
    if (serverSecond > 0.0) {
        state.counters["ratio_to_server_second"] = drain / serverSecond;
        state.counters["drain_s"] = drain / static_cast<double>(state.iterations());
        state.counters["server_second_s"] = serverSecond / static_cast<double>(state.iterations());
    }
}
BENCHMARK(BM_JackDrainOfASecondAt44100)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
