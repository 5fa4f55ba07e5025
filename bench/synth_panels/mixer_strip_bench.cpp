// Run by hand: DragStripLowSlider / RepaintStripLowSliderOnly should be at most 3. The mixer over a window whose
// synth runs, with four Upper strips: a drag step stores the strip's low band, copies the strip into the engine and
// updates the row's value text, then the slider repaints (the mixer's rebuild waits for the release, as in the
// dialog); the baseline repaints the slider alone.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_panels/ui/synth_mixer_dialog.h"
#include "bench/synth_panels/running_synth_window.h"
#include "testing/qt/offscreen_application.h"

#include <QSlider>

namespace {

using namespace brovane;

struct Bench : synth_bench::RunningSynthWindow {
    Bench()
    {
        state->keyboard().setUppersInUse(4);
        dialog = std::make_unique<synth_panels::SynthMixerDialog>(state->mixer());
        dialog->resize(1240, 780);
        dialog->show();
        QApplication::processEvents();
        slider = dialog->findChild<QSlider*>("mixLow0");
        slider->setSliderDown(true);
    }

    std::unique_ptr<synth_panels::SynthMixerDialog> dialog;
    QSlider* slider = nullptr;
};

Bench& bench()
{
    testing::offscreenApplication();
    static Bench b;
    return b;
}

void DragStripLowSlider(benchmark::State& state)
{
    QSlider* slider = bench().slider;
    int value = 0;
    for (auto _ : state) {
        value = (value + 1) % (slider->maximum() + 1);
        slider->setValue(value);
        slider->repaint();
        QApplication::processEvents();
    }
    const double low = bench().state->window().play().parts[0].strip.low;
    if (bench().state->window().engine()->strips[0].low != low || low != -15.0 + 30.0 * value / slider->maximum())
        state.SkipWithError("the drag did not reach the strip and the engine");
}
BENCHMARK(DragStripLowSlider);

void RepaintStripLowSliderOnly(benchmark::State& state)
{
    synth_bench::repaintAlone(state, bench().slider);
}
BENCHMARK(RepaintStripLowSliderOnly);

} // namespace
