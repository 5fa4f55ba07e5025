// The live page's controls alone: a play state and iso pads of the test's own, links that record what the controls
// ask of the window.
#include "app/synth_model/harmoniser.h"
#include "app/synth_screen/live_controls.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace brovane::synth_screen {
namespace {

using synth_model::lowerPart;

// Drives LiveControls against a real SynthPlayState and a real IsoPads, with every link to the
// window replaced by a lambda that reads or writes the fixture's own fields. A test calls a
// control, then checks the play state, the texts the control returns, or what the links recorded
// in current, changes and levels. SetUp has to build the pads before the controls, since the
// controls' constructor is handed *pads. Field order matters too: members are destroyed in
// reverse, so live goes first, then pads, and only then the containers and play state that the
// lambdas and controls use.
struct LiveControlsTest : ::testing::Test {
    testing::PageContextFixture fx;
    synth_model::SynthPlayState play{fx.settings, fx.uiThread, fx.translator};
    std::shared_ptr<bool> mounted = std::make_shared<bool>(true);
    int current = 0;
    int changes = 0;
    std::vector<double> levels;
    std::map<int, std::string> sounds; // part -> the name of its sound
    std::set<int> usable{0, 1, 2};
    std::unique_ptr<IsoPads> pads;
    std::unique_ptr<LiveControls> live;

    void SetUp() override
    {
        IsoPads::Links padLinks;
        padLinks.emit = [](const std::vector<int>&) {};
        // Runs the change without counting it, so changes counts only what the live controls ask
        // for and not what the pads do.
        padLinks.change = [](const std::function<void()>& change) { change(); };
        padLinks.prepareChannel = [](int) {};
        padLinks.partPlayable = [](int) { return true; };
        padLinks.currentPart = [this] { return current; };
        padLinks.levelChanged = [](double) {};
        pads = std::make_unique<IsoPads>(fx.uiThread, mounted, std::move(padLinks));

        LiveControls::Links links;
        // Counts every request, even one with an empty function, so a test can prove that a call
        // asked for nothing by comparing the count before and after.
        links.change = [this](const std::function<void()>& change) {
            ++changes;
            if (change)
                change();
        };
        links.harmonyLevelChanged = [this](double level) { levels.push_back(level); };
        // A part without an entry in sounds yields null, which is how a test leaves a part without
        // a sound.
        links.partSound = [this](int part) -> synth_engine::SynthSoundPtr {
            const auto at = sounds.find(part);
            if (at == sounds.end())
                return nullptr;
            auto sound = std::make_shared<synth_engine::SynthSound>();
            sound->name = at->second;
            return sound;
        };
        links.partUsable = [this](int part) { return usable.contains(part); };
        // Drops the callback and hands back an empty subscription, so nothing here notifies the
        // controls; the tests see state read at the moment of the call.
        links.onChanged = [](std::function<void()>) { return shell::Subscription{}; };
        links.activeParts = [] { return std::vector<int>{0, 1, 2}; };
        links.selectPart = [this](int part) { current = part; };
        live = std::make_unique<LiveControls>(fx.context, play, *pads, current, std::move(links));
    }
    // Fills both places a part's sound can be read from, the partSound link and the play state.
    // Setting only one would leave the two disagreeing about whether the part has a sound.
    void giveSound(int part, const std::string& name)
    {
        sounds[part] = name;
        play.parts[static_cast<std::size_t>(part)].sound =
            synth_model::PartSound{name, synth_model::PartSound::Origin::Library, 0, false};
    }
};

TEST_F(LiveControlsTest, BothTranspositionButtonsTogetherResetAndTheirReleasesDoNotStep)
{
    live->setTranspose(5);
    live->transposeButtonEvent(+1, true, false);
    EXPECT_EQ(play.transposeSemitones, 5); // a press alone waits for its release
    // The second press while the first is still down resets at once, taking 5 to 0 without waiting
    // for a release.
    live->transposeButtonEvent(-1, true, false);
    EXPECT_EQ(play.transposeSemitones, 0);
    EXPECT_TRUE(live->transposeBothHeld());
    // Taken as an ordinary release this would step to +1; the value must stay 0 until both buttons
    // are up.
    live->transposeButtonEvent(+1, false, false);
    EXPECT_EQ(play.transposeSemitones, 0);
    EXPECT_TRUE(live->transposeBothHeld()); // until both are up
    live->transposeButtonEvent(-1, false, false);
    EXPECT_EQ(play.transposeSemitones, 0);
    EXPECT_EQ(live->transposeKeysDown(), 0);
    EXPECT_FALSE(live->transposeBothHeld());

    struct Step {
        int step;
        bool cancelled;
        int after;
    };
    // One button at a time steps on its release and stops at 12; a cancelled press does not step.
    live->setTranspose(10);
    // From 10 the releases give 11, 12 and 12 again at the limit; the cancelled -1 leaves 12, and
    // the plain -1 gives 11. Each pair must also bring the count of held buttons back to 0, or the
    // next press would look like a second button.
    for (const Step& s :
         {Step{+1, false, 11}, Step{+1, false, 12}, Step{+1, false, 12}, Step{-1, true, 12}, Step{-1, false, 11}}) {
        live->transposeButtonEvent(s.step, true, false);
        live->transposeButtonEvent(s.step, false, s.cancelled);
        EXPECT_EQ(play.transposeSemitones, s.after) << s.step << s.cancelled;
        EXPECT_EQ(live->transposeKeysDown(), 0);
    }
    // A cancel that arrives without its press leaves the count at 0, so the next press is one press.
    live->transposeButtonEvent(+1, false, true);
    EXPECT_EQ(live->transposeKeysDown(), 0);
    live->transposeButtonEvent(+1, true, false);
    live->transposeButtonEvent(+1, false, false);
    EXPECT_EQ(play.transposeSemitones, 12);

    const int before = changes;
    live->setTranspose(40); // kept at 12: no change, no redraw
    EXPECT_EQ(changes, before);
    live->setTranspose(-40);
    EXPECT_EQ(play.transposeSemitones, -12);
}

TEST_F(LiveControlsTest, TheSideColumnAndTheBarReadTheState)
{
    struct Case {
        int semitones;
        std::string stepper;
        std::string bar;
    };
    // The two texts differ only at zero, where the bar shows two digits; a positive value carries
    // its plus sign in both.
    for (const Case& c : {Case{0, "0", "00"}, Case{3, "+3", "+3"}, Case{-7, "-7", "-7"}}) {
        live->setTranspose(c.semitones);
        EXPECT_EQ(live->transposeStepperText(), c.stepper);
        EXPECT_EQ(live->transposeBarText(), c.bar);
    }

    EXPECT_EQ(live->microTunerButtonText(), "MIKROTUNER");
    EXPECT_EQ(live->scalaButtonText(), "SCALA");
    play.scaleName = "Rast";
    // Two of the scale's entries are moved off zero, which gives the count of 2 here and in the
    // SCALA text. The plain button texts are checked first because they hold only before the scale
    // is changed.
    play.scaleCents[4] = -50;
    play.scaleCents[11] = -50;
    EXPECT_EQ(live->microtunedNoteCount(), 2);
    EXPECT_EQ(live->microTunerButtonText(), "MIKROTUNER · Rast");
    EXPECT_EQ(live->scalaButtonText(), "SCALA  2");
    EXPECT_EQ(live->tercaButtonText(), "TERCA  " + play.harmonyRootName());

    EXPECT_EQ(live->isoPadsButtonText(), "ISO PADS");
    pads->toggle(0);
    pads->toggle(7);
    EXPECT_EQ(live->isoPadsButtonText(), "ISO PADS · 2");

    giveSound(1, "Klarinet");
    EXPECT_EQ(live->liveLayerSoundName(1), "Klarinet");
    // Part 2 was never given a sound, so the placeholder text stands in for a name.
    EXPECT_EQ(live->liveLayerSoundName(2), "bosh");
    EXPECT_EQ(LiveControls::liveLayerShortLabel(0), "U1");
    EXPECT_EQ(LiveControls::liveLayerShortLabel(lowerPart), "L");

    const auto choices = live->liveHarmonyChoices();
    ASSERT_EQ(choices.size(), synth_model::factoryHarmonyPresets().size());
    play.applyHarmonyNamed(choices.back().name);
    EXPECT_EQ(live->liveHarmonyChoiceIndex(), choices.size() - 1);
}

TEST_F(LiveControlsTest, ALayerTapMakesThePartCurrentAndFlipsOnlyASoundedOne)
{
    giveSound(1, "Klarinet");
    // Starts the part off so that the first tap has something to show: it turns on, and the second
    // tap turns it off again.
    play.parts[1].on = false;
    // Part 2 has no sound, so the tap selects it but leaves it off.
    live->tapLiveLayer(2);
    EXPECT_EQ(current, 2);
    EXPECT_FALSE(play.parts[2].on);
    live->tapLiveLayer(1);
    EXPECT_EQ(current, 1);
    EXPECT_TRUE(play.parts[1].on);
    EXPECT_TRUE(live->liveLayerLit(1));
    live->tapLiveLayer(1);
    EXPECT_FALSE(live->liveLayerLit(1));
    const int before = changes;
    // An index outside the parts is ignored altogether: no change is requested and part 1 stays
    // current.
    live->tapLiveLayer(-1);
    live->tapLiveLayer(13);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(current, 1);
}

TEST_F(LiveControlsTest, HarmonyLevelHoldsAndTheIsoPartList)
{
    live->setHarmonyLevel(1.7);
    live->setHarmonyLevel(0.4);
    // The link receives the limited value, so 1.7 arrives as 1.0, while 0.4 passes through
    // untouched.
    EXPECT_EQ(levels, (std::vector<double>{1.0, 0.4}));
    EXPECT_DOUBLE_EQ(live->harmonyVolume(), 0.4);
    const int before = changes;
    // Restoring limits the level as well, -2.0 becoming 0.0, but asks for no change of its own.
    live->restoreHarmonyVolume(-2.0); // inside the caller's change
    EXPECT_DOUBLE_EQ(live->harmonyVolume(), 0.0);
    EXPECT_EQ(changes, before);

    live->setTercaHold(true);
    EXPECT_TRUE(live->tercaHold());
    EXPECT_EQ(play.statusText, "Terca HOLD: terca mbetet kur ndërron tingullin.");
    // Switched on and then off, so that the last status text is the one for switching off.
    live->setScalaHold(true);
    live->setScalaHold(false);
    EXPECT_FALSE(live->scalaHold());
    EXPECT_EQ(play.statusText, "Scala HOLD u fik.");

    // The pads' own part (the Lower) always, then the parts in use with a sound; Upper 4 has one but is not in use.
    giveSound(2, "Saz");
    // Given after part 2, yet listed before it: the list follows part order, not the order in
    // which sounds arrived.
    giveSound(0, "Ud");
    giveSound(3, "Kaval");
    const auto choices = live->isoPartChoices();
    // Stops the test on a wrong size, because the checks below index up to 2.
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].part, 0);
    EXPECT_EQ(choices[0].label, "Upper 1 · Ud");
    EXPECT_EQ(choices[1].part, 2);
    EXPECT_EQ(choices[2].part, lowerPart);
    // The Lower has no sound here, so its label is the bare part name, without the dot and sound
    // name that Upper 1 shows.
    EXPECT_EQ(choices[2].label, "Lower");

    // The callback captures this local by reference, while live belongs to the fixture and
    // outlasts the test body, so the callback may run only inside the body.
    bool shown = false;
    live->openMicroTuner(); // nothing set: nothing happens
    live->setMicroTunerShower([&shown] { shown = true; });
    live->openMicroTuner();
    EXPECT_TRUE(shown);
}

} // namespace
} // namespace brovane::synth_screen
