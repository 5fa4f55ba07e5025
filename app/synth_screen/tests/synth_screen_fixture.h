#pragma once
// The synth window's state over a scripted page context, with the built-in synth on a wave output that records
// what it is given and MIDI inputs that are fakes.
#include "app/synth_screen/synth_screen_state.h"

#include "app/devices/tests/audio_fakes.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::synth_screen::fixture {

using Messages = std::vector<std::vector<int>>;

// An input that says whether another listener shares it and whether it was closed.
struct FakeInput final : MidiInputLink {
    bool* closed;
    bool shared;
    FakeInput(bool* c, bool s) : closed(c), shared(s) {}
    void close() override { *closed = true; }
    bool portShared() const override { return shared; }
};

struct FakePorts {
    std::vector<std::string> names;
    std::set<std::string> failing;
    std::set<std::string> sharedPorts;
    std::map<std::string, MidiMessageListener> listeners;
    std::map<std::string, bool> closed;

    void into(SynthScreenServices& s)
    {
        s.midiInputNames = [this] { return names; };
        s.openMidiInput = [this](int position, MidiMessageListener listener) -> MidiInputLinkPtr {
            const std::string& name = names.at(static_cast<std::size_t>(position));
            if (failing.contains(name))
                throw std::runtime_error("Hyrja MIDI nuk u hap (kodi 4)");
            listeners[name] = std::move(listener);
            closed[name] = false;
            return std::make_unique<FakeInput>(&closed[name], sharedPorts.contains(name));
        };
    }
};

inline synth_engine::SynthSound librarySound(std::string name, int code, int program, std::string library = "GM.sf2")
{
    synth_engine::SynthSound s;
    s.library = std::move(library);
    s.name = std::move(name);
    s.programCode = code;
    s.program = program;
    return s;
}

struct SynthScreenTest : ::testing::Test {
    explicit SynthScreenTest(shell::LaunchModes modes = {}) : fx(modes)
    {
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        services.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
        services.audio.open = [this](int bits, std::uint32_t device, int frames, int rate) {
            ++audioOpens;
            return devices::openAudioOutput(bits, device, frames, rate);
        };
        services.sentToPort = [this](const std::vector<int>& m) { sent.push_back(m); };
        services.soundList = [this] { return sounds; };
        ports.into(services);
    }
    ~SynthScreenTest() override
    {
        state.reset();
        devices::setAudioEnvironment({});
    }

    SynthScreenState& make()
    {
        state = std::make_unique<SynthScreenState>(fx.context, services);
        state->initState();
        return *state;
    }
    SynthScreenState& on()
    {
        auto& s = state ? *state : make();
        s.window().setEngineOn(true);
        EXPECT_TRUE(s.window().engineOn());
        sent.clear();
        return s;
    }

    testing::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    SynthScreenServices services;
    FakePorts ports;
    std::vector<synth_engine::SynthSound> sounds;
    Messages sent;
    int audioOpens = 0;
    std::unique_ptr<SynthScreenState> state;
};

} // namespace brovane::synth_screen::fixture
