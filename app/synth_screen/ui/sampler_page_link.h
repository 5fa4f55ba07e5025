// The home screen's Sampler page heard through the synth: its preview keys play on the running synth's preview part
// and what it saves joins the synth's library, as the sampler opened from the synth page does.
#pragma once

#include "app/sampler/sampler_dialog_inputs.h"

namespace brovane::shell {
class HomeScreen;
}

namespace brovane::synth_screen {

// Fills the preview and library hooks of the Sampler page's inputs. Every hook finds the synth page when it runs, so
// the synth may be built, started or stopped after the Sampler page; while it does not run the preview says so, and
// a start or stop while the page is shown reaches the page at once.
void linkSamplerPageToSynth(shell::HomeScreen& home, sampler::SamplerDialogInputs& inputs);

} // namespace brovane::synth_screen
