#pragma once
// What the panels' drag benchmarks stand on: the synth window's state with its synth running on a wave output that
// keeps what it is given, and the baseline of a widget repainted alone.
#include "app/devices/tests/audio_fakes.h"
#include "app/synth_screen/synth_screen_state.h"
#include "testing/screens/page_context_fixture.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace brovane::synth_bench {

struct RunningSynthWindow {
    RunningSynthWindow()
    {
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        synth_screen::SynthScreenServices services;
        services.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
        state = std::make_unique<synth_screen::SynthScreenState>(fx.context, services);
        state->initState();
        state->window().setEngineOn(true);
    }

    testing::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    std::unique_ptr<synth_screen::SynthScreenState> state;
};

inline void repaintAlone(benchmark::State& state, QWidget* widget)
{
    for (auto _ : state) {
        widget->repaint();
        QApplication::processEvents();
    }
}

} // namespace brovane::synth_bench
