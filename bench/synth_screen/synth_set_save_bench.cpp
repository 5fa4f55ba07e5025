// Run by hand: the synth's own set with one stored performance playing an added 200 MB library.
// - Save Set again over the folder of an earlier save, the library unchanged (so it is moved over, not copied),
//   against writing only the set's JSON files as a folder without the library (the baseline). "save_vs_json"
//   should be at most 1.5 (argument 1, the same file; argument 0 compares the library's bytes with the copy).
// - Exporting the performances as one archive (the library streamed into it), against copying the library file
//   alone (the baseline). "export_vs_copy" should be at most 1.3.
#include "app/devices/tests/audio_fakes.h"
#include "app/synth_model/synth_set_body.h"
#include "app/synth_model/synth_set_folder.h"
#include "app/synth_screen/synth_screen_state.h"
#include "testing/screens/page_context_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

namespace {

using namespace brovane;
using shell::Json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct SetWithBigLibrary {
    testing::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    synth_screen::SynthScreenServices services;
    fs::path library = fx.folder.path() / "Big.sf2";
    std::unique_ptr<synth_screen::SynthScreenState> window;

    SetWithBigLibrary()
    {
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        {
            std::vector<char> bytes(200u << 20);
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>(i * 13 + (i >> 10));
            std::ofstream(library, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        fx.settings.set("soundFonts", Json::array({library.string()}));
        fx.settings.set("synthPresets",
                        Json::parse(R"({"Dasma": {"pv": 2, "parts": [{"id": "Big.sf2|0|0", "on": true}]}})"));
        services.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
        services.soundList = [] { return std::vector<synth_engine::SynthSound>{}; };
        window = std::make_unique<synth_screen::SynthScreenState>(fx.context, services);
        window->initState();
    }
    ~SetWithBigLibrary()
    {
        window.reset();
        devices::setAudioEnvironment({});
    }
};

// Argument 0: the library is played from where it was added, so an unchanged one is known by its bytes; 1: it is
// played from the set folder's own copy (as after the set was saved and its library taken from there), the same file.
void BM_SaveSetWithUnchangedLibrary(benchmark::State& state)
{
    SetWithBigLibrary set;
    const fs::path folder = set.fx.folder.path() / "Dasma.VEXSYNTH";
    if (!set.window->synthSetSession().saveSynthSetTo(folder)) {
        state.SkipWithError("the first save failed");
        return;
    }
    if (state.range(0) == 1)
        set.fx.settings.set("soundFonts", Json::array({(folder / "LIBRARY" / "Big.sf2").string()}));
    const synth_model::SynthSetSources sources{set.fx.settings, {}};
    Clock::duration save{}, json{};
    for (auto _ : state) {
        const auto a = Clock::now();
        const bool saved = set.window->synthSetSession().saveSynthSetTo(folder);
        const auto b = Clock::now();
        synth_model::writeSynthSetFolder(set.fx.folder.path() / "Json.VEXSYNTH",
                                         synth_model::buildSetDocument(sources, true), {});
        const auto c = Clock::now();
        benchmark::DoNotOptimize(saved);
        save += b - a;
        json += c - b;
    }
    state.counters["save_vs_json"] = seconds(save) / seconds(json);
}
BENCHMARK(BM_SaveSetWithUnchangedLibrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExportWithLibrary(benchmark::State& state)
{
    SetWithBigLibrary set;
    const fs::path archive = set.fx.folder.path() / "Dasma.vexsynth";
    const fs::path copy = set.fx.folder.path() / "Copy.sf2";
    Clock::duration exported{}, copied{};
    for (auto _ : state) {
        set.fx.fileDialogs.answerNext(archive.string());
        const auto a = Clock::now();
        set.window->synthSetSession().exportPerformances();
        const auto b = Clock::now();
        fs::copy_file(set.library, copy, fs::copy_options::overwrite_existing);
        const auto c = Clock::now();
        exported += b - a;
        copied += c - b;
    }
    if (!fs::exists(archive) || fs::file_size(archive) < fs::file_size(set.library))
        state.SkipWithError("the export wrote no archive with the library");
    state.counters["export_vs_copy"] = seconds(exported) / seconds(copied);
}
BENCHMARK(BM_ExportWithLibrary)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
