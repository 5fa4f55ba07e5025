// Run by hand: TapKeyEditor / RepaintOneKey, at most 3. A tap on a key of the microtuner's editor sets its offset,
// hands the scale to the running engine (which retunes on its next block), re-renders the panel in place and paints
// what changed; the baseline repaints that key alone. Offscreen, one panel for both.
#include "app/devices/tests/audio_fakes.h"
#include "app/synth_panels/ui/microtuning_panel.h"
#include "testing/qt/offscreen_application.h"
#include "testing/screens/page_context_fixture.h"

#include <QApplication>
#include <QtTest/QTest>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace brovane;

struct Bench {
    Bench()
    {
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        synth_screen::SynthScreenServices services;
        services.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
        window = std::make_unique<synth_screen::SynthScreenState>(fx.context, services);
        window->initState();
        window->setEngineOn(true);
        panel = std::make_unique<synth_panels::MicrotuningPanel>(*window);
        panel->resize(394, 320);
        panel->show();
        QApplication::processEvents();
        key = panel->keyEditor()->key(4);
    }
    testing::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    std::unique_ptr<synth_screen::SynthScreenState> window;
    std::unique_ptr<synth_panels::MicrotuningPanel> panel;
    QWidget* key = nullptr;
};

Bench& bench()
{
    testing::offscreenApplication();
    static Bench b;
    return b;
}

void TapKeyEditor(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state) {
        QTest::mousePress(b.key, Qt::LeftButton, {}, QPoint(5, 5));
        QApplication::processEvents();
    }
    if (b.window->engine() == nullptr || !b.window->engine()->retunePending())
        state.SkipWithError("the scale did not reach the engine");
    benchmark::DoNotOptimize(b.window->engine()->scaleCents[4]);
}
BENCHMARK(TapKeyEditor);

void RepaintOneKey(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state) {
        b.key->repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(RepaintOneKey);

} // namespace
