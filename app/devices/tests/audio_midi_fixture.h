#pragma once
// A page context with MIDI devices over the recording MIDI system, for the Audio / MIDI page's tests.
#include "app/devices/audio_midi_settings.h"
#include "app/devices/tests/recording_midi_system.h"
#include "testing/screens/page_context_fixture.h"

namespace brovane::devices::test {

struct AudioMidiFixture {
    AudioMidiFixture()
        : log({page.folder / "midi-lidhja.log", false, {}}),
          ble(page.uiThread, std::filesystem::path("/nonexistent/libbrovane_ble.so")),
          in(&system, page.uiThread, log, ble),
          outputs({&system, &page.uiThread, [this] { return page.settings.midiOut(); }, std::chrono::milliseconds(0)})
    {
    }
    AudioMidiDevices devices() { return {in, outputs, ble}; }

    testing::PageContextFixture page;
    RecordingMidiSystem system;
    MidiLog log;
    BleMidi ble;
    MidiIn in;
    MidiOutputs outputs;
};

} // namespace brovane::devices::test
