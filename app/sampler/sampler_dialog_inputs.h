#pragma once
// What the opener of the sampler page gives it: the preview, the library folder and the hooks to the rest of the
// program. Apart from the page's state so that an opener needs nothing else of the sampler.
#include "app/sampler/note_recorder.h"
#include "app/sampler/organ_sampling.h"
#include "app/sampler/plugin_sampling.h"
#include "app/sampler/set_multisample_import.h"
#include "app/synth_model/library_sound_font.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace brovane::sampler {

// What the opener of the page gives it.
struct SamplerDialogInputs {
    synth_model::TonePreviewHooks preview;
    std::filesystem::path libraryFolder;
    // The sets open elsewhere in the program (the Merge workspace's SET A and SET B).
    std::function<std::vector<OpenSet>()> openSets;
    // Shows the multisample picker over the choices; none when it is closed without a choice.
    std::function<std::optional<SetMultisampleChoice>(std::vector<SetMultisampleChoice>)> pickSetMultisample;
    // Called with every SF2 the page writes; may be empty while the synth is not there.
    std::function<void(const std::filesystem::path&)> addLibraryFile;
    // The engine's plug-in host unless a test gives its own.
    std::optional<PluginHost> pluginHost;
    // Shows the plug-in sampling dialog; none when it closes without settings.
    std::function<std::optional<PluginSamplingSettings>(const PluginHost&)> pluginSamplingDialog;
    // The system's MIDI outputs and capture unless a test gives its own.
    std::optional<KeyboardRig> keyboardRig;
    // Shows the keyboard sampling dialog; none when it closes without settings.
    std::function<std::optional<OrganSamplingSettings>(const KeyboardRig&)> organSamplingDialog;
};

} // namespace brovane::sampler
