// Importing a Kontakt 5-7 instrument of 2,000 zones over 200 NCW samples, against decoding the same NCW files alone
// in the same run: the conversion's share (reading the preset, finding and cutting the samples, writing the SF2)
// is the ratio above 1.
#include "app/formats/bytes.h"
#include "app/sampler/import/instrument_import.h"
#include "app/sampler/import/ncw_decoder.h"
#include "testing/kontakt_fixtures.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>

namespace {

using namespace brovane;
using namespace brovane::testing::kontakt;
using Clock = std::chrono::steady_clock;

constexpr int sampleCount = 200;
constexpr int zoneCount = 2000;

// The library on disk: Instruments/Big.nki and Samples/s<i>.ncw, half a second of a tone each.
std::filesystem::path writeLibrary(const std::filesystem::path& root)
{
    brovane::testing::FileTree files;
    std::vector<ByteVector> paths;
    for (int i = 0; i < sampleCount; ++i) {
        std::vector<std::int32_t> tone(24000);
        const double hz = 110.0 * std::pow(2.0, (i % 48) / 12.0);
        for (std::size_t k = 0; k < tone.size(); ++k) {
            tone[k] = static_cast<std::int32_t>(std::lround(9000.0 * std::sin(2 * std::numbers::pi * hz * k / 48000)));
        }
        const std::string name = "s" + std::to_string(i) + ".ncw";
        files["Lib/Samples/" + name] = brovane::testing::encodeNcw({tone}, {.sampleRate = 48000});
        paths.push_back(relativePath("Samples", name));
    }
    std::vector<ZoneEntry> zones;
    for (int z = 0; z < zoneCount; ++z) {
        ZoneFields fields;
        fields.fileIndex = static_cast<std::uint32_t>(z % sampleCount);
        fields.lowKey = fields.highKey = fields.rootKey = 24 + (z % sampleCount) % 80;
        // Ten velocity layers share each sample.
        fields.lowVelocity = 1 + 12 * (z / sampleCount);
        fields.highVelocity = fields.lowVelocity + 11;
        zones.push_back({0, structure(154, zonePrivateData(fields, 154), {})});
    }
    const ByteVector preset =
        joined({fileList61(paths), programChunk("Big", {structure(90, groupPrivateData({"G"}), {})}, zones)});
    files["Lib/Instruments/Big.nki"] = niItem({appIdFrame(2), presetFrame(preset)});
    brovane::testing::writeTree(root, files);
    return root / "Lib/Instruments/Big.nki";
}

void BM_KontaktImportAgainstNcwDecoding(benchmark::State& state)
{
    const brovane::testing::ScratchFolder folder;
    const std::filesystem::path instrument = writeLibrary(folder.path());
    double importing = 0.0;
    double baseline = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const sampler::ImportResult result = sampler::importInstrumentFile(instrument, std::nullopt);
        const auto middle = Clock::now();
        for (int i = 0; i < sampleCount; ++i) {
            const formats::SharedBytes bytes =
                formats::readFileBytes(folder / "Lib/Samples" / ("s" + std::to_string(i) + ".ncw"));
            benchmark::DoNotOptimize(sampler::decodeNcwMono({bytes.data(), bytes.size()}));
        }
        const auto end = Clock::now();
        benchmark::DoNotOptimize(result.first.data());
        importing += std::chrono::duration<double>(middle - start).count();
        baseline += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    if (baseline > 0.0) {
        state.counters["ratio_to_ncw_decoding"] = importing / baseline;
    }
}
BENCHMARK(BM_KontaktImportAgainstNcwDecoding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
