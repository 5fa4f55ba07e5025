// Run by hand: the synth mixer open offscreen with 13 strips and the synth on. MeterTick (the meter revision raised,
// every level bar reading its level again and repainting) against RepaintLevelBarsOnly (the same 14 bars asked to
// repaint directly): "MeterTick / RepaintLevelBarsOnly" should be at most 1.5, i.e. a tick costs the meters'
// repaint and nothing of the rest of the dialog.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_panels/ui/synth_mixer_dialog.h"
#include "bench/synth_panels/running_synth_window.h"
#include "testing/qt/offscreen_application.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace brovane;

struct Bench {
    Bench()
    {
        synth.state->keyboard().setUppersInUse(12);
        synth.state->keyboard().setLowerSwitch(true);
        dialog = std::make_unique<synth_panels::SynthMixerDialog>(synth.state->mixer());
        dialog->resize(1240, 780);
        dialog->show();
        QApplication::processEvents();
        bars = dialog->findChildren<QWidget*>("mixLevelBar");
    }

    synth_bench::RunningSynthWindow synth;
    std::unique_ptr<synth_panels::SynthMixerDialog> dialog;
    QList<QWidget*> bars;
};

Bench& bench()
{
    testing::offscreenApplication();
    static Bench b;
    return b;
}

// The next level of every channel: one that moves, as a playing engine's does.
void moveLevels(Bench& b, double& level)
{
    level = level > 0.95 ? 0.05 : level + 0.07;
    b.synth.state->window().engine()->outputPeak = level;
    b.synth.state->window().engine()->partPeaks.fill(level);
}

void MeterTick(benchmark::State& state)
{
    Bench& b = bench();
    double level = 0;
    for (auto _ : state) {
        moveLevels(b, level);
        b.dialog->state().meterTick();
        QApplication::processEvents();
    }
    state.counters["bars"] = static_cast<double>(b.bars.size());
    state.counters["renders"] = b.dialog->renders();
}
BENCHMARK(MeterTick);

void RepaintLevelBarsOnly(benchmark::State& state)
{
    Bench& b = bench();
    double level = 0;
    for (auto _ : state) {
        moveLevels(b, level);
        for (QWidget* bar : b.bars)
            bar->update();
        QApplication::processEvents();
    }
    state.counters["bars"] = static_cast<double>(b.bars.size());
}
BENCHMARK(RepaintLevelBarsOnly);

} // namespace
