// MIDI input latency over a JACK loopback: one note sent through the program's output reaches both a listener of
// the program's input layer, on a Qt event loop, and a bare RtMidi callback joined to the same output port. Both
// times are taken for the same message, so the difference is what the layer adds (the post to the UI thread and
// the dispatch to listeners). Needs a JACK server (JACK_DEFAULT_SERVER).
#include "app/devices/midi_devices.h"
#include "app/shell/ui/qt_ui_thread.h"
#include "platform/jack_client.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace brovane;
using Clock = std::chrono::steady_clock;

std::atomic<jack_port_t*> sourcePort{nullptr};

int clearSource(jack_nframes_t frames, void*)
{
    if (jack_port_t* p = sourcePort.load()) {
        jack_midi_clear_buffer(jack_port_get_buffer(p, frames));
    }
    return 0;
}

std::atomic<std::int64_t> bareArrival{0};

void bareCallback(double, std::vector<unsigned char>*, void*)
{
    bareArrival.store(Clock::now().time_since_epoch().count());
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_InputToListener(benchmark::State& state)
{
    jack_client_t* loop =
        jack_client_open(brovane::platform::ownJackClientName("bench-loop").c_str(), JackNoStartServer, nullptr);
    if (loop == nullptr) {
        state.SkipWithError("no JACK server");
        return;
    }
    const std::string loopName = jack_get_client_name(loop);
    jack_port_register(loop, "sink", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    sourcePort = jack_port_register(loop, "source", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(loop, &clearSource, nullptr);
    jack_activate(loop);

    shell::QtUiThread ui;
    devices::startMidiDevices(ui);
    const auto outputs = devices::listMidiOutputs();
    const auto inputs = devices::midiIn().devices();
    const auto out = std::find(outputs.begin(), outputs.end(), loopName + ":sink") - outputs.begin();
    const auto in = std::find(inputs.begin(), inputs.end(), loopName + ":source") - inputs.begin();

    Clock::time_point layerArrival{};
    QEventLoop waiter;
    auto subscription = devices::listenMidiInput(static_cast<int>(in), [&](const devices::MidiMessage&) {
        layerArrival = Clock::now();
        waiter.quit();
    });
    auto port = devices::openMidiOutput(static_cast<std::size_t>(out));

    RtMidiIn bare(RtMidi::UNIX_JACK, "bench-bare");
    bare.setCallback(&bareCallback, nullptr);
    bare.openVirtualPort("in");

    // Join the program's output to its own input and to the bare input.
    const std::string own = "^Brovane-" + std::to_string(::getpid()) + "-";
    const char** outs = jack_get_ports(loop, (own + "o").c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    const char** ins = jack_get_ports(loop, (own + "i").c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    const char** bareIns = jack_get_ports(loop, "^bench-bare", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (outs == nullptr || ins == nullptr || bareIns == nullptr) {
        state.SkipWithError("ports missing");
        return;
    }
    jack_connect(loop, outs[0], ins[0]);
    jack_connect(loop, outs[0], bareIns[0]);
    jack_free(outs);
    jack_free(ins);
    jack_free(bareIns);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    std::vector<double> layerUs;
    std::vector<double> bareUs;
    std::vector<double> addedUs;
    int lost = 0;
    std::uint8_t note = 60;
    for (auto _ : state) {
        bareArrival.store(0);
        layerArrival = {};
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &waiter, &QEventLoop::quit);
        guard.start(1000);
        const Clock::time_point sent = Clock::now();
        port->send({0x90, note, 0x40});
        note = static_cast<std::uint8_t>(note == 90 ? 60 : note + 1);
        waiter.exec();
        while (bareArrival.load() == 0 && Clock::now() - sent < std::chrono::seconds(1)) {
            std::this_thread::yield();
        }
        if (layerArrival == Clock::time_point{} || bareArrival.load() == 0) {
            // A JACK server that overruns on a busy machine drops a late client's period; such a note has no pair.
            ++lost;
            state.SetIterationTime(1e-6);
            continue;
        }
        const double layer = std::chrono::duration<double, std::micro>(layerArrival - sent).count();
        const double bareTime =
            std::chrono::duration<double, std::micro>(Clock::time_point(Clock::duration(bareArrival.load())) - sent)
                .count();
        layerUs.push_back(layer);
        bareUs.push_back(bareTime);
        addedUs.push_back(layer - bareTime);
        state.SetIterationTime(layer / 1e6);
    }
    const double layerMedian = median(layerUs);
    const double bareMedian = median(bareUs);
    state.counters["layer_median_us"] = layerMedian;
    state.counters["bare_median_us"] = bareMedian;
    state.counters["added_median_us"] = median(addedUs); // per message: the same note on both paths
    state.counters["lost"] = lost;
    state.counters["ratio_to_bare"] = bareMedian > 0 ? layerMedian / bareMedian : 0;

    port->close();
    subscription.close();
    devices::stopMidiDevices();
    jack_client_close(loop);
}
BENCHMARK(BM_InputToListener)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
