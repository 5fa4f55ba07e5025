#include "app/synth_screen/ui/sampler_page_link.h"

#include "app/shell/home_screen_state.h"
#include "app/shell/ui/home_screen.h"
#include "app/synth_screen/ui/synth_page.h"

#include <QPointer>

#include <memory>

namespace brovane::synth_screen {

void linkSamplerPageToSynth(shell::HomeScreen& home, sampler::SamplerDialogInputs& inputs)
{
    const QPointer<shell::HomeScreen> guarded(&home);
    // The synth page once the home screen has built it, found while the Sampler page renders (the home screen is
    // whole then) and kept by a guarded pointer, so a hook that runs while the pages are torn down finds none.
    const auto found = std::make_shared<QPointer<SynthPage>>();
    const auto lookUp = [guarded, found] {
        if (!*found && guarded) {
            *found = dynamic_cast<SynthPage*>(guarded->pageWidget(shell::kSynthPageKey));
        }
    };
    const auto synth = [found]() -> SynthScreenState* { return *found ? &(*found)->state() : nullptr; };
    inputs.preview.isRunning = [lookUp, synth] {
        lookUp();
        SynthScreenState* state = synth();
        return state != nullptr && state->makeTonePreviewHooks().isRunning();
    };
    inputs.preview.loadTone = [synth](std::shared_ptr<const synth_engine::SoundSource> source,
                                      std::optional<synth_engine::VoiceGlideSettings> glide) {
        if (SynthScreenState* state = synth()) {
            state->makeTonePreviewHooks().loadTone(std::move(source), std::move(glide));
        }
    };
    inputs.preview.playNote = [synth](int note, int velocity, bool on) {
        if (SynthScreenState* state = synth()) {
            state->makeTonePreviewHooks().playNote(note, velocity, on);
        }
    };
    inputs.addLibraryFile = [synth](const std::filesystem::path& path) {
        if (SynthScreenState* state = synth()) {
            state->addLibrarySoundFont(path);
        }
    };
}

} // namespace brovane::synth_screen
