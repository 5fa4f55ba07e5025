// The part actions on a play state, sound slots and links of the test's own: the strip's switches and levels reach
// the play state and what the window plays, an Upper preset travels between parts without its sound, and an organ
// Keyboard Set fills four parts.
#include "app/synth_screen/part_actions.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_screen {
namespace {

using shell::Json;
using synth_model::partChannel;
using synth_window::lowerPart;
using synth_window::partCount;

// Runs PartActions on a real play state while lambdas stand in for the window and note what they
// are handed. An action changes play, slots or currentPart and reports through its links; a test
// then compares the model with what landed in emitted, port, pushed and voiceGlides. Those lists
// grow over a whole test, so a check on one step clears them or looks only at the last entry. No
// engine is running, so what is checked is the messages and not the sound.
struct PartActionsAlone : ::testing::Test {
    testing::PageContextFixture fx;
    synth_model::SynthPlayState play{fx.settings, fx.uiThread, fx.translator};
    synth_window::SynthWindowServices services;
    synth_engine::PartSoundSlots slots;
    // Shared with the actions: selectPart and a Keyboard Set write it, and a test may preset it.
    int currentPart = 0;
    // The actions get only a weak pointer to this, so the fixture has to hold it for as long as
    // they are used.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool liveMode = false;
    int changes = 0;
    // Messages through emit and messages straight to the port are kept apart, because a test
    // checks which of the two ways an action took.
    std::vector<std::vector<int>> emitted;
    std::vector<std::vector<int>> port;
    std::vector<int> pushed;
    std::vector<std::pair<int, synth_engine::VoiceGlideSettings>> voiceGlides;
    // What the library finds by sound key.
    std::vector<synth_engine::SynthSound> library;
    // Declared last, so it is destroyed first, before the play state, slots and currentPart it
    // works on.
    std::unique_ptr<PartActions> actions;

    PartActionsAlone()
    {
        PartActions::Links links;
        links.change = [this](const std::function<void()>& change) {
            if (change)
                change();
            // Counted even when the function is empty, so the count is of calls and not of edits.
            ++changes;
        };
        links.emit = [this](const std::vector<int>& message) { emitted.push_back(message); };
        links.sendToPort = [this](const std::vector<int>& message) { port.push_back(message); };
        links.engine = [] { return synth_model::EngineAccess(); };
        links.engineOn = [] { return false; };
        links.applyVoiceGlide = [this](int part, const synth_engine::VoiceGlideSettings& settings) {
            voiceGlides.emplace_back(part, settings);
        };
        // An index outside the parts gives null instead of reading past the slots.
        links.partSound = [this](int part) {
            return part >= 0 && part < partCount ? slots.sounds[static_cast<std::size_t>(part)] : nullptr;
        };
        links.pushPart = [this](int part) { pushed.push_back(part); };
        // Read at the time of each call, so a test can switch the live view on and off halfway.
        links.liveMode = [this] { return liveMode; };
        links.setLibrariesOpen = [] { return false; };
        // Answers with a copy of the first match, so a part that took its sound from here keeps it
        // after library.clear(). No id, or an unknown one, gives null.
        links.findSound = [this](const std::optional<std::string>& id) -> synth_engine::SynthSoundPtr {
            for (const auto& sound : library)
                if (id && sound.libraryKey() == *id)
                    return std::make_shared<const synth_engine::SynthSound>(sound);
            return nullptr;
        };
        actions = std::make_unique<PartActions>(fx.context, services, play, slots, currentPart,
                                                std::weak_ptr<const bool>(alive), std::move(links));
    }

    static synth_engine::SynthSound sound(std::string name, int program)
    {
        synth_engine::SynthSound s;
        s.library = "Test.sf2";
        s.name = std::move(name);
        s.program = program;
        return s;
    }
    synth_model::SynthPart& part(int k) { return play.parts[static_cast<std::size_t>(k)]; }
};

TEST_F(PartActionsAlone, StripControlsReachThePlayStateAndTheSynthClampedToTheirRanges)
{
    actions->setPartOn(2, true);
    EXPECT_FALSE(part(2).on) << "a part without a sound stays off";
    actions->setPartSound(2, std::make_shared<const synth_engine::SynthSound>(sound("Zurna", 71)));
    ASSERT_TRUE(part(2).sound.has_value());
    EXPECT_EQ(slots.sounds[2]->name, "Zurna");
    actions->setPartOn(2, true);
    EXPECT_TRUE(part(2).on);

    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<int()> value;
        int expected;
        // Left empty when the control must send no MIDI message at all, as with the octave.
        std::optional<std::vector<int>> sent;
    };
    // Goes into the low four bits of the control change status byte 0xB0; controller 7 is volume,
    // 10 pan and 91 reverb.
    const int ch = partChannel(2);
    // The order matters for the octave: the first step stops at 3, and the next starts from there,
    // 3 - 4 = -1. Fractions round to the nearest step, 90.4 to 90 and 100.6 to 101, and the ends
    // are 0 and 127.
    const std::vector<Case> cases{
        {"volume", [&] { actions->setPartVolume(2, 90.4); }, [&] { return part(2).vol; }, 90, {{0xB0 | ch, 7, 90}}},
        {"volume above",
         [&] { actions->setPartVolume(2, 300); },
         [&] { return part(2).vol; },
         127,
         {{0xB0 | ch, 7, 127}}},
        {"pan below", [&] { actions->setPartPan(2, -5); }, [&] { return part(2).pan; }, 0, {{0xB0 | ch, 10, 0}}},
        {"pan", [&] { actions->setPartPan(2, 100.6); }, [&] { return part(2).pan; }, 101, {{0xB0 | ch, 10, 101}}},
        {"octave up past the top", [&] { actions->stepPartOctave(2, 5); }, [&] { return part(2).oct; }, 3, {}},
        {"octave down", [&] { actions->stepPartOctave(2, -4); }, [&] { return part(2).oct; }, -1, {}},
        {"reverb",
         [&] { actions->setPartCc(2, 91, 40); },
         [&] { return part(2).controller(91); },
         40,
         {{0xB0 | ch, 91, 40}}},
    };
    for (const auto& c : cases) {
        // Without this a case would also see the messages of the cases before it.
        emitted.clear();
        const int before = changes;
        c.act();
        EXPECT_EQ(c.value(), c.expected) << c.what;
        EXPECT_EQ(changes, before + 1) << c.what;
        if (c.sent)
            EXPECT_EQ(emitted, std::vector<std::vector<int>>{*c.sent}) << c.what;
        else
            EXPECT_TRUE(emitted.empty()) << c.what;
    }

    // The glide time and mono are the part's voice settings, handed to the window whole.
    emitted.clear();
    actions->setPartCc(2, 5, 200);
    actions->setPartMono(2, false);
    EXPECT_TRUE(emitted.empty());
    // One hand-over for each of the two calls: entry 0 is the glide time, with 200 cut to 127, and
    // entry 1 is mono switched off.
    ASSERT_EQ(voiceGlides.size(), 2u);
    EXPECT_EQ(voiceGlides[0].first, 2);
    EXPECT_EQ(voiceGlides[0].second.glide, 127);
    EXPECT_FALSE(voiceGlides[1].second.mono);
    EXPECT_FALSE(voiceGlides[1].second.legato);
}

TEST_F(PartActionsAlone, WhichPartsPlayFollowsTheUppersTheLowerSwitchAndAKeyboardSet)
{
    // Two Uppers in use are parts 0 and 1, so part 2 is the first one that cannot be used.
    play.uppersInUse = 2;
    play.lowerOn = false;
    EXPECT_EQ(actions->activePartIndexes(), (std::vector<int>{0, 1}));
    EXPECT_FALSE(actions->partUsable(lowerPart));
    EXPECT_FALSE(actions->partUsable(2));
    // A Keyboard Set on the parts plays its Lower outside the live view.
    actions->setKeyboardSetName("Jazz");
    EXPECT_TRUE(actions->korgSetInUse());
    // lowerOn is still false here; the Lower joins because of the set's name alone.
    EXPECT_EQ(actions->activePartIndexes(), (std::vector<int>{0, 1, lowerPart}));
    liveMode = true;
    EXPECT_FALSE(actions->lowerPartOn());
    // A sound picked by hand ends the Keyboard Set.
    liveMode = false;
    // Goes to the current part, which is still 0, and switches that part on as well.
    actions->pickSoundForPart(sound("Saz", 25));
    EXPECT_FALSE(actions->keyboardSetName());
    EXPECT_TRUE(part(0).on);

    actions->selectPart(lowerPart);
    EXPECT_EQ(currentPart, lowerPart);
    // partCount is one past the last part, so the selection must stay where it was.
    actions->selectPart(partCount);
    EXPECT_EQ(currentPart, lowerPart);
}

TEST_F(PartActionsAlone, AnUpperPresetMovesToAnotherPartAndWithoutItsSoundStillBringsTheRest)
{
    // The preset's sound is looked up again through findSound, so the library has to hold it when
    // the preset is applied.
    library.push_back(sound("Klarinet", 71));
    actions->setPartSound(0, std::make_shared<const synth_engine::SynthSound>(library[0]));
    part(0).vol = 77;
    part(0).pan = 20;
    part(0).oct = 1;
    part(0).setController(91, 33);
    const Json preset = actions->upperPresetToJson(0);

    ASSERT_TRUE(actions->applyUpperPreset(4, preset));
    ASSERT_NE(slots.sounds[4], nullptr);
    EXPECT_EQ(slots.sounds[4]->name, "Klarinet");
    EXPECT_TRUE(part(4).on);
    EXPECT_EQ(part(4).vol, 77);
    EXPECT_EQ(part(4).oct, 1);
    EXPECT_EQ(part(4).controller(91), 33);
    EXPECT_EQ(pushed.back(), 4);
    // Level and pan go straight to the port: the synth holds them at once.
    EXPECT_NE(std::find(port.begin(), port.end(), std::vector<int>{0xB0 | partChannel(4), 7, 77}), port.end());
    EXPECT_NE(std::find(port.begin(), port.end(), std::vector<int>{0xB0 | partChannel(4), 10, 20}), port.end());

    // The library lost the sound: the part keeps its own, takes the rest, and the load says so.
    library.clear();
    // Stored by name for loadUpperPresetNamed below, which reads its presets from the settings.
    fx.settings.set("trackPresets", Json{{"Dasma", preset}});
    actions->setPartSound(5, std::make_shared<const synth_engine::SynthSound>(sound("Def", 1)));
    // False means only that the sound was not found; the volume and controllers are applied all
    // the same.
    EXPECT_FALSE(actions->applyUpperPreset(5, preset));
    EXPECT_EQ(slots.sounds[5]->name, "Def");
    EXPECT_EQ(part(5).vol, 77);
    EXPECT_EQ(part(5).controller(91), 33);
    actions->loadUpperPresetNamed(6, "Dasma");
    // Part indexes start at 0 and the names shown at 1, so part 6 is "Upper 7".
    EXPECT_EQ(play.statusText, "Upper 7: u ngarkuan FX dhe glide nga \"Dasma\", por tingulli i tij s'gjendet më te "
                               "libraria.");
    // A preset without a sound key is whole.
    EXPECT_TRUE(actions->applyUpperPreset(6, Json::parse(R"({"cc": {"91": 10}})")));
    EXPECT_FALSE(actions->applyUpperPreset(partCount, preset));
}

TEST_F(PartActionsAlone, AnOrganKeyboardSetFillsUpper1To3AndTheLowerAndEmptiesTheRest)
{
    // Part 7 starts with a sound, switched on and selected, so the set has an earlier state to
    // replace.
    actions->setPartSound(7, std::make_shared<const synth_engine::SynthSound>(sound("Stale", 3)));
    part(7).on = true;
    currentPart = 7;
    synth_model::OrganKeyboardSet set{"SET · USER01.BKS/1", "Grand Split", {}, nullptr};
    // Entries 0 to 2 go to Upper 1 to 3 and entry 3 to the Lower. The last number is the program,
    // which is why the Lower is expected to have program 3.
    set.sounds[0] = formats::SoundAddress{121, 0, 16};
    set.sounds[1] = formats::SoundAddress{121, 0, 17};
    set.sounds[2] = formats::SoundAddress{121, 0, 18};
    set.sounds[3] = formats::SoundAddress{0, 0, 3};
    actions->applyOrganKeyboardSet(set);

    EXPECT_EQ(actions->keyboardSetName(), "Grand Split");
    EXPECT_EQ(currentPart, 0);
    EXPECT_TRUE(play.splitOn);
    EXPECT_GE(play.uppersInUse, 3);
    for (int k = 0; k < partCount; ++k) {
        const bool filled = k <= 2 || k == lowerPart;
        EXPECT_EQ(slots.sounds[static_cast<std::size_t>(k)] != nullptr, filled) << k;
        // Upper 2 and 3 get their sounds but stay off; only Upper 1 and the Lower play at first.
        EXPECT_EQ(part(k).on, k == 0 || k == lowerPart) << k;
        // The parts left empty are reset to volume 110 and centre pan 64 too.
        EXPECT_EQ(part(k).vol, 110) << k;
        EXPECT_EQ(part(k).pan, 64) << k;
        const int channel = partChannel(k);
        EXPECT_NE(std::find(port.begin(), port.end(), std::vector<int>{0xB0 | channel, 7, 110}), port.end()) << k;
    }
    EXPECT_EQ(slots.sounds[lowerPart]->program, 3);
    EXPECT_EQ(pushed.size(), static_cast<std::size_t>(partCount));
    EXPECT_TRUE(emitted.empty()) << "the levels are not recorded";
}

} // namespace
} // namespace brovane::synth_screen
