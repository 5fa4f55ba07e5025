// Run by hand: the merge page's send task, the archive of a set of 200 performances and one 64 MB library on the
// drive written through the safe writer (the library streamed from its file), against writing the same archive's
// bytes, already in memory, through the safe writer alone (the baseline). "send_vs_write" should be at most 1.2.
#include "app/synth_model/sound_refs.h"
#include "app/synth_panels/synth_set_document.h"
#include "platform/safe_file.h"
#include "platform/temporary_folders.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

namespace {

using namespace brovane;
using synth_panels::Json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

synth_panels::SynthSetDocument twoHundredPerformances(const fs::path& library)
{
    Json performances = Json::object();
    for (int i = 0; i < 200; ++i) {
        Json part = Json::object();
        part["id"] = "Big.sf2|0|" + std::to_string(i % 128);
        part["name"] = "Zëri " + std::to_string(i);
        part["vol"] = 100;
        Json performance = Json::object();
        performance["pv"] = 2;
        performance["parts"] = Json::array({part});
        performances["Performanca " + std::to_string(i)] = std::move(performance);
    }
    return synth_panels::SynthSetDocument::fromSetJson(Json{{"performances", std::move(performances)}},
                                                       {{"Big.sf2", synth_panels::libraryFileAt(library)}}, "Bench");
}

void BM_SendSetArchive(benchmark::State& state)
{
    const platform::OwnTemporaryFolder folder("brovane_send_bench_", fs::temp_directory_path());
    const fs::path library = folder.path() / "Big.sf2";
    {
        std::vector<char> bytes(64u << 20);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 31 + (i >> 12));
        std::ofstream(library, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const synth_panels::SynthSetDocument document = twoHundredPerformances(library);
    const std::vector<std::uint8_t> encoded = document.toArchiveBytes();
    Clock::duration send{}, write{};
    for (auto _ : state) {
        const auto a = Clock::now();
        document.writeArchive(folder.path() / "Sent.vexsynth");
        const auto b = Clock::now();
        platform::writeFileSafely(folder.path() / "Plain.vexsynth", encoded);
        const auto c = Clock::now();
        send += b - a;
        write += c - b;
    }
    state.counters["bytes"] = static_cast<double>(encoded.size());
    state.counters["send_vs_write"] =
        std::chrono::duration<double>(send).count() / std::chrono::duration<double>(write).count();
}
BENCHMARK(BM_SendSetArchive)->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace
