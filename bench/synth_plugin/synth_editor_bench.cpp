// The synth editor's refresh with a library of 2,000 sounds: reading the state back into every control and
// painting the whole window, against the 400 ms period of the timer that starts a refresh.
#include "plugins/synth/editor.h"
#include "plugins/synth/plugin.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace brovane::plugins::synth;
using Clock = std::chrono::steady_clock;
constexpr double timerPeriodSeconds = 0.4;

void BM_EditorRefresh2000Sounds(benchmark::State& state)
{
    const auto root = std::filesystem::temp_directory_path() / "brovane-synth-editor-bench";
    std::filesystem::create_directories(root / "library");
    ::setenv("BROVANE_SYNTH_LIBRARY", (root / "library").c_str(), 1);
    ::setenv("BROVANE_SYNTH_PRESETS", (root / "presets").c_str(), 1);
    auto library = std::make_shared<Library>();
    for (int i = 0; i < 2000; ++i) {
        LibrarySound sound;
        sound.name = "Sound number " + std::to_string(i);
        sound.bank = i / 128;
        sound.program = i % 128;
        sound.source = "/banks/bank" + std::to_string(i / 128) + ".sf2";
        library->sounds.push_back(std::move(sound));
        library->loadedFiles.emplace_back("/banks/bank" + std::to_string(i) + ".sf2");
    }
    LibraryBuild build;
    build.library = library;
    build.order = std::uint64_t{1} << 50;
    publishLibrary(std::move(build));
    auto* synth = new vst::Synth;
    synth->initialize(nullptr);
    auto* view = static_cast<vst::SynthView*>(synth->createView("editor"));
    view->openEditor();
    synth->channels[3].soundKey = makeSoundKey(library->sounds[1999]);
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        view->syncFromState();
        view->editor()->render();
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        total += took;
    }
    state.counters["share_of_timer_period"] = total / static_cast<double>(state.iterations()) / timerPeriodSeconds;
    view->release();
    synth->terminate();
    synth->release();
    std::filesystem::remove_all(root);
}

BENCHMARK(BM_EditorRefresh2000Sounds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
