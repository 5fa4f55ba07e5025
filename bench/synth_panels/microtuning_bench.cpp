// Run by hand: TapKeyEditor / RepaintOneKey, at most 3. A tap on a key of the microtuner's editor sets its offset,
// hands the scale to the running engine (which retunes on its next block), re-renders the panel in place and paints
// what changed; the baseline repaints that key alone. Offscreen, one panel for both.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_panels/ui/microtuning_panel.h"
#include "bench/synth_panels/running_synth_window.h"
#include "testing/qt/offscreen_application.h"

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
        panel = std::make_unique<synth_panels::MicrotuningPanel>(synth.state->tuning());
        panel->resize(394, 320);
        panel->show();
        QApplication::processEvents();
        key = panel->keyEditor()->key(4);
    }
    synth_bench::RunningSynthWindow synth;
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
    if (b.synth.state->window().engine() == nullptr || !b.synth.state->window().engine()->retunePending())
        state.SkipWithError("the scale did not reach the engine");
    benchmark::DoNotOptimize(b.synth.state->window().engine()->scaleCents[4]);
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
