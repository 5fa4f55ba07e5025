// Run by hand: a stored 13-part performance (strips with equaliser and inserts, every send, global effects) applied
// to the synth window with its engine running, its sounds found among 2,000. A pedal's program change applies it
// during a show on the thread that renders 512-frame blocks at 48 kHz, 10.7 ms each; "blockShare" is the time of one
// apply as a share of one block (the baseline), and should stay below 0.25 (printed with an SI prefix: 25m is
// 0.025).
#include "app/devices/tests/audio_fakes.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_screen/synth_screen_state.h"
#include "testing/screens/page_context_fixture.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brovane;
using shell::Json;

constexpr double kBlockSeconds = 512.0 / 48000.0;

void BM_ApplyPerformanceToRunningEngine(benchmark::State& state)
{
    testing::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    devices::setAudioEnvironment({&fx.uiThread, &wave});
    std::vector<synth_engine::SynthSound> sounds;
    for (int i = 0; i < 2000; ++i) {
        synth_engine::SynthSound s;
        s.library = "Bank" + std::to_string(i / 128) + ".sf2";
        s.name = "Sound " + std::to_string(i);
        s.program = i % 128;
        sounds.push_back(std::move(s));
    }
    synth_screen::SynthScreenServices services;
    services.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
    services.soundList = [&sounds] { return sounds; };
    {
        synth_screen::SynthScreenState window(fx.context, services);
        window.initState();
        window.window().setEngineOn(true);

        Json parts = Json::array();
        for (int k = 0; k < 13; ++k)
            parts.push_back({{"id", sounds[static_cast<std::size_t>(150 * k + 7)].libraryKey()},
                             {"on", true},
                             {"vol", 100},
                             {"cc", {{"91", 40}, {"93", 20}, {"94", 30}}},
                             {"strip",
                              {{"low", 3},
                               {"mid", -2},
                               {"high", 4},
                               {"cut", 80},
                               {"insert", "chorus"},
                               {"insert2", "drive"},
                               {"insert3", "echo"}}}});
        fx.settings.set("synthPresets", Json{{"Show",
                                              {{"pv", 2},
                                               {"uppers", 12},
                                               {"lower", true},
                                               {"parts", parts},
                                               {"fx", {{"room", 0.6}, {"delay", 300}, {"bus", {{"eqOn", true}}}}}}}});
        for (auto _ : state)
            window.performances().applyNamed("Show");
        benchmark::DoNotOptimize(window.window().engine()->strips[0].low);
    }
    devices::setAudioEnvironment({});
    state.counters["blockShare"] =
        benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApplyPerformanceToRunningEngine);

} // namespace
