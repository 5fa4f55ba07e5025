// Run by hand: DragTuneSlider / RepaintTuneSliderOnly should be at most 3. The tune dialog over a window whose synth
// runs on a wave output: a drag step stores the part's fine tune, hands it to the engine and updates the dialog's
// value, then the slider repaints; the baseline repaints the slider alone.
#include "app/devices/tests/audio_fakes.h"
#include "app/synth_panels/ui/part_dialogs.h"
#include "testing/qt/offscreen_application.h"
#include "testing/screens/page_context_fixture.h"

#include <QApplication>
#include <QSlider>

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
        state = std::make_unique<synth_screen::SynthScreenState>(fx.context, services);
        state->initState();
        state->setEngineOn(true);
        dialog = std::make_unique<synth_panels::TuneDialog>(*state, 0);
        dialog->show();
        QApplication::processEvents();
        slider = dialog->findChild<QSlider*>("tuneSlider");
        slider->setSliderDown(true);
    }

    testing::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    std::unique_ptr<synth_screen::SynthScreenState> state;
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
    if (bench().state->play().parts[0].fine != value)
        state.SkipWithError("the drag did not reach the part");
    benchmark::DoNotOptimize(bench().state->engine()->parts[0].tuneCents);
}
BENCHMARK(DragTuneSlider);

void RepaintTuneSliderOnly(benchmark::State& state)
{
    QSlider* slider = bench().slider;
    for (auto _ : state) {
        slider->repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(RepaintTuneSliderOnly);

} // namespace
