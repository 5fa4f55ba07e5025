// Run by hand: DragStripLowSlider / RepaintStripLowSliderOnly should be at most 3. The mixer over a window whose
// synth runs on a wave output, with four Upper strips: a drag step stores the strip's low band, copies the strip into
// the engine and updates the row's value text, then the slider repaints (the mixer's rebuild waits for the release,
// as in the dialog); the baseline repaints the slider alone.
#include "app/devices/tests/audio_fakes.h"
#include "app/synth_panels/ui/synth_mixer_dialog.h"
#include "testing/qt/offscreen_application.h"
#include "testing/screens/page_context_fixture.h"

#include <QApplication>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace brovane;

struct Bench {
    Bench()
    {
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        synth_screen::SynthScreenServices services;
        services.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
        state = std::make_unique<synth_screen::SynthScreenState>(fx.context, services);
        state->initState();
        state->setEngineOn(true);
        state->setUppersInUse(4);
        dialog = std::make_unique<synth_panels::SynthMixerDialog>(*state);
        dialog->resize(1240, 780);
        dialog->show();
        QApplication::processEvents();
        slider = dialog->findChild<QSlider*>("mixLow0");
        slider->setSliderDown(true);
    }

    testing::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    std::unique_ptr<synth_screen::SynthScreenState> state;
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
    const double low = bench().state->play().parts[0].strip.low;
    if (bench().state->engine()->strips[0].low != low || low != -15.0 + 30.0 * value / slider->maximum())
        state.SkipWithError("the drag did not reach the strip and the engine");
}
BENCHMARK(DragStripLowSlider);

void RepaintStripLowSliderOnly(benchmark::State& state)
{
    QSlider* slider = bench().slider;
    for (auto _ : state) {
        slider->repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(RepaintStripLowSliderOnly);

} // namespace
