// The microtuner's operations on the window: built-in scales on a tonic, key edits, own scales, scans from the
// panel and from MIDI, blocking notes outside the scale, and the harmony dialog's and presets' hand-over.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"

#include <filesystem>
#include <functional>

namespace brovane::synth_screen {
namespace {

using fixture::SynthScreenTest;

// Puts a recording prompt in place of the window's text question. Each call adds its title and
// proposal to asked before answering, so a test sets answer before the action and reads asked
// after it. With answer left empty the prompt returns no text.
struct TuningTest : SynthScreenTest {
    std::vector<std::pair<std::string, std::string>> asked; // title, proposal
    std::optional<std::string> answer;

    TuningTest()
    {
        // The lambda reads answer when the prompt opens, not when it is installed, so one test can
        // change the reply between two saves.
        services.askText = [this](const std::string& title, const std::string& initial) {
            asked.emplace_back(title, initial);
            return answer;
        };
    }
    // Returns a copy, so a value kept before an edit is a snapshot to compare with later.
    std::array<int, 12> cents() const { return state->window().play().scaleCents; }
    // Builds the twelve expected offsets in cents from pairs of pitch class and value. Pitch
    // classes not named stay 0, so with({}) is equal temperament. A pitch class must lie in 0..11,
    // as it indexes the array directly.
    static std::array<int, 12> with(std::initializer_list<std::pair<int, int>> offsets)
    {
        std::array<int, 12> c{};
        for (const auto& [pc, value] : offsets)
            c[static_cast<std::size_t>(pc)] = value;
        return c;
    }
    // The keys of the Note On messages in sent, in sending order. The mask drops the channel, so
    // 0x93 counts as 0x90. A Note On with velocity 0 means Note Off in MIDI and is left out.
    std::vector<int> notesOn() const
    {
        std::vector<int> notes;
        for (const auto& m : sent)
            if (m.size() >= 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0)
                notes.push_back(m[1]);
        return notes;
    }
};

TEST_F(TuningTest, BuiltInScalesTakeTheirTonicAndListTheLoweredNotesInPitchClassOrder)
{
    auto& s = on();
    auto& p = s.window().play();
    s.tuning().chooseScale("Rast");
    EXPECT_EQ(p.scaleRoot, 0);
    EXPECT_EQ(cents(), with({{4, -50}, {11, -50}}));
    EXPECT_EQ(p.statusText, "Shkalla Rast nga C: E-50, B-50 (cent).");
    // The offsets have to reach the engine as well as the play state, with a retune waiting there.
    EXPECT_EQ(s.window().engine()->scaleCents[4], -50);
    EXPECT_TRUE(s.window().engine()->retunePending());

    // Moving the tonic by 2 shifts both lowered degrees: 4 + 2 = 6 and (11 + 2) mod 12 = 1. The
    // status text then names C# before F#, since it follows the pitch class and not the degree.
    s.tuning().chooseScaleRoot(2); // degrees 11 and 4 above D
    EXPECT_EQ(cents(), with({{1, -50}, {6, -50}}));
    EXPECT_EQ(p.statusText, "Shkalla Rast nga D: C#-50, F#-50 (cent).");

    // Sikah and Minor bring tonics of their own, E (4) and A (9), which replace the one chosen
    // before.
    s.tuning().chooseScale("Sikah");
    EXPECT_EQ(p.scaleRoot, 4);
    EXPECT_EQ(cents(), with({{4, -50}, {11, -50}}));
    s.tuning().chooseScale("Minor");
    EXPECT_EQ(p.scaleRoot, 9);
    EXPECT_EQ(cents(), with({}));
    EXPECT_EQ(p.statusText, "Shkalla e barabartë: asnjë notë e ulur.");
    // Equal brings no tonic, so the F chosen just before it stays.
    s.tuning().chooseScaleRoot(5);
    s.tuning().chooseScale("Equal");
    EXPECT_EQ(p.scaleRoot, 5);
    EXPECT_EQ(p.scaleName, "Equal");
}

TEST_F(TuningTest, KeyEditsMakeTheScaleTheUsersOwnAndStayWithinAHundredCents)
{
    auto& s = on();
    auto& p = s.window().play();
    s.tuning().chooseScale("Rast");
    // D starts at 0 in Rast, so three steps show the whole cycle: 0 to -50, to 50 and back to 0.
    for (const int expected : {-50, 50, 0}) {
        s.tuning().cycleQuarterTone(2);
        EXPECT_EQ(p.scaleCents[2], expected);
    }
    EXPECT_EQ(p.scaleName, "E jotja");
    EXPECT_EQ(s.window().engine()->scaleCents[2], 0);
    // An offset between the quarter-tone steps, such as -23, goes to 0 on the next cycle step, not
    // to -50 or 50.
    s.tuning().setScaleOffset(7, -23);
    s.tuning().cycleQuarterTone(7);
    EXPECT_EQ(p.scaleCents[7], 0);
    // An edited scale keeps its offsets and its tonic whatever tonic is chosen.
    const auto edited = cents();
    s.tuning().chooseScaleRoot(9);
    EXPECT_EQ(cents(), edited);
    EXPECT_EQ(p.scaleRoot, 0);

    s.tuning().setMicroEditMode("cent");
    EXPECT_EQ(p.microtuneNote, 0); // no key was chosen: the tonic
    // setScaleOffset takes the new offset itself, not a step, so the caller adds the step. 90 + 23
    // = 113 is held at 100, and -100 - 1 = -101 at -100.
    s.tuning().setScaleOffset(0, 90);
    s.tuning().setScaleOffset(0, p.scaleCents[0] + 23);
    EXPECT_EQ(p.scaleCents[0], 100);
    s.tuning().setScaleOffset(0, -100);
    s.tuning().setScaleOffset(0, p.scaleCents[0] - 1);
    EXPECT_EQ(p.scaleCents[0], -100);
    // Picking the note from the keys puts the editing mode back to cent, even straight after
    // quarter was chosen.
    s.tuning().setMicroEditMode("quarter");
    s.tuning().setMicroPickFromKeys(true);
    EXPECT_EQ(s.tuning().microEditMode, "cent");
    EXPECT_TRUE(p.pickNoteFromKeyboard);
}

TEST_F(TuningTest, OwnScalesAreSavedListedLoadedAndDeletedByName)
{
    auto& s = make();
    auto& p = s.window().play();
    s.tuning().chooseScale("Rast");
    // The prompt still opens, and its proposal is the built-in name with a 2 added, so accepting
    // it does not collide with Rast.
    answer = "   ";
    s.tuning().saveScale();
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked.back(), (std::pair<std::string, std::string>{"Ruaj shkallën", "Rast 2"}));
    EXPECT_TRUE(s.tuning().ownScaleNames().empty()); // blanks store nothing

    // After an edit the scale goes by "E jotja", and that name is proposed unchanged.
    s.tuning().cycleQuarterTone(2);
    answer = std::nullopt;
    s.tuning().saveScale();
    EXPECT_EQ(asked.back().second, "E jotja");
    // Blanks around the name are cut and those inside it stay.
    answer = "  Dasma e Madhe ";
    s.tuning().saveScale();
    EXPECT_EQ(p.scaleName, "Dasma e Madhe");
    EXPECT_EQ(p.statusText, "Shkalla \"Dasma e Madhe\" u ruajt.");
    answer = "Rast"; // stored, but the built-in one wins
    s.tuning().saveScale();
    EXPECT_EQ(s.tuning().ownScaleNames(), (std::vector<std::string>{"Dasma e Madhe"}));
    EXPECT_FALSE(s.tuning().isOwnScale("Rast"));
    // Loading the settings file afresh shows that the save reached the disk and not just the
    // settings in memory.
    const auto reread = shell::AppSettings::load(fx.settings.file());
    EXPECT_EQ(reread.get("synthScales")["Dasma e Madhe"][2], -50);

    // Equal first sets all offsets to 0, so the load that follows has to bring back the three
    // lowered notes by itself.
    s.tuning().chooseScale("Equal");
    s.tuning().chooseScale("Dasma e Madhe");
    EXPECT_EQ(cents(), with({{4, -50}, {11, -50}, {2, -50}}));
    EXPECT_EQ(p.scaleName, "Dasma e Madhe");
    s.tuning().deleteOwnScale();
    EXPECT_TRUE(s.tuning().ownScaleNames().empty());
    EXPECT_EQ(p.scaleName, "Dasma e Madhe"); // it keeps sounding
    EXPECT_EQ(cents(), with({{4, -50}, {11, -50}, {2, -50}}));
    s.tuning().loadOwnScale("Dasma e Madhe"); // gone: nothing happens
    EXPECT_EQ(p.scaleName, "Dasma e Madhe");
}

TEST_F(TuningTest, StoredScalesOfElevenNumbersAreDroppedAndOutOfRangeCentsClamped)
{
    // Short has eleven numbers and is dropped, so choosing it leaves the scale at Equal. In Loud,
    // 250 becomes 100, -250 becomes -100 and 7.6 is rounded to 8.
    fx.settings.set("synthScales", shell::Json::parse(R"({"Short":[1,2,3,4,5,6,7,8,9,10,11],
        "Loud":[250,-250,0,0,0,0,0,0,0,0,0,7.6]})"));
    auto& s = make();
    EXPECT_EQ(s.tuning().ownScaleNames(), (std::vector<std::string>{"Loud"}));
    s.tuning().chooseScale("Short");
    EXPECT_EQ(s.window().play().scaleName, "Equal");
    s.tuning().chooseScale("Loud");
    EXPECT_EQ(cents(), with({{0, 100}, {1, -100}, {11, 8}}));
}

TEST_F(TuningTest, ASaveThatFailsShowsTheErrorNeverThatItWasSaved)
{
    auto& s = make();
    // A directory standing at the settings path makes the write fail. Saving and deleting both
    // have to report that.
    std::filesystem::create_directories(fx.settings.file());
    answer = "Nusja";
    s.tuning().saveScale();
    EXPECT_EQ(s.window().play().statusText, "Gabim: cilësimet nuk u ruajtën në " + fx.settings.file().string());
    s.tuning().deleteOwnScale();
    EXPECT_EQ(s.window().play().statusText, "Gabim: cilësimet nuk u ruajtën në " + fx.settings.file().string());
}

// The play state is written once per case, while statusLine() gives the text in the language set
// at the time of reading. Going to English and back therefore has to give the first text again.
TEST_F(TuningTest, TheStatusLineFollowsALanguageSwitchMadeAfterItWasWritten)
{
    const std::string file = fx.settings.file().string();
    // One way of writing a status, with what statusLine() must give in each language.
    struct Case {
        std::string name;
        std::function<void(SynthScreenState&)> act;
        std::string albanian;
        std::string english;
    };
    const std::vector<Case> cases = {
        {"a text with values", [](SynthScreenState& s) { s.tuning().chooseScale("Rast"); },
         "Shkalla Rast nga C: E-50, B-50 (cent).", "Scale Rast on C: E-50, B-50 (cents)."},
        {"an error whose words are a text of their own",
         [this](SynthScreenState& s) {
             // Makes the save fail, so the translated message carries the file path as its value.
             std::filesystem::create_directories(fx.settings.file());
             answer = "Nusja";
             s.tuning().saveScale();
         },
         "Gabim: cilësimet nuk u ruajtën në " + file, "Error: the settings were not saved in " + file},
        {"the user's own names, written as they stand",
         [](SynthScreenState& s) {
             // The scale text is written first, so the direct assignment has to replace it in both
             // languages, leaving nothing of the translatable text behind.
             s.tuning().chooseScale("Rast");
             s.window().play().statusText = "Upper 1: Kaba Zurna";
         },
         "Upper 1: Kaba Zurna", "Upper 1: Kaba Zurna"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The error case leaves a directory at this path. remove_all takes away a file or a
        // directory and accepts that there is none.
        std::filesystem::remove_all(fx.settings.file());
        fx.context.translator.setLanguage("sq");
        auto& s = make();
        c.act(s);
        EXPECT_EQ(s.statusLine(), c.albanian);
        fx.context.translator.setLanguage("en");
        EXPECT_EQ(s.statusLine(), c.english);
        fx.context.translator.setLanguage("sq");
        EXPECT_EQ(s.statusLine(), c.albanian);
    }
}

TEST_F(TuningTest, ScanFromThePanelStartsFromEqualFromMidiOnTopOfTheOffsets)
{
    auto& s = on();
    auto& p = s.window().play();
    s.tuning().chooseScale("Bayati");
    s.tuning().selectMicroKey(3);
    // Starting from the panel drops the offsets of Bayati, its name and the key picked for
    // editing.
    p.setScaleScan(true, true);
    EXPECT_EQ(cents(), with({}));
    EXPECT_EQ(p.scaleName, "Equal");
    EXPECT_FALSE(p.microtuneNote.has_value());
    // 64 and 71 are pitch classes 4 and 11. The scan lasts until the last held key is up, so
    // releasing 64 alone does not end it. The keys lower their notes by 50 and send no Note On.
    s.keyboard().keyDown(64);
    s.keyboard().keyDown(71);
    s.keyboard().keyUp(64);
    EXPECT_TRUE(p.scaleScan);
    s.keyboard().keyUp(71);
    EXPECT_FALSE(p.scaleScan);
    EXPECT_EQ(cents(), with({{4, -50}, {11, -50}}));
    EXPECT_EQ(p.statusText, "Scala Scan u mbyll.");
    EXPECT_TRUE(notesOn().empty());

    // From the control the scan starts with the offsets in place, so D (62 mod 12 = 2) joins the
    // two lowered before.
    p.applyControl("scalaScan", 127);
    EXPECT_TRUE(p.scaleScan);
    s.keyboard().keyDown(62);
    s.keyboard().keyUp(62);
    EXPECT_EQ(cents(), with({{4, -50}, {11, -50}, {2, -50}}));
    EXPECT_TRUE(p.scaleScan); // held from MIDI: only its control ends it
    p.applyControl("scalaScan", 0);
    EXPECT_FALSE(p.scaleScan);
}

TEST_F(TuningTest, BlockingKeepsNotesOutsideABuiltInScaleSilent)
{
    sounds = {fixture::librarySound("Ney", 0, 0)};
    auto& s = on();
    s.partActions().setPartSound(0, std::make_shared<synth_engine::SynthSound>(sounds.front()));
    s.tuning().applyMaqam("Bayati", 2);
    s.tuning().setBlockOutsideScale(true);
    // Drops what the setup sent, so that notesOn() shows the keys played from here on.
    sent.clear();
    s.keyboard().keyDown(66); // F#: not in Bayati on D
    s.keyboard().keyUp(66);
    EXPECT_TRUE(notesOn().empty());
    s.keyboard().keyDown(67);
    s.keyboard().keyUp(67);
    EXPECT_EQ(notesOn(), (std::vector<int>{67}));
    // Editing one key makes the scale the user's own. The blocking switch stays on, but F# is
    // heard again.
    s.tuning().cycleQuarterTone(0); // "E jotja" blocks nothing
    sent.clear();
    s.keyboard().keyDown(66);
    EXPECT_EQ(notesOn(), (std::vector<int>{66}));
}

TEST_F(TuningTest, TheHarmonyDialogGetsTheScaleAndTonicAndItsAnswerIsApplied)
{
    // Captured by reference, so filling reply later changes what the same dialog returns. Empty
    // means it closed without a preset.
    std::optional<synth_model::HarmonyPreset> reply;
    std::tuple<std::string, std::string, int> opened;
    services.runHarmonyDialog = [&](const synth_model::HarmonyPreset& preset, const std::string& scale, int tonic) {
        opened = {preset.name, scale, tonic};
        return reply;
    };
    auto& s = make();
    s.tuning().applyMaqam("Hijaz", 2);
    s.tuning().editHarmony();
    EXPECT_EQ(opened, (std::tuple<std::string, std::string, int>{"Pa harmoni", "Hijaz", 2}));
    EXPECT_EQ(s.window().play().harmony.name, "Pa harmoni"); // closed without a preset

    // The factory preset is renamed, so the name found afterwards can only come from the dialog's
    // answer.
    reply = synth_model::findFactoryHarmonyPreset("Tercë sipër")->build();
    reply->name = "Dasma";
    s.tuning().editHarmony();
    EXPECT_EQ(s.window().play().harmony.name, "Dasma");
    EXPECT_EQ(s.window().play().harmony.voices.size(), 1U);
}

TEST_F(TuningTest, HarmonyPresetsAreSavedUnderTheNameAsked)
{
    auto& s = make();
    auto& p = s.window().play();
    p.applyHarmonyNamed("Tercë sipër");
    // A blank answer stores nothing, not even under the proposed name.
    answer = "  ";
    s.tuning().saveHarmonyPreset();
    EXPECT_EQ(asked.back(), (std::pair<std::string, std::string>{"Emri i preset-it të harmonisë", "Harmonia ime"}));
    EXPECT_FALSE(fx.settings.get("harmonyPresets").contains("Harmonia ime"));
    answer = "Dasma";
    s.tuning().saveHarmonyPreset();
    EXPECT_EQ(p.harmony.name, "Dasma");
    EXPECT_EQ(p.statusText, "Harmonia \"Dasma\" u ruajt te presetet e harmonisë.");
    // Saving under the same name again replaces the entry: it had one voice and now has two. The
    // proposal is by now the harmony's own name.
    p.harmony.voices.push_back(p.harmony.voices.front());
    s.tuning().saveHarmonyPreset();
    EXPECT_EQ(asked.back().second, "Dasma");
    const auto stored = synth_model::HarmonyPreset::fromJson(fx.settings.get("harmonyPresets")["Dasma"]);
    EXPECT_EQ(stored.voices.size(), 2U); // replaced
}

} // namespace
} // namespace brovane::synth_screen
