// The mixer's channel strips on the synth window: presets, inserts, the playback section's ranges and the two
// saves a strip makes.
#include "app/synth_panels/mixer_strip_state.h"

#include "app/shell/translator.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"

#include <filesystem>

namespace brovane::synth_panels {
namespace {

using shell::Json;
using synth_engine::MixerStrip;

// Drives the mixer through the synth window's state, which a test gets from make() or on(), and
// reads the outcome from the parts' strips, the settings, the status line, the running synth and
// the messages sent. The fixture stands in for the name prompt: it logs what was asked and replies
// with answer, so a test sets answer before it saves. An unchanged window revision serves as the
// sign that a call did nothing.
struct MixerStripTest : synth_screen::fixture::SynthScreenTest {
    MixerStripTest()
    {
        sounds = {synth_screen::fixture::librarySound("Organ", 0, 16)};
        services.askText = [this](const std::string& title, const std::string& initial) {
            asked.emplace_back(title, initial);
            return answer;
        };
    }
    // Goes through state, so a test calls make() or on() before it touches a strip.
    MixerStrip& strip(int part) { return state->window().play().parts[static_cast<std::size_t>(part)].strip; }
    // Three inserts, the EQ off its defaults.
    void fillStrip(int part)
    {
        // The first insert's key has no number and the later ones end in theirs, so insert3,
        // amount3 and speed3 land in inserts[2]. Mute and solo are left out; tests set them by
        // hand.
        strip(part).applyJson({{"low", 5.0},
                               {"midF", 3000.0},
                               {"cut", 200.0},
                               {"insert", "ring"},
                               {"insert2", "echo"},
                               {"insert3", "vowel"},
                               {"amount3", 0.7},
                               {"speed3", 0.2}});
    }
    void breakSettingsFile()
    {
        // A directory in the file's place makes the next write fail, whatever the user's file
        // permissions. The file has to go first, since a directory cannot be created over it; the
        // settings held in memory stay as they are.
        std::filesystem::remove(fx.settings.file());
        std::filesystem::create_directory(fx.settings.file());
    }

    // None stands for a cancelled prompt. The value stays after use, so one answer serves several
    // prompts in a row.
    std::optional<std::string> answer;
    // Title and proposed text of each prompt, in the order they came.
    std::vector<std::pair<std::string, std::string>> asked;
};

TEST_F(MixerStripTest, PresetsReplaceTheStripButKeepMuteAndSolo)
{
    auto& s = make();
    for (const std::string name : {"Pastër", "Wah funk"}) {
        // Filled again for each preset, so the second one also starts with a third insert, a cut
        // of 200 and a midF of 3000 that it has to clear.
        fillStrip(0);
        strip(0).mute = true;
        strip(0).solo = true;
        applyFactoryStripPreset(s.mixer(), 0, name);
        SCOPED_TRACE(name);
        EXPECT_TRUE(strip(0).mute);
        EXPECT_TRUE(strip(0).solo);
        EXPECT_EQ(strip(0).inserts[2].kind, "none");
        EXPECT_DOUBLE_EQ(strip(0).cut, 0.0);
        EXPECT_DOUBLE_EQ(strip(0).midF, 1000.0);
    }
    // The strip still holds the loop's last preset, "Wah funk", so these are its two inserts.
    EXPECT_EQ(strip(0).inserts[0].kind, "wah");
    EXPECT_EQ(strip(0).inserts[1].kind, "comp");

    fillStrip(0);
    applyFactoryStripPreset(s.mixer(), 0, "Pastër");
    for (const auto& insert : strip(0).inserts)
        EXPECT_EQ(insert.kind, "none");
    EXPECT_DOUBLE_EQ(strip(0).low, 0.0);

    // Taken after the last preset that exists, so even a change that altered no value would show
    // as a new revision for the unknown name.
    const int revision = s.window().revision();
    applyFactoryStripPreset(s.mixer(), 0, "Nuk ekziston");
    EXPECT_EQ(s.window().revision(), revision);
}

TEST_F(MixerStripTest, AUserPresetBringsBackItsThirdInsertWithoutMuteOrSolo)
{
    auto& s = make();
    fillStrip(2);
    strip(2).mute = true;
    // The blanks around the name are cut off: the status line and the stored key both read
    // "Unaza".
    answer = "  Unaza  ";
    s.mixer().saveStripFxPreset(2);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (std::pair<std::string, std::string>{"Emri i preset-it FX", "FX-i im"}));
    EXPECT_EQ(s.statusLine(), "U ruajt preseti FX \"Unaza\" (EQ + 3 Insert).");
    // Loaded afresh from the file, which shows that the preset was written and not just held in
    // memory.
    const Json stored = shell::AppSettings::load(fx.settings.file()).get("fxPresets");
    ASSERT_TRUE(stored.contains("Unaza"));
    EXPECT_FALSE(stored["Unaza"].contains("mute"));
    EXPECT_FALSE(stored["Unaza"].contains("solo"));

    // Part 5 first gets a different preset and its own solo. What it shows afterwards comes from
    // "Unaza", except solo, which is its own, and mute, which was on in part 2 at the save and
    // must not travel along.
    applyFactoryStripPreset(s.mixer(), 5, "Lead Phaser");
    strip(5).solo = true;
    applyUserStripPreset(s.mixer(), 5, "Unaza");
    EXPECT_EQ(strip(5).inserts[2].kind, "vowel");
    EXPECT_DOUBLE_EQ(strip(5).inserts[2].amount, 0.7);
    EXPECT_DOUBLE_EQ(strip(5).cut, 200.0);
    EXPECT_TRUE(strip(5).solo);
    EXPECT_FALSE(strip(5).mute);

    // Saved again under the same name: replaced, in its place.
    answer = "Tjetri";
    s.mixer().saveStripFxPreset(0);
    answer = "Unaza";
    s.mixer().saveStripFxPreset(0);
    // "Unaza" was saved first and keeps that place when replaced; a list sorted by name, or one
    // that moved the new save to the end, would start with "Tjetri".
    EXPECT_EQ(userStripPresetNames(fx.settings), (std::vector<std::string>{"Unaza", "Tjetri"}));
    // Strip 0 was never filled, so the replaced preset has no third insert. The default covers
    // both ways to store that: no key at all, or the kind "none".
    EXPECT_EQ(fx.settings.get("fxPresets")["Unaza"].value("insert3", std::string("none")), "none");

    EXPECT_TRUE(deleteUserStripPreset(s.mixer(), "Tjetri"));
    EXPECT_EQ(userStripPresetNames(shell::AppSettings::load(fx.settings.file())), std::vector<std::string>{"Unaza"});
}

TEST_F(MixerStripTest, UnreadableOrMissingUserPresetsAndBlankNamesChangeNothing)
{
    auto& s = make();
    // Two ways to be unreadable: "Keq" has text where a number belongs, and "Jo" is not an object.
    // "Askush", tried below, is not stored at all.
    fx.settings.set("fxPresets", Json::parse(R"({"Keq": {"low": "shumë"}, "Jo": 4})"));
    const Json storedBefore = fx.settings.get("fxPresets");
    fillStrip(1);
    const int revision = s.window().revision();
    for (const char* name : {"Keq", "Jo", "Askush"})
        applyUserStripPreset(s.mixer(), 1, name);
    EXPECT_EQ(s.window().revision(), revision);
    EXPECT_DOUBLE_EQ(strip(1).low, 5.0);

    // A cancelled prompt and a name of blanks alone must both end the save before anything is
    // stored or reported, for strip presets and Upper presets alike.
    for (const std::optional<std::string>& a : {std::optional<std::string>(), std::optional<std::string>("   ")}) {
        answer = a;
        s.mixer().saveStripFxPreset(1);
        s.partActions().saveUpperPreset(1);
    }
    EXPECT_EQ(fx.settings.get("fxPresets"), storedBefore);
    EXPECT_TRUE(fx.settings.get("trackPresets").empty());
    EXPECT_FALSE(s.window().play().statusText);
}

TEST_F(MixerStripTest, AFailedWriteShowsTheErrorAndKeepsThePresetInMemory)
{
    auto& s = make();
    breakSettingsFile();
    answer = "Ruajtur";
    s.mixer().saveStripFxPreset(0);
    // A search from the end that may start only at position 0 finds the text only as a prefix.
    EXPECT_EQ(s.statusLine().rfind("Gabim: ", 0), 0u) << s.statusLine();
    EXPECT_TRUE(fx.settings.get("fxPresets").contains("Ruajtur"));

    // Cleared so that the error seen after the delete is a new one and not left over from the
    // save.
    s.window().setStateAndNotify([&] { s.window().play().statusText.reset(); });
    // The delete reports false when its result cannot be written, not only when there is nothing
    // to delete.
    EXPECT_FALSE(deleteUserStripPreset(s.mixer(), "Ruajtur"));
    EXPECT_EQ(s.statusLine().rfind("Gabim: ", 0), 0u) << s.statusLine();

    s.partActions().saveUpperPreset(3);
    EXPECT_EQ(s.statusLine().rfind("Gabim: ", 0), 0u) << s.statusLine();
    EXPECT_TRUE(fx.settings.get("trackPresets").contains("Ruajtur"));
}

TEST_F(MixerStripTest, TheUpperPresetSaveProposesTheSoundOrThePartsName)
{
    auto& s = make();
    s.partActions().pickSoundForPart(sounds[0]);
    // Cancelling is enough here: the prompt has already logged the text it proposed.
    answer = std::nullopt;
    s.partActions().saveUpperPreset(0);
    s.partActions().saveUpperPreset(1);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], (std::pair<std::string, std::string>{"Emri i Upper preset-it", "Organ"}));
    // Part 1 has no sound, so its own name is proposed, counted from one: index 1 is "Upper 2".
    EXPECT_EQ(asked[1].second, "Upper 2");
    answer = "Organo";
    s.partActions().saveUpperPreset(0);
    EXPECT_EQ(upperPresetNames(fx.settings), std::vector<std::string>{"Organo"});
}

TEST_F(MixerStripTest, ChangingAnInsertKindKeepsItsKnobsAndClearsTheOldKindsState)
{
    auto& s = on();
    // Bound to the slot itself, so the checks below hold only if the insert is changed in place.
    auto& second = strip(0).inserts[1];
    second.setKind("echo");
    second.amount = 0.3;
    second.speed = 0.8;
    // Stands for sound still in the delay line, which a new kind must not play back.
    second.lineLeft.assign(second.lineLeft.size(), 0.25);
    second.writeCounter = 99;

    // Neither choosing the current kind again nor an unknown kind counts as a change; the first
    // would otherwise cut off a running echo.
    const int revision = s.window().revision();
    setInsertKind(s.mixer(), 0, 1, "echo");
    setInsertKind(s.mixer(), 0, 1, "noSuchKind");
    EXPECT_EQ(s.window().revision(), revision);
    EXPECT_EQ(second.writeCounter, 99);

    setInsertKind(s.mixer(), 0, 1, "phaser");
    EXPECT_EQ(second.kind, "phaser");
    EXPECT_DOUBLE_EQ(second.amount, 0.3);
    EXPECT_DOUBLE_EQ(second.speed, 0.8);
    EXPECT_EQ(second.writeCounter, 0);
    // The line was filled with 0.25, so a largest value of 0 means that no sample of it is left.
    EXPECT_DOUBLE_EQ(*std::max_element(second.lineLeft.begin(), second.lineLeft.end()), 0.0);
    // The running synth's strip follows.
    EXPECT_EQ(s.window().engine()->strips[0].inserts[1].kind, "phaser");
}

TEST_F(MixerStripTest, StripEditsReachTheSynthOnThePartsChannelOrAreKeptWithoutIt)
{
    auto& s = make();
    // No synth runs yet, so the edit is held in the part alone until one starts.
    applyStripChange(s.mixer(), synth_screen::lowerPart, [](MixerStrip& st) { st.low = 7; });
    EXPECT_DOUBLE_EQ(strip(synth_screen::lowerPart).low, 7.0);
    s.window().setEngineOn(true);
    applyStripChange(s.mixer(), synth_screen::lowerPart, [](MixerStrip& st) { st.cut = 80; });
    // The low of 7 was set before the synth started and reaches it at the start; the cut of 80
    // arrives while it runs. The lower part uses strip 13, and strip 12 beside it stays untouched.
    EXPECT_DOUBLE_EQ(s.window().engine()->strips[13].low, 7.0);
    EXPECT_DOUBLE_EQ(s.window().engine()->strips[13].cut, 80.0);
    EXPECT_DOUBLE_EQ(s.window().engine()->strips[12].cut, 0.0);
    // Part 9 plays through strip 10, so using the part's number as the strip's index would mute
    // the wrong one.
    applyStripChange(s.mixer(), 9, [](MixerStrip& st) { st.mute = true; });
    EXPECT_TRUE(s.window().engine()->strips[10].mute);
}

TEST_F(MixerStripTest, TheKindListAndItsCaptions)
{
    const auto& kinds = insertKindNames();
    // The equal count completes the lookups below: they find a kind the engine lacks, and the
    // count shows one missing from the drop-down, as long as none is listed twice.
    ASSERT_EQ(kinds.size(), synth_engine::insertKinds().size());
    for (const auto& k : kinds)
        EXPECT_NE(std::find(synth_engine::insertKinds().begin(), synth_engine::insertKinds().end(), k.kind),
                  synth_engine::insertKinds().end())
            << k.kind;
    EXPECT_EQ(kinds.front().kind, "none");
    EXPECT_EQ(kinds[9].kind, "echo"); // the drop-down's own order, not the engine's
    EXPECT_EQ(insertSpeedCaption("widener"), "Haas");
    EXPECT_EQ(insertSpeedCaption("comp"), "Lëshimi");
    EXPECT_EQ(insertSpeedCaption("none"), "");
    // The same suffixes as in the stored keys: insert for the first, insert3 for the third.
    EXPECT_EQ(insertKeySuffix(1), "");
    EXPECT_EQ(insertKeySuffix(3), "3");

    // Five vowels spread evenly from 0 to 1, the nearest one wins: 0.62 × 4 = 2.48 gives step 2,
    // I, while 0.63 × 4 = 2.52 gives step 3, O. An amount above 1 stays at U.
    const std::pair<double, char> vowels[] = {{0, 'A'}, {0.3, 'E'}, {0.62, 'I'}, {0.63, 'O'}, {1, 'U'}, {1.4, 'U'}};
    for (const auto& [amount, letter] : vowels)
        EXPECT_EQ(vowelLetter(amount), letter) << amount;
    EXPECT_EQ(formatGlideDepth(89), "89%");
    EXPECT_EQ(formatGlideDepth(90), "Bend");
}

TEST_F(MixerStripTest, SwitchingHoldOffLetsGoOfTheHeldNotes)
{
    auto& s = on();
    s.partActions().pickSoundForPart(sounds[0]);
    changePart(s.mixer(), 0, [](synth_model::SynthPart& p) { p.hold = true; });
    s.keyboard().keyDown(64);
    s.keyboard().keyUp(64);
    // Counts both forms of a note off for key 64: status 0x80, or a note on (0x90) with velocity
    // 0. The mask drops the channel, so one on any channel counts.
    const auto noteOffs = [&] {
        return std::count_if(sent.begin(), sent.end(), [](const std::vector<int>& m) {
            return ((m[0] & 0xF0) == 0x80 || ((m[0] & 0xF0) == 0x90 && m[2] == 0)) && m[1] == 64;
        });
    };
    EXPECT_EQ(noteOffs(), 0);
    // Hold is on already; setting it again must not release the note. Only the step from on to off
    // does.
    changePart(s.mixer(), 0, [](synth_model::SynthPart& p) { p.hold = true; });
    EXPECT_EQ(noteOffs(), 0);
    changePart(s.mixer(), 0, [](synth_model::SynthPart& p) { p.hold = false; });
    EXPECT_EQ(noteOffs(), 1);
}

TEST_F(MixerStripTest, TheRangePairsNeverCrossAndPortamentoTwoDragsItsOtherEnd)
{
    synth_model::SynthPart p;
    p.velHi = 90;
    // The end being moved stops at the other one: 110 against a high of 90 gives 90. The low end
    // is then 90 as well, so a high of 20 is lifted back to 90.
    setVelocityLow(p, 110);
    EXPECT_EQ(p.velLo, 90);
    setVelocityHigh(p, 20);
    EXPECT_EQ(p.velHi, 90);
    p.lo = 40;
    setZoneHigh(p, 10);
    EXPECT_EQ(p.hi, 40);
    setZoneLow(p, 100);
    EXPECT_EQ(p.lo, 40);

    synth_engine::VoiceGlideSettings v;
    v.v2lo = 40;
    v.v2hi = 0;
    setPortamento2Low(v, 60);
    EXPECT_EQ(v.v2hi, 0); // off stays off
    // With portamento 2 on, the moved end wins instead: a low of 60 pulls the high from 50 to 60,
    // and a high of 20 then pulls the low down to 20.
    v.v2hi = 50;
    setPortamento2Low(v, 60);
    EXPECT_EQ(v.v2hi, 60);
    setPortamento2High(v, 20);
    EXPECT_EQ(v.v2lo, 20);
    EXPECT_EQ(v.v2hi, 20);

    const shell::Translator& translate = fx.context.translator;
    EXPECT_EQ(portamento2Summary(v, translate),
              "Velocity 20 deri 20: punon portamento 2. Çdo forcë tjetër: portamento 1.");
    // A high end of 0 turns portamento 2 off, whatever the low end holds.
    v.v2hi = 0;
    EXPECT_NE(portamento2Summary(v, translate).find("e fikur"), std::string::npos);
}

TEST_F(MixerStripTest, OwnBendIsACopyOfTheAppWideOneUntilDropped)
{
    auto& s = make();
    synth_engine::JoystickSettings global;
    global.up = 7;
    fx.settings.set("synthBend", global.toJson());
    setOwnBend(s.mixer(), 4, true);
    const auto& part = s.window().play().parts[4];
    ASSERT_TRUE(part.bend);
    EXPECT_EQ(part.bend->up, 7);
    // The app-wide value changes while part 4 has its own copy, so the part must still answer 7;
    // once the copy is dropped it answers 2.
    global.up = 2;
    fx.settings.set("synthBend", global.toJson());
    EXPECT_EQ(s.partBendSettings(4).up, 7);
    setOwnBend(s.mixer(), 4, false);
    EXPECT_FALSE(part.bend);
    EXPECT_EQ(s.partBendSettings(4).up, 2);
}

TEST_F(MixerStripTest, VoiceGlideChangesGoThroughACopyAndMonoSilences)
{
    auto& s = on();
    s.partActions().pickSoundForPart(sounds[0]);
    s.keyboard().keyDown(60);
    sent.clear();
    changePartVoiceGlide(s.mixer(), 0, [](synth_engine::VoiceGlideSettings& v) { v.glide = 40; });
    EXPECT_EQ(s.window().play().parts[0].voice.glide, 40);
    // The key is still down, and a new glide time leaves its note sounding. Switching to mono
    // below ends it.
    EXPECT_FALSE(s.window().play().soundingByKey.empty());
    s.partActions().setPartMono(0, true);
    EXPECT_TRUE(s.window().play().parts[0].voice.mono);
    EXPECT_TRUE(s.window().play().soundingByKey.empty());
}

} // namespace
} // namespace brovane::synth_panels
