// Benchmarks of building a sample bank of the other model, each as a ratio against copying the source bank's bytes
// once in the same iterations (counter `build_vs_copy`: copy time / build time, 1 = as fast as one copy):
// - a 64 MiB Pa5X bank of 16-bit stereo samples built into a Pa4X bank (mixed to mono);
// - a 64 MiB Pa4X bank of 16-bit mono samples built into the Pa5X form.

#include "app/convert/conversion_banks.h"
#include "app/convert/pcm_bank_file.h"
#include "app/convert/pcm_body_conversion.h"
#include "app/formats/korf_container.h"

#include "testing/korf_builder.h"
#include "testing/pa4x_resource_fixtures.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>

namespace {

namespace bf = brovane::formats;
namespace bt = brovane::testing;

double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

constexpr std::size_t kSamples = 64;
constexpr std::size_t kSampleBytes = 1 << 20; // data bytes per sample: 64 MiB in all

// A bank of 64 samples of 1 MiB data each in the layout's form.
bf::SharedBytes bankOf(bt::ResourceLayout layout)
{
    const bool pa5x = layout == bt::ResourceLayout::Pa5X;
    bt::KorfBankBuilder builder(bt::KorfBankBuilder::Form::Long);
    for (std::size_t i = 0; i < kSamples; ++i) {
        bt::FixtureSample sample;
        sample.name = "Sample " + std::to_string(i);
        sample.id = bt::fixtureId(0x45, 0x2b, static_cast<std::uint32_t>(i));
        sample.channels = pa5x ? 2 : 1;
        sample.audio.resize(kSampleBytes / 2);
        for (std::size_t j = 0; j < sample.audio.size(); ++j)
            sample.audio[j] = static_cast<std::int16_t>((j * 7919 + i) & 0xFFFF);
        sample.slot = static_cast<std::uint8_t>(i);
        builder.addRaw(bt::longRecord({sample.name, 6, 0, sample.slot, 0x12, 0}, sample.id),
                       bt::chunk(0x1200, 0, 0x18, bt::pcmSampleBody(layout, sample)));
    }
    return bf::SharedBytes(bf::ByteVector(builder.build()));
}

template <typename Build> void measure(benchmark::State& state, const bf::SharedBytes& bank, Build build)
{
    const auto listing = bf::readKorfListing(bank);
    std::vector<std::uint8_t> copy(bank.size());
    double copyTime = 0;
    double buildTime = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        std::memcpy(copy.data(), bank.data(), bank.size());
        benchmark::DoNotOptimize(copy.data());
        const double t1 = threadSeconds();
        auto built = build(listing);
        benchmark::DoNotOptimize(built.data());
        const double t2 = threadSeconds();
        copyTime += t1 - t0;
        buildTime += t2 - t1;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bank.size()));
    state.counters["build_vs_copy"] = copyTime / buildTime;
}

void BM_Pa5xStereoBankToPa4x(benchmark::State& state)
{
    const auto bank = bankOf(bt::ResourceLayout::Pa5X);
    measure(state, bank, [](const bf::KorfListing& listing) {
        std::vector<brovane::convert::PcmBankItem> items;
        for (const auto& entry : listing.entries)
            items.emplace_back(entry, std::nullopt);
        return brovane::convert::buildPcmBankFile(items, 0, listing.entries.at(0),
                                                  brovane::convert::pa5xBodiesAsPa4x());
    });
}
BENCHMARK(BM_Pa5xStereoBankToPa4x)->Unit(benchmark::kMillisecond);

void BM_Pa4xBankToPa5x(benchmark::State& state)
{
    const auto bank = bankOf(bt::ResourceLayout::Pa4X);
    measure(state, bank, [](const bf::KorfListing& listing) {
        return brovane::convert::buildPa5xPcmBankFile(listing.entries, listing.entries.at(0));
    });
}
BENCHMARK(BM_Pa4xBankToPa5x)->Unit(benchmark::kMillisecond);

} // namespace
