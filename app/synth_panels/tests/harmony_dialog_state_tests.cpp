// The harmony and iso dialog's state: voice labels, adding and stepping voices, the touch keyboard's rules, the
// example line, the preset list and what saving and "Përdor" hand on.
#include "app/synth_panels/harmony_dialog_state.h"

#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brovane::synth_panels {
namespace {

using synth_model::HarmonyPreset;
using synth_model::HarmonyVoice;
using synth_model::KeyRole;

// Drives the dialog's state without a window, comparing exact Albanian texts, voice steps and note
// numbers. The small builders make voices and presets, and open() puts a preset into a fresh
// dialog over the fixture's settings and translator. The tests then act on that dialog and read
// back its preset, labels and status. Interval names, part choices and voice events are checked by
// calling the model or free functions directly. GoogleTest builds a new fixture for each test, so
// settings saved in one test don't reach the next.
HarmonyVoice voice(int steps, bool chromatic = false)
{
    HarmonyVoice v;
    v.steps = steps;
    v.chromatic = chromatic;
    return v;
}

HarmonyPreset factory(const char* name)
{
    // The lookup's result is dereferenced at once, so the name must match a factory preset
    // exactly, accents included.
    return synth_model::findFactoryHarmonyPreset(name)->build();
}

struct HarmonyDialogTest : ::testing::Test {
    brovane::testing::PageContextFixture fx;
    // Declared after fx and so destroyed before it: the dialog works through a pointer to
    // fx.settings.
    std::unique_ptr<HarmonyDialogState> state;

    // Each call replaces the previous dialog, so a reference from an earlier open() must not be
    // used afterwards. The tonic counts semitones from C: 0 is C, 2 is D.
    HarmonyDialogState& open(HarmonyPreset preset, std::string scale = "Rast", int tonic = 0)
    {
        state = std::make_unique<HarmonyDialogState>(HarmonyDialog{&fx.settings, std::move(preset), scale, tonic},
                                                     fx.translator);
        return *state;
    }
};

TEST_F(HarmonyDialogTest, IntervalNamesCountScaleStepsOrSemitones)
{
    // Scale steps count from zero, so 2 is a third and 7 an octave. Larger steps split into
    // octaves and a rest: 9 is 7 + 2, a third plus one octave, and -13 is a seventh plus one
    // octave below. Zero counts as above. Chromatic voices show signed semitones instead, with no
    // sign on 0.
    const struct {
        HarmonyVoice voice;
        const char* label;
    } cases[] = {
        {voice(2), "tercë sipër"},        {voice(-4), "kuintë poshtë"},           {voice(7), "oktavë sipër"},
        {voice(14), "oktavë x2 sipër"},   {voice(9), "tercë + 1 okt sipër"},      {voice(0), "unison sipër"},
        {voice(-1), "sekondë poshtë"},    {voice(-13), "septimë + 1 okt poshtë"}, {voice(3, true), "+3 gjysmëtone"},
        {voice(0, true), "0 gjysmëtone"}, {voice(-5, true), "-5 gjysmëtone"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(harmonyIntervalName(c.voice, fx.translator), c.label) << c.voice.steps;
}

TEST_F(HarmonyDialogTest, VoicesAreAddedBelowUpToThreeAndStepWithinTwentyFour)
{
    auto& s = open(HarmonyPreset("Pa harmoni"));
    // The added voices start at -2, -4 and -6 steps, each a third below the one before.
    for (const char* label : {"tercë poshtë", "kuintë poshtë", "septimë poshtë"}) {
        ASSERT_TRUE(s.canAddVoice());
        s.addVoice();
        EXPECT_EQ(s.voiceLabel(s.preset().voices.size() - 1), label);
    }
    EXPECT_FALSE(s.canAddVoice());
    // With three voices present a further add is ignored rather than replacing one, unlike a tap
    // on the touch keyboard.
    s.addVoice();
    EXPECT_EQ(s.preset().voices.size(), 3U);
    s.removeVoice(1);
    EXPECT_TRUE(s.canAddVoice());
    // Removing the middle voice closes the gap, so the -6 voice moves from index 2 to index 1.
    EXPECT_EQ(s.preset().voices[1].steps, -6);

    // From -2, thirty steps up would reach 28 and sixty down from 24 would reach -36; the value
    // stops at 24 and -24.
    for (int i = 0; i < 30; ++i)
        s.stepVoice(0, 1);
    EXPECT_EQ(s.preset().voices[0].steps, 24);
    for (int i = 0; i < 60; ++i)
        s.stepVoice(0, -1);
    EXPECT_EQ(s.preset().voices[0].steps, -24);
    s.setVoiceLevel(0, 64.6);
    // Levels arrive as fractions and are rounded to the nearest whole number, so 64.6 becomes 65.
    EXPECT_EQ(s.preset().voices[0].level, 65);
    s.stepVoice(7, 1); // no such voice: nothing
    EXPECT_EQ(s.preset().voices.size(), 2U);
}

TEST_F(HarmonyDialogTest, RealTimeLabelsNameTheChordNoteButChromaticVoicesKeepTheirSemitones)
{
    HarmonyPreset p("Akord");
    p.chord = true;
    // In a chord preset the step count picks the chord note and its sign the direction, so -1 is
    // note 1 below. The chromatic flag wins over the chord naming for the third voice.
    p.voices = {voice(-1), voice(2), voice(-3, true)};
    auto& s = open(p);
    EXPECT_EQ(s.voiceLabel(0), "nota 1 e akordit poshtë");
    EXPECT_EQ(s.voiceLabel(1), "nota 2 e akordit sipër");
    EXPECT_EQ(s.voiceLabel(2), "-3 gjysmëtone");
}

TEST_F(HarmonyDialogTest, TheReferenceNoteStaysWithinItsRangeAndTheKeyboardFollowsByOctaves)
{
    auto& s = open(HarmonyPreset("Pa harmoni"), "Rast", 0);
    EXPECT_EQ(s.harmonyReferenceNote(), 60);
    EXPECT_EQ(s.keyboardLow(), 48);
    s.stepReference(-1);
    EXPECT_EQ(s.harmonyReferenceNote(), 59);
    // The keyboard begins one octave below the C under the reference note. For 60 that is 48; 59
    // lies in the octave starting at 48, so the low key drops to 36.
    EXPECT_EQ(s.keyboardLow(), 36);
    EXPECT_EQ(s.touchText(), "NDËRTO ME PREKJE: tasti portokalli është melodia (B3); prek tastet e tjera për të "
                             "shtuar ose hequr zëra.");
    // Both loops overshoot on purpose: 59 - 40 would be 19 and stops at 36, then 36 + 80 would be
    // 116 and stops at 96.
    for (int i = 0; i < 40; ++i)
        s.stepReference(-1);
    EXPECT_EQ(s.harmonyReferenceNote(), 36);
    for (int i = 0; i < 80; ++i)
        s.stepReference(1);
    EXPECT_EQ(s.harmonyReferenceNote(), 96);
}

TEST_F(HarmonyDialogTest, TouchingKeysAddsAndRemovesVoicesAndRenamesAFactoryPreset)
{
    auto& s = open(factory("Tercë sipër"), "Ajam (Major)", 0);
    // The melody C4, its third E4 numbered 2.
    EXPECT_EQ(s.keyRoles().at(60), KeyRole::Melody);
    EXPECT_EQ(s.keyRoles().at(64), KeyRole::Voice);
    EXPECT_EQ(s.keyLabels(), (std::map<int, std::string>{{60, "1"}, {64, "2"}}));
    // Tapping the melody key changes nothing, so the preset keeps its factory name too.
    s.tapKey(60);
    EXPECT_EQ(s.preset().name, "Tercë sipër");
    EXPECT_EQ(s.preset().voices.size(), 1U);
    s.tapKey(64);
    EXPECT_TRUE(s.preset().voices.empty());
    // The first real change marks the preset as no longer the factory one by adding " +" to its
    // name.
    EXPECT_EQ(s.preset().name, "Tercë sipër +");
    EXPECT_EQ(s.nameField, "Tercë sipër"); // the field keeps its text
    // From C4 in the major scale these keys become steps 4, -3 and -4. The tap on 72 then adds 7
    // and drops the oldest, 4, which leaves -3, -4 and 7.
    for (const int key : {67, 55, 53})
        s.tapKey(key);
    s.tapKey(72); // a fourth voice: the first one goes
    ASSERT_EQ(s.preset().voices.size(), 3U);
    EXPECT_EQ(s.preset().voices.front().steps, -3); // G3
    EXPECT_EQ(s.preset().voices.back().steps, 7);   // C5
    EXPECT_EQ(s.result().name, "Tercë sipër");
    s.nameField = "   ";
    // The typed name wins in the result; a blank one falls back to the preset's own name. The " +"
    // is there once although five taps changed the voices.
    EXPECT_EQ(s.result().name, "Tercë sipër +");

    auto& empty = open(HarmonyPreset("Pa harmoni"), "Rast", 0);
    empty.tapKey(64);
    // Changing the empty preset gives it a name of its own instead of adding " +".
    EXPECT_EQ(empty.preset().name, "Harmonia ime");
}

TEST_F(HarmonyDialogTest, TheExampleShowsWhatTheTonicProduces)
{
    EXPECT_EQ(open(HarmonyPreset("Pa harmoni"), "Rast", 0).exampleText(), "Shembull: C4 → -");
    EXPECT_EQ(open(factory("Tercë sipër"), "Rast", 2).exampleText(), "Shembull: D4 → F#4");
    auto drone = factory("Iso + tercë poshtë");
    // The fifth joins the drone note in the example: C3 brings G3, listed after the harmony
    // voices.
    drone.isoFifth = true;
    EXPECT_EQ(open(drone, "Ajam (Major)", 0).exampleText(), "Shembull: C4 → A3 · iso C3, G3");
    // Real-Time voices still show their steps in the scale.
    auto chord = factory("Akord: duet (Real-Time)");
    EXPECT_EQ(open(chord, "Ajam (Major)", 0).exampleText(), "Shembull: C4 → B3");
}

TEST_F(HarmonyDialogTest, VoiceEventsPlayOnTheMelodysPartAndFollowAVoicesTable)
{
    HarmonyPreset p("Tabela");
    HarmonyVoice tabled = voice(2);
    // The table gives semitones by pitch class and overrides the steps: C finds 7, so 60 becomes
    // 67 although the voice has 2 steps.
    tabled.table = std::array<int, 12>{7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    tabled.part = 4;
    tabled.level = 50;
    p.voices = {voice(2), tabled};
    const auto events = p.voiceEvents("Ajam (Major)", 0, 60, 101, 9);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0], (synth_model::VoicedNote{9, 64, 81}));
    // The level is a percentage of the played velocity: 50 % of 101 is 50.5, rounded to 51. This
    // voice names part 4, while the first names none and plays on the caller's part 9.
    EXPECT_EQ(events[1], (synth_model::VoicedNote{4, 67, 51}));
    EXPECT_TRUE(p.voiceEvents("Ajam (Major)", 0, 126, 100, 0).size() == 1U); // a fifth above 126 is no note
}

TEST_F(HarmonyDialogTest, TheIsoControlsClampWhatTheyAreGiven)
{
    auto& s = open(HarmonyPreset("Pa harmoni"));
    s.setIso(true);
    s.setIsoOctave(5);
    s.setIsoPart(12);
    s.setIsoLevel(200.4);
    s.setIsoFifth(true);
    s.setIsoFollow(true);
    const auto& p = s.preset();
    EXPECT_TRUE(p.iso && p.isoFifth && p.isoFollow);
    // Octave 5 is cut to 2 and level 200.4 to 127, while part 12 is the last valid part and stays.
    EXPECT_EQ(p.isoOctave, 2);
    EXPECT_EQ(p.isoPart, 12);
    EXPECT_EQ(p.isoLevel, 127);
    // Without the "Pjesa që luan" entry, whose value is -1, the list starts at the real part 0.
    EXPECT_EQ(partChooserEntries(fx.translator, false).front(), (PartChoice{"Upper 1", 0}));
    EXPECT_EQ(partChooserEntries(fx.translator).front(), (PartChoice{"Pjesa që luan", -1}));
    EXPECT_EQ(partChooserEntries(fx.translator).back(), (PartChoice{"Lower", 12}));
}

TEST_F(HarmonyDialogTest, SavedPresetsAreListedAndLoadedEvenWhenStoredBadly)
{
    auto& s = open(factory("Tercë sipër"));
    s.nameField = "  ";
    EXPECT_TRUE(s.save());
    // A blank name on an unchanged factory preset is saved as "Harmonia ime", so the factory name
    // isn't reused.
    EXPECT_EQ(s.status, "U ruajt \"Harmonia ime\" te presetet e harmonisë.");
    s.nameField = "Dasma";
    s.addVoice();
    ASSERT_TRUE(s.save());
    // Loads the file afresh, so the check covers what reached the disk and not just the settings
    // in memory.
    const auto reread = shell::AppSettings::load(fx.settings.file());
    EXPECT_EQ(HarmonyPreset::fromJson(reread.get("harmonyPresets")["Dasma"]).voices.size(), 2U);

    auto stored = fx.settings.get("harmonyPresets");
    // Neither voice survives loading: 3 is not an object and 99 steps lies outside the range of
    // 24. The preset itself stays listed and can be chosen.
    stored["Prishur"] = shell::Json::parse(R"({"name":"Prishur","voices":[3,{"steps":99}],"isoLevel":900})");
    fx.settings.set("harmonyPresets", stored);
    auto entries = s.presetEntries();
    const auto factoryCount = synth_model::factoryHarmonyPresets().size();
    ASSERT_EQ(entries.size(), factoryCount + 3);
    EXPECT_EQ(entries.front(), (ChoiceEntry{"Pa harmoni", "f|Pa harmoni"}));
    // Saved presets follow the factory ones sorted by name: Dasma, Harmonia ime, Prishur. The
    // prefix "f|" or "s|" in the value tells which list a name belongs to.
    EXPECT_EQ(entries[factoryCount], (ChoiceEntry{"★ Dasma", "s|Dasma"}));
    EXPECT_EQ(entries.back(), (ChoiceEntry{"★ Prishur", "s|Prishur"}));

    s.choosePreset("s|Prishur");
    EXPECT_EQ(s.preset().name, "Prishur");
    EXPECT_TRUE(s.preset().voices.empty());
    EXPECT_EQ(s.nameField, "Prishur");
    s.choosePreset("s|Dasma");
    EXPECT_EQ(s.preset().voices.size(), 2U);
    s.choosePreset("f|Kuartet bllok");
    EXPECT_EQ(s.preset().voices.size(), 3U);
    s.choosePreset("s|Fshirë"); // a preset deleted meanwhile: nothing
    EXPECT_EQ(s.preset().name, "Kuartet bllok");

    std::filesystem::remove(fx.settings.file());
    // A directory in place of the settings file makes the write fail, so save() must return false
    // and show the error.
    std::filesystem::create_directories(fx.settings.file());
    EXPECT_FALSE(s.save());
    EXPECT_EQ(s.status, "Gabim: cilësimet nuk u ruajtën në " + fx.settings.file().string());
}

} // namespace
} // namespace brovane::synth_panels
