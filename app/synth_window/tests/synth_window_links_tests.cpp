// The window's core alone, over a fake audio output: what it asks of its owner goes through the links it was built
// with, in the order its steps need, and a core without links (or after they were dropped) still runs.
#include "app/devices/tests/audio_fakes.h"
#include "app/synth_window/synth_window.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace brovane::synth_window {
namespace {

// Only to reach the owner's side of the core: the links dropped as an owner's destructor does.
struct OwnedWindow final : SynthWindow {
    using SynthWindow::dropLinks;
    using SynthWindow::SynthWindow;
};

struct SynthWindowLinksTest : ::testing::Test {
    testing::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    std::vector<std::string> log;
    int shownAt = -1; // the log's length when the change listeners heard of the last change

    SynthWindowLinksTest() { devices::setAudioEnvironment({&fx.uiThread, &wave}); }
    ~SynthWindowLinksTest() override { devices::setAudioEnvironment({}); }

    SynthWindowServices services()
    {
        SynthWindowServices s;
        s.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
        return s;
    }
    SynthWindow::Links links()
    {
        SynthWindow::Links l;
        const auto note = [this](std::string what) { return [this, what] { log.push_back(what); }; };
        l.pushPartToEngine = [this](int part) { log.push_back("part " + std::to_string(part)); };
        l.storeSession = note("session");
        l.beforeChangeShows = note("before");
        l.recordingStopped = note("take");
        l.cancelAudition = note("audition");
        l.dropMidiInputs = note("inputs");
        l.heldKeysCleared = note("keys");
        return l;
    }
    // The entries after `from`, without those of the parts.
    std::vector<std::string> after(std::size_t from) const
    {
        std::vector<std::string> rest;
        std::copy_if(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), std::back_inserter(rest),
                     [](const std::string& e) { return e.rfind("part ", 0) != 0; });
        return rest;
    }
};

TEST_F(SynthWindowLinksTest, AChangeRunsTheOwnersStepBeforeItShows)
{
    OwnedWindow window(fx.context, services(), links());
    const auto listening = window.onChanged([&] { shownAt = static_cast<int>(log.size()); });
    window.setStateAndNotify([&] { log.push_back("change"); });
    EXPECT_EQ(log, (std::vector<std::string>{"change", "before"}));
    EXPECT_EQ(shownAt, 2);
}

TEST_F(SynthWindowLinksTest, SwitchingTheSynthOffStopsTheTakeInputsAndKeysThenStoresTheSession)
{
    OwnedWindow window(fx.context, services(), links());
    window.setEngineOn(true);
    ASSERT_TRUE(window.engineOn());
    EXPECT_EQ(after(0).back(), "session");

    const std::size_t from = log.size();
    window.setEngineOn(false);
    EXPECT_FALSE(window.engineOn());
    const auto steps = after(from);
    const std::vector<std::string> order{"take", "audition", "inputs", "keys", "session"};
    std::vector<std::string> seen;
    std::copy_if(steps.begin(), steps.end(), std::back_inserter(seen),
                 [](const std::string& e) { return e != "before"; });
    EXPECT_EQ(seen, order);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("before")), 2); // the switch's rebuild, the window's
}

TEST_F(SynthWindowLinksTest, AVoiceChangeGoesToThePartsSynth)
{
    OwnedWindow window(fx.context, services(), links());
    synth_engine::VoiceGlideSettings mono;
    mono.mono = true;
    window.applyPartVoiceGlide(4, mono);
    EXPECT_TRUE(window.play().parts[4].voice.mono);
    EXPECT_EQ(log, (std::vector<std::string>{"before", "part 4"}));
}

TEST_F(SynthWindowLinksTest, WithoutLinksOrAfterTheyAreDroppedTheCoreStillRuns)
{
    {
        SynthWindow bare(fx.context, services());
        bare.setEngineOn(true);
        EXPECT_TRUE(bare.engineOn());
        bare.applyPartVoiceGlide(0, {});
        bare.setEngineOn(false);
        EXPECT_FALSE(bare.engineOn());
    }
    OwnedWindow window(fx.context, services(), links());
    window.setEngineOn(true);
    window.dropLinks();
    log.clear();
    window.setEngineOn(false);
    window.setStateAndNotify({});
    EXPECT_TRUE(log.empty());
}

} // namespace
} // namespace brovane::synth_window
