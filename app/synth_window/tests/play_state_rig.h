#pragma once
// What the window's models stand on, without a window: a page context of the test's own, the play state over it, a
// real engine the play state's link hands out (none while `engineOn` is false), the mounted flag, and a record of
// the state changes the models ask for.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/synth_play_state.h"
#include "testing/screens/page_context_fixture.h"

#include <functional>
#include <memory>
#include <vector>

namespace brovane::synth_window::test {

struct PlayStateRig {
    testing::PageContextFixture fx;
    synth_model::SynthPlayState play{fx.settings, fx.uiThread, fx.translator};
    synth_engine::SynthEngine engine;
    bool engineOn = true;
    std::shared_ptr<bool> mounted = std::make_shared<bool>(true);
    int changes = 0;
    std::vector<std::vector<int>> sent; // what the play state handed to the synth's port

    PlayStateRig()
    {
        synth_model::SynthWindowLink link;
        link.engine = [this] { return engineAccess(); };
        play.setWindowLink(std::move(link));
        play.setMidiSink([this](const std::vector<int>& message) { sent.push_back(message); });
    }
    synth_model::EngineAccess engineAccess()
    {
        return engineOn ? synth_model::EngineAccess::unshared(&engine) : synth_model::EngineAccess();
    }
    // One state change of the window: the change, counted.
    std::function<void(const std::function<void()>&)> change()
    {
        return [this](const std::function<void()>& step) {
            ++changes;
            if (step)
                step();
        };
    }
    std::string status() const { return play.shownStatus().value_or(""); }
};

} // namespace brovane::synth_window::test
