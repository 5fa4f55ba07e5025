// The synth's whole effect chain under load: 16 parts, each holding one note through three of the heaviest inserts
// (reverb, ensemble, phaser) and all three sends, with every master-bus stage on, in 512-frame blocks at 48 kHz.
// A second engine renders the same chain after its notes ended and 60 s of silence went by, so that every filter,
// comb and line tail has decayed into the denormal range. Counters: "sound_x_realtime" and "silence_x_realtime" are
// how many times faster than real time a block renders (at least 10 is the aim), "silence_vs_sound" the time of a
// silent block over that of a sounding one (at most 1: a silent tail must not cost more than sound). Run it as
// taskset -c <core> so that both stay on one core.
#include "app/synth_engine/synth_engine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using namespace brovane::synth_engine;

constexpr int kRate = 48000;
constexpr std::size_t kBlock = 512;

struct OneZone final : SoundSource {
    ZonePtr zone;
    std::string name() const override { return "bench"; }
    ZoneList zonesFor(int, int, int, int, int, bool) const override { return {zone}; }
};

std::shared_ptr<OneZone> sineSource()
{
    auto data = std::make_shared<SampleFrames>(4400);
    for (std::size_t i = 0; i < data->size(); ++i)
        (*data)[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * i / 100.0)));
    SynthZone z;
    z.sampleData = data;
    z.end = z.loopEnd = static_cast<int>(data->size());
    z.sampleRate = 44000;
    z.rootKey = 69;
    z.release = 0.05;
    auto source = std::make_shared<OneZone>();
    source->zone = std::make_shared<const SynthZone>(z);
    return source;
}

std::unique_ptr<SynthEngine> loadedEngine()
{
    auto engine = std::make_unique<SynthEngine>(SoundSourceList{sineSource()}, kRate);
    for (auto& strip : engine->strips) {
        strip.inserts[0].setKind("reverb");
        strip.inserts[1].setKind("ensemble");
        strip.inserts[2].setKind("phaser");
        strip.low = 2;
        strip.cut = 60;
    }
    engine->effects.applyJson(nlohmann::ordered_json::parse(
        R"({"pre": 30, "sync": "1/8", "bus": {"eqOn": true, "lowG": 2, "lmG": -1, "hmG": 1, "highG": 2,
            "compOn": true, "excOn": true, "width": 1.3, "out": 1, "limOn": true}})"));
    for (int channel = 0; channel < SynthEngine::partCount; ++channel) {
        const auto status = static_cast<std::uint8_t>(0xB0 | channel);
        engine->handleMidi({status, 91, 60});
        engine->handleMidi({status, 93, 60});
        engine->handleMidi({status, 94, 60});
        engine->handleMidi({static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(45 + channel), 100});
    }
    return engine;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_EffectChainWithSoundAndAfterSilence(benchmark::State& state)
{
    std::vector<std::int16_t> block(kBlock * 2);
    auto sounding = loadedEngine();
    auto silent = loadedEngine();
    for (int i = 0; i < 20; ++i) {
        sounding->render(block.data(), block.size());
        silent->render(block.data(), block.size());
    }
    for (int channel = 0; channel < SynthEngine::partCount; ++channel)
        silent->handleMidi({static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(45 + channel), 0});
    for (std::size_t done = 0; done < static_cast<std::size_t>(60 * kRate); done += kBlock)
        silent->render(block.data(), block.size());

    std::chrono::steady_clock::duration soundTime{}, silenceTime{};
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        sounding->render(block.data(), block.size());
        const auto b = std::chrono::steady_clock::now();
        silent->render(block.data(), block.size());
        const auto c = std::chrono::steady_clock::now();
        soundTime += b - a;
        silenceTime += c - b;
        benchmark::DoNotOptimize(block.data());
    }
    const double n = static_cast<double>(state.iterations());
    const double blockSeconds = kBlock / static_cast<double>(kRate);
    state.counters["sound_x_realtime"] = blockSeconds / (seconds(soundTime) / n);
    state.counters["silence_x_realtime"] = blockSeconds / (seconds(silenceTime) / n);
    state.counters["silence_vs_sound"] = seconds(silenceTime) / seconds(soundTime);
}

} // namespace

BENCHMARK(BM_EffectChainWithSoundAndAfterSilence)->Unit(benchmark::kMicrosecond);
