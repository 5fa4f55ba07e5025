// The converter's folder table made again, as it is on every change of the page, for a large Pa5X set: 5,000 styles
// in 120 folders, 10 pad and 10 keyboard-set folders, Sounds that play 14,000 samples, split over three output sets.
// Against sorting the set's 5,000 style paths once, timed in the same iterations. Counters: `rebuild_ms` (target:
// under 50) and `rebuild_vs_sort`.
#include "app/convert/converter_screen_state.h"
#include "app/convert/folder_table_card.h"
#include "testing/screens/page_context_fixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace brovane;
namespace fs = std::filesystem;

constexpr int kStyles = 5000;
constexpr int kStyleFolders = 120;
constexpr int kSamples = 14000;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string folderName(int i)
{
    return "Folder " + std::to_string(i);
}

formats::KstDocument largeKst(const fs::path& path)
{
    formats::KstDocument kst;
    kst.path = path;
    for (int i = 0; i < kStyles; ++i) {
        formats::KstStyle style;
        style.name = "Style " + std::to_string(i);
        style.fileName = "STYLE/" + folderName(i % kStyleFolders) + "/" + std::to_string(i / kStyleFolders) + " " +
                         style.name + ".stg";
        kst.styles.push_back(std::move(style));
    }
    for (int i = 0; i < 200; ++i) {
        kst.padFiles.push_back({"Pad", "PAD/Pads " + std::to_string(i % 10) + "/" + std::to_string(i) + ".pdc", {}});
        kst.keyboardSetFiles.push_back(
            {"Set", "KEYBOARDSET/Sets " + std::to_string(i % 10) + "/" + std::to_string(i) + ".ksc", {}});
    }
    return kst;
}

// Every row calls 40 of the set's 700 Sounds and plays their samples: 14,000 samples over the Sounds, 20 each, too many
// bytes for one Pa4X, so that every output set counts its own.
convert::KstResourceUsage largeUsage(const formats::KstDocument& kst)
{
    convert::KstResourceUsage usage;
    usage.rows = convert::kstUsageRowsOf(kst);
    constexpr int sounds = kSamples / 20;
    for (std::size_t r = 0; r < usage.rows.size(); ++r)
        for (int k = 0; k < 40; ++k) {
            const int sound = static_cast<int>((r * 37 + static_cast<std::size_t>(k) * 11) % sounds);
            usage.rows[r].sounds.insert("121/64/" + std::to_string(sound));
            for (int s = 0; s < 20; ++s)
                usage.rows[r].samples.insert(std::to_string(sound * 20 + s));
        }
    for (int s = 0; s < kSamples; ++s)
        usage.sampleSizes[std::to_string(s)] = 150000 + s; // 2.1 GB: more than one Pa4X holds
    for (const auto& [id, size] : usage.sampleSizes)
        usage.totalSampleBytes += size;
    for (int d = 0; d < 60; ++d)
        usage.drumKitAddresses.insert("121/64/" + std::to_string(d * 10));
    usage.usedSampleCount = kSamples;
    usage.soundCount = sounds;
    usage.drumKitCount = 60;
    return usage;
}

void FolderTableRebuild(benchmark::State& state)
{
    testing::PageContextFixture context;
    merge::MergeWorkspace workspace(context.folder / "sesioni.json", false);
    convert::ConverterReaders readers;
    readers.readKst = largeKst;
    readers.analyseUsage = largeUsage;
    auto page = std::make_shared<convert::ConverterScreenState>(workspace, context.context, nullptr, readers);
    page->switchDirection(false);
    fs::create_directories(context.folder / "Large.KST");
    context.fileDialogs.answerNext((context.folder / "Large.KST").string());
    page->open();
    page->setOutputSetCount(3);
    if (!page->stats() || page->rows().size() != kStyleFolders + 20) {
        state.SkipWithError("the set did not open with its statistics");
        return;
    }
    std::vector<std::string> paths;
    for (const formats::KstStyle& style : page->kstSource()->styles)
        paths.push_back(style.fileName);

    double rebuild = 0;
    double sort = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const convert::FolderTableCard card = convert::folderTableCard(*page);
        benchmark::DoNotOptimize(card.loads.size());
        rebuild += secondsSince(start);
        std::vector<std::string> sorted = paths;
        start = std::chrono::steady_clock::now();
        std::sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
        sort += secondsSince(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rebuild_ms"] = 1000.0 * rebuild / n;
    state.counters["sort_ms"] = 1000.0 * sort / n;
    state.counters["rebuild_vs_sort"] = sort > 0 ? rebuild / sort : 0.0;
}
BENCHMARK(FolderTableRebuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
