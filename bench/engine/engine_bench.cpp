// The engine's hot paths against baselines in the same run:
//  - one 512-frame block of the pipeline (4 rings, the fast engine, 17 empty slots, the float writer) against a
//    memcpy of the same ring frames, and as a share of the block's time at 48 kHz;
//  - bv_decode of a 5-minute 44.1 kHz stereo WAV against sndfile-convert of it to a float WAV;
//  - bv_render_note of a 10-second note of the test instrument against real time;
//  - one 512-frame block with 17 test instruments each playing a note and 4 rings, as a share of the block's time.

#include "engine/bv_api.h"
#include "engine/pipeline.h"
#include "engine/plugin_slot.h"
#include "engine/sample_writers.h"
#include "platform/dynlib.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace brovane::engine;

// Fills interleaved stereo with a repeating ramp that depends only on the sample index, so each
// block holds the same non-negative values from 0 to 16383. Index 443 gives 16391, which the mask
// wraps to 7. The context pointer is ignored.
void fastEngine(void*, std::int16_t* buffer, std::int32_t frames)
{
    // The count is in samples, two per frame: 512 frames fill 1024 values.
    for (std::int32_t i = 0; i < 2 * frames; ++i)
        buffer[i] = static_cast<std::int16_t>((i * 37) & 0x3FFF);
}

// One device request through the pipeline into a float stereo buffer.
void playBlock(EngineState& engine, MixBuffers& mix, std::vector<float>& device, std::int32_t frames)
{
    // The device buffer must hold two floats per requested frame. The writer receives the offset
    // with each piece, so a piece of m frames lands at its own place in the block.
    runBlockPipeline(engine, mix, frames, [&](const float* l, const float* r, std::int32_t offset, std::int32_t m) {
        writeEndpointSamples(device.data(), brovane::platform::AudioSampleFormat::Float32, 2, offset, l, r, m, false);
    });
}

// Only playBlock counts as iteration time. The memcpy baseline runs right after it in the same
// iteration, so both are measured under the same machine load.
void BM_Pipeline512(benchmark::State& state)
{
    constexpr int kBlock = 512;
    EngineState engine;
    MixBuffers mix;
    int context = 0;
    // fastEngine never reads its context, so this local only supplies an address.
    setFastEngine(engine.fast, &fastEngine, &context);
    std::vector<std::int16_t> source(2 * kBlock);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::int16_t>(std::lround(8000.0 * std::sin(0.01 * static_cast<double>(i))));
    for (StreamRing& ring : engine.rings)
        ring.open();
    std::vector<float> device(2 * kBlock);
    // The baseline copies what the rings hold for one block: 4 x 512 stereo float frames.
    std::vector<float> ringFrames(4 * 2 * kBlock, 0.25f);
    // 4096 floats, so the baseline moves 16 KiB per iteration.
    std::vector<float> copy(ringFrames.size());

    double pipeline = 0.0, baseline = 0.0;
    for (auto _ : state) {
        // Each ring gets one fresh block before the clock starts, which keeps the cost of writing
        // out of the measured time.
        for (StreamRing& ring : engine.rings)
            ring.write(source.data(), kBlock);
        const auto start = Clock::now();
        playBlock(engine, mix, device, kBlock);
        const auto middle = Clock::now();
        std::memcpy(copy.data(), ringFrames.data(), ringFrames.size() * sizeof(float));
        // Makes the compiler assume the copied bytes are read. Without it the memcpy could be
        // dropped or moved past the second clock reading.
        benchmark::ClobberMemory();
        const auto end = Clock::now();
        pipeline += std::chrono::duration<double>(middle - start).count();
        baseline += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
        benchmark::DoNotOptimize(device.data());
        benchmark::DoNotOptimize(copy.data());
    }
    const double iterations = static_cast<double>(state.iterations());
    // Both sums cover the same iterations, so their ratio equals the ratio of the means.
    if (baseline > 0.0)
        state.counters["ratio_to_memcpy"] = pipeline / baseline;
    // A 512-frame block lasts about 10.67 ms at 48 kHz, so a mean of 0.107 ms reads as 1 percent.
    state.counters["percent_of_block"] = 100.0 * (pipeline / iterations) / (kBlock / 48000.0);
}
BENCHMARK(BM_Pipeline512)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Decode5MinuteWav(benchmark::State& state)
{
    brovane::platform::DynamicLibrary library;
    // Each lookup depends on the one before, so a library that does not open leaves both pointers
    // null and a single check covers every case.
    auto decode = library.open(BROVANE_VST_LIBRARY) ? library.function<decltype(&bv_decode)>("bv_decode") : nullptr;
    auto release = decode ? library.function<decltype(&bv_free)>("bv_free") : nullptr;
    if (decode == nullptr || release == nullptr) {
        state.SkipWithError("library missing");
        return;
    }
    // Checked before the song is written, so a machine without the tool leaves no folder behind.
    if (std::system("command -v sndfile-convert >/dev/null 2>&1") != 0) {
        state.SkipWithError("sndfile-convert not installed");
        return;
    }
    // The process id keeps the files of two simultaneous runs apart.
    const fs::path folder = fs::temp_directory_path() / ("brovane-engine-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path input = folder / "song.wav";
    const fs::path output = folder / "tool.wav";
    // 13,230,000 frames, an exact multiple of 44100, so the loop below writes 300 one-second
    // blocks with no remainder.
    const std::int64_t frames = 44100LL * 300;
    {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(input.c_str(), SFM_WRITE, &info);
        std::vector<float> block(2 * 44100);
        for (std::int64_t done = 0; done < frames; done += 44100) {
            // Both channels carry the same sine of about 440 Hz. Adding done to the frame index i
            // / 2 carries the phase across block borders, so the tone has no jump each second.
            for (std::size_t i = 0; i < block.size(); i += 2)
                block[i] = block[i + 1] =
                    0.3f *
                    static_cast<float>(std::sin(0.0627 * static_cast<double>(done + static_cast<std::int64_t>(i / 2))));
            sf_writef_float(file, block.data(), 44100);
        }
        sf_close(file);
    }
    const std::string p = input.string();
    // Widens byte by byte, which gives the right UTF-16 only for an ASCII path.
    const std::u16string path(p.begin(), p.end());
    const std::string command =
        "sndfile-convert -float32 '" + input.string() + "' '" + output.string() + "' >/dev/null 2>&1";

    double library_ = 0.0, baseline = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        float* samples = nullptr;
        std::int64_t got = 0;
        std::int32_t rate = 0, channels = 0;
        // Comparing the frame count also rejects a decode that returns success but stops short of
        // the full song.
        if (decode(path.c_str(), &samples, &got, &rate, &channels, nullptr, 0) != 0 || got != frames) {
            state.SkipWithError("decode failed");
            // Leaves the loop instead of returning, so the temporary folder is still removed
            // below.
            break;
        }
        // Freed before the second clock reading, so the release is part of the decode time. The
        // baseline in turn includes starting a process and writing its output file.
        release(samples);
        const auto middle = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sndfile-convert failed");
            break;
        }
        const auto end = Clock::now();
        library_ += std::chrono::duration<double>(middle - start).count();
        baseline += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    if (baseline > 0.0)
        state.counters["ratio_to_sndfile_convert"] = library_ / baseline;
    fs::remove_all(folder);
}
BENCHMARK(BM_Decode5MinuteWav)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

const std::string kInstrumentModule = std::string(BROVANE_TEST_VST3_DIR) + "/BrovaneTest.vst3";

void BM_RenderNote10Seconds(benchmark::State& state)
{
    // The engine opens its device on the first load: the Null endpoint of test mode, without a sound server.
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ::setenv("JACK_DEFAULT_SERVER", ("brovane-none-" + std::to_string(::getpid())).c_str(), 1);
    brovane::platform::DynamicLibrary library;
    if (!library.open(BROVANE_VST_LIBRARY)) {
        state.SkipWithError("library missing");
        return;
    }
    auto load = library.function<decltype(&bv_load)>("bv_load");
    auto unload = library.function<decltype(&bv_unload)>("bv_unload");
    auto render = library.function<decltype(&bv_render_note)>("bv_render_note");
    const std::u16string path(kInstrumentModule.begin(), kInstrumentModule.end());
    // The null checks come first, so load is called only once all three functions were found.
    if (load == nullptr || unload == nullptr || render == nullptr || load(0, path.c_str(), u"", nullptr, 0) != 0) {
        state.SkipWithError("test instrument not loaded");
        return;
    }
    constexpr int kFrames = 48000 * 10;
    std::vector<float> out(2 * kFrames);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // A render counts only if it returns all 480,000 frames; out holds twice that many floats
        // for stereo.
        if (render(0, 60, 100, kFrames - 4800, kFrames, 48000, out.data()) != kFrames) {
            state.SkipWithError("render failed");
            break;
        }
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        seconds += took;
        state.SetIterationTime(took);
        benchmark::DoNotOptimize(out.data());
    }
    unload(0);
    // Rendered seconds over seconds spent: five renders taking 0.5 s in total give 100. The guard
    // avoids a division by zero when the first render fails.
    if (seconds > 0.0)
        state.counters["times_faster_than_real_time"] = 10.0 * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_RenderNote10Seconds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Unlike BM_Pipeline512, this installs no fast engine and has no memcpy baseline; the load comes
// from the instruments and the rings.
void BM_Pipeline512With17Instruments(benchmark::State& state)
{
    constexpr int kBlock = 512;
    EngineState engine;
    // Slots load against a device that counts as running; the benchmark itself plays the blocks.
    engine.running.store(true);
    engine.deviceRate.store(48000);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        std::u16string error;
        if (loadPlugin(engine, slot, kInstrumentModule, slot % 2 == 0 ? "Brovane Synth" : "Brovane Test Mono", error) !=
            0) {
            state.SkipWithError("test instrument not loaded");
            return;
        }
        // Slots 0 and 1 both send 0x90, and slot 16 sends 0x9F. Without the subtraction slot 16
        // would send 0xA0, which is not a note-on. No note-off is queued, so the notes are never
        // released during the measurement.
        queueMidi(*engine.slots[static_cast<std::size_t>(slot)], slot == 0 ? 0x90 : 0x90 + slot - 1, 48 + slot, 100);
    }
    MixBuffers mix;
    std::vector<std::int16_t> source(2 * kBlock, 1200);
    for (StreamRing& ring : engine.rings)
        ring.open();
    std::vector<float> device(2 * kBlock);
    double pipeline = 0.0;
    for (auto _ : state) {
        for (StreamRing& ring : engine.rings)
            ring.write(source.data(), kBlock);
        const auto start = Clock::now();
        playBlock(engine, mix, device, kBlock);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        pipeline += took;
        state.SetIterationTime(took);
        benchmark::DoNotOptimize(device.data());
    }
    // Moving each slot out hands it over for teardown; running is cleared only after the last one.
    for (auto& slot : engine.slots)
        teardownSlot(std::move(slot));
    engine.running.store(false);
    state.counters["percent_of_block"] =
        100.0 * (pipeline / static_cast<double>(state.iterations())) / (kBlock / 48000.0);
}
BENCHMARK(BM_Pipeline512With17Instruments)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
