#pragma once
// A designed tone as a SoundFont other programs play: the single cycles the synth renders from, one per octave
// band, with the tone's envelope, filter, tuning, pan and level. Only the main sound goes in: the dedicated
// oscillators are left out, and so are oscillators that play a sample of the library.
#include "app/shell/outcome.h"
#include "app/shell/task_runner.h"
#include "app/synth_engine/sample_view.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/synth_model/synth_patch.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_model {

// The label that starts the exported file's name: "Vex Tone - {name}.sf2".
inline constexpr std::string_view toneExportLabel = "Vex Tone";
// The level of the sine a tone with nothing on its main bus is written with, so the file stays valid: the most
// the attenuation generator holds (57.6 dB down, at the 0.4 banks are voiced with).
inline constexpr int silentToneAttenuation = 1440;

// The samples of one SoundFont being built from tones: `held` keeps the frames the spans look at alive.
struct ToneFrames {
    std::vector<std::span<const std::int16_t>> samples;
    std::vector<int> rates;
    std::vector<SoundFontLoop> loops;
    std::vector<synth_engine::SampleView> held;
};

// The zones of the tone's main sound, its cycles appended to `frames`; empty when nothing sounds on its main bus.
std::vector<SoundFontZoneVoices> appendToneZones(const SynthPatch& tone, ToneFrames& frames);

// The file's bytes; one preset (bank 0, program 0) named after the tone. Synchronous, the tone is left alone.
// A cycle's sample rate is 1024 times its root key's frequency, so a cycle played at its root key sounds at the
// right pitch: the rates run from about 11.8 kHz to about 12.1 MHz.
std::vector<std::uint8_t> buildToneSoundFont(const SynthPatch& tone);

// The export command: the tone takes the name of the field (trimmed, else "Vex Tone"), its bytes are built on the
// calling (UI) thread and written on the runner into `folder` as "Vex Tone - {name}.sf2", replacing a file of that
// name. `finished` hears, on the UI thread, "U eksportua {f}. …" with the path, or "Gabim: {e}"; a failed build
// is heard at once and writes nothing. The caller checks that its screen is still there before showing it.
void exportToneSoundFont(shell::TaskRunner& tasks, SynthPatch& tone, std::string_view nameField,
                         const std::filesystem::path& folder, std::function<void(shell::Outcome)> finished);

} // namespace brovane::synth_model
