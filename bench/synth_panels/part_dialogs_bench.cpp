// Run by hand: DragTuneSlider / RepaintTuneSliderOnly should be at most 3. The tune dialog over a window whose synth
// runs on a wave output: a drag step stores the part's fine tune, hands it to the engine and updates the dialog's
// value, then the slider repaints; the baseline repaints the slider alone.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_panels/ui/part_dialogs.h"
#include "bench/synth_panels/running_synth_window.h"
#include "testing/qt/offscreen_application.h"

#include <QSlider>

namespace {

using namespace brovane;

struct Bench : synth_bench::RunningSynthWindow {
    Bench()
    {
        dialog = std::make_unique<synth_panels::TuneDialog>(state->partStrips(), 0);
        dialog->show();
        QApplication::processEvents();
        slider = dialog->findChild<QSlider*>("tuneSlider");
        slider->setSliderDown(true);
    }

    std::unique_ptr<synth_panels::TuneDialog> dialog;
    QSlider* slider = nullptr;
};

Bench& bench()
{
    testing::offscreenApplication();
    static Bench b;
    return b;
}

void DragTuneSlider(benchmark::State& state)
{
    QSlider* slider = bench().slider;
    int value = 0;
    for (auto _ : state) {
        value = value >= 100 ? -100 : value + 1;
        slider->setValue(value);
        slider->repaint();
        QApplication::processEvents();
    }
    if (bench().state->window().play().parts[0].fine != value)
        state.SkipWithError("the drag did not reach the part");
    benchmark::DoNotOptimize(bench().state->window().engine()->parts[0].tuneCents);
}
BENCHMARK(DragTuneSlider);

void RepaintTuneSliderOnly(benchmark::State& state)
{
    synth_bench::repaintAlone(state, bench().slider);
}
BENCHMARK(RepaintTuneSliderOnly);

} // namespace
