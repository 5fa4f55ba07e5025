// The part dialogs' window operations over scripted dialogs: what reaches the part, the engine and the status line.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/voice_glide_presets.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"

#include <gtest/gtest.h>

namespace brovane::synth_screen {
namespace {

using namespace fixture;

// Runs the part actions inside a whole synth screen whose dialogs are functions scripted by the
// test. Settings, sounds and dialog functions are put in place first, then make() or on() gives
// the screen, and the tests that read the engine use on(). Each action is then followed to the
// part in the play state and, where it matters, to the engine's entry for the part's channel, the
// MIDI messages in sent and the status line. The dialog functions mostly capture their answer by
// reference, so a test can open the same dialog twice with different outcomes.
bool sentAllNotesOff(const Messages& sent)
{
    // The length is checked before the bytes are read. The mask drops the channel, so controller
    // 123 (all notes off) or 120 (all sound off) counts on any channel.
    return std::any_of(sent.begin(), sent.end(), [](const auto& m) {
        return m.size() == 3 && (m[0] & 0xF0) == 0xB0 && (m[1] == 123 || m[1] == 120);
    });
}

TEST_F(SynthScreenTest, FineTuneIsKeptInItsRangeAndReachesTheEngineWithTheGlobalTuning)
{
    // The global tuning is added to the part's own for the engine and is not kept in the part.
    fx.settings.set("synthTuneCents", 5);
    auto& s = on();
    const int lowerChannel = synth_model::partChannel(lowerPart);
    // Pairs of the value asked for and the value kept: -250 is cut to -100, and the engine then
    // gets -100 + 5 = -95 cents.
    for (const auto& [asked, kept] : {std::pair{10, 10}, {101, 100}, {-250, -100}, {0, 0}}) {
        s.partActions().setPartFine(lowerPart, asked);
        EXPECT_EQ(s.window().play().parts[lowerPart].fine, kept) << asked;
        // The engine's parts are indexed by MIDI channel, the play state's by part number.
        EXPECT_DOUBLE_EQ(s.window().engine()->parts[static_cast<std::size_t>(lowerChannel)].tuneCents, kept + 5)
            << asked;
    }
    EXPECT_TRUE(sent.empty()); // no MIDI message carries it
}

TEST_F(SynthScreenTest, NoEffectsGivesTheDefaultControllersAndPolyWithoutSilencingTheNotes)
{
    auto& s = on();
    // The part is moved off its defaults in three ways: its voice, the value of one controller,
    // and a controller that has to vanish again.
    s.partActions().setPartMono(0, true);
    s.partActions().setPartCc(0, 74, 20);
    s.partActions().setPartCc(0, 7, 99); // a controller the defaults lack
    // Makes sure the strip saw the changes, since otherwise the same question after the reset
    // would prove nothing.
    ASSERT_TRUE(s.partStrips().effectsChanged(0));
    sent.clear();
    s.partActions().resetPartEffects(0);
    const auto& part = s.window().play().parts[0];
    // The whole list is compared, so a reset that only wrote the default values over the old ones
    // would fail on the leftover controller 7.
    EXPECT_EQ(part.cc, synth_model::defaultPartControllers());
    EXPECT_EQ(part.voice, synth_engine::VoiceGlideSettings{});
    EXPECT_FALSE(s.partStrips().effectsChanged(0));
    EXPECT_FALSE(sentAllNotesOff(sent));
    EXPECT_FALSE(sent.empty()); // the part was pushed
}

TEST_F(SynthScreenTest, SoloOrientalSilencesFirstThenSetsItsFiveControllersAndTheSoloMode)
{
    auto& s = on();
    auto& cc = s.window().play().parts[0].cc;
    // Controller 74 is taken out altogether, to show later that the action does not bring it back.
    std::erase_if(cc, [](const auto& entry) { return entry.first == 74; });
    // A value of the part's own that the action must leave alone; it is expected to be 30 still at
    // the end.
    s.partActions().setPartCc(0, 71, 30);
    sent.clear();
    s.partActions().applySoloOriental(0);
    const auto& part = s.window().play().parts[0];
    EXPECT_EQ(part.voice, synth_model::voiceGlidePreset("Solo Legato"));
    // The first five pairs are what the action sets, and 71 is the part's own. The fallback of -1
    // lies outside the controller range, so a missing controller cannot pass for one set to 0.
    for (const auto& [controller, value] : {std::pair{1, 70}, {91, 52}, {94, 22}, {93, 0}, {72, 70}, {71, 30}})
        EXPECT_EQ(part.controller(controller, -1), value) << controller;
    EXPECT_EQ(part.controller(74, -1), -1); // still missing
    ASSERT_FALSE(sent.empty());
    // The order is part of the rule: all notes off goes out ahead of the new voice and
    // controllers.
    EXPECT_EQ(sent.front(), (std::vector<int>{0xB0, 123, 0}));
    EXPECT_TRUE(std::find(sent.begin(), sent.end(), std::vector<int>{0xB0, 91, 52}) != sent.end());
    EXPECT_EQ(s.statusLine(), "Upper 1: Solo oriental: Mono, Glide, vibrato që vjen me vonesë, reverb dhe jehonë e "
                              "lehtë. Luaj ngadalë e lidhur.");
}

TEST_F(SynthScreenTest, TheVoicesAndGlideDialogChangesThePartOnlyWhenUsed)
{
    std::vector<VoiceGlideRequest> asked;
    // Empty stands for a dialog closed without use. The function below holds it by reference, so
    // filling it later changes what the second opening returns.
    std::optional<synth_engine::VoiceGlideSettings> answer;
    services.runVoiceGlideDialog = [&](const VoiceGlideRequest& request) {
        asked.push_back(request);
        return answer;
    };
    auto& s = make();
    // A copy, because a reference would follow the part and the comparison below would hold
    // whatever happened.
    const auto before = s.window().play().parts[1].voice;

    s.partActions().openVoiceGlideDialog(1); // closed with "Mbyll"
    EXPECT_EQ(s.window().play().parts[1].voice, before);

    synth_engine::VoiceGlideSettings used;
    used.mono = true;
    used.glide = 64;
    answer = used;
    // The second argument opens the dialog for the other portamento settings only, which shows in
    // the title and in otherSettingsOnly.
    s.partActions().openVoiceGlideDialog(1, true);
    EXPECT_EQ(s.window().play().parts[1].voice, used);

    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].title, "Upper 2: Glide dhe zërat");
    EXPECT_FALSE(asked[0].otherSettingsOnly);
    EXPECT_EQ(asked[1].title, "Upper 2: Rregullime të tjera të portamentos");
    EXPECT_TRUE(asked[1].otherSettingsOnly);
    // The request carries the voice settings the part had when the dialog opened.
    EXPECT_EQ(asked[0].settings, before);
}

TEST_F(SynthScreenTest, ThePatchPickerPutsTheSoundTappedOnItsPart)
{
    sounds = {librarySound("Piano", 0, 0), librarySound("Strings", 0, 48),
              librarySound("Ney", 0, synth_model::patchKeyNumber("Ney"), synth_model::designedLibraryName)};
    // Favourites are stored as library keys and not as names.
    fx.settings.set("synthFavorites", shell::Json::array({sounds[1].libraryKey()}));
    std::optional<PatchPickerDialog> shown;
    std::optional<synth_engine::SynthSound> tap;
    // Keeps a copy of the dialog data, since the reference is only good for the length of the
    // call.
    services.runPatchPicker = [&](const PatchPickerDialog& dialog) {
        shown = dialog;
        return tap;
    };
    auto& s = make();
    s.partActions().setPartSound(2, std::make_shared<synth_engine::SynthSound>(sounds[0]));

    s.partActions().browseSoundForPart(2); // closed without a card
    ASSERT_TRUE(shown);
    // Browsing for a part makes it the current one even when no sound is picked.
    EXPECT_EQ(s.currentPart(), 2);
    EXPECT_EQ(shown->partLabel, "Upper 3");
    EXPECT_EQ(shown->sounds.size(), 3u);
    EXPECT_EQ(shown->designsLibrary, "Vex Patches");
    EXPECT_EQ(shown->favourites, std::set<std::string>{sounds[1].libraryKey()});
    ASSERT_TRUE(shown->current);
    EXPECT_EQ(shown->current->name, "Piano");
    EXPECT_EQ(s.partSound(2)->name, "Piano");

    tap = sounds[1];
    // Moves the selection away, so the check below shows that browsing brought it back to part 2.
    s.partActions().selectPart(0);
    s.partActions().browseSoundForPart(2);
    EXPECT_EQ(s.currentPart(), 2);
    EXPECT_EQ(s.partSound(2)->name, "Strings");
    EXPECT_TRUE(s.window().play().parts[2].on);
    EXPECT_EQ(s.statusLine(), "Upper 3: Strings");
}

// A designed tone picked in the browser or the patch picker brings its voice, glide and bend to the part and the
// synth; any other sound leaves the part's as they were.
TEST_F(SynthScreenTest, APickedToneBringsItsMonoLegatoGlideAndBend)
{
    struct Case {
        const char* name;
        bool designed;
        bool mono;
        bool legato;
        int glide;
        bool bendUp;   // its "bendUp" oscillator audible
        bool bendDown; // its "bendDown" oscillator audible
    };
    // Between them the four tones cover both bend oscillators silent, each one alone and both
    // together. Piano has no design and must change nothing.
    const Case cases[] = {
        {"Ney", true, true, true, 40, false, false},     {"Saz", true, false, false, 0, true, false},
        {"Zurna", true, true, false, 90, true, true},    {"Kaval", true, false, false, 12, false, true},
        {"Piano", false, false, false, 0, false, false},
    };
    shell::Json designs = shell::Json::object();
    for (const auto& c : cases) {
        if (!c.designed) {
            sounds.push_back(librarySound(c.name, 0, 0));
            continue;
        }
        synth_model::SynthPatch::Options options;
        synth_engine::VoiceGlideSettings voice;
        voice.mono = c.mono;
        voice.legato = c.legato;
        voice.glide = c.glide;
        options.voice = voice;
        synth_model::SynthPatch patch(c.name, synth_model::SynthOscillator{}, 0.4, options);
        // Every special oscillator gets full level, so being on is the only thing that separates
        // an audible one from a silent one. For Kaval only "bendDown" is on, for Zurna both.
        for (auto& [key, oscillator] : patch.special) {
            oscillator.on = (key == "bendUp" && c.bendUp) || (key == "bendDown" && c.bendDown);
            oscillator.level = 1.0;
        }
        designs[c.name] = patch.toJson();
        // The listed sound and the stored design belong together by name: the design is filed
        // under it and the program number is worked out from it.
        sounds.push_back(
            librarySound(c.name, 0, synth_model::patchKeyNumber(c.name), synth_model::designedLibraryName));
    }
    fx.settings.set("toneDesigns", designs);
    std::optional<synth_engine::SynthSound> tap;
    services.runPatchPicker = [&](const PatchPickerDialog&) { return tap; };
    auto& s = on();
    const int channel = synth_model::partChannel(1);
    // The two ways of picking must give the same result, so each sound is put on the part once
    // through each.
    for (const bool picker : {false, true}) {
        // Relies on the loop above having added one sound per case in the same order.
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.name) + (picker ? " from the patch picker" : " from the browser"));
            // The part before: another voice and a bend of its own.
            synth_engine::VoiceGlideSettings before;
            // The opposite of what the tone brings, and a glide no case uses, so a value left over
            // cannot pass for one brought along. Ney has to turn off, off, 127 into on, on, 40.
            before.mono = !c.mono;
            before.legato = !c.legato;
            before.glide = 127;
            synth_engine::JoystickSettings ownBend;
            // Marks the part's own bend: 5 has to survive, while the modes may change to "osc".
            ownBend.up = 5;
            ownBend.upMode = "tremolo";
            ownBend.downMode = "tremolo";
            s.window().applyPartVoiceGlide(1, before);
            s.mixer().updatePart(1, [&](synth_model::SynthPart& part) { part.bend = ownBend; });
            if (picker) {
                tap = sounds[i];
                s.partActions().browseSoundForPart(1);
            }
            else {
                // This way has no part argument and acts on the current part, so part 1 must be
                // selected first.
                s.partActions().selectPart(1);
                s.partActions().pickSoundForPart(sounds[i]);
            }
            const auto& part = s.window().play().parts[1];
            ASSERT_EQ(s.partSound(1)->name, c.name);
            EXPECT_EQ(part.voice.mono, c.designed ? c.mono : before.mono);
            EXPECT_EQ(part.voice.legato, c.designed ? c.legato : before.legato);
            EXPECT_EQ(part.voice.glide, c.designed ? c.glide : before.glide);
            ASSERT_TRUE(part.bend);
            // A direction turns to "osc" only if the tone's oscillator for it is audible. Saz
            // changes up and keeps "tremolo" for down; Piano keeps both.
            EXPECT_EQ(part.bend->upMode, c.bendUp ? "osc" : "tremolo");
            EXPECT_EQ(part.bend->downMode, c.bendDown ? "osc" : "tremolo");
            EXPECT_EQ(part.bend->up, 5); // the rest of the part's own bend stays
            // The synth plays the part so at once.
            const auto& engineVoice = s.window().engine()->voiceSettings[static_cast<std::size_t>(channel)];
            // The engine is compared with the part and not with the case, so the sounds that bring
            // nothing are checked too.
            EXPECT_EQ(engineVoice.mono, part.voice.mono);
            EXPECT_EQ(engineVoice.legato, part.voice.legato);
            EXPECT_EQ(engineVoice.glide, part.voice.glide);
            EXPECT_EQ(s.window().engine()->parts[static_cast<std::size_t>(channel)].bend.upMode, part.bend->upMode);
        }
    }
}

// Scripts the tone generator and notes what it was asked and what the screen looked like while it
// was open. savesAs is called before the screen is made, so its function looks up state only when
// it runs.
struct ToneHandOver : SynthScreenTest {
    synth_model::SynthPatch ney()
    {
        synth_model::SynthPatch::Options options;
        options.cat = "Fryme";
        synth_engine::VoiceGlideSettings voice;
        voice.mono = true;
        voice.glide = 40;
        options.voice = voice;
        return synth_model::SynthPatch("Ney", synth_model::SynthOscillator{}, 0.4, options);
    }
    // The tone generator as the user would leave it: it stores the tone and answers its name.
    void savesAs(const std::string& name, bool listed = true)
    {
        // The name and the flag are captured by value because the function runs after savesAs has
        // returned.
        services.runToneGenerator = [this, name, listed](ToneGeneratorRequest request) -> std::optional<std::string> {
            requests.push_back(request.partLabel);
            patches.push_back(request.patch);
            // Has to be read in here, since the mark is gone again once the dialog returns.
            openWhileShown = state->partActions().toneGeneratorOpen();
            if (listed) {
                // Takes the stored designs, adds one and writes them back, so designs already
                // there are kept.
                shell::Json designs = fx.settings.get("toneDesigns");
                designs[name] = ney().toJson();
                fx.settings.set("toneDesigns", designs);
                sounds.push_back(
                    librarySound(name, 0, synth_model::patchKeyNumber(name), synth_model::designedLibraryName));
            }
            return name;
        };
    }
    std::vector<std::string> requests;
    std::vector<std::optional<synth_model::SynthPatch>> patches;
    bool openWhileShown = false;
    bool previewWhileShown = false;
};

TEST_F(ToneHandOver, TheSavedToneGoesOnTheCurrentPartWithItsVoice)
{
    sounds = {librarySound("Piano", 0, 0)};
    savesAs("Ney");
    auto& s = make();
    // With the old list cached, the hand-over finds "Ney" only if it has the list read again.
    s.soundList().sounds(); // the list is cached before the tone exists
    s.partActions().selectPart(1);
    s.partActions().choosePatchForPart(ney());

    EXPECT_TRUE(openWhileShown);
    EXPECT_FALSE(s.partActions().toneGeneratorOpen());
    EXPECT_EQ(s.window().partSoundSlots()->previewSound, nullptr);
    ASSERT_EQ(requests, std::vector<std::string>{"Upper 2"});
    ASSERT_TRUE(patches[0]);
    EXPECT_EQ(patches[0]->name, "Ney");
    ASSERT_TRUE(s.partSound(1));
    EXPECT_EQ(s.partSound(1)->name, "Ney");
    EXPECT_EQ(s.partSound(1)->library, "Vex Patches");
    EXPECT_TRUE(s.window().play().parts[1].on);
    EXPECT_TRUE(s.window().play().parts[1].voice.mono);
    EXPECT_EQ(s.window().play().parts[1].voice.glide, 40);
    // The browser is moved to the library the tone was saved in, so the new tone can be seen
    // there.
    EXPECT_EQ(s.soundBrowser().libraryFilter(), std::optional<std::string>("Vex Patches"));
    EXPECT_EQ(s.statusLine(),
              "Tingulli \"Ney\" u ruajt te: Vex Synth › Biblioteka \"Vex Patches\" › Fryme › Ney. U vu te Upper 2.");
}

TEST_F(ToneHandOver, ANameNoListedSoundCarriesLeavesThePartAsItWas)
{
    // The generator answers a name but stores no design and lists no sound, so there is nothing to
    // put on the part.
    savesAs("Bosh", false);
    auto& s = make();
    s.partActions().choosePatchForPart();
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_FALSE(patches[0]); // a new tone
    EXPECT_EQ(s.partSound(0), nullptr);
    // The browser moves to the tone library even though no sound was found.
    EXPECT_EQ(s.soundBrowser().libraryFilter(), std::optional<std::string>("Vex Patches"));
    EXPECT_EQ(s.statusLine(),
              "Tingulli \"Bosh\" u ruajt te: Vex Synth › Biblioteka \"Vex Patches\" › Pa kategori › Bosh. U vu te "
              "Upper 1.");
}

TEST_F(ToneHandOver, ClosedWithoutSavingOnlyTheMarksAreCleared)
{
    services.runToneGenerator = [this](ToneGeneratorRequest request) -> std::optional<std::string> {
        openWhileShown = state->partActions().toneGeneratorOpen();
        struct Preview final : synth_engine::SoundSource {
            std::string name() const override { return "preview"; }
        };
        // Loads a preview as the dialog would; the slot must be filled during the dialog and empty
        // after it.
        request.preview.loadTone(std::make_shared<Preview>(), std::nullopt);
        previewWhileShown = state->window().partSoundSlots()->previewSound != nullptr;
        return std::nullopt;
    };
    auto& s = make();
    const std::string status = s.statusLine();
    s.partActions().choosePatchForPart();
    EXPECT_TRUE(openWhileShown);
    EXPECT_TRUE(previewWhileShown);
    EXPECT_FALSE(s.partActions().toneGeneratorOpen());
    EXPECT_EQ(s.window().partSoundSlots()->previewSound, nullptr);
    // Unlike after a save, the browser's filter is left unset.
    EXPECT_EQ(s.soundBrowser().libraryFilter(), std::nullopt);
    EXPECT_EQ(s.statusLine(), status);
}

} // namespace
} // namespace brovane::synth_screen
