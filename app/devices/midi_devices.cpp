#include "app/devices/midi_devices.h"

#include "app/shell/app_modes.h"
#include "app/shell/app_settings.h"

#include <stdexcept>

namespace brovane::devices {

namespace {

struct Devices {
    // The MIDI service is made first, so that it is still there when the devices close at exit.
    Devices() { platform::midi::systemMidi(); }

    std::unique_ptr<BleMidi> ble;
    std::unique_ptr<MidiIn> in;
    std::unique_ptr<MidiOutputs> outputs;
};

Devices& devices()
{
    static Devices instance;
    return instance;
}

template <class T> T& started(const std::unique_ptr<T>& part)
{
    if (!part) {
        throw std::logic_error("MIDI devices are not started");
    }
    return *part;
}

} // namespace

void startMidiDevices(shell::UiThread& ui)
{
    Devices& d = devices();
    if (d.outputs) {
        return;
    }
    platform::midi::MidiSystem& system = platform::midi::systemMidi();
    d.ble = std::make_unique<BleMidi>(ui, defaultBleLibraryPath());
    d.in = std::make_unique<MidiIn>(&system, ui, MidiLog::shared(), *d.ble);
    const auto idle = shell::testModeEnabled() ? std::chrono::milliseconds(0) : std::chrono::milliseconds(45'000);
    d.outputs = std::make_unique<MidiOutputs>(
        MidiOutputs::Options{&system, &ui, [] { return shell::AppSettings::shared().midiOut(); }, idle});
}

void stopMidiDevices()
{
    Devices& d = devices();
    if (d.outputs) {
        d.outputs->closeSharedMidiConnection();
    }
    d.outputs.reset();
    d.in.reset();
    d.ble.reset();
}

MidiOutputs& midiOutputs()
{
    return started(devices().outputs);
}

MidiIn& midiIn()
{
    return started(devices().in);
}

BleMidi& bleMidi()
{
    return started(devices().ble);
}

std::vector<std::string> listMidiOutputs()
{
    return midiOutputs().listMidiOutputs();
}

std::unique_ptr<MidiOutPort> openMidiOutput(std::size_t index)
{
    return midiOutputs().openMidiOutput(index);
}

std::unique_ptr<SharedMidiOutput> acquireSharedMidiOutput()
{
    return midiOutputs().acquireSharedMidiOutput();
}

void closeSharedMidiConnection()
{
    midiOutputs().closeSharedMidiConnection();
}

void updateSynthMidiOutput()
{
    midiOutputs().updateSynthMidiOutput();
}

MidiInputSubscription listenMidiInput(int position, MidiListener listener)
{
    return midiIn().listen(position, std::move(listener));
}

} // namespace brovane::devices
