// The identical-samples finder over 5,000 samples of 8,192 frames in 20 .PCM banks (every 25th sample repeats the audio
// of the one before it under its own id), against reading the same 20 banks whole. Each run gets a fresh index: the
// finder's verdicts are kept with the index, and a second run on the same one would only look them up.
#include "app/merge/resource_index.h"
#include "app/viewers/identical_samples.h"

#include "testing/pa4x_resource_fixtures.h"
#include "testing/scratch_folder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

namespace {

using namespace brovane;

constexpr int kBanks = 20;
constexpr int kPerBank = 250;
constexpr std::size_t kFrames = 8192;

std::string bankPath(int bank)
{
    char name[32];
    std::snprintf(name, sizeof name, "PCM/RAM%02d.PCM", bank + 1);
    return name;
}

struct SampleSet {
    testing::ScratchFolder scratch;
    std::filesystem::path folder = scratch / "A.SET";
    SampleSet()
    {
        testing::FixtureResources r;
        r.layout = testing::ResourceLayout::Pa4X;
        for (int n = 0; n < kBanks * kPerBank; ++n) {
            testing::FixtureSample s;
            s.name = "S" + std::to_string(n);
            s.id = testing::fixtureId(0x49, 0x44, static_cast<std::uint32_t>(n));
            const int seed = n % 25 == 24 ? n - 1 : n; // the repeat of the sample before it
            s.audio.resize(kFrames);
            for (std::size_t i = 0; i < kFrames; ++i)
                s.audio[i] = static_cast<std::int16_t>((seed * 7919 + static_cast<int>(i) * 131) % 65536 - 32768);
            s.pcmBank = static_cast<std::uint8_t>(n / kPerBank);
            s.slot = static_cast<std::uint8_t>(n % kPerBank);
            r.samples.push_back(std::move(s));
        }
        testing::FileTree files;
        for (int bank = 0; bank < kBanks; ++bank)
            files[bankPath(bank)] = testing::pcmBank(r, static_cast<std::uint8_t>(bank)).bytes;
        testing::writeTree(folder, files);
    }
};

SampleSet& sampleSet()
{
    static SampleSet instance;
    return instance;
}

void BM_ReadTheBanksWhole(benchmark::State& state)
{
    sampleSet(); // written before the first measure
    for (auto _ : state) {
        std::size_t total = 0;
        for (int bank = 0; bank < kBanks; ++bank)
            total += formats::readFileBytes(sampleSet().folder / bankPath(bank)).size();
        benchmark::DoNotOptimize(total);
    }
}

void BM_FindIdenticalSamples(benchmark::State& state)
{
    std::size_t groups = 0;
    merge::ResourceIndexPtr index;
    for (auto _ : state) {
        // Building the index and letting the last one go stay outside the measure.
        state.PauseTiming();
        index.reset();
        index = merge::readResourceIndexOfFolder(sampleSet().folder);
        state.ResumeTiming();
        groups = viewers::findIdenticalSamples(index).size();
        benchmark::DoNotOptimize(groups);
    }
    state.counters["groups"] = static_cast<double>(groups);
}

} // namespace

BENCHMARK(BM_ReadTheBanksWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindIdenticalSamples)->Unit(benchmark::kMillisecond);
