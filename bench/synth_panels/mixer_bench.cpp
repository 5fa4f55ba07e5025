// Run by hand: the synth mixer open offscreen with 13 strips and the synth on. MeterTick (the meter revision raised,
// every level bar reading its level again and repainting) against RepaintLevelBarsOnly (the same 14 bars asked to
// repaint directly): "MeterTick / RepaintLevelBarsOnly" should be at most 1.5, i.e. a tick costs the meters'
// repaint and nothing of the rest of the dialog.
#include "app/devices/tests/audio_fakes.h"
#include "app/synth_panels/ui/synth_mixer_dialog.h"
#include "testing/screens/page_context_fixture.h"

#include <QApplication>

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
        screen = std::make_unique<synth_screen::SynthScreenState>(fx.context, services);
        screen->initState();
        screen->setUppersInUse(12);
        screen->setLowerSwitch(true);
        screen->setEngineOn(true);
        dialog = std::make_unique<synth_panels::SynthMixerDialog>(*screen);
        dialog->resize(1240, 780);
        dialog->show();
        QApplication::processEvents();
        bars = dialog->findChildren<QWidget*>("mixLevelBar");
    }

    testing::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    std::unique_ptr<synth_screen::SynthScreenState> screen;
    std::unique_ptr<synth_panels::SynthMixerDialog> dialog;
    QList<QWidget*> bars;
};

Bench& bench()
{
    static int argc = 1;
    static char name[] = "synth_mixer_bench";
    static char* argv[] = {name, nullptr};
    static auto* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    (void)app;
    static Bench b;
    return b;
}

// The next level of every channel: one that moves, as a playing engine's does.
void moveLevels(Bench& b, double& level)
{
    level = level > 0.95 ? 0.05 : level + 0.07;
    b.screen->engine()->outputPeak = level;
    b.screen->engine()->partPeaks.fill(level);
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
