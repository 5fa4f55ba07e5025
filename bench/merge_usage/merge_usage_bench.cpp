// The Sound usage graph of a full set (13 banks of 48 styles, 10 Pad banks and 12 Keyboard Set banks) as a ratio
// against decoding its styles alone; and one Sound replace preview for a Sound that 300 styles call, as a ratio
// against decoding those styles. Both sides are timed in the same iterations, so the machine's load tilts neither.
#include "app/merge/sound_replace.h"
#include "app/merge_screens/sound_usage_builders.h"

#include "testing/scratch_folder.h"
#include "testing/sound_usage_fixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

namespace bt = brovane::testing;
namespace ms = brovane::merge_screens;
using brovane::formats::SoundAddress;

// The one address that ties the second benchmark together: the fixture writes styles calling it,
// stylesOf() filters by it, and the replace plan starts from it.
constexpr SoundAddress kCalled{121, 64, 7};

// The document is optional because it can only be read once the constructor body has written the
// tree to disk.
struct FullSet {
    FullSet()
    {
        // Of the 13 * 48 = 624 styles, 300 are asked to call kCalled, so the second benchmark
        // works on a little under half of them.
        bt::writeTree(scratch / "Full.SET", bt::fullUsageSet(13, 300, kCalled));
        document.emplace(brovane::formats::readSetDocument(scratch / "Full.SET"));
    }
    bt::ScratchFolder scratch;
    std::optional<brovane::formats::SetDocument> document;
};

// Built on the first call, which both benchmarks make before their loops, so writing and reading
// the set is in neither timing.
FullSet& fullSet()
{
    static FullSet set;
    return set;
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// With a null address every style is taken and none is decoded; otherwise each style is decoded to
// see whether it calls the address. The pointers lead into the set's own banks, so the set must
// outlive them and stay unchanged.
std::vector<const brovane::formats::KorfItem*> stylesOf(const brovane::formats::SetDocument& set,
                                                        const SoundAddress* calling)
{
    std::vector<const brovane::formats::KorfItem*> styles;
    for (const auto& bank : set.banks)
        for (const auto& style : bank.file.items)
            if (!calling || ms::decodeStyleItem(style).soundAddresses().contains(*calling))
                styles.push_back(&style);
    return styles;
}

// The baseline for both ratios. Summing the address counts gives every decode a result that is
// used, so the work cannot be dropped.
std::size_t decodeStyles(const std::vector<const brovane::formats::KorfItem*>& styles)
{
    std::size_t addresses = 0;
    for (const auto* style : styles)
        addresses += ms::decodeStyleItem(*style).soundAddresses().size();
    return addresses;
}

void BM_SetSoundUsageAgainstDecodingTheStyles(benchmark::State& state)
{
    const auto& set = *fullSet().document;
    const auto styles = stylesOf(set, nullptr);
    double decodeTime = 0;
    double graphTime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(decodeStyles(styles));
        decodeTime += since(start);
        start = std::chrono::steady_clock::now();
        // The graph lives until the end of the iteration, after graphTime has been taken, so
        // freeing it is not counted.
        const brovane::merge::SoundUsageGraph graph = ms::setSoundUsage(nullptr, set);
        benchmark::DoNotOptimize(graph.usersByAddress.size());
        graphTime += since(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["decode_ms"] = 1000.0 * decodeTime / n;
    state.counters["graph_ms"] = 1000.0 * graphTime / n;
    state.counters["ratio_graph_vs_decode"] = decodeTime > 0 ? graphTime / decodeTime : 0.0;
}
// The framework's own time covers the decoding and the graph together; the counters hold the two
// apart.
BENCHMARK(BM_SetSoundUsageAgainstDecodingTheStyles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReplacePreviewOf300StylesAgainstDecodingThem(benchmark::State& state)
{
    const auto& set = *fullSet().document;
    const std::set<brovane::merge::SoundPlaceKind> kinds(brovane::merge::allSoundPlaceKinds().begin(),
                                                         brovane::merge::allSoundPlaceKinds().end());
    // Collected before the loop, because finding the callers decodes the whole set and would swamp
    // the baseline.
    const auto callers = stylesOf(set, &kCalled);
    double decodeTime = 0;
    double planTime = 0;
    std::size_t places = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(decodeStyles(callers));
        decodeTime += since(start);
        start = std::chrono::steady_clock::now();
        // Plans a move from 121, 64, 7 to 121, 64, 8 over all kinds of place. The set is const
        // here and the plan is not carried out, so every iteration meets the same 300 callers.
        const brovane::merge::SoundReplacePlan plan =
            brovane::merge::planSoundReplace(set, kCalled, SoundAddress{121, 64, 8}, kinds);
        places = plan.places.size();
        planTime += since(start);
    }
    const double n = static_cast<double>(state.iterations());
    // Reports the callers actually found, so a fixture that wrote another number would show beside
    // the ratio.
    state.counters["styles"] = static_cast<double>(callers.size());
    state.counters["places"] = static_cast<double>(places);
    state.counters["decode_ms"] = 1000.0 * decodeTime / n;
    state.counters["preview_ms"] = 1000.0 * planTime / n;
    // Both sums cover the same iterations, so their ratio needs no division by n; the test avoids
    // dividing by a zero baseline.
    state.counters["ratio_preview_vs_decode"] = decodeTime > 0 ? planTime / decodeTime : 0.0;
}
BENCHMARK(BM_ReplacePreviewOf300StylesAgainstDecodingThem)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
