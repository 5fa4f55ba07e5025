#pragma once
// The audio side of the program's start: the stored audio settings reach the audio output, the automatic buffer
// and the engine library, and the stored plug-in slots load. UI thread.
#include "app/devices/midi_outputs.h"
#include "app/shell/app_settings.h"
#include "app/shell/ui_thread.h"

#include <functional>
#include <string>

namespace brovane::devices {

// The stored device and format to the engine library ("audioOut" or the default device, "sampleRate",
// "bufferFrames", "bitDepth", "exclusiveAudio"); nothing without the library. At start and when the audio page
// closes.
void applyStoredAudioConfig(const shell::AppSettings& settings);

// "autoBuffer", "synthFast" (into `midiIn`), "autoBufferMs" (with the callback that saves it back), "outputVolume";
// then, with the engine library, the stored configuration and every "vst" slot whose module path exists.
// `report` hears a slot that failed to load, as "slot: text".
struct AudioStartOptions {
    shell::UiThread* ui = nullptr;
    MidiOutputs* outputs = nullptr;
    bool* fastEngineInput = nullptr;
    std::function<void(const std::string&)> report;
};
void startAudioDevices(shell::AppSettings& settings, const AudioStartOptions& options);

} // namespace brovane::devices
