// The harmoniser over a stream of note-on/off pairs with the harmony voice on, against the same stream with the
// harmony off and every message echoed, in the same run. The ratio of the two is what the added voice costs.
#include "app/devices/terca_harmonizer.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brovane::devices;

std::vector<MidiMessage> noteStream()
{
    std::vector<MidiMessage> stream;
    for (int i = 0; i < 4096; ++i) {
        const auto note = static_cast<std::uint8_t>(36 + (i * 7) % 60);
        const auto channel = static_cast<std::uint8_t>(i % 4);
        stream.push_back({static_cast<std::uint8_t>(0x90 | channel), note, 100});
        stream.push_back({static_cast<std::uint8_t>(0x80 | channel), note, 0});
    }
    return stream;
}

void run(benchmark::State& state, bool harmony)
{
    const auto stream = noteStream();
    TercaHarmonizer model;
    model.on = harmony;
    model.pass = !harmony;
    model.scale = "Hijaz";
    std::size_t sent = 0;
    for (auto _ : state) {
        for (const auto& message : stream) {
            sent += model.process(message).size();
        }
    }
    benchmark::DoNotOptimize(sent);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void BM_HarmonyOn(benchmark::State& state)
{
    run(state, true);
}
void BM_EchoOnly(benchmark::State& state)
{
    run(state, false);
}

BENCHMARK(BM_EchoOnly);
BENCHMARK(BM_HarmonyOn);

} // namespace
