// What a MIDI editor page is made with: the track it opens (of a Pa4X style in the workspace, or of a Pa5X source),
// the services it may use, and one scrolling direction of its note grid as the view reports it.
#pragma once

#include "app/devices/midi_in.h"
#include "app/formats/korf_types.h"
#include "app/midi_editor/kst_edit_source.h"
#include "app/midi_editor/midi_editor_context.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::merge {
class MergeWorkspace;
}
namespace brovane::shell {
class AppSettings;
class FileDialogs;
class Interaction;
class TaskRunner;
class UiThread;
} // namespace brovane::shell
namespace brovane::devices {
class MidiOutputs;
}
namespace brovane::synth_engine {
class SoundSource;
}

namespace brovane::midi_editor {

// The parameters a page is made with.
struct MidiEditorPage {
    merge::MergeWorkspace* workspace = nullptr;
    std::string bank; // empty for a Pa5X source
    int slot = 0;
    // Shown instead of SET A's style; the page is then read-only.
    std::optional<formats::KorfItem> fixedStyle;
    int element = 0;
    int track = 0;
    int chordVariation = 0;
    std::shared_ptr<KstEditSource> kstSource;
    bool embedded = false;
    MidiEditorContext* context = nullptr; // embedded form only
    // The audio set-up of the standalone form; the embedded form asks its host through the context's command link.
    AudioSetupLink audioSetup;
};

// What the editor may need of the program beyond the page's parameters; each may be missing.
struct MidiEditorServices {
    shell::Interaction* interaction = nullptr; // the discard prompt
    shell::UiThread* uiThread = nullptr;       // audition timers
    devices::MidiOutputs* midiOutputs = nullptr;
    shell::AppSettings* settings = nullptr;    // the quantize presets; none: presets cannot be saved
    shell::FileDialogs* fileDialogs = nullptr; // where an export is saved; none: nothing is exported
    // The MIDI inputs by name, and a listener on one of them by its position; none: no input here.
    std::function<std::vector<std::string>()> midiInputNames;
    std::function<devices::MidiInputSubscription(int, devices::MidiListener)> listenMidiInput;
    // The sounds a WAV export renders with; none: no sounds.
    std::function<std::vector<std::shared_ptr<const synth_engine::SoundSource>>()> soundBanks;
    // Where the WAV export renders, off the UI thread; none: it renders at once on the calling thread.
    shell::TaskRunner* tasks = nullptr;
};

// One scrolling direction of the note grid as the view reports it.
struct ScrollAxis {
    bool attached = false;
    double offset = 0;
    double viewport = 0;
    double extent = 0; // the largest offset
};

} // namespace brovane::midi_editor
