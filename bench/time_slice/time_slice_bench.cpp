// Time Slice on a 30 s 44.1 kHz stereo loop, each against its baseline in the same run: attack detection against
// reading the WAV, and building a kit of 127 stereo slices against writing the same files.
#include "app/time_slice/kit_builder.h"

#include "testing/time_slice_fixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

namespace {

using namespace brovane;

style_ops::LoopAudio thirtySecondLoop()
{
    const std::size_t frames = 30 * 44100;
    style_ops::LoopAudio loop{{std::vector<std::int16_t>(frames), std::vector<std::int16_t>(frames)}, 44100};
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        x = x * 1664525u + 1013904223u;
        const double since = static_cast<double>(i % 11025);
        const double hit = 20000.0 * std::exp(-since / 1500.0) * std::sin(since * 0.2);
        loop.channels[0][i] = static_cast<std::int16_t>(hit + static_cast<int>(x >> 26) - 32);
        loop.channels[1][i] = static_cast<std::int16_t>(-hit / 2);
    }
    return loop;
}

struct Fixture {
    style_ops::LoopAudio loop = thirtySecondLoop();
    std::vector<std::uint8_t> wav = style_ops::writeLoopWav(loop);
    testing::ScratchFolder set;
    merge::ResourceIndexPtr index;
    std::optional<style_ops::TimeSliceTemplate> kitTemplate;
    style_ops::SlicedAudio sliced;

    Fixture()
    {
        testing::ResourceSetSpec spec;
        testing::addTimeSliceTemplate(spec, {testing::ResourceLayout::Pa4X, true, 49, 3, 9, 0, "Template", 0x70});
        testing::writeTree(set.path(), testing::resourceSetFiles(spec));
        index = merge::readResourceIndexOfFolder(set.path());
        kitTemplate = style_ops::findTimeSliceTemplates(*index).at(0);
        std::vector<std::int64_t> starts;
        for (std::int64_t s = 0; s < 127; ++s)
            starts.push_back(s * static_cast<std::int64_t>(loop.frameCount()) / 127);
        sliced = style_ops::SlicedAudio{loop, starts};
    }
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

void BM_ReadLoopWav(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(style_ops::readTimeSliceWav(fixture().wav));
}
BENCHMARK(BM_ReadLoopWav)->Unit(benchmark::kMillisecond);

void BM_DetectSlicePoints(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(style_ops::detectSlicePoints(fixture().loop, 0.5));
}
BENCHMARK(BM_DetectSlicePoints)->Unit(benchmark::kMillisecond);

void BM_BuildKit127StereoSlices(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        testing::ScratchFolder kit;
        style_ops::TimeSliceKitBuilder(f.index, *f.kitTemplate, f.sliced, "Bench", 1).build(kit.path());
    }
}
BENCHMARK(BM_BuildKit127StereoSlices)->Unit(benchmark::kMillisecond);

void BM_WriteSameBytes(benchmark::State& state)
{
    Fixture& f = fixture();
    testing::ScratchFolder built;
    style_ops::TimeSliceKitBuilder(f.index, *f.kitTemplate, f.sliced, "Bench", 1).build(built.path());
    const testing::FileTree files = testing::readTree(built.path());
    for (auto _ : state) {
        testing::ScratchFolder copy;
        testing::writeTree(copy.path(), files);
    }
}
BENCHMARK(BM_WriteSameBytes)->Unit(benchmark::kMillisecond);

} // namespace
