// The engine-stream pump against writing the same blocks straight into the ring, in the same run: 10,000 pump
// ticks (10 s at 1 kHz) on the stand-in engine, whose device takes 48 frames per millisecond, rendering a sine;
// the baseline renders and writes the same number of 128-frame blocks directly. Also the automatic buffer on
// against off. The pump's CPU share of the 10 s is its time over 10 s.
#include "app/devices/audio_output.h"
#include "app/devices/engine_binding.h"
#include "app/devices/tests/engine/engine_stub.h"
#include "platform/dynlib.h"
#include "testing/manual_ui_thread.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

using namespace brovane;

const bool stubChosen = [] {
    ::setenv("BROVANE_VST_DLL", ENGINE_STUB_PATH, 1);
    return true;
}();

EngineStubState& stub()
{
    static platform::DynamicLibrary same;
    if (!same.isOpen())
        same.open(ENGINE_STUB_PATH);
    return *same.function<EngineStubState* (*)()>("stub_state")();
}

struct SineRender {
    double phase = 0.0;
    void operator()(std::int16_t* s, std::size_t n)
    {
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            s[i] = s[i + 1] = static_cast<std::int16_t>(16384.0 * std::sin(phase));
            phase += 2.0 * M_PI * 440.0 / 48000.0;
        }
    }
};

constexpr int ticks = 10'000;
constexpr int framesPerTick = 48;

int pumpTicks(bool autoBuffer)
{
    stub() = EngineStubState{};
    stub().latencyMs = 10.6667f;
    stub().sincePullUs = -1;
    testing::ManualUiThread ui;
    devices::setAudioEnvironment({&ui, nullptr, nullptr, nullptr, nullptr});
    devices::setAutoBufferEnabled(autoBuffer);
    auto out = devices::openAudioOutput(16, 0xFFFFFFFFu, 512, 48000);
    out->start(SineRender{});
    for (int i = 0; i < ticks; ++i) {
        stub().fill = std::max(stub().fill - framesPerTick, 0);
        out->pumpEngineStream();
    }
    const int writes = stub().writes;
    out->close();
    devices::setAudioEnvironment({});
    return writes;
}

void BM_Pump10s(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(pumpTicks(false));
    state.counters["blocks"] = pumpTicks(false);
}

void BM_Pump10sAutoBuffer(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(pumpTicks(true));
}

// The same blocks rendered and written straight into the ring.
void BM_DirectWrites(benchmark::State& state)
{
    const int blocks = pumpTicks(false);
    auto write = reinterpret_cast<std::int32_t (*)(std::int32_t, const std::int16_t*, std::int32_t)>(
        devices::vstLibrary()->symbol("bv_stream_write"));
    std::vector<std::int16_t> block(256);
    for (auto _ : state) {
        stub() = EngineStubState{};
        stub().ringOpen = 1;
        SineRender render;
        for (int b = 0; b < blocks; ++b) {
            render(block.data(), block.size());
            stub().fill = 0;
            benchmark::DoNotOptimize(write(0, block.data(), 128));
        }
    }
    state.counters["blocks"] = blocks;
}

BENCHMARK(BM_Pump10s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pump10sAutoBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectWrites)->Unit(benchmark::kMillisecond);

} // namespace
