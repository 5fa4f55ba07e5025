// The keyboard's part controls, the on-screen keys and the letter keys alone: a play state over a running engine
// of the test's own, links that record what the controls ask of the window.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_screen/keyboard_controls.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brovane::synth_screen {
namespace {

using Message = std::vector<int>;
using synth_model::lowerPart;

// The controls under test hold `play` and `current` of this fixture, so `keys` is declared last
// and is destroyed before them. A test changes `lowerOn`, `running` or `current` and the links see
// the new value at the next call.
struct KeyboardControlsTest : ::testing::Test {
    testing::PageContextFixture fx;
    synth_engine::SynthEngine engine;
    synth_model::SynthPlayState play{fx.settings, fx.uiThread, fx.translator};
    int current = 0;
    bool lowerOn = false;
    bool running = true;
    int changes = 0;
    int bumps = 0;
    int keyChanges = 0;
    int saves = 0;
    std::vector<bool> auditionSwitches;
    std::vector<Message> emitted; // what the controls send themselves (the pedal)
    std::vector<Message> played;  // what the play state sends for the keys
    std::unique_ptr<KeyboardControls> keys;

    void SetUp() override
    {
        // What the play state sends goes to `played`, apart from `emitted`, so the pedal test can
        // count its 13 messages without any key's notes among them.
        play.setMidiSink([this](const Message& m) { played.push_back(m); });
        // The engine is looked up at each call: with `running` false the play state gets an empty
        // access. The `engineOn` link below reads the same flag, so the two cannot disagree.
        play.setWindowLink({.shown = [] { return true; },
                            .engine =
                                [this] {
                                    return running ? synth_model::EngineAccess::unshared(&engine)
                                                   : synth_model::EngineAccess{};
                                }});
        // One part that is on and has a sound is enough for a key to give a note; the tests below
        // expect exactly one note-on per key.
        play.parts[0].on = true;
        play.parts[0].sound = synth_model::PartSound{"Piano", synth_model::PartSound::Origin::Library, 0, false};
        KeyboardControls::Links links;
        links.change = [this](const std::function<void()>& change) {
            ++changes;
            if (change)
                change();
        };
        links.bumpKeys = [this] { ++bumps; };
        links.emit = [this](const Message& m) { emitted.push_back(m); };
        links.lowerPartOn = [this] { return lowerOn; };
        links.engineOn = [this] { return running; };
        links.keysChanged = [this] { ++keyChanges; };
        links.liveMode = [] { return false; };
        links.setAuditionOnPick = [this](bool on) { auditionSwitches.push_back(on); };
        links.saveSettings = [this] {
            ++saves;
            return true;
        };
        keys = std::make_unique<KeyboardControls>(fx.context, play, current, std::move(links));
    }
    // A message counts when the upper four bits of its status are 0x90, on whatever channel, and
    // its velocity is above 0, since MIDI takes a note-on of velocity 0 as a release.
    std::vector<Message> noteOns() const
    {
        std::vector<Message> on;
        for (const auto& m : played)
            if ((m[0] & 0xF0) == 0x90 && m[2] > 0)
                on.push_back(m);
        return on;
    }
};

TEST_F(KeyboardControlsTest, TheCurrentPartMovesToAPartStillInUse)
{
    // With three Uppers in use the parts are 0 to 2, so part 5 gives way to the last of them, 2.
    // Widening to 12 (40 is clamped) leaves the choice alone; 0 is raised to 1, which leaves part
    // 0.
    current = 5;
    keys->setUppersInUse(3);
    EXPECT_EQ(play.uppersInUse, 3);
    EXPECT_EQ(current, 2);
    keys->setUppersInUse(40);
    EXPECT_EQ(play.uppersInUse, 12);
    EXPECT_EQ(current, 2);
    keys->setUppersInUse(0);
    EXPECT_EQ(play.uppersInUse, 1);
    EXPECT_EQ(current, 0);

    // The Lower is not counted among the Uppers in use, so a count of 1 does not push it out.
    // Whether it stays current depends on the `lowerPartOn` link; once that says no, part 0 takes
    // over.
    current = lowerPart;
    lowerOn = true; // the Lower plays: it stays current
    keys->setLowerSwitch(true);
    EXPECT_EQ(current, lowerPart);
    lowerOn = false;
    keys->setLowerSwitch(false);
    EXPECT_FALSE(play.lowerOn);
    EXPECT_EQ(current, 0);
}

TEST_F(KeyboardControlsTest, SplitKeyTranspositionAndVelocityStayInTheirRanges)
{
    struct Case {
        int splitStep;
        int split;
    };
    // The steps add up from the start at 60, so the order of the cases matters: 60 + 5 = 65, 65 +
    // 40 stops at 96, 96 - 100 stops at 36, and 36 + 24 is 60 again.
    for (const Case& c : {Case{5, 65}, Case{40, 96}, Case{1, 96}, Case{-100, 36}, Case{-1, 36}, Case{24, 60}}) {
        keys->stepSplitKey(c.splitStep);
        EXPECT_EQ(play.splitKey, c.split) << c.splitStep;
    }
    EXPECT_EQ(bumps, 6); // every step repaints the keys, a stuck one too

    keys->setSplit(true);
    EXPECT_TRUE(play.splitOn);
    EXPECT_EQ(bumps, 7);

    // Fifteen steps up stop at 12, and the surplus is not remembered: 12 - 30 = -18 is then held
    // at -12.
    for (int i = 0; i < 15; ++i)
        keys->stepTranspose(+1);
    EXPECT_EQ(play.transposeSemitones, 12);
    keys->stepTranspose(-30);
    EXPECT_EQ(play.transposeSemitones, -12);

    // The value is rounded and then kept within 1 to 127: 0.2 would round to 0, which as a note-on
    // velocity would mean a release.
    for (const auto& [value, kept] : std::vector<std::pair<double, int>>{{63.6, 64}, {0.2, 1}, {-5, 1}, {500, 127}}) {
        keys->setMouseVelocity(value);
        EXPECT_EQ(keys->mouseVelocity(), kept) << value;
    }
}

TEST_F(KeyboardControlsTest, SustainGoesToEveryPartAndIsForgottenWithoutAMessage)
{
    keys->setSustain(true);
    EXPECT_TRUE(keys->sustainOn());
    // Twelve Uppers and the Lower make 13 messages, although the fixture switches on and gives a
    // sound to part 0 alone: the pedal does not ask which parts can play.
    ASSERT_EQ(emitted.size(), 13u);
    std::vector<int> channels;
    for (const auto& m : emitted) {
        EXPECT_EQ(m[0] & 0xF0, 0xB0);
        EXPECT_EQ(m[1], 64);
        EXPECT_EQ(m[2], 127);
        channels.push_back(m[0] & 15);
    }
    EXPECT_EQ(std::set<int>(channels.begin(), channels.end()).size(), 13u); // one message per part's channel
    emitted.clear();
    keys->forgetSustain();
    EXPECT_FALSE(keys->sustainOn());
    EXPECT_TRUE(emitted.empty());
    // The pedal is already up for the controls here, yet the release is sent all the same.
    // Skipping a call that changes nothing would leave a pedal that was forgotten while down
    // hanging in the receiver.
    keys->setSustain(false);
    ASSERT_EQ(emitted.size(), 13u);
    EXPECT_EQ(emitted.back()[2], 0);
}

TEST_F(KeyboardControlsTest, AComputerKeyHeldAndReleasedEndsTheNoteItStarted)
{
    // The arguments are the letter, whether it goes down, and whether it is an auto-repeat. The
    // result says whether the letter was taken, not whether a note sounded: repeats and stray
    // releases below also return true.
    running = false;
    EXPECT_FALSE(keys->handleComputerKey('a', true, false)); // the synth is off: the letter is not taken
    running = true;

    EXPECT_TRUE(keys->handleComputerKey('a', true, false));
    EXPECT_TRUE(play.heldKeys.contains(60));
    ASSERT_EQ(noteOns().size(), 1u);
    EXPECT_EQ(noteOns().back()[1], 60);
    EXPECT_EQ(noteOns().back()[2], 100);
    EXPECT_EQ(keyChanges, 1);
    EXPECT_TRUE(keys->handleComputerKey('a', true, true));  // a repeat sends nothing
    EXPECT_TRUE(keys->handleComputerKey('A', true, false)); // nor a second press of a letter held
    EXPECT_EQ(noteOns().size(), 1u);

    // The base goes from 60 to 72 while A holds note 60. The release has to use the note
    // remembered for the letter; working it out again would give 72 and leave 60 held.
    EXPECT_TRUE(keys->handleComputerKey('x', true, false)); // an octave up while A is held
    EXPECT_EQ(keys->computerKeysBase(), 72);
    EXPECT_TRUE(keys->handleComputerKey('a', false, false));
    EXPECT_FALSE(play.heldKeys.contains(60)); // the note A started, not the one it would start now
    EXPECT_EQ(keyChanges, 2);

    EXPECT_TRUE(keys->handleComputerKey('a', false, false)); // a release of a letter not held changes nothing
    EXPECT_EQ(keyChanges, 2);
    EXPECT_FALSE(keys->handleComputerKey('1', true, false));

    // From 72 two presses reach 96 and the other three do nothing. Back down from 96, six of the
    // nine presses reach 24, the lowest base.
    for (int i = 0; i < 5; ++i)
        keys->handleComputerKey('x', true, false);
    EXPECT_EQ(keys->computerKeysBase(), 96);
    for (int i = 0; i < 9; ++i)
        keys->handleComputerKey('z', true, false);
    EXPECT_EQ(keys->computerKeysBase(), 24);
    keys->handleComputerKey('z', true, true); // a held Z moves nothing
    EXPECT_EQ(keys->computerKeysBase(), 24);

    // S lies two semitones above the base, so with the base at 24 it starts note 26.
    keys->handleComputerKey('s', true, false);
    ASSERT_TRUE(play.heldKeys.contains(26));
    // After `forgetLetters` the release of S finds no note to end, so it reports no key change.
    // Without it, the letter would release a note that was already let go.
    keys->forgetLetters(); // every held key was let go elsewhere
    play.heldKeys.clear();
    const int before = keyChanges;
    keys->handleComputerKey('s', false, false);
    EXPECT_EQ(keyChanges, before);
}

TEST_F(KeyboardControlsTest, OnScreenKeysIgnoreNotesOutsideMidiAndShadeByTheFirstRule)
{
    keys->setMouseVelocity(70);
    keys->keyDown(-1);
    keys->keyDown(128);
    EXPECT_TRUE(noteOns().empty());
    keys->keyDown(64);
    ASSERT_EQ(noteOns().size(), 1u);
    EXPECT_EQ(noteOns().back()[2], 70);
    // Note 64 is a white key and would be `White` at rest; being held comes before the other
    // rules.
    EXPECT_EQ(keys->keyShade(64), KeyShade::Held);
    keys->keyUp(64);
    EXPECT_FALSE(play.heldKeys.contains(64));

    keys->setSplit(true); // at C4 (60)
    struct Case {
        int note;
        KeyShade shade;
    };
    // The split key itself belongs to the right hand, so 60 is `White` and 59 is the first key
    // left of it. Black comes before the split: 58 is left of it too and still `Black`.
    for (const Case& c : {Case{59, KeyShade::LeftOfSplit}, Case{58, KeyShade::Black}, Case{60, KeyShade::White},
                          Case{61, KeyShade::Black}, Case{0, KeyShade::LeftOfSplit}})
        EXPECT_EQ(keys->keyShade(c.note), c.shade) << c.note;
}

TEST_F(KeyboardControlsTest, TheSplitNoteSaysWhatTheLeftHandDoes)
{
    EXPECT_EQ(keys->splitNote(), "Pa split, pjesët e ndezura luajnë bashkë në gjithë tastierën.");
    keys->setSplit(true);
    EXPECT_EQ(keys->splitNote(), "Majtas pikës së split-it jep akordin për harmoninë; Upper-at luajnë djathtas.");
    // The text follows the `lowerPartOn` link, since `play.lowerOn` is not touched here. With the
    // split on and no Lower playing, the left hand gives the harmony its chord instead.
    lowerOn = true;
    EXPECT_EQ(keys->splitNote(), "Lower luan majtas pikës së split-it, Upper-at djathtas.");
}

TEST_F(KeyboardControlsTest, PanelSwitchesFlipAndTheHiddenKeysAreSaved)
{
    // Both sections start open, so the first toggle closes them. These switches do not write the
    // settings file: the save count below is still 1 after three of them and one toggle of the
    // keys.
    keys->toggleMicrotunerOpen();
    keys->toggleHarmonySectionOpen();
    EXPECT_FALSE(keys->microtunerOpen());
    EXPECT_FALSE(keys->harmonySectionOpen());
    keys->toggleMicrotunerOpen();
    EXPECT_TRUE(keys->microtunerOpen());

    EXPECT_FALSE(keys->pianoKeysHidden());
    keys->toggleKeyboardShown();
    EXPECT_TRUE(keys->pianoKeysHidden());
    EXPECT_TRUE(fx.settings.getBool("synthHideKeys"));
    EXPECT_EQ(saves, 1);

    keys->setAuditionOnPick(false);
    EXPECT_EQ(auditionSwitches, (std::vector<bool>{false}));
}

} // namespace
} // namespace brovane::synth_screen
