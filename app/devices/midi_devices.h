#pragma once
// The program's MIDI devices: one output list with its shared output, one input layer, one Bluetooth binding,
// made on the UI thread when the program starts and used from there.
#include "app/devices/ble_midi.h"
#include "app/devices/midi_in.h"
#include "app/devices/midi_outputs.h"
#include "app/shell/ui_thread.h"

namespace brovane::devices {

// Makes the devices on the system's MIDI service, with the shared output's idle close at 45 s (at once in test
// mode) and its choice read from the "midiOut" setting. Calling it again does nothing.
void startMidiDevices(shell::UiThread& ui);
// Closes every input and output the devices hold; after the last shared-output lease was released and before the
// UI thread goes.
void stopMidiDevices();

// The devices made by startMidiDevices; std::logic_error before it.
MidiOutputs& midiOutputs();
MidiIn& midiIn();
BleMidi& bleMidi();

std::vector<std::string> listMidiOutputs();
std::unique_ptr<MidiOutPort> openMidiOutput(std::size_t index);
std::unique_ptr<SharedMidiOutput> acquireSharedMidiOutput();
void closeSharedMidiConnection();
void updateSynthMidiOutput();
MidiInputSubscription listenMidiInput(int position, MidiListener listener);

} // namespace brovane::devices
