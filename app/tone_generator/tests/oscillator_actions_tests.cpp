// The oscillator editors' preset menu and sample picker against a tone: saving through the name dialog, applying to
// an ordinary or a dedicated oscillator without touching its source, presets that vanished, and the picked sound.
#include "app/tone_generator/oscillator_actions.h"

#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/synth_model/tone_design.h"
#include "app/tone_generator/tests/scripted_tone_dialogs.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::tone_generator {
namespace {

using synth_model::SynthOscillator;
using synth_model::SynthPatch;

const shell::Translator albanian("sq");

// Member order matters: settings is built from a path in folder, so folder must be declared first
// and is destroyed after it.
struct ToneFixture {
    testing::ScratchFolder folder;
    shell::AppSettings settings{folder / "cilesimet.json"};
    SynthPatch tone{"Ney", SynthOscillator{}, 0.3};
    int updates = 0;
    test::ScriptedToneDialogs dialogs;

    ToneUpdate update()
    {
        // Applies the change at once and counts the call, so a test can tell an untouched tone
        // from one that was updated. The closure holds this, so the fixture must outlive it.
        return [this](const std::function<void(SynthPatch&)>& change) {
            ++updates;
            change(tone);
        };
    }
    shell::Outcome choose(std::string_view value, const OscillatorOf& target)
    {
        // A copy is taken before the choice, as the menu hands over the oscillator as it was,
        // apart from the tone that update changes.
        const SynthOscillator captured = target(tone);
        return chooseOscPreset(value, captured, target, update(), dialogs, settings, albanian);
    }
};

TEST(OscPresetChoice, SavingAsksForANameAndStoresItTrimmed)
{
    ToneFixture f;
    f.tone.oscillators[0].detune = 12;
    // The dialog's answers are used in order, one for each pass of the loop below: cancelled,
    // blank, then a name with spaces around it that must be stored as "Ime".
    f.dialogs.names = {std::nullopt, "   ", "  Ime  "};
    const struct {
        shell::OutcomeKind kind;
        bool stored;
    } expected[] = {{shell::OutcomeKind::cancelled, false},
                    {shell::OutcomeKind::cancelled, false},
                    {shell::OutcomeKind::done, true}};
    for (const auto& e : expected) {
        const shell::Outcome o = f.choose("+save", ordinaryOscillator(0));
        EXPECT_EQ(o.kind, e.kind);
        EXPECT_EQ(f.settings.get("oscPresets").contains("Ime"), e.stored);
    }
    // All three passes reach the dialog, so the blank name is turned down after it was asked for,
    // not before.
    EXPECT_EQ(f.dialogs.asked, (std::vector<std::string>(3, "name:OSC-ja ime")));
    EXPECT_EQ(f.settings.get("oscPresets").at("Ime").at("detune"), 12.0);
    EXPECT_EQ(f.updates, 0); // saving leaves the tone alone: no preview
}

TEST(OscPresetChoice, PresetsGoBothWaysBetweenDedicatedAndOrdinaryOscillators)
{
    ToneFixture f;
    // A reference into the fixture's tone: these edits bypass update and do not count in
    // f.updates.
    SynthOscillator& attack = dedicatedOscillator("attack")(f.tone);
    attack.a = 0.25;
    attack.eqH = 4;
    f.dialogs.names = {"Goditje"};
    ASSERT_TRUE(f.choose("+save", dedicatedOscillator("attack")).ok());

    // The source is set before the preset is applied, so the check on sample below shows that it
    // survived.
    f.tone.oscillators[1].type = "sample";
    f.tone.oscillators[1].sample = "Vex Patches|0|7";
    const shell::Outcome applied = f.choose("user:Goditje", ordinaryOscillator(1));
    EXPECT_EQ(applied,
              shell::Outcome::done("Preseti \"{n}\" u vu te OSC-ja; burimi (vala ose sample-i) mbeti i njëjti.",
                                   {{"n", "Goditje"}}));
    // Both values were set on the dedicated attack oscillator, so finding them here proves the
    // preset crossed over to an ordinary one.
    EXPECT_EQ(std::tuple(f.tone.oscillators[1].a, f.tone.oscillators[1].eqH), std::tuple(0.25, 4.0));
    EXPECT_EQ(f.tone.oscillators[1].sample, "Vex Patches|0|7");

    const shell::Outcome toDedicated = f.choose("app:Gajde", dedicatedOscillator("bendUp"));
    EXPECT_EQ(toDedicated.params, (shell::TextParams{{"n", "Gajde"}}));
    const SynthOscillator& bendUp = dedicatedOscillator("bendUp")(f.tone);
    // The sustain values come from the preset, while the wave is still "Sine": a built-in preset
    // leaves the source alone as well.
    EXPECT_EQ(std::tuple(bendUp.s, bendUp.sCho, bendUp.on, bendUp.wave), std::tuple(1.0, 0.1, false, "Sine"));
    // Two presets were applied; the save before them adds nothing to the count.
    EXPECT_EQ(f.updates, 2);
}

TEST(OscPresetChoice, AVanishedPresetDoesNothing)
{
    ToneFixture f;
    const SynthOscillator before = f.tone.oscillators[0];
    // One value for each prefix, as stored and built-in presets are looked up by different names.
    for (const char* value : {"user:Nuk ka", "app:Nuk ka"}) {
        EXPECT_EQ(f.choose(value, ordinaryOscillator(0)).kind, shell::OutcomeKind::cancelled) << value;
    }
    EXPECT_EQ(f.updates, 0);
    // Comparing the whole JSON catches a change in any stored field, not just the ones a preset is
    // expected to set.
    EXPECT_EQ(f.tone.oscillators[0].toJson(), before.toJson());
}

TEST(OscPresetChoice, AStoredPresetOfTheWrongKindIsRefusedAndOutOfRangeIsClamped)
{
    ToneFixture f;
    // The first record mixes a wrong "level" with a valid "a", so a preset applied halfway would
    // show up in "a". The second has the right kind of value but lies out of range.
    f.settings.set("oscPresets", {{"Prishur", {{"level", "fort"}, {"a", 0.5}}}, {"Shumë", {{"level", 7}}}});
    f.tone.oscillators[0].level = 0.4;
    const shell::Outcome refused = f.choose("user:Prishur", ordinaryOscillator(0));
    EXPECT_EQ(refused.kind, shell::OutcomeKind::failed);
    // The outcome carries the untranslated text with its placeholder; the error itself sits in the
    // params.
    EXPECT_EQ(refused.text, "Gabim: {@e}");
    // The stored record's fault reads in English on an English page, with the key it names.
    EXPECT_EQ(shell::translateTo("en", refused.text, refused.params),
              "Error: oscillator: \"level\" has the wrong type");
    EXPECT_EQ(f.updates, 0);
    // The level is still the 0.4 set above and "a" is still 0.005 rather than the record's 0.5, so
    // nothing of the refused preset got through.
    EXPECT_EQ(std::tuple(f.tone.oscillators[0].level, f.tone.oscillators[0].a), std::tuple(0.4, 0.005));
    EXPECT_TRUE(f.choose("user:Shumë", ordinaryOscillator(0)).ok());
    // The stored 7 is accepted and limited to 1.0 instead of being refused.
    EXPECT_EQ(f.tone.oscillators[0].level, 1.0);
}

TEST(MultisamplePick, TheChosenSoundBecomesTheSample)
{
    ToneFixture f;
    synth_engine::SynthSound kaval{.library = "Folk", .name = "Kaval", .programCode = 1, .program = 5};
    const std::vector<synth_engine::SynthSound> sounds{{.library = "GM", .name = "Piano"}, kaval};
    // The first picker is closed without a choice; the second picks index 1, which is kaval.
    f.dialogs.picks = {std::nullopt, 1};
    EXPECT_FALSE(pickMultisampleForOscillator(sounds, ordinaryOscillator(2), f.update(), f.dialogs));
    EXPECT_EQ(f.updates, 0);
    EXPECT_FALSE(f.tone.oscillators[2].sample.has_value());
    EXPECT_TRUE(pickMultisampleForOscillator(sounds, ordinaryOscillator(2), f.update(), f.dialogs));
    EXPECT_EQ(f.tone.oscillators[2].sample, kaval.libraryKey());
    EXPECT_EQ(f.tone.oscillators[2].sampleName, "Kaval");
    // The picker is handed the sounds but not the oscillator, so the 2 is the number of sounds,
    // not the slot being edited.
    EXPECT_EQ(f.dialogs.asked, (std::vector<std::string>(2, "picker:2")));
}

TEST(MultisamplePick, ANewSamplerSoundBecomesTheSampleAndNoneChangesNothing)
{
    ToneFixture f;
    const synth_engine::SynthSound made{.library = "Vex Sampler", .name = "Tupan", .programCode = 3, .program = 0};
    // The first sampler answers without a sound and the second with one, so the two calls below
    // cover both branches of the callback.
    f.dialogs.samplers = {std::nullopt, made};
    newSamplerForOscillator(dedicatedOscillator("release"), f.update(), f.dialogs);
    // An empty answer must not even call update, since that alone would schedule a preview.
    EXPECT_EQ(f.updates, 0);
    newSamplerForOscillator(dedicatedOscillator("release"), f.update(), f.dialogs);
    const SynthOscillator& release = dedicatedOscillator("release")(f.tone);
    EXPECT_EQ(std::tuple(release.sample, release.sampleName),
              std::tuple(std::optional(made.libraryKey()), std::optional<std::string>("Tupan")));
}

} // namespace
} // namespace brovane::tone_generator
