#include "app/synth_screen/ui/sampler_page_link.h"

#include "app/sampler/ui/sampler_page.h"
#include "app/shell/home_screen_state.h"
#include "app/shell/ui/home_screen.h"
#include "app/synth_screen/ui/synth_page.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace brovane::synth_screen {

namespace {

// What the link keeps between its hooks: the tone the page last gave the preview, and whether the synth ran when the
// page last heard of it, with the watch on the synth's changes that tells the page when that flips.
struct LinkMemory {
    std::shared_ptr<const synth_engine::SoundSource> tone;
    std::optional<synth_engine::VoiceGlideSettings> glide;
    bool running = false;
    shell::Subscription watch;
};

} // namespace

void linkSamplerPageToSynth(shell::HomeScreen& home, sampler::SamplerDialogInputs& inputs)
{
    const QPointer<shell::HomeScreen> guarded(&home);
    // The synth page once the home screen has built it, found while the Sampler page renders (the home screen is
    // whole then) and kept by a guarded pointer, so a hook that runs while the pages are torn down finds none.
    const auto found = std::make_shared<QPointer<SynthPage>>();
    // Held by the hooks, so it goes with the Sampler page; the watch holds it only weakly.
    const auto memory = std::make_shared<LinkMemory>();
    const auto lookUp = [guarded, found, weak = std::weak_ptr<LinkMemory>(memory)] {
        if (*found || !guarded) {
            return;
        }
        *found = dynamic_cast<SynthPage*>(guarded->pageWidget(shell::kSynthPageKey));
        const auto held = weak.lock();
        if (!*found || !held) {
            return;
        }
        held->running = (*found)->state().tonePreview().makeHooks().isRunning();
        // Started or stopped while the Sampler page is shown: the page's keys and hint follow at once, and a synth
        // that starts gets the tone the page gave it while it was off.
        held->watch = (*found)->state().window().onChanged([guarded, found, weak] {
            const auto memo = weak.lock();
            if (!memo || !*found || !guarded) {
                return;
            }
            SynthScreenState& state = (*found)->state();
            const bool running = state.tonePreview().makeHooks().isRunning();
            if (running == memo->running) {
                return;
            }
            memo->running = running;
            if (running && memo->tone) {
                state.tonePreview().makeHooks().loadTone(memo->tone, memo->glide);
            }
            if (auto* page = dynamic_cast<sampler::SamplerPage*>(guarded->pageWidget("sampler"))) {
                page->state().changes().notify(sampler::SamplerScreenState::Change::all);
            }
        });
    };
    const auto synth = [found]() -> SynthScreenState* { return *found ? &(*found)->state() : nullptr; };
    inputs.preview.isRunning = [lookUp, synth, memory] {
        lookUp();
        SynthScreenState* state = synth();
        return state != nullptr && state->tonePreview().makeHooks().isRunning();
    };
    inputs.preview.loadTone = [synth, memory](std::shared_ptr<const synth_engine::SoundSource> source,
                                              std::optional<synth_engine::VoiceGlideSettings> glide) {
        memory->tone = source;
        memory->glide = glide;
        if (SynthScreenState* state = synth()) {
            state->tonePreview().makeHooks().loadTone(std::move(source), std::move(glide));
        }
    };
    inputs.preview.playNote = [synth](int note, int velocity, bool on) {
        if (SynthScreenState* state = synth()) {
            state->tonePreview().makeHooks().playNote(note, velocity, on);
        }
    };
    inputs.addLibraryFile = [synth](const std::filesystem::path& path) {
        if (SynthScreenState* state = synth()) {
            state->soundLibrary().addLibrarySoundFont(path);
        }
    };
}

} // namespace brovane::synth_screen
