// Plug-in sampling on the sampler page over notes 36..96 step 3 at two velocities with the engine's test instrument,
// against the same bv_render_note calls alone in the same run: the page's share (zones, trims, loops, layout)
// is the ratio above 1.
#include "app/devices/engine_binding.h"
#include "app/sampler/sampler_screen_state.h"
#include "app/sampler/zone_building.h"
#include "engine/bv_api.h"
#include "platform/dynlib.h"
#include "testing/screens/page_context_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace {

using namespace brovane;
using Clock = std::chrono::steady_clock;

sampler::PluginSamplingSettings run()
{
    sampler::PluginSamplingSettings s;
    s.slot = devices::samplingPluginSlot;
    s.lowNote = 36;
    s.highNote = 96;
    s.step = 3;
    s.velocities = {50, 100};
    s.name = "Bench";
    return s;
}

void BM_SamplePluginAgainstRendersAlone(benchmark::State& state)
{
    if (devices::loadSamplingPluginNow(std::string(BROVANE_TEST_VST3_DIR) + "/BrovaneTest.vst3")) {
        state.SkipWithError("test instrument not loaded");
        return;
    }
    const auto render = devices::vstLibrary()->function<decltype(&bv_render_note)>("bv_render_note");
    sampler::SamplingPlan plan;
    const sampler::PluginSamplingSettings settings = run();
    plan.lowNote = settings.lowNote;
    plan.highNote = settings.highNote;
    plan.step = settings.step;
    plan.velocities = settings.velocities;
    plan.holdSeconds = settings.holdSeconds;
    plan.tailSeconds = settings.tailSeconds;
    plan.sampleRate = sampler::pluginSamplingRate;
    double sampling = 0.0;
    double baseline = 0.0;
    std::size_t zones = 0;
    for (auto _ : state) {
        testing::PageContextFixture fx;
        sampler::SamplerDialogInputs in;
        in.libraryFolder = fx.folder / "library";
        in.pluginSamplingDialog = [&settings](const sampler::PluginHost&) {
            return std::optional<sampler::PluginSamplingSettings>(settings);
        };
        sampler::SamplerScreenState page(fx.context, in);
        const auto start = Clock::now();
        page.samplePlugin();
        const auto middle = Clock::now();
        std::vector<float> out(2 * static_cast<std::size_t>(plan.takeFrames()));
        for (const int note : plan.notes()) {
            for (const int velocity : plan.velocityLayers()) {
                render(settings.slot, note, velocity, plan.holdFrames(), plan.takeFrames(), sampler::pluginSamplingRate,
                       out.data());
                benchmark::DoNotOptimize(out.data());
            }
        }
        const auto end = Clock::now();
        zones = page.multisample().zones.size();
        sampling += std::chrono::duration<double>(middle - start).count();
        baseline += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    state.counters["zones"] = static_cast<double>(zones);
    if (baseline > 0.0) {
        state.counters["ratio_to_renders_alone"] = sampling / baseline;
    }
}
BENCHMARK(BM_SamplePluginAgainstRendersAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The engine opens its device on the first load: the null endpoint of test mode, without a sound server.
const bool environment = [] {
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::setenv("BROVANE_VST_DLL", BROVANE_VST_LIBRARY, 1);
    ::setenv("BROVANE_VST_SILENT", "1", 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ::setenv("JACK_DEFAULT_SERVER", ("brovane-none-" + std::to_string(::getpid())).c_str(), 1);
    return true;
}();

} // namespace
