// Stored performances on the synth window: applied to the window, the engine and the synth port in one change,
// written back the same, summarised and deleted.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/harmoniser.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"

#include <filesystem>

namespace brovane::synth_screen {
namespace {

using namespace fixture;
using shell::Json;

struct PerformanceTest : SynthScreenTest {
    PerformanceTest()
    {
        sounds = {librarySound("Piano", 0, 0), librarySound("Strings", 0, 48), librarySound("Organ", 0, 16)};
    }
    ~PerformanceTest() override { synth_model::setScannedHarmonyScale({0, 2, 4, 5, 7, 9, 11}); }

    void store(const std::string& name, Json performance)
    {
        Json all = fx.settings.get("synthPresets");
        all[name] = std::move(performance);
        fx.settings.set("synthPresets", std::move(all));
    }
    // Applies and says how often the window was told.
    int apply(SynthScreenState& s, const std::string& name)
    {
        int told = 0;
        auto subscription = s.window().onChanged([&] { ++told; });
        s.performances().applyNamed(name);
        return told;
    }
    void holdScalaAndTerca(SynthScreenState& s, bool scala, bool terca)
    {
        auto link = s.window().play().windowLink();
        link.scalaHold = [scala] { return scala; };
        link.tercaHold = [terca] { return terca; };
        s.window().play().setWindowLink(std::move(link));
    }
};

const char* const showPerformance = R"({
    "pv": 2, "lower": true, "split": true, "key": 20, "transpose": 30,
    "scaleName": "Rast", "scaleRoot": 2, "scale": [0, 0, 0, 0, -50, 0, 0, 0, 0, 0, 250, 0],
    "parts": [
        {"id": "GM.sf2|0|48", "on": true, "vol": 90, "pan": 20, "cc": {"91": 70, "94": 30},
         "strip": {"low": 4, "insert": "drive"}},
        {"id": "gone.sf2|0|5", "on": true},
        {"id": "GM.sf2|0|0", "on": false}
    ],
    "fx": {"room": 0.3, "delay": 250, "rtype": "plate"},
    "master": 0.5, "harmVol": 0.4, "isoPads": [3, 15, "x", 7], "isoPart": 0, "isoOct": 9, "isoVol": 0.6,
    "isoLoop": true, "isoLoopSec": 0.1,
    "harmony": {"name": "Terca", "voices": [{"steps": -2}]}, "hKey": 5, "hMode": "Hijaz", "hScan": [14, -1],
    "block": true
})";

TEST_F(PerformanceTest, AStoredPerformanceIsAppliedInOneChange)
{
    auto& s = on();
    store("Dasma", Json::parse(showPerformance));
    EXPECT_EQ(apply(s, "Dasma"), 1);
    const auto& p = s.window().play();
    EXPECT_TRUE(p.splitOn && p.lowerOn);
    EXPECT_EQ(p.splitKey, 36);
    EXPECT_EQ(p.transposeSemitones, 12);
    EXPECT_EQ(p.scaleName, "Rast");
    EXPECT_EQ(p.scaleRoot, 2);
    EXPECT_EQ(p.scaleCents[4], -50);
    EXPECT_EQ(p.scaleCents[10], 100);
    EXPECT_EQ(p.uppersInUse, 3);

    ASSERT_TRUE(s.partSound(0));
    EXPECT_EQ(s.partSound(0)->name, "Strings");
    EXPECT_TRUE(p.parts[0].on);
    EXPECT_EQ(p.parts[0].vol, 90);
    EXPECT_EQ(p.parts[0].controller(91), 70);
    EXPECT_FALSE(s.partSound(1)); // gone from the library: off, counted
    EXPECT_FALSE(p.parts[1].on);
    EXPECT_EQ(s.partSound(2)->name, "Piano");
    EXPECT_FALSE(p.parts[2].on);
    EXPECT_EQ(s.partActions().missingSounds(), 1);
    EXPECT_EQ(s.statusLine(),
              "Regjistrimi \"Dasma\" u ngarkua, por 1 tinguj s'gjenden më te libraria. Shto: gone.sf2.");

    EXPECT_DOUBLE_EQ(s.window().performanceEffects().room, 0.3);
    EXPECT_EQ(s.window().performanceEffects().rtype, "plate");
    EXPECT_DOUBLE_EQ(p.masterVolume, 0.5);
    EXPECT_DOUBLE_EQ(s.liveControls().harmonyVolume(), 0.4);
    EXPECT_EQ(s.isoPads().held(), (std::set<int>{3, 7}));
    EXPECT_EQ(s.isoPads().part(), 0);
    EXPECT_EQ(s.isoPads().octave(), 7);
    EXPECT_TRUE(s.isoPads().hold()); // absent: on
    EXPECT_TRUE(s.isoPads().loop());
    EXPECT_DOUBLE_EQ(s.isoPads().loopSeconds(), 0.5);
    EXPECT_EQ(p.harmony.name, "Terca");
    EXPECT_EQ(p.harmonyKey, 5);
    EXPECT_EQ(p.harmonyMode, "Hijaz");
    EXPECT_EQ(synth_model::scannedHarmonyScale(), (std::vector<int>{2, 11}));
    EXPECT_TRUE(p.blockOutOfScale);

    // The engine got the parts, the scale, the effects and the levels.
    auto e = s.window().engine();
    ASSERT_NE(e, nullptr);
    EXPECT_DOUBLE_EQ(e->strips[0].low, 4.0);
    EXPECT_EQ(e->strips[0].inserts[0].kind, "drive");
    EXPECT_DOUBLE_EQ(e->scaleCents[10], 100.0);
    EXPECT_DOUBLE_EQ(e->effects.room, 0.3);
    EXPECT_DOUBLE_EQ(e->effects.delay, 250.0);
    EXPECT_DOUBLE_EQ(e->masterVolume, 0.5);
    EXPECT_DOUBLE_EQ(e->isoPadLevel, 0.6);
    EXPECT_DOUBLE_EQ(e->harmonyLevel, 0.4);
    // The port got the part's level and pan, and the held pads sound again.
    const auto has = [&](const std::vector<int>& message) {
        return std::find(sent.begin(), sent.end(), message) != sent.end();
    };
    EXPECT_TRUE(has({0xB0, 7, 90}));
    EXPECT_TRUE(has({0xB0, 10, 20}));
    EXPECT_TRUE(has({0x90 | isoChannelPart, s.isoPads().noteFor(3), 100, 13}));
    EXPECT_TRUE(has({0x90 | isoChannelPart, s.isoPads().noteFor(7), 100, 17}));

    // Applying again first releases the pads it holds.
    sent.clear();
    const int padNote = s.isoPads().noteFor(3);
    store("Bosh", Json::object());
    EXPECT_EQ(apply(s, "Bosh"), 1);
    EXPECT_TRUE(has({0x80 | isoChannelPart, padNote, 0, 13}));
    EXPECT_TRUE(s.isoPads().held().empty());
    EXPECT_EQ(s.statusLine(), "U ngarkua regjistrimi \"Bosh\".");
    EXPECT_EQ(s.window().play().harmony.name, "Pa harmoni");
    EXPECT_FALSE(s.partSound(0));

    const int revision = s.window().revision();
    s.performances().applyNamed("Askush");
    EXPECT_EQ(s.window().revision(), revision);
}

TEST_F(PerformanceTest, LocksAndHoldsKeepWhatTheySay)
{
    auto& s = on();
    s.partActions().setPartCc(0, 91, 55);
    s.partActions().setPartCc(0, 94, 66);
    s.window().performanceEffects().room = 0.5;
    s.window().performanceEffects().delay = 500;
    s.window().play().scaleCents[1] = 30;
    s.window().play().harmonyMode = "Minor";
    store("A", Json::parse(showPerformance));

    fx.settings.set("synthLockReverb", true);
    holdScalaAndTerca(s, true, true);
    apply(s, "A");
    const auto& p = s.window().play();
    EXPECT_EQ(p.parts[0].controller(91), 55);
    EXPECT_EQ(p.parts[0].controller(94), 30);
    EXPECT_DOUBLE_EQ(s.window().performanceEffects().room, 0.5);
    EXPECT_EQ(s.window().performanceEffects().rtype, "hall");
    EXPECT_DOUBLE_EQ(s.window().performanceEffects().delay, 250.0);
    EXPECT_EQ(p.scaleName, "Equal");
    EXPECT_EQ(p.scaleCents[1], 30);
    EXPECT_DOUBLE_EQ(s.window().engine()->scaleCents[1], 30.0); // the kept scale still reaches the engine
    EXPECT_EQ(p.harmonyMode, "Minor");
    EXPECT_EQ(p.harmony.name, "Pa harmoni");

    fx.settings.set("synthLockReverb", false);
    fx.settings.set("synthLockDelay", true);
    holdScalaAndTerca(s, false, false);
    s.partActions().setPartCc(0, 94, 11);
    s.window().performanceEffects().delay = 600;
    apply(s, "A");
    EXPECT_EQ(p.parts[0].controller(91), 70);
    EXPECT_EQ(p.parts[0].controller(94), 11);
    EXPECT_DOUBLE_EQ(s.window().performanceEffects().room, 0.3);
    EXPECT_DOUBLE_EQ(s.window().performanceEffects().delay, 600.0);
    EXPECT_EQ(p.scaleName, "Rast");
    EXPECT_EQ(p.harmonyMode, "Hijaz");
}

TEST_F(PerformanceTest, WritingThenApplyingGivesTheSameMap)
{
    auto& s = on();
    s.partActions().pickSoundForPart(sounds[1]);
    s.partActions().setPartVolume(0, 77);
    s.partActions().selectPart(12);
    s.partActions().pickSoundForPart(sounds[2]);
    s.keyboard().setLowerSwitch(true);
    s.keyboard().setSplit(true);
    s.keyboard().stepTranspose(-2);
    s.window().performanceEffects().fb = 0.6;
    s.window().play().parts[3].bend = synth_engine::JoystickSettings{};
    s.isoPads().toggle(2);
    s.isoPads().toggle(9);

    const Json written = s.performanceToJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"pv",        "uppers",    "lower",     "split",   "key",
                                              "transpose", "scaleName", "scaleRoot", "scale",   "parts",
                                              "fx",        "master",    "harmVol",   "isoPads", "isoPart",
                                              "isoOct",    "isoVol",    "isoHold",   "isoLoop", "isoLoopSec",
                                              "harmony",   "hKey",      "hMode",     "hScan",   "block"}));
    EXPECT_EQ(written["pv"], 2);
    EXPECT_EQ(written["parts"].size(), 13u);
    EXPECT_EQ(written["parts"][0]["id"], "GM.sf2|0|48");
    EXPECT_TRUE(written["master"].is_number_float());

    store("X", written);
    s.window().performanceEffects() = synth_engine::SynthEffects{};
    s.partActions().setPartSound(0, nullptr);
    s.keyboard().setSplit(false);
    apply(s, "X");
    EXPECT_EQ(s.performanceToJson(), written);
}

TEST_F(PerformanceTest, KeysOfOtherSourcesResolve)
{
    auto& s = make();
    auto setSound = librarySound("Set Piano", 8 * 128 + 1, 5, "MySet");
    setSound.fromSet = true;
    sounds.push_back(setSound);
    auto twice = librarySound("Piano (2)", 0, 0);
    sounds.push_back(twice);
    s.soundList().invalidate();

    const auto kit = s.findSoundById("korg|15360|3");
    ASSERT_TRUE(kit);
    EXPECT_TRUE(kit->isKorgFactory && kit->isDrum);
    EXPECT_EQ(kit->programCode >> 7, 120);
    EXPECT_EQ(kit->programCode & 127, 0);
    EXPECT_EQ(kit->program, 3);
    EXPECT_EQ(s.findSoundById("OtherSet|1025|5")->name, "Set Piano"); // any label, same address
    EXPECT_EQ(s.findSoundById("GM.sf2|0|0")->name, "Piano (2)");      // the last of one key
    for (const char* bad : {"OtherSet|1025", "korg|x|3", "korg|1|2|3", "GM.sf2|9|9", ""})
        EXPECT_FALSE(s.findSoundById(std::string(bad))) << bad;
    EXPECT_FALSE(s.findSoundById(std::nullopt));
}

TEST_F(PerformanceTest, TheSummaryListsPartsMixerEffectsAndScale)
{
    auto& s = make();
    s.partActions().pickSoundForPart(sounds[0]);
    s.partActions().selectPart(1);
    s.partActions().pickSoundForPart(sounds[1]);
    s.partActions().setPartOn(1, false);
    s.window().play().parts[1].strip.high = 3;
    auto lines = s.performanceSummary();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "3 Upper: U1: Piano · U2 (fikur): Strings");
    EXPECT_EQ(lines[1], "Mikseri: volumi, pan, EQ dhe Insert-et e 3 pjesëve, dërgimet te Master FX (1 me efekte)");
    EXPECT_EQ(lines[2], "Master FX (Reverb, Delay, Chorus) dhe Master Bus");
    EXPECT_EQ(lines[3], "Shkalla: Equal, Split jo, Transpose 0");

    s.keyboard().setSplit(true);
    s.window().performanceEffects().bus.limOn = true;
    s.window().play().harmony = synth_model::HarmonyPreset{"Terca"};
    s.window().play().harmony.iso = true;
    lines = s.performanceSummary();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "Master FX (Reverb, Delay, Chorus) dhe Master Bus · aktiv");
    EXPECT_EQ(lines[3], "Harmonia: Terca");
    EXPECT_EQ(lines[4], "Shkalla: Equal, Split C4, Transpose 0");
}

TEST_F(PerformanceTest, DeletingSavesAndSaysWhetherItWorked)
{
    auto& s = make();
    store("beta", Json::object());
    store("Alfa", Json::object());
    store("gama", Json::object());
    EXPECT_EQ(s.performances().names(), (std::vector<std::string>{"Alfa", "beta", "gama"}));

    s.performances().remove("beta");
    EXPECT_EQ(s.performances().names(), (std::vector<std::string>{"Alfa", "gama"}));
    EXPECT_EQ(s.statusLine(), "Regjistrimi \"beta\" u fshi.");
    EXPECT_FALSE(shell::AppSettings::load(fx.settings.file()).get("synthPresets").contains("beta"));

    std::filesystem::remove(fx.settings.file());
    std::filesystem::create_directory(fx.settings.file()); // the file cannot be written
    s.performances().remove("gama");
    EXPECT_EQ(s.statusLine(), "Cilësimet nuk u ruajtën.");
    const int revision = s.window().revision();
    s.performances().remove("nobody");
    EXPECT_EQ(s.window().revision(), revision);
}

TEST_F(PerformanceTest, AnUpperPresetMovesOnePartsSetupOntoAnother)
{
    auto& s = make();
    s.partActions().pickSoundForPart(sounds[1]);
    auto& from = s.window().play().parts[0];
    from.strip.mute = true;
    from.strip.solo = true;
    from.strip.high = 5;
    from.fine = 20;
    from.voice.glide = 40;
    const Json preset = s.partActions().upperPresetToJson(0);
    EXPECT_FALSE(preset.contains("on") || preset.contains("mono"));
    EXPECT_FALSE(preset["strip"].contains("mute") || preset["strip"].contains("solo"));

    auto& to = s.window().play().parts[4];
    to.vol = 30;
    to.oct = 2;
    to.setController(74, 10);
    ASSERT_TRUE(s.partActions().applyUpperPreset(4, preset));
    EXPECT_EQ(s.partSound(4)->name, "Strings");
    EXPECT_TRUE(to.on);
    EXPECT_FALSE(to.strip.mute || to.strip.solo); // the target's own
    EXPECT_DOUBLE_EQ(to.strip.high, 5.0);
    EXPECT_EQ(to.fine, 20);
    EXPECT_EQ(to.voice.glide, 40);
    EXPECT_EQ(to.vol, 110);
    EXPECT_EQ(to.controller(74), 64);

    // Absent keys: level, pan and voice stay, the octave and the part's own bend go.
    to.vol = 30;
    to.pan = 10;
    to.oct = 2;
    to.bend = synth_engine::JoystickSettings{};
    to.voice.mono = true;
    ASSERT_TRUE(s.partActions().applyUpperPreset(4, Json::parse(R"({"id": null, "cc": {"91": 40}})")));
    EXPECT_EQ(s.partSound(4)->name, "Strings");
    EXPECT_EQ(to.vol, 30);
    EXPECT_EQ(to.pan, 10);
    EXPECT_EQ(to.oct, 0);
    EXPECT_FALSE(to.bend);
    EXPECT_TRUE(to.voice.mono);
    EXPECT_EQ(to.controller(91), 40);
    EXPECT_EQ(to.controller(74), 64);
    EXPECT_EQ(to.controller(1), 0);

    fx.settings.set("trackPresets", Json{{"Gone", {{"id", "gone.sf2|0|1"}, {"fine", 7}}}, {"Nul", {{"id", nullptr}}}});
    s.partActions().loadUpperPresetNamed(4, "Gone");
    EXPECT_EQ(s.partSound(4)->name, "Strings");
    EXPECT_EQ(to.fine, 7);
    EXPECT_EQ(s.statusLine(),
              "Upper 5: u ngarkuan FX dhe glide nga \"Gone\", por tingulli i tij s'gjendet më te libraria.");
    s.partActions().loadUpperPresetNamed(4, "Nul");
    EXPECT_EQ(s.statusLine(), "Upper 5: u ngarkua Upper preset-i \"Nul\".");
    const int revision = s.window().revision();
    s.partActions().loadUpperPresetNamed(4, "Askush");
    EXPECT_EQ(s.window().revision(), revision);
}

TEST_F(PerformanceTest, SavingAnUpperPresetTrimsTheNameAndReportsTheSave)
{
    auto& s = make();
    s.partActions().pickSoundForPart(sounds[2]);
    std::string proposed;
    const auto answer = [&](std::optional<std::string> text) {
        return [&proposed, text](const std::string&, const std::string& proposal,
                                 std::function<void(std::optional<std::string>)> done) {
            proposed = proposal;
            done(text);
        };
    };
    s.partActions().saveUpperPreset(0, answer("  Organo  "));
    EXPECT_EQ(proposed, "Organ");
    EXPECT_EQ(s.statusLine(),
              "U ruajt Upper preset-i \"Organo\": tingulli, FX, glide, akordimi. Ngarkoje te çdo Upper tjetër.");
    const Json stored = shell::AppSettings::load(fx.settings.file()).get("trackPresets");
    ASSERT_TRUE(stored.contains("Organo"));
    EXPECT_EQ(stored["Organo"]["id"], "GM.sf2|0|16");

    s.partActions().saveUpperPreset(5, answer("   "));
    EXPECT_EQ(proposed, "Upper 6"); // no sound: the part's name
    EXPECT_EQ(fx.settings.get("trackPresets").size(), 1u);
    s.partActions().saveUpperPreset(5, answer(std::nullopt));
    EXPECT_EQ(fx.settings.get("trackPresets").size(), 1u);

    std::filesystem::remove(fx.settings.file());
    std::filesystem::create_directory(fx.settings.file());
    s.partActions().saveUpperPreset(0, answer("Tjetër"));
    EXPECT_EQ(s.statusLine().rfind("Gabim: ", 0), 0u) << s.statusLine();
    EXPECT_TRUE(fx.settings.get("trackPresets").contains("Tjetër")); // kept for the next save
}

TEST_F(PerformanceTest, TheSaveDialogsProposalAndTheSavedMessage)
{
    auto& s = make();
    EXPECT_FALSE(s.performanceNameToPropose()); // no sound anywhere: nothing to save
    s.partActions().selectPart(2);
    s.partActions().pickSoundForPart(sounds[1]);
    EXPECT_EQ(s.performanceNameToPropose(), "Strings");
    s.partActions().setKeyboardSetName("Dasma Set");
    EXPECT_EQ(s.performanceNameToPropose(), "Dasma Set");
    s.setLiveSelected("p:Vals");
    EXPECT_EQ(s.performanceNameToPropose(), "Dasma Set"); // not stored (any more)
    store("Vals", Json::object());
    EXPECT_EQ(s.performanceNameToPropose(), "Vals");

    s.showPerformanceSaved("Kaba", std::nullopt);
    EXPECT_EQ(s.liveSelected(), "p:Kaba");
    EXPECT_EQ(s.statusLine(), "Performanca \"Kaba\" u ruajt te: Vex Synth › Performancat › Pa dosje › Kaba.");
    s.showPerformanceSaved("Kaba", std::string("Dasma"));
    EXPECT_FALSE(s.liveGrid().liveFolder()); // the folder follows only in the live view
    s.setLiveMode(true);
    s.showPerformanceSaved("Kaba", std::string("Dasma"));
    EXPECT_EQ(s.liveGrid().liveFolder(), "Dasma");
    EXPECT_EQ(s.statusLine(), "Performanca \"Kaba\" u ruajt te: Vex Synth › Performancat › Dasma › Kaba.");
}

} // namespace
} // namespace brovane::synth_screen

namespace brovane::synth_screen {
namespace {

// The master effects are heard on a default set: every part's reverb send starts at General MIDI's 40 and its
// chorus send at 0, and a performance that stores its own sends keeps them.
TEST_F(PerformanceTest, ThePartsSendsStartAtTheGeneralMidiDefaultsUnlessStored)
{
    auto& s = on();
    for (int k = 0; k < 13; ++k) {
        EXPECT_EQ(s.window().play().parts[static_cast<std::size_t>(k)].controller(91), 40) << k;
        EXPECT_EQ(s.window().play().parts[static_cast<std::size_t>(k)].controller(93), 0) << k;
    }
    store("Thatë", Json::parse(R"({"pv": 2, "parts": [{"id": "GM.sf2|0|0", "on": true, "cc": {"91": 0, "93": 25}},
                                                      {"id": "GM.sf2|0|0", "on": true}]})"));
    apply(s, "Thatë");
    EXPECT_EQ(s.window().play().parts[0].controller(91), 0);
    EXPECT_EQ(s.window().play().parts[0].controller(93), 25);
    EXPECT_EQ(s.window().play().parts[1].controller(91), 40);
    EXPECT_EQ(s.window().play().parts[1].controller(93), 0);
}

// Without the program's own library a General MIDI bank added later plays its sounds by bank and program, the
// first bank in load order; a designed sound or a set's sound at the same numbers does not stand in for it, and a
// library of another name is not guessed at. A performance on a sound nobody serves says which library to add.
TEST_F(PerformanceTest, AGeneralMidiBankServesTheProgramsOwnSoundsByBankAndProgram)
{
    auto designed = librarySound("My Lead", 0, 73, "Vex Patches");
    sounds = {designed, librarySound("Flute (GS)", 0, 73, "GeneralUser.sf2"),
              librarySound("Flute", 0, 73, "FluidR3.sf2"), librarySound("Standard", 128, 0, "GeneralUser.sf2")};
    auto& s = make();
    const auto flute = s.findSoundById("Brovane Sounds.sf2|0|73");
    ASSERT_TRUE(flute);
    EXPECT_EQ(flute->name, "Flute (GS)");
    EXPECT_EQ(flute->library, "GeneralUser.sf2");
    EXPECT_EQ(s.findSoundById("Brovane Sounds.sf2|128|0")->name, "Standard");
    EXPECT_FALSE(s.findSoundById("Brovane Sounds.sf2|0|40"));
    EXPECT_FALSE(s.findSoundById("Other.sf2|0|73"));

    sounds = {designed};
    s.soundList().invalidate();
    EXPECT_FALSE(s.findSoundById("Brovane Sounds.sf2|0|73"));
    store("Flaut", Json{{"parts", Json::array({Json{{"id", "Brovane Sounds.sf2|0|73"}, {"on", true}}})}});
    s.performances().applyNamed("Flaut");
    EXPECT_EQ(s.partActions().missingSounds(), 1);
    const std::string status = s.window().play().statusText.value_or("");
    EXPECT_NE(status.find("Brovane Sounds.sf2"), std::string::npos) << status;
}

// A restart: the switch and the parts as the window left them are stored in the settings when it closes, and a new
// window built from those settings comes up with the synth on and the same parts; a window closed with the synth off
// keeps it off. While the library still loads nothing is applied (its sounds would all be missing) and nothing is
// stored over the session.
TEST_F(PerformanceTest, TheSwitchAndThePartsComeBackAfterARestart)
{
    services.keepSession = true;
    auto& s = on();
    s.firstFrameShown();
    fx.uiThread.runPending();
    s.partActions().pickSoundForPart(sounds[1]);
    s.partActions().setPartVolume(0, 77);
    s.partActions().selectPart(12);
    s.partActions().pickSoundForPart(sounds[2]);
    s.keyboard().setLowerSwitch(true);
    s.keyboard().setSplit(true);
    s.keyboard().stepTranspose(-2);
    const Json before = s.sessionToJson();
    EXPECT_EQ(before["on"], true);
    s.dispose();
    state.reset();
    ASSERT_TRUE(fx.settings.get("synthSession").is_object());

    // The new window, while the library loads: defaults, and the stored session untouched.
    auto& loading = synth_model::synthLibraryLoading();
    loading.set(true);
    auto& again = make();
    again.firstFrameShown();
    fx.uiThread.runPending();
    EXPECT_FALSE(again.window().engineOn());
    EXPECT_FALSE(again.partSound(0));
    again.storeSession();
    EXPECT_EQ(fx.settings.get("synthSession"), before);

    loading.set(false);
    fx.uiThread.runPending();
    EXPECT_TRUE(again.window().engineOn());
    ASSERT_TRUE(again.partSound(0));
    EXPECT_EQ(again.partSound(0)->name, "Strings");
    EXPECT_EQ(again.window().play().parts[0].vol, 77);
    EXPECT_EQ(again.sessionToJson(), before);

    // Switched off, closed, started again: off, with the parts.
    again.window().setEngineOn(false);
    again.dispose();
    state.reset();
    auto& third = make();
    third.firstFrameShown();
    fx.uiThread.runPending();
    EXPECT_FALSE(third.window().engineOn());
    ASSERT_TRUE(third.partSound(12));
    EXPECT_EQ(third.partSound(12)->name, "Organ");
    EXPECT_EQ(third.performanceToJson(), before["play"]);
}

} // namespace
} // namespace brovane::synth_screen
