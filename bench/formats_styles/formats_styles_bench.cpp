// Decoding every style of a 12-bank set, on one thread and while the set opens on the worker pool, against reading
// the bank files alone on one thread (the baseline of the same run).
#include "app/formats/korf_container.h"
#include "app/formats/set_document.h"
#include "app/formats/set_style.h"
#include "platform/worker_pool.h"
#include "testing/style_fixtures.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace brovane;

struct BankSet {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> files;

    BankSet()
    {
        folder = std::filesystem::temp_directory_path() / ("brovane_bench_styles_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        testing::StyleFixture style;
        for (int p = 0; p < 12; ++p) {
            testing::FixturePattern pattern;
            pattern.length = 1536;
            for (int n = 0; n < 16; ++n) {
                pattern.events.push_back(testing::styleNoteOn(n * 96, 36 + p, 100));
                pattern.events.push_back(testing::styleNoteOff(n * 96 + 48, 36 + p));
            }
            style.patterns.push_back(pattern);
        }
        for (int e = 0; e < 15; ++e) {
            testing::FixtureElement element;
            const int cvs = e < 4 ? 6 : 2;
            for (int c = 0; c < cvs; ++c) {
                testing::FixtureChordVariation cv;
                for (std::uint8_t t = 0; t < 8; ++t)
                    cv.refs.push_back({1, t, 1 + (e + c + t) % 12, 0, {}});
                element.chordVariations.push_back(cv);
            }
            style.elements[e] = element;
        }
        for (int bank = 0; bank < 12; ++bank) {
            std::vector<std::pair<formats::SharedBytes, formats::SharedBytes>> entries;
            for (int slot = 0; slot < 48; ++slot)
                for (const formats::KorfEntry& entry : style.item(slot).entries)
                    entries.emplace_back(entry.record, entry.chunk);
            files.push_back(folder / ("USER" + std::to_string(bank + 1) + ".STY"));
            formats::writeFileBytes(files.back(), formats::newKorfBank(entries));
        }
    }
    ~BankSet() { std::filesystem::remove_all(folder); }
};

const BankSet& bankSet()
{
    static const BankSet set;
    return set;
}

void ReadBankFiles(benchmark::State& state)
{
    for (auto _ : state)
        for (const auto& file : bankSet().files)
            benchmark::DoNotOptimize(formats::readFileBytes(file));
}

void ReadAndDecodeAllStyles(benchmark::State& state)
{
    for (auto _ : state)
        for (const auto& file : bankSet().files)
            for (const formats::KorfItem& item : formats::readKorfContainer(formats::readFileBytes(file)).items)
                benchmark::DoNotOptimize(formats::decodeSetStyle(item));
}

// Opening the set of these banks as the program does, every style decoded on the worker pool as its bank is walked
// and, as in the row above, dropped where it was decoded.
void ReadAndDecodeAllStylesOnAllCores(benchmark::State& state)
{
    for (auto _ : state) {
        const formats::SetDocument document = formats::readSetDocumentVisitingStyles(
            bankSet().folder, [](const formats::StyleBank&, const formats::KorfItem& item) {
                benchmark::DoNotOptimize(formats::decodeSetStyle(item));
            });
        benchmark::DoNotOptimize(document.banks.data());
    }
    state.counters["threads"] = static_cast<double>(platform::workerPoolSize() + 1);
}

// The set opened, then every decoded style kept until all are done, as decodeSetStyles hands them over.
void ReadAndDecodeAllStylesOnAllCoresKept(benchmark::State& state)
{
    for (auto _ : state) {
        formats::SetDocument document = formats::readSetDocument(bankSet().folder);
        std::vector<formats::KorfItem> items;
        for (formats::StyleBank& bank : document.banks)
            for (formats::KorfItem& item : bank.file.items)
                items.push_back(std::move(item));
        benchmark::DoNotOptimize(formats::decodeSetStyles(items));
    }
}

BENCHMARK(ReadBankFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAndDecodeAllStyles)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAndDecodeAllStylesOnAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadAndDecodeAllStylesOnAllCoresKept)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
