// The synth mixer's state over the synth window: its number formats and scroll steps, the meter ticks that move
// only with a running engine, the Master Bus presets (built-in and the user's own, saved, replaced and deleted) and
// the reverb-and-delay presets under the two locks.
#include "app/synth_panels/synth_mixer_dialog_state.h"

#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/factory_mixer_presets.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"

#include <chrono>
#include <filesystem>

namespace brovane::synth_panels {
namespace {

using shell::Json;

TEST(MixerFormats, ReadAsThePanelsShowThem)
{
    // Each value goes through both formats. The unit is picked before rounding: 999.6 is under
    // 1000, so it stays in Hz and reads 1000 Hz. The sign goes by the rounded number, so -0.04
    // shows 0.0 with neither plus nor minus.
    const struct {
        double value;
        const char* hz;
        const char* db;
    } cases[] = {
        {3500, "3.5 k", "+3500.0"}, {16000, "16.0 k", "+16000.0"},
        {900, "900 Hz", "+900.0"},  {999.6, "1000 Hz", "+999.6"},
        {0, "0 Hz", "0.0"},         {-1.5, "-2 Hz", "-1.5"},
        {2, "2 Hz", "+2.0"},        {-0.04, "0 Hz", "0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(formatMixerHz(c.value), c.hz);
        EXPECT_EQ(formatMixerDb(c.value), c.db);
    }
    EXPECT_EQ(formatMixerPercent(0.3), "30%");
    EXPECT_EQ(formatMixerPercent(1.35), "135%");
    EXPECT_EQ(formatMixerMs(374.6), "375 ms");
    // 3.25 is exact in binary, a true tie for one decimal, and it goes to the even digit: 3.2, not
    // 3.3.
    EXPECT_EQ(formatMixerMs(3.25, true), "3.2 ms");
    EXPECT_EQ(formatGainReduction(2.46), "GR 2.5 dB");
}

TEST(MixerFormats, ScrollStepsSnapToWholeStrips)
{
    // The targets fit strips 230 wide: the offset is rounded to the nearest strip, moved by one
    // and kept between 0 and the maximum. 100 / 230 is 0.43, so strip 0 and on to 230; 120 / 230
    // is 0.52, so strip 1 and on to 460.
    EXPECT_EQ(mixerScrollTarget(100, 690, 1), 230);
    EXPECT_EQ(mixerScrollTarget(230, 690, -1), 0);
    EXPECT_EQ(mixerScrollTarget(0, 690, -1), 0);    // the start stays
    EXPECT_EQ(mixerScrollTarget(690, 690, 1), 690); // the end stays
    EXPECT_EQ(mixerScrollTarget(120, 690, 1), 460); // half scrolled: to the next whole strip and one on
    EXPECT_EQ(mixerScrollTarget(0, 0, 1), 0);       // nothing to scroll
    // Part 8 keeps its number and part 9 moves up to 10, so channel 9 counted from 0, the drum
    // channel of General MIDI, is left out.
    EXPECT_EQ(mixerChannelOfPart(8), 8);
    EXPECT_EQ(mixerChannelOfPart(9), 10);
    EXPECT_EQ(mixerChannelOfPart(synth_screen::lowerPart), 13);
}

// Adds a scripted text prompt to the synth window's fixture. An unset answer stands for a
// cancelled prompt, and asked logs each call as title and suggested text, so a test can check both
// what was asked and how often.
struct MixerStateTest : synth_screen::fixture::SynthScreenTest {
    std::optional<std::string> answer;
    std::vector<std::string> asked;
    MixerStateTest()
    {
        services.askText = [this](const std::string& title, const std::string& initial) {
            asked.push_back(title + " | " + initial);
            return answer;
        };
    }
    Json userPresets() { return fx.settings.get("busPresets"); }
    // Puts a folder where the settings file belongs, so that the next write fails on disk while
    // the values in memory can still change. The file has to go first, as a folder cannot be made
    // over it.
    void breakSettingsFile()
    {
        std::filesystem::remove(fx.settings.file());
        std::filesystem::create_directories(fx.settings.file());
    }
};

TEST_F(MixerStateTest, MetersMoveOnlyWhileAnEngineRunsAndTheDialogIsOpen)
{
    auto& s = make();
    SynthMixerDialogState mixer(s.mixer());
    int ticks = 0;
    auto meters = mixer.onMeters([&] { ++ticks; });
    int rebuilds = 0;
    auto changes = mixer.onChanged([&] { ++rebuilds; });
    EXPECT_EQ(mixer.tab(), "fx");

    // The test moves the clock itself. 350 ms would be room for three ticks, so the 0 below comes
    // from the missing engine and not from too short a wait.
    fx.uiThread.advance(std::chrono::milliseconds(350));
    EXPECT_EQ(mixer.meterRevision(), 0); // no engine: the meters stand still
    EXPECT_EQ(mixer.masterLevel(), 0);
    EXPECT_FALSE(mixer.limiterReduction());

    s.window().setEngineOn(true);
    ASSERT_TRUE(s.window().engine());
    s.window().engine()->outputPeak = 0.5;
    s.window().engine()->partPeaks[13] = 0.25;
    s.window().engine()->effects.bus.limReduction = 3;
    fx.uiThread.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(mixer.meterRevision(), 3);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(rebuilds, 0); // a tick is for the meters alone
    EXPECT_EQ(mixer.masterLevel(), 0.5);
    EXPECT_EQ(mixer.partLevel(synth_screen::lowerPart), 0.25);
    EXPECT_EQ(mixer.limiterReduction(), 3);

    mixer.unmount();
    fx.uiThread.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(mixer.meterRevision(), 3);
}

TEST_F(MixerStateTest, BusPresetsReplaceTheWholeBus)
{
    // on() gives a window with its engine running, which the engine() calls below rely on; make()
    // gives one without an engine until setEngineOn(true).
    auto& s = on();
    SynthMixerDialogState mixer(s.mixer());
    ASSERT_TRUE(mixer.chooseBusPreset("Tallava (bas + shkëlqim)"));
    EXPECT_TRUE(mixer.masterBus().excOn);
    EXPECT_EQ(mixer.masterBus().width, 1.25);
    EXPECT_EQ(s.window().engine()->effects.bus.make, 3); // in the engine at once

    ASSERT_TRUE(mixer.chooseBusPreset("Live: limiter i sigurt"));
    const auto& bus = mixer.masterBus();
    EXPECT_FALSE(bus.eqOn || bus.compOn || bus.excOn); // no merge with the preset before
    EXPECT_EQ(bus.width, 1.0);
    EXPECT_EQ(bus.make, 0);
    EXPECT_TRUE(bus.limOn);
    EXPECT_EQ(bus.ceiling, -1);
    EXPECT_EQ(bus.limRel, 60);
    EXPECT_EQ(s.window().engine()->effects.bus.parameters(), bus.parameters());

    ASSERT_TRUE(mixer.chooseBusPreset("Pa përpunim"));
    EXPECT_EQ(mixer.masterBus().parameters(), synth_engine::MasterBusParameters{});
    EXPECT_EQ(mixer.masterBus().lmF, 400);
    EXPECT_FALSE(mixer.chooseBusPreset("Nuk ekziston"));
    EXPECT_FALSE(mixer.chooseBusPreset("user:Nuk ekziston"));
}

TEST_F(MixerStateTest, UserBusPresetsAreSavedTrimmedReplacedAndDeleted)
{
    auto& s = make();
    SynthMixerDialogState mixer(s.mixer());
    // Cancelled and blank names store nothing and ask nothing more.
    mixer.saveBusPreset();
    answer = "   ";
    mixer.saveBusPreset();
    EXPECT_FALSE(userPresets().is_object() && !userPresets().empty());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "Emri i preset-it të Master Bus | Master Bus-i im");

    mixer.masterBus().width = 0.5;
    answer = " Solo ";
    mixer.saveBusPreset();
    // The second save has the same name as the first once that is trimmed, so it overwrites: one
    // name remains, with the later width 1.5.
    mixer.masterBus().width = 1.5;
    answer = "Solo";
    mixer.saveBusPreset();
    ASSERT_EQ(s.mixer().userBusPresetNames(), std::vector<std::string>{"Solo"});
    EXPECT_EQ(userPresets()["Solo"]["width"], 1.5);
    // Loading the file afresh shows that the save reached the disk and not just the settings in
    // memory.
    EXPECT_EQ(shell::AppSettings::load(fx.settings.file()).get("busPresets")["Solo"]["width"], 1.5);
    EXPECT_FALSE(s.window().play().statusText); // no message

    // A user preset of a built-in's name stands beside it, each with its own values.
    mixer.masterBus().lowG = -4;
    answer = "Kafene akustike";
    mixer.saveBusPreset();
    const auto items = mixer.busPresetItems();
    ASSERT_EQ(items.size(), 15u);
    EXPECT_EQ(items[11], (std::pair<std::string, std::string>{"Kafene akustike", "Kafene akustike"}));
    EXPECT_EQ(items[14], (std::pair<std::string, std::string>{"user:Kafene akustike", "★ Kafene akustike"}));
    ASSERT_TRUE(mixer.chooseBusPreset("Kafene akustike"));
    EXPECT_EQ(mixer.masterBus().lowG, -1.5);
    ASSERT_TRUE(mixer.chooseBusPreset("user:Kafene akustike"));
    EXPECT_EQ(mixer.masterBus().lowG, -4);

    mixer.deleteBusPreset("Solo");
    mixer.deleteBusPreset("Nuk ekziston");
    mixer.deleteBusPreset("Kafene akustike");
    EXPECT_TRUE(s.mixer().userBusPresetNames().empty());
    EXPECT_EQ(mixer.masterBus().lowG, -4); // deleting leaves the bus alone
}

TEST_F(MixerStateTest, StoredBusPresetsAreReadWithTheBussClampsAndDefaults)
{
    auto& s = make();
    SynthMixerDialogState mixer(s.mixer());
    // Low has two values out of range: 20 rises to the floor of 30 and 99 falls to the ceiling of
    // 20. Wrong is listed although it cannot be applied, as the list asks only that the entry be a
    // map.
    fx.settings.set("busPresets", Json::parse(R"({
        "Low": {"eqOn": true, "lowF": 20, "ratio": 99},
        "Wrong": {"eqOn": "yes", "lowG": 3},
        "NoMap": 7
    })"));
    // A stored 7 is no preset.
    EXPECT_EQ(s.mixer().userBusPresetNames(), (std::vector<std::string>{"Low", "Wrong"}));
    // Low has no width, and 0.7 shows what becomes of it: the preset brings back the default 1.0
    // and does not keep the bus's value.
    mixer.masterBus().width = 0.7;
    ASSERT_TRUE(mixer.chooseBusPreset("user:Low"));
    EXPECT_EQ(mixer.masterBus().lowF, 30);
    EXPECT_EQ(mixer.masterBus().ratio, 20);
    EXPECT_EQ(mixer.masterBus().width, 1.0);

    // A value of the wrong kind: the bus reader refuses the map and the bus stays as it was.
    mixer.masterBus().width = 0.7;
    EXPECT_FALSE(mixer.chooseBusPreset("user:Wrong"));
    EXPECT_EQ(mixer.masterBus().width, 0.7);
    EXPECT_FALSE(mixer.chooseBusPreset("user:NoMap"));
}

TEST_F(MixerStateTest, AFailedSettingsWriteSaysSoAndKeepsThePreset)
{
    auto& s = make();
    SynthMixerDialogState mixer(s.mixer());
    breakSettingsFile();
    answer = "Dasma";
    mixer.saveBusPreset();
    ASSERT_TRUE(s.window().play().statusText);
    // rfind from position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(s.window().play().statusText->rfind("Gabim: ", 0), 0u) << *s.window().play().statusText;
    EXPECT_EQ(s.mixer().userBusPresetNames(), std::vector<std::string>{"Dasma"});

    // Cleared before each step, or the message of the step before would satisfy the check.
    s.window().play().statusText.reset();
    mixer.deleteBusPreset("Dasma");
    ASSERT_TRUE(s.window().play().statusText);
    EXPECT_EQ(s.window().play().statusText->rfind("Gabim: ", 0), 0u);

    s.window().play().statusText.reset();
    mixer.setReverbLock(true);
    ASSERT_TRUE(s.window().play().statusText);
    EXPECT_EQ(s.window().play().statusText->rfind("Gabim: ", 0), 0u);
    EXPECT_TRUE(mixer.reverbLocked()); // on for this session
}

TEST_F(MixerStateTest, EffectsPresetsChangeOnlyTheirKeysOutsideTheLockedGroups)
{
    auto& s = on();
    SynthMixerDialogState mixer(s.mixer());
    auto& fxs = mixer.effects();
    // Set by hand so that an overwrite by the preset would show; with the reverb locked these
    // three stay and the delay's keys still change.
    fxs.room = 0.5;
    fxs.rtype = "room";
    fxs.pre = 3;
    mixer.setReverbLock(true);
    ASSERT_TRUE(mixer.applyEffectsPreset("Katedrale"));
    EXPECT_EQ(fxs.room, 0.5);
    EXPECT_EQ(fxs.rtype, "room");
    EXPECT_EQ(fxs.pre, 3);
    EXPECT_EQ(fxs.delay, 500);
    EXPECT_EQ(fxs.fb, 0.25);
    EXPECT_FALSE(fxs.ping);
    EXPECT_EQ(fxs.sync, "off");
    EXPECT_EQ(s.window().engine()->effects.delay, 500);

    mixer.setDelayLock(true);
    const auto before = fxs.toJson();
    // With both locks on each preset is still found and returns true, though nothing changes:
    // false means an unknown name, not a preset without effect.
    for (const auto& preset : synth_model::factoryEffectsPresets()) {
        ASSERT_TRUE(mixer.applyEffectsPreset(preset.name));
        EXPECT_EQ(fxs.toJson(), before) << preset.name;
    }
    EXPECT_FALSE(mixer.applyEffectsPreset("Nuk ekziston"));

    // Locks are settings: they stand after a restart.
    const auto stored = shell::AppSettings::load(fx.settings.file());
    EXPECT_TRUE(stored.getBool("synthLockReverb"));
    EXPECT_TRUE(stored.getBool("synthLockDelay"));
}

TEST_F(MixerStateTest, ASyncedPresetKeepsTheFreeTimeAndTheChorus)
{
    auto& s = make();
    SynthMixerDialogState mixer(s.mixer());
    auto& fxs = mixer.effects();
    fxs.delay = 300;
    fxs.rate = 2.5;
    fxs.depth = 6;
    fxs.bpm = 120;
    ASSERT_TRUE(mixer.applyEffectsPreset("Jehonë 1/8 ping-pong"));
    EXPECT_EQ(fxs.sync, "1/8");
    EXPECT_EQ(fxs.delay, 300);
    // The synced time comes from the tempo: 60000 / 120 is 500 ms for a quarter, so 250 for an
    // eighth. The free time of 300 stays stored beside it.
    EXPECT_EQ(fxs.delayTimeMs(), 250);
    ASSERT_TRUE(mixer.applyEffectsPreset("Pllakë e ndritshme"));
    EXPECT_EQ(fxs.rate, 2.5);
    EXPECT_EQ(fxs.depth, 6);
    EXPECT_EQ(fxs.sync, "off");
    EXPECT_EQ(fxs.delay, 200);

    // A dotted eighth is 3/4 of a quarter: 500 * 0.75 = 375. A quarter triplet is 2/3 of one: 600
    // * 2/3 = 400. Thirds are not exact in binary, hence the tolerance below.
    const struct {
        double bpm;
        const char* sync;
        double ms;
    } tempos[] = {{120, "1/8.", 375}, {100, "1/4T", 400}, {300, "1/4", 200}};
    for (const auto& t : tempos) {
        mixer.applyEffectChange([&](synth_engine::SynthEffects& e) {
            e.bpm = t.bpm;
            e.sync = t.sync;
        });
        EXPECT_NEAR(fxs.delayTimeMs(), t.ms, 1e-9) << t.sync;
    }
}

TEST_F(MixerStateTest, EditsWithTheSynthOffReachTheNextEngine)
{
    auto& s = make();
    SynthMixerDialogState mixer(s.mixer());
    // With no engine these edits stay in the window's effects, and the engine started later must
    // take them over.
    mixer.applyEffectChange([](synth_engine::SynthEffects& e) {
        e.room = 0.6;
        e.bus.limOn = true;
    });
    ASSERT_TRUE(mixer.chooseBusPreset("Lo-Fi (radio)"));
    EXPECT_FALSE(s.window().engine());
    s.window().setEngineOn(true);
    ASSERT_TRUE(s.window().engine());
    EXPECT_EQ(s.window().engine()->effects.room, 0.6);
    EXPECT_EQ(s.window().engine()->effects.bus.width, 0.4);
}

} // namespace
} // namespace brovane::synth_panels
