// The sound designer's state on the hand clock: the opening push 120 ms after the start, a burst of edits pushed
// once, a category change kept from the synth, closing that drops the pending push and empties the preview part,
// the start-from and category menus, the random tone, and the save with its refusals.
#include "app/tone_generator/tone_generator_state.h"

#include "app/shell/unsaved_work.h"
#include "app/synth_model/synth_library.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::tone_generator {
namespace {

namespace bt = brovane::testing;
namespace sm = synth_model;
using namespace std::chrono_literals;

// The tests drive the sound designer's state through its public calls and move time by hand, so
// the 120 ms preview delay can be checked to the millisecond. An edit starts the delay, and when
// it ends the state calls the load hook, which records what was pushed here. Closing cancels a
// waiting push and sends an empty one, recorded with an empty name. Saving goes through a scripted
// name dialog into the settings, and most tests check the outcome, the open state, the status text
// and the stored designs together.
struct Pushed {
    std::string name; // empty: the preview part emptied
    std::optional<synth_engine::VoiceGlideSettings> voice;
};

// The hooks capture this and write to the fixture's members. The state is declared last and
// therefore destroyed first, so a hook called while it goes still finds those members alive.
struct ToneGeneratorFixture : ::testing::Test {
    ToneGeneratorDialogInputs inputs()
    {
        ToneGeneratorDialogInputs in;
        in.hooks.isRunning = [this] { return running; };
        in.hooks.loadTone = [this](std::shared_ptr<const synth_engine::SoundSource> source,
                                   std::optional<synth_engine::VoiceGlideSettings> voice) {
            // The throw comes before the recording, so a failed push never counts among the pushed
            // ones.
            if (failure)
                throw std::runtime_error(*failure);
            // A null source means the preview part is emptied and is recorded as an empty name.
            pushed.push_back({source ? source->name() : std::string(), voice});
        };
        in.hooks.playNote = [](int, int, bool) {};
        in.partName = "Upper 1";
        // The dialog gives whatever answer holds at that moment and does not use it up, so a test
        // sets it before each save. The offers are kept to show what the dialog was given.
        in.showToneNameDialog = [this](const sm::ToneSaveOffer& offer) {
            offers.push_back(offer);
            return answer;
        };
        return in;
    }
    ToneGeneratorState& open(std::optional<sm::SynthPatch> start = std::nullopt)
    {
        auto in = inputs();
        in.startTone = std::move(start);
        // A state left from an earlier call is destroyed before the new one is built, so
        // references returned by an earlier open are no longer valid.
        state.emplace(fx.context, std::move(in));
        return *state;
    }
    // Reads the whole set, adds one design and writes it back, so designs stored earlier in the
    // test stay. The design is not checked, which lets tests store broken ones.
    void storeDesign(const std::string& name, shell::Json design)
    {
        shell::Json designs = fx.settings.get("toneDesigns");
        designs[name] = std::move(design);
        fx.settings.set("toneDesigns", designs);
    }
    static sm::SynthPatch tone(const std::string& name, const std::string& cat = "")
    {
        sm::SynthPatch::Options options;
        options.cat = cat;
        return sm::SynthPatch(name, sm::SynthOscillator{}, 0.3, options);
    }

    bt::PageContextFixture fx;
    bool running = true;
    std::optional<std::string> failure;
    std::vector<Pushed> pushed;
    std::vector<sm::ToneSaveOffer> offers;
    std::optional<ToneNameChoice> answer;
    std::optional<ToneGeneratorState> state;
};

TEST_F(ToneGeneratorFixture, OpensOnOrientalLeadAndPushesItOnce120MsLater)
{
    running = false; // previews are handed over with the synth off too
    auto& s = open();
    EXPECT_EQ(s.tone().name, "Oriental Lead");
    EXPECT_EQ(s.tone().cat, "Solo etnik");
    EXPECT_EQ(s.nameField(), "Oriental Lead");
    // One millisecond short of the delay nothing may have been sent; the next one completes the
    // 120.
    fx.uiThread.advance(119ms);
    EXPECT_TRUE(pushed.empty());
    fx.uiThread.advance(1ms);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].name, "Oriental Lead");
    EXPECT_EQ(pushed[0].voice, s.tone().voice);
    // The timer fires once: a further second brings no second push.
    fx.uiThread.advance(1s);
    EXPECT_EQ(pushed.size(), 1u);
}

TEST_F(ToneGeneratorFixture, TenEditsWithin120MsReachTheSynthOnceAndACategoryNever)
{
    auto& s = open(tone("Dasma"));
    // The edits fall at 0, 10 and so on up to 90 ms, and the loop leaves the clock at 100.
    for (int i = 0; i < 10; ++i) {
        s.update([i](sm::SynthPatch& t) { t.cutoff = 1000 + 100 * i; });
        fx.uiThread.advance(10ms);
    }
    // The clock stands at 209 ms here and at 210 after the next step, which is 120 after the last
    // edit. Each edit thus restarts the delay; counted from the first edit, the push would have
    // come at 120. The opening push is absorbed into the same one.
    fx.uiThread.advance(109ms);
    EXPECT_TRUE(pushed.empty());
    fx.uiThread.advance(1ms);
    EXPECT_EQ(pushed.size(), 1u);
    EXPECT_DOUBLE_EQ(s.tone().cutoff, 1900);

    s.chooseCategory("Pad");
    // Far longer than the delay, so a push caused by the category would have arrived by now.
    fx.uiThread.advance(1s);
    EXPECT_EQ(s.tone().cat, "Pad");
    EXPECT_EQ(pushed.size(), 1u);
    // Choosing no category is stored as an empty text.
    s.chooseCategory(std::nullopt);
    EXPECT_EQ(s.tone().cat, "");
}

TEST_F(ToneGeneratorFixture, ClosingDropsThePendingPushAndEmptiesThePreviewPart)
{
    auto& s = open();
    // Half of the opening delay has passed, so a push is still waiting when the dialog closes.
    fx.uiThread.advance(60ms);
    s.close();
    EXPECT_FALSE(s.isOpen());
    EXPECT_FALSE(s.pendingPreview());
    EXPECT_EQ(fx.uiThread.activeTimers(), 0u);
    fx.uiThread.advance(1s);
    // The single entry is the emptying sent by the close. The opening push would have added a
    // second one with the tone's name.
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].name, "");
    // Neither closing again nor destroying a closed state empties the preview a second time.
    s.close();
    state.reset();
    EXPECT_EQ(pushed.size(), 1u);
}

// "Mbyll" on a changed design asks: "Anulo" or a dismissed question keeps the dialog and the tone, "Hidh" closes,
// "Ruaj" goes through the save dialog and closes only when it stored the tone. An unchanged design closes at once.
TEST_F(ToneGeneratorFixture, ClosingAChangedDesignAsksFirst)
{
    {
        auto& s = open();
        EXPECT_TRUE(s.closeAsked());
        EXPECT_FALSE(s.isOpen());
        EXPECT_TRUE(fx.interaction.asked().empty());
    }
    struct Case {
        std::optional<std::string> answer;
        std::optional<ToneNameChoice> saveDialog; // what the save dialog answers, when it comes
        bool closes;
        std::optional<std::string> result;
    };
    const std::string save(shell::kUnsavedSaveChoice);
    const std::vector<Case> cases = {
        {std::string(shell::kUnsavedCancelChoice), std::nullopt, false, std::nullopt},
        {std::nullopt, std::nullopt, false, std::nullopt},
        {std::string(shell::kUnsavedDiscardChoice), std::nullopt, true, std::nullopt},
        {save, ToneNameChoice{"Kaval", std::nullopt}, true, "Kaval"},
        {save, std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.value_or("dismissed") + (c.saveDialog ? " + named" : ""));
        // Removes the Kaval that the saving case stores, which would otherwise still be found in
        // the last case.
        fx.settings.set("toneDesigns", shell::Json::object());
        auto& s = open();
        // An edit is needed here, since an unchanged design closes without a question.
        s.update([](sm::SynthPatch& t) { t.cutoff = 1234; });
        // Questions and offers add up over all cases, so each case compares with the counts from
        // before its own close.
        const std::size_t asked = fx.interaction.asked().size();
        const std::size_t offered = offers.size();
        answer = c.saveDialog;
        fx.interaction.answerNext(c.answer);
        EXPECT_EQ(s.closeAsked(), c.closes);
        ASSERT_EQ(fx.interaction.asked().size(), asked + 1);
        const shell::Question& question = fx.interaction.asked().back();
        EXPECT_EQ(question.key, "toneUnsaved");
        EXPECT_EQ(question.title, "Ke punë të paruajtur");
        EXPECT_EQ(question.choices.size(), 3u);
        EXPECT_EQ(question.params, (shell::TextParams{{"n", "Oriental Lead"}}));
        // Only the save choice may open the name dialog.
        EXPECT_EQ(offers.size(), offered + (c.answer == save ? 1 : 0));
        EXPECT_EQ(s.isOpen(), !c.closes);
        EXPECT_EQ(s.result(), c.result);
        // A design is stored exactly when the dialog reports a result.
        EXPECT_EQ(fx.settings.get("toneDesigns").contains("Kaval"), c.result.has_value());
        if (!c.closes) {
            EXPECT_DOUBLE_EQ(s.tone().cutoff, 1234) << "the design stays as it was";
        }
        state.reset();
    }
}

TEST_F(ToneGeneratorFixture, TheStartMenuListsCategoriesThenSavedTonesAndLoadsTheChoice)
{
    auto& s = open();
    auto menu = s.startMenu();
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.front(), (StartMenuItem{"h|Lead", "Lead", true}));
    EXPECT_EQ(menu[1], (StartMenuItem{"p|Saw Lead", "Saw Lead", false}));
    int tones = 0;
    for (const auto& item : menu) {
        // Nothing is saved yet, so the heading for saved tones must not appear either.
        EXPECT_NE(item.value, "h|*");
        tones += item.header ? 0 : 1;
        // Searching backwards from position 0 can only match at the start, so this tests the
        // prefix. The h| prefix and the header flag must always agree.
        EXPECT_EQ(item.header, item.value.rfind("h|", 0) == 0) << item.value;
    }
    EXPECT_EQ(tones, 59);

    // A header is no choice.
    s.chooseStart("h|Lead");
    fx.uiThread.advance(1s);
    EXPECT_EQ(s.tone().name, "Oriental Lead");
    // The one push is the opening one; choosing the header started no other.
    EXPECT_EQ(pushed.size(), 1u);

    // Loading a start tone also replaces the name field and the category, and it is pushed after
    // the usual delay.
    s.chooseStart("p|Kawala Air");
    EXPECT_EQ(s.tone().name, "Kawala Air");
    EXPECT_EQ(s.nameField(), "Kawala Air");
    EXPECT_EQ(s.tone().cat, "Solo etnik");
    fx.uiThread.advance(120ms);
    EXPECT_EQ(pushed.back().name, "Kawala Air");

    storeDesign("Zeta", tone("Zeta", "Dasma").toJson());
    storeDesign("Alfa", tone("Alfa").toJson());
    storeDesign("Bosh", shell::Json(5)); // not a tone: left out
    menu = s.startMenu();
    // Saved tones come after all the built-in ones and are sorted by name: Alfa precedes Zeta
    // although it was stored later.
    const std::vector<StartMenuItem> tail(menu.end() - 3, menu.end());
    EXPECT_EQ(tail, (std::vector<StartMenuItem>{
                        {"h|*", "Të ruajturat", true}, {"s|Alfa", "★ Alfa", false}, {"s|Zeta", "★ Zeta", false}}));
    s.chooseStart("s|Zeta");
    EXPECT_EQ(s.tone().name, "Zeta");
    // A stored tone with a value of the wrong kind says so and leaves the tone being edited as it is.
    storeDesign("Keq", {{"count", "tre"}});
    // The count is a text where a number belongs, so reading the tone fails. Zeta, loaded just
    // before, has to stay.
    s.chooseStart("s|Keq");
    EXPECT_EQ(s.tone().name, "Zeta");
    ASSERT_TRUE(s.status());
    EXPECT_EQ(s.status()->rfind("Gabim: ", 0), 0u) << *s.status();
    // A category of the user's own is the eleventh item.
    const auto categories = s.categoryMenu();
    ASSERT_EQ(categories.size(), 11u);
    EXPECT_EQ(categories.front(), "Lead");
    // Dasma is the category that the stored Zeta carries, and it follows the ten fixed ones.
    EXPECT_EQ(categories.back(), "Dasma");
}

TEST_F(ToneGeneratorFixture, TwoSurprisesInOneMicrosecondGiveTwoTones)
{
    auto& s = open();
    const auto still = std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'000'000'000));
    // The clock is frozen, so both surprises see the same microsecond and the time alone cannot
    // make them differ.
    s.randomTones.clock = [still] { return still; };
    s.surpriseTone();
    // A copy, because the next surprise replaces the tone in the state.
    const sm::SynthPatch first = s.tone();
    s.surpriseTone();
    // The counter moves with each surprise and stands at 3 after two of them.
    EXPECT_EQ(s.surpriseCount, 3);
    EXPECT_NE(first.toJson(), s.tone().toJson());
    EXPECT_EQ(s.tone().count, 3);
    EXPECT_EQ(s.nameField(), s.tone().name);
    fx.uiThread.advance(120ms);
    // Both surprises fall within the delay and replace the opening push, so only the last tone is
    // sent.
    EXPECT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed.back().name, s.tone().name);
}

TEST_F(ToneGeneratorFixture, ABlankNameProposesVexToneAndASaveReplacesTheToneOfThatName)
{
    storeDesign("Dasma", tone("Dasma", "Pad").toJson());
    auto& s = open(tone("Kaba", "Lead"));
    s.setNameField("   ");
    // A name of nothing but spaces counts as empty and falls back to the default, which the save
    // dialog then proposes.
    EXPECT_EQ(s.toneName(), "Vex Tone");

    answer = std::nullopt; // cancelled: nothing changes
    EXPECT_EQ(s.saveTone().kind, shell::OutcomeKind::cancelled);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].initialName, "Vex Tone");
    // The dialog is told which names are taken, and it may still answer with one of them, as
    // below.
    EXPECT_EQ(offers[0].existingNames, std::set<std::string>{"Dasma"});
    EXPECT_TRUE(s.isOpen());

    answer = ToneNameChoice{"Dasma", "Solo etnik"};
    EXPECT_TRUE(s.saveTone().ok());
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(s.result(), "Dasma");
    // Loads the file afresh, so the check covers what reached the disk and not only the settings
    // in memory.
    const shell::Json designs = shell::AppSettings::load(fx.settings.file()).get("toneDesigns");
    ASSERT_EQ(designs.size(), 1u);
    // The category chosen in the dialog wins over both the Lead of the edited tone and the Pad of
    // the replaced one.
    EXPECT_EQ(designs.at("Dasma").at("cat"), "Solo etnik");
    EXPECT_EQ(designs.at("Dasma").at("count"), s.tone().count);
    EXPECT_EQ(pushed.back().name, ""); // closed
}

TEST_F(ToneGeneratorFixture, ANameWithTheNumberOfAnotherSavedToneIsRefused)
{
    storeDesign("Dasma", tone("Dasma").toJson());
    std::string twin;
    // Tries names until one has the same key number as Dasma. Two different names with one number
    // are what the save must refuse, as comparing the names alone would not catch them.
    for (int i = 0; twin.empty(); ++i)
        if (const std::string name = "Tone " + std::to_string(i);
            sm::patchKeyNumber(name) == sm::patchKeyNumber("Dasma"))
            twin = name;
    auto& s = open(tone("Kaba"));
    answer = ToneNameChoice{twin, std::nullopt};
    EXPECT_EQ(s.saveTone().kind, shell::OutcomeKind::refused);
    EXPECT_TRUE(s.isOpen());
    EXPECT_EQ(s.status(), "Emri \"" + twin + "\" nuk lejohet ose ekziston.");
    // The refused name must not reach the tone being edited.
    EXPECT_EQ(s.tone().name, "Kaba");
    EXPECT_FALSE(fx.settings.get("toneDesigns").contains(twin));
}

TEST_F(ToneGeneratorFixture, ASettingsFileThatCannotBeWrittenKeepsEverythingAsItWas)
{
    auto& s = open(tone("Kaba"));
    // A directory at the path of the settings file makes writing that file fail.
    std::filesystem::create_directories(fx.settings.file());
    answer = ToneNameChoice{"Kaba e re", std::nullopt};
    EXPECT_EQ(s.saveTone().kind, shell::OutcomeKind::failed);
    EXPECT_TRUE(s.isOpen());
    EXPECT_EQ(s.result(), std::nullopt);
    EXPECT_EQ(s.status(), "Gabim: cilësimet nuk u ruajtën në " + fx.settings.file().string());
    // The new design must be gone from the settings in memory too, or the menus would list a tone
    // that is not on disk.
    EXPECT_FALSE(fx.settings.get("toneDesigns").contains("Kaba e re"));
    EXPECT_EQ(s.tone().name, "Kaba");
}

TEST_F(ToneGeneratorFixture, AThrowingHookShowsTheErrorAndTheNextEditTriesAgain)
{
    auto& s = open();
    // Set after opening but before the delay ends, so it is the opening push that fails.
    failure = "synth gone";
    fx.uiThread.advance(120ms);
    EXPECT_EQ(s.status(), "Gabim: synth gone");
    failure.reset();
    s.update([](sm::SynthPatch& t) { t.reso = 2; });
    fx.uiThread.advance(120ms);
    // The failed push recorded nothing, so this entry is the retry started by the edit.
    EXPECT_EQ(pushed.size(), 1u);
    // The message stays until the next one.
    EXPECT_EQ(s.status(), "Gabim: synth gone");
}

// "Eksporto .sf2" asks for the folder, writes the tone under the name field's name there and says where; a closed
// picker writes nothing, and a dialog closed before the write ends hears nothing of it.
TEST_F(ToneGeneratorFixture, TheExportWritesTheNamedToneIntoTheFolderTheUserChooses)
{
    const std::filesystem::path designs = fx.folder.path() / "designs";
    const std::filesystem::path folder = fx.folder.path() / "chosen";
    std::filesystem::create_directories(designs);
    std::filesystem::create_directories(folder);
    auto in = inputs();
    // This folder differs from the one the user picks, so a file written to the wrong one would be
    // noticed.
    in.designsFolder = designs;
    state.emplace(fx.context, std::move(in));
    // The spaces around the name are trimmed, and the slash and colon, which cannot stand in a
    // file name everywhere, become underscores: "A/B:C" gives "A_B_C".
    state->setNameField("  A/B:C  ");
    // No answer stands for a closed folder picker.
    fx.fileDialogs.answerNext(std::nullopt);
    state->exportSoundFont();
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_TRUE(std::filesystem::is_empty(designs));
    fx.fileDialogs.answerNext(folder.string());
    state->exportSoundFont();
    const std::filesystem::path written = folder / "Vex Tone - A_B_C.sf2";
    ASSERT_TRUE(std::filesystem::exists(written));
    EXPECT_GT(std::filesystem::file_size(written), 0U);
    ASSERT_TRUE(state->status());
    EXPECT_NE(state->status()->find(written.string()), std::string::npos) << *state->status();

    EXPECT_TRUE(std::filesystem::is_empty(designs));

    // The earlier file is removed first, so finding none afterwards shows that the closed state
    // wrote nothing.
    std::filesystem::remove(written);
    state->close();
    state->exportSoundFont();
    EXPECT_FALSE(std::filesystem::exists(written));
}

} // namespace
} // namespace brovane::tone_generator
