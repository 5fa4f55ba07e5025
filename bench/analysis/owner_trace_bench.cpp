// The owner trace of two sets of 500 styles each, half of them shared, against only reading the same two sets (their
// documents, resource indexes and audio keys): the comparison should cost at most about twice the reading.
#include "app/analysis/memory_optimizer.h"
#include "app/analysis/owner_trace.h"
#include "app/formats/set_document.h"
#include "app/merge/resource_index.h"

#include "testing/korf_builder.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <stdexcept>

namespace {

using namespace brovane;
namespace fs = std::filesystem;

// 500 dense styles in banks of 48: content below 250 is shared with the other set, the rest its own.
void writeSet(const fs::path& folder, int ownContent)
{
    testing::FileTree files;
    std::optional<testing::KorfBankBuilder> bank;
    int bankNumber = 0;
    const auto flush = [&] {
        if (bank)
            files["STYLE/USER" + std::string(bankNumber < 10 ? "0" : "") + std::to_string(bankNumber) + ".STY"] =
                bank->build();
    };
    for (int i = 0; i < 500; ++i) {
        if (i % 48 == 0) {
            flush();
            bank.emplace(testing::KorfBankBuilder::Form::Long);
            ++bankNumber;
        }
        testing::StyleFixture style = testing::denseStyleFixture();
        const int content = i < 250 ? i : ownContent + i;
        // Every pattern gets notes of its own from the content number, in tick order within the pattern length.
        for (std::size_t p = 0; p < style.patterns.size(); ++p) {
            std::vector<formats::PatternEvent> events;
            for (int n = 0; n < 16; ++n) {
                const int key = 24 + (content * 7 + static_cast<int>(p) * 3 + n * (1 + content % 5)) % 80;
                events.push_back(testing::styleNoteOn(n * 96, key, 90));
                events.push_back(testing::styleNoteOff(n * 96 + 48, key));
            }
            style.patterns[p].events = std::move(events);
        }
        const std::string name = "Style " + std::to_string(content);
        const auto slot = static_cast<std::uint8_t>(i % 48);
        bank->add({name, 2, 17, slot, 6, 0}, 0x0600, style.dataPayload());
        bank->add({name, 7, 17, slot, 9, 1}, 0x0901, style.settingsPayload());
    }
    flush();
    testing::writeTree(folder, files);
}

struct Sets {
    testing::ScratchFolder scratch;
    fs::path a = scratch.path() / "A.SET";
    fs::path b = scratch.path() / "B.SET";
    Sets()
    {
        writeSet(a, 10000);
        writeSet(b, 20000);
        // A set that did not save, or styles that do not decode, would time nothing worth comparing.
        const analysis::OwnerTraceResult trace = analysis::runOwnerTrace(a.string(), b.string());
        if (trace.mine.styles.size() != 500 || trace.theirs.styles.size() != 500 || trace.styleMatches.size() < 250)
            throw std::logic_error(
                "the benchmark sets are not as written: " + std::to_string(trace.mine.styles.size()) + " styles, " +
                std::to_string(trace.styleMatches.size()) + " matches");
    }
};

Sets& sets()
{
    static Sets shared;
    return shared;
}

void BM_RunOwnerTrace(benchmark::State& state)
{
    Sets& s = sets();
    for (auto _ : state)
        benchmark::DoNotOptimize(analysis::runOwnerTrace(s.a.string(), s.b.string()));
}
BENCHMARK(BM_RunOwnerTrace)->Unit(benchmark::kMillisecond);

void BM_ReadTheTwoSets(benchmark::State& state)
{
    Sets& s = sets();
    for (auto _ : state)
        for (const fs::path& set : {s.a, s.b}) {
            benchmark::DoNotOptimize(formats::readSetDocument(set));
            benchmark::DoNotOptimize(merge::readResourceIndexOfFolder(set));
            benchmark::DoNotOptimize(analysis::readPcmAudioKeys(set));
        }
}
BENCHMARK(BM_ReadTheTwoSets)->Unit(benchmark::kMillisecond);

} // namespace
