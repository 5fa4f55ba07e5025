#pragma once
// A JACK client whose MIDI ports the MIDI layer opens as devices, for tests on a JACK server without MIDI hardware.
#include "platform/jack_client.h"
#include "testing/manual_ui_thread.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace brovane::devices {

// Runs the UI thread's posted work until `done` holds or 5 s have passed (a stuck server, not a timing check).
template <class Done> bool pumpUntil(testing::ManualUiThread& ui, Done done)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        ui.runPending();
        std::this_thread::sleep_for(1ms);
    }
    ui.runPending();
    return done();
}

// A JACK client with a MIDI input "sink" (an output device for the layer) and a MIDI output "source" (an input
// device for the layer). Its outputs carry empty buffers every period: JACK merges what reaches an input, and an
// output that was never cleared would spoil the merge.
class LoopbackDevices {
  public:
    LoopbackDevices()
    {
        client_ =
            jack_client_open(::brovane::platform::ownJackClientName("loopback").c_str(), JackNoStartServer, nullptr);
        if (client_ == nullptr) {
            return;
        }
        m_name = jack_get_client_name(client_);
        jack_port_register(client_, "sink", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        m_outputs[0] = jack_port_register(client_, "source", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &LoopbackDevices::process, this);
        jack_set_xrun_callback(client_, &LoopbackDevices::overrun, this);
        jack_activate(client_);
    }
    ~LoopbackDevices()
    {
        if (client_ != nullptr) {
            jack_client_close(client_);
        }
    }
    bool running() const { return client_ != nullptr; }
    std::string sink() const { return m_name + ":sink"; }
    std::string source() const { return m_name + ":source"; }

    void addPort(const char* name)
    {
        m_outputs[1] = jack_port_register(client_, name, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    }

    // Joins every output port of the layer to every input port of the layer.
    bool joinLayerPorts()
    {
        const std::string own = "^Brovane-" + std::to_string(::getpid()) + "-";
        const char** outs = jack_get_ports(client_, (own + "o").c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        const char** ins = jack_get_ports(client_, (own + "i").c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        bool joined = false;
        for (std::size_t o = 0; outs != nullptr && outs[o] != nullptr; ++o) {
            for (std::size_t i = 0; ins != nullptr && ins[i] != nullptr; ++i) {
                joined = jack_connect(client_, outs[o], ins[i]) == 0 || joined;
            }
        }
        for (std::size_t o = 0; outs != nullptr && outs[o] != nullptr; ++o) {
            jack_port_t* out = jack_port_by_name(client_, outs[o]);
            for (std::size_t i = 0; out != nullptr && ins != nullptr && ins[i] != nullptr; ++i) {
                platform::awaitJackConnection(client_, out, ins[i], std::chrono::seconds(2));
            }
        }
        jack_free(outs);
        jack_free(ins);
        return joined;
    }

    int overruns() const { return m_overruns.load(); }

    std::size_t layerInputPorts() const
    {
        const std::string own = "^Brovane-" + std::to_string(::getpid()) + "-i";
        const char** ins = jack_get_ports(client_, own.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        std::size_t n = 0;
        while (ins != nullptr && ins[n] != nullptr) {
            ++n;
        }
        jack_free(ins);
        return n;
    }

  private:
    static int process(jack_nframes_t frames, void* self)
    {
        for (auto& port : static_cast<LoopbackDevices*>(self)->m_outputs) {
            if (jack_port_t* p = port.load()) {
                jack_midi_clear_buffer(jack_port_get_buffer(p, frames));
            }
        }
        return 0;
    }

    static int overrun(void* self)
    {
        ++static_cast<LoopbackDevices*>(self)->m_overruns;
        return 0;
    }

    jack_client_t* client_ = nullptr;
    std::string m_name;
    std::atomic<int> m_overruns{0};
    std::array<std::atomic<jack_port_t*>, 2> m_outputs{};
};

} // namespace brovane::devices
