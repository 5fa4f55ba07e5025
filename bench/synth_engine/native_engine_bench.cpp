// The outside engine's costs against the built-in work they stand beside, each pair in one run:
// map_vs_resolve is describing TimGM6mb's piano (every note and velocity) to the stand-in engine over resolving the
// same zones in the SynthEngine alone; pump_vs_render is one bridge pump tick refilling 1280 frames of the ring over
// rendering those frames into a plain buffer.
#include "app/synth_engine/native_synth_engine.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_live/bridge_link.h"
#include "app/synth_model/engine_access.h"
#include "app/synth_model/sound_font_bank.h"
#include "platform/shared_memory.h"
#include "testing/manual_ui_thread.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace {

using namespace brovane;

const std::filesystem::path gmBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

synth_engine::SoundSourceList gmSources()
{
    std::ifstream in(gmBank, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return {synth_model::parseSoundFont("TimGM6mb", bytes)};
}

void BM_MapSoundAgainstResolvingZones(benchmark::State& state)
{
    ::setenv("BROVANE_ENGINE_DLL", BROVANE_VEX_ENGINE, 1);
    synth_engine::SynthEngine synth(gmSources(), 48000);
    std::chrono::steady_clock::duration mapTime{}, resolveTime{};
    for (auto _ : state) {
        auto engine = synth_engine::NativeSynthEngine::create(48000);
        if (!engine) {
            state.SkipWithError("no engine library");
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(engine->mapSound(synth, 0, 0, 0, false));
        const auto t1 = std::chrono::steady_clock::now();
        std::size_t zones = 0;
        for (int note = 0; note < 128; ++note)
            for (int velocity = 1; velocity <= 127; ++velocity)
                zones += synth.resolveZones(0, 0, 0, note, velocity, false).size();
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(zones);
        mapTime += t1 - t0;
        resolveTime += t2 - t1;
        engine->free();
    }
    state.counters["map_vs_resolve"] = seconds(mapTime) / seconds(resolveTime);
}
BENCHMARK(BM_MapSoundAgainstResolvingZones)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PumpTickAgainstPlainRender(benchmark::State& state)
{
    namespace block = platform::bridge_block;
    const std::string name = "/brovane-bridge-bench-" + std::to_string(::getpid());
    auto plugin = platform::SharedMemory::create(name, block::size);
    block::announceProducer(*plugin);
    plugin->storeWord(block::sampleRate, 48000);
    plugin->storeWord(block::targetLead, 1024);
    plugin->storeWord(block::maxBlock, 256);

    auto sources = gmSources();
    synth_engine::SynthEngine pumped(sources, 48000), plain(sources, 48000);
    for (auto* synth : {&pumped, &plain})
        for (int note : {48, 55, 60, 64, 67, 72})
            synth->handleMidi({0x90, static_cast<std::uint8_t>(note), 100});
    brovane::testing::ManualUiThread ui;
    synth_live::BridgeWindowHooks hooks;
    hooks.engine = [&pumped] { return synth_model::EngineAccess::unshared(&pumped); };
    synth_live::BridgeConnection bridge(ui, hooks, name);
    bridge.bridgeWatchTick();
    if (!bridge.linked()) {
        state.SkipWithError("no bridge link");
        platform::SharedMemory::remove(name);
        return;
    }
    std::vector<std::int16_t> buffer(2 * 128);
    std::chrono::steady_clock::duration pumpTime{}, renderTime{};
    for (auto _ : state) {
        // The DAW took everything: the tick refills target 1280 frames.
        plugin->storeWord(block::audioRead, plugin->loadWord(block::audioWrite));
        const auto t0 = std::chrono::steady_clock::now();
        bridge.bridgePumpTick();
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i)
            plain.render(buffer.data(), buffer.size());
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(buffer.data());
        pumpTime += t1 - t0;
        renderTime += t2 - t1;
    }
    state.counters["pump_vs_render"] = seconds(pumpTime) / seconds(renderTime);
    bridge.disconnectBridge();
    platform::SharedMemory::remove(name);
}
BENCHMARK(BM_PumpTickAgainstPlainRender)->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace
