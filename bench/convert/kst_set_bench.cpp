// Writing a whole Pa4X set as a new Pa5X set against the file work it cannot avoid, in one run: a set of 13 style
// banks of 48 styles, 10 pad banks and 200 MiB of samples, converted and written (every archive read back), against
// reading the same source files and writing as many files of the same total size, each flushed the same way.
// Counter `kst_vs_baseline`: conversion time / baseline time (target: within 3).
#include "app/convert/kst_set_writer.h"
#include "app/convert/kst_template_style.h"
#include "app/formats/bytes.h"
#include "app/formats/set_document.h"
#include "platform/safe_file.h"
#include "testing/pa4x_to_pa5x_fixtures.h"
#include "testing/scratch_folder.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace brovane;
namespace fs = std::filesystem;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void WritePa4xSetAsKst(benchmark::State& state)
{
    testing::ScratchFolder scratch;
    const fs::path source = scratch / "Large.SET";
    const fs::path templateSet = scratch / "Template.KST";
    testing::writeLargePa4xSet(source, {});
    testing::writePa5xTemplateSet(templateSet);
    const formats::SharedBytes templateStyle = formats::readFileBytes(*convert::pickTemplateStg(templateSet));
    const formats::SharedBytes pad(testing::templatePadArchive());
    const formats::SharedBytes keyboardSet(testing::templateKeyboardSetArchive());

    double conversion = 0;
    double baseline = 0;
    int run = 0;
    for (auto _ : state) {
        const fs::path target = scratch / ("Large" + std::to_string(run) + ".KST");
        const fs::path plain = scratch / ("Plain" + std::to_string(run++));
        auto start = std::chrono::steady_clock::now();
        const convert::SetConversionReport report = convert::writeKstSetFromPa4x(
            formats::readSetDocument(source), templateStyle, target, keyboardSet, templateSet, pad);
        conversion += secondsSince(start);
        if (!report.notConverted.empty())
            state.SkipWithError(report.notConverted.front().c_str());

        std::vector<std::uintmax_t> sizes;
        for (const fs::path& file : testing::filesBelow(target))
            sizes.push_back(fs::file_size(file));
        start = std::chrono::steady_clock::now();
        std::size_t largest = 0;
        for (const fs::path& file : testing::filesBelow(source))
            largest = std::max(largest, formats::readFileBytes(file).size());
        for (const std::uintmax_t size : sizes)
            largest = std::max(largest, static_cast<std::size_t>(size));
        const formats::ByteVector buffer(std::max<std::size_t>(largest, 1), 0x5A);
        fs::create_directory(plain);
        for (std::size_t i = 0; i < sizes.size(); ++i)
            platform::writeNewFileSafely(plain / std::to_string(i),
                                         std::span(buffer.data(), static_cast<std::size_t>(sizes[i])));
        baseline += secondsSince(start);
        state.PauseTiming();
        fs::remove_all(target);
        fs::remove_all(plain);
        state.ResumeTiming();
        state.counters["files"] = static_cast<double>(sizes.size());
    }
    state.counters["kst_vs_baseline"] = conversion / baseline;
}
BENCHMARK(WritePa4xSetAsKst)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

} // namespace
