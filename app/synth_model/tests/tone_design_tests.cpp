// What the sound designer does to the library and the preview part: the preview timer over a burst of edits,
// the preview's copies, oscillator presets that leave the source alone, the save offer, storing a tone (replacing,
// refusing a clash of numbers, putting everything back when the settings cannot be written), and the file names
// of exported tones.
#include "app/shell/translator.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/tone_design.h"

#include "app/synth_model/factory_tones.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/tone_categories.h"
#include "testing/manual_ui_thread.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace brovane::synth_model {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const shell::Translator albanian("sq");

TEST(PreviewDebouncer, ABurstOfEditsRunsOnceAfterTheLast)
{
    testing::ManualUiThread ui;
    int runs = 0;
    {
        PreviewDebouncer debouncer(ui, tonePreviewDelay);
        for (int edit = 0; edit < 3; ++edit) {
            // Each call restarts the delay. The edits fall at 0, 50 and 100 ms, and the last pass
            // does not move the clock, so the run is due 120 ms after the third edit. A delay
            // counted from the first edit would already end during the 119 ms step below.
            debouncer.schedule([&] { ++runs; });
            ui.advance(edit < 2 ? 50ms : 0ms);
        }
        ui.advance(119ms);
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(debouncer.pending());
        ui.advance(1ms);
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(debouncer.pending());
        // A run may schedule the next one.
        debouncer.schedule([&] {
            ++runs;
            debouncer.schedule([&] { ++runs; });
        });
        // Two delays of 120 ms fit in here: the first run schedules the second from inside its own
        // callback, which takes runs from 1 to 3. The debouncer must therefore be ready for a new
        // call while it is still running one.
        ui.advance(240ms);
        EXPECT_EQ(runs, 3);
        // This call is still waiting when the block ends, so destroying the debouncer has to
        // cancel its timer. Otherwise the callback would run during the advance by one second and
        // runs would reach 4.
        debouncer.schedule([&] { ++runs; });
    }
    // Gone with its owner.
    EXPECT_EQ(ui.activeTimers(), 0u);
    ui.advance(1s);
    EXPECT_EQ(runs, 3);
}

// What one call of the load hook received. The shared pointer keeps the source alive after the
// push returns, so the test can look inside it later.
struct RecordedLoad {
    std::shared_ptr<const synth_engine::SoundSource> source;
    std::optional<synth_engine::VoiceGlideSettings> voice;
};

TEST(TonePreview, HandsOverCopiesOfTheToneAndItsVoice)
{
    std::vector<RecordedLoad> loads;
    TonePreviewHooks hooks;
    hooks.loadTone = [&](auto source, auto voice) { loads.push_back({std::move(source), std::move(voice)}); };
    SynthPatch tone = *factoryTone("Oriental Lead");
    const Json before = tone.toJson();
    ASSERT_TRUE(pushTonePreview(hooks, tone, {}).ok());
    // The tone is changed after the push. Had the source or the voice kept a reference to it, the
    // checks below would see the cutoff of 100 and the glide of 1 in place of the earlier values.
    tone.cutoff = 100;
    tone.voice.glide = 1;
    ASSERT_EQ(loads.size(), 1u);
    // The hook only gets the general source type, so the cast shows that a patch builder is behind
    // it and opens the way to its copy of the patch.
    const auto* builder = dynamic_cast<const PatchZoneBuilder*>(loads[0].source.get());
    ASSERT_NE(builder, nullptr);
    EXPECT_EQ(builder->patch().toJson(), before);
    ASSERT_TRUE(loads[0].voice.has_value());
    EXPECT_EQ(loads[0].voice->glide, 30);
    EXPECT_FALSE(builder->zonesFor(60, 100).empty());

    hooks.loadTone = [](auto, auto) { throw std::runtime_error("pa motor"); };
    // An exception thrown by the hook does not leave pushTonePreview. It comes back as a failed
    // outcome with the exception's text as parameter.
    EXPECT_EQ(pushTonePreview(hooks, tone, {}), shell::Outcome::failed("Gabim: {@e}", {{"@e", "pa motor"}}));
}

TEST(OscPresets, ApplyingChangesTheTreatmentAndNeverTheSource)
{
    SynthOscillator sampled;
    sampled.type = "sample";
    sampled.sample = "Vex Patches|0|123";
    sampled.sampleName = "Kaval";
    sampled.lowCut = 300;
    const auto akordeon = chosenOscPreset("app:Akordeon", Json::object(), albanian);
    ASSERT_TRUE(akordeon.has_value());
    EXPECT_EQ(akordeon->shownName, "Akordeon");
    applyOscPreset(sampled, akordeon->preset);
    // The fields that say where the sound comes from must survive, while effect, envelope and
    // chorus below take the preset's values.
    EXPECT_EQ(
        std::tuple(sampled.type, sampled.sample, sampled.sampleName),
        std::tuple("sample", std::optional<std::string>("Vex Patches|0|123"), std::optional<std::string>("Kaval")));
    EXPECT_EQ(std::tuple(sampled.fx, sampled.fxAmt, sampled.ownEnv, sampled.sCho),
              std::tuple("tremolo", 0.15, true, 0.2));

    SynthOscillator off{.on = false, .type = "phase", .pd = "Reso 3", .pdAmount = 0.9, .lowCut = 300};
    applyOscPreset(off, chosenOscPreset("app:Gajde", Json::object(), albanian)->preset);
    // An oscillator that is switched off stays off, and its phase distortion settings stay as
    // well.
    EXPECT_EQ(std::tuple(off.on, off.type, off.pd, off.pdAmount), std::tuple(false, "phase", "Reso 3", 0.9));
    EXPECT_EQ(std::tuple(off.lowCut, off.s, off.sCho), std::tuple(300.0, 1.0, 0.1));

    // Source keys in a preset are skipped; values out of range clamp as on reading.
    SynthOscillator wave;
    applyOscPreset(wave, Json{{"level", 7}, {"wave", "Ney"}, {"on", false}, {"sample", "x"}});
    EXPECT_EQ(std::tuple(wave.level, wave.wave, wave.on, wave.sample), std::tuple(1.0, "Saw", true, std::nullopt));

    for (const OscPreset& preset : builtInOscPresets()) {
        EXPECT_EQ(preset.entries.at("ownEnv"), true) << preset.name;
        for (const auto& [key, value] : preset.entries.items()) {
            // Numbers must be stored as floating point: 1.0 passes, while an integer 1 fails, as
            // do null and nested values.
            EXPECT_TRUE(value.is_boolean() || value.is_string() || value.is_number_float()) << preset.name << key;
        }
    }
    EXPECT_EQ(builtInOscPresets().size(), 12u);
    EXPECT_FALSE(chosenOscPreset("app:Nope", Json::object(), albanian).has_value());
    // Names after user: are looked up in the saved presets passed in, which are empty here, so
    // nothing is found.
    EXPECT_FALSE(chosenOscPreset("user:Ime", Json::object(), albanian).has_value());
}

TEST(OscPresets, SavedPresetsAndTheMenu)
{
    testing::ScratchFolder folder;
    shell::AppSettings settings(folder / "cilesimet.json");
    EXPECT_EQ(oscPresetMenuItems(settings.get("oscPresets"), albanian).size(), 14u); // save, divider, twelve

    const SynthOscillator saw{.oct = 1, .detune = 5, .level = 0.6, .fx = "drive"};
    const shell::Outcome saved = storeOscPreset(settings, "  Ime ", saw);
    EXPECT_EQ(saved.kind, shell::OutcomeKind::done);
    EXPECT_EQ(saved.params, (shell::TextParams{{"n", "Ime"}}));
    // Read back through a second settings object, which shows that the preset reached the disk and
    // not just the memory of the first one.
    const Json stored = shell::AppSettings::load(folder / "cilesimet.json").get("oscPresets").at("Ime");
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored.items()) {
        keys.push_back(key);
    }
    // The ordered JSON type keeps keys as they were inserted, so this comparison fixes their order
    // too. The keys of the source, such as type, wave and sample, are absent, and so is on.
    EXPECT_EQ(keys, (std::vector<std::string>{"oct",     "semi",   "detune", "level", "width", "pan", "lowCut",
                                              "highCut", "ownEnv", "a",      "d",     "s",     "r",   "fx",
                                              "fxAmt",   "fxRate", "sRev",   "sCho",  "sDly",  "eqL", "eqM",
                                              "eqF",     "eqH",    "vel",    "atL",   "atC",   "atV", "atP",
                                              "velC",    "velA",   "arp",    "arpR",  "arpO",  "arpG"}));
    EXPECT_EQ(stored.at("fx"), "drive");

    // A name of blanks counts as cancelling and stores nothing, as the item count further down
    // confirms.
    EXPECT_EQ(storeOscPreset(settings, "   ", saw).kind, shell::OutcomeKind::cancelled);
    storeOscPreset(settings, "Tjetër", saw);
    // Storing under a used name replaces the preset: oct goes from 1 to 0, but the entry keeps its
    // place ahead of the later one.
    storeOscPreset(settings, "Ime", SynthOscillator{});
    const auto items = oscPresetMenuItems(settings.get("oscPresets"), albanian);
    // Save, divider, two saved presets, divider and the twelve built-in ones make 17. The second
    // divider appears only when there are saved presets.
    ASSERT_EQ(items.size(), 17u);
    EXPECT_EQ(items[0], (OscPresetMenuItem{"Ruaj këtë OSC si preset...", "+save"}));
    EXPECT_TRUE(items[1].divider);
    EXPECT_EQ(items[2], (OscPresetMenuItem{"★ Ime", "user:Ime"})); // replaced in its place
    EXPECT_EQ(items[3], (OscPresetMenuItem{"★ Tjetër", "user:Tjetër"}));
    EXPECT_TRUE(items[4].divider);
    EXPECT_EQ(items[5], (OscPresetMenuItem{"Sax i gjallë", "app:Sax i gjallë"}));
    EXPECT_EQ(items.back().value, "app:Lead synth ballkanik");
    EXPECT_EQ(chosenOscPreset("user:Ime", settings.get("oscPresets"), albanian)->preset.at("oct"), 0);
}

// A settings file whose save fails for every user, root included: its temporary sibling is a folder in use.
void blockSaving(const std::filesystem::path& file)
{
    // A folder cannot be opened as a file, whatever the permissions, and the folder inside it
    // keeps it from being removed as an empty one. Missing parent folders are created too.
    std::filesystem::create_directories(file.string() + ".tmp/inside");
}

TEST(OscPresets, AFailedSaveKeepsNothing)
{
    testing::ScratchFolder folder;
    shell::AppSettings settings(folder / "cilesimet.json");
    blockSaving(settings.file());
    const shell::Outcome failed = storeOscPreset(settings, "Ime", SynthOscillator{});
    EXPECT_EQ(failed.kind, shell::OutcomeKind::failed);
    EXPECT_EQ(failed.text, "Gabim: {e}");
    EXPECT_NE(failed.params.at(0).second.find(settings.file().string()), std::string::npos);
    // The preset must be gone from memory as well, or the menu would offer something that the file
    // does not hold.
    EXPECT_TRUE(settings.get("oscPresets").empty());
}

// Members are built in the order declared, so folder has to stand before settings, which takes its
// path from it.
struct SaveFixture {
    testing::ScratchFolder folder;
    shell::AppSettings settings{folder / "cilesimet.json"};
    SynthPatch tone = *factoryTone("Taqsim Ney Formant");

    // Returns a copy, so a value taken before an operation can be compared with the state after
    // it.
    Json stored() const { return settings.get("toneDesigns"); }
};

TEST(ToneSave, TheOfferOfTheDialog)
{
    SaveFixture f;
    // One saved tone has a category and the other has none. The first adds its category behind the
    // ten others in the offer, and the second must not add an empty one.
    f.settings.set("toneDesigns", Json{{"Kaval", Json{{"cat", "Dasma"}}}, {"Zurna", Json::object()}});
    const ToneSaveOffer offer = toneSaveOffer(f.tone, "   ", f.settings, "Upper 1", albanian);
    EXPECT_EQ(offer.title, "Ruaj tingullin e Tone Generator");
    // A name of blanks falls back to the default, whereas " Ney " further down is only trimmed.
    EXPECT_EQ(offer.initialName, "Vex Tone");
    EXPECT_EQ(offer.existingNames, (std::set<std::string>{"Kaval", "Zurna"}));
    EXPECT_EQ(offer.groupLabel, "KATEGORIA");
    ASSERT_EQ(offer.groups.size(), 11u);
    EXPECT_EQ(offer.groups.back(), "Dasma");
    EXPECT_EQ(offer.initialGroup, std::optional<std::string>("Solo etnik"));
    EXPECT_EQ(offer.noGroupLabel, "Pa kategori");
    EXPECT_EQ(offer.pathPrefix, (std::vector<std::string>{"Vex Synth", "Biblioteka \"Vex Patches\""}));
    EXPECT_EQ(offer.file, f.settings.file().string());
    EXPECT_EQ(offer.summary,
              (std::vector<std::string>{"3 oshilatorë, filtri, zarfi dhe FX/EQ e çdo OSC",
                                        "Zërat dhe Glide: S (natyrale)", "Vendoset menjëherë te Upper 1"}));
    EXPECT_FALSE(offer.note.empty());

    f.tone.cat.clear();
    f.tone.voice.curve = "zigzag";
    const ToneSaveOffer plain = toneSaveOffer(f.tone, " Ney ", f.settings, "Lower", albanian);
    EXPECT_EQ(plain.initialName, "Ney");
    EXPECT_FALSE(plain.initialGroup.has_value());
    // A curve without a label is shown by its raw key, so the summary line is never left blank.
    EXPECT_EQ(plain.summary[1], "Zërat dhe Glide: zigzag");
}

TEST(ToneSave, StoresReplacesAndNamesTheTone)
{
    SaveFixture f;
    ASSERT_TRUE(storeToneDesign(f.settings, f.tone, " Ney ", std::nullopt).ok());
    // No category means an empty one: the factory tone came with "Solo etnik", and storing clears
    // it. The caller's tone takes over the trimmed name as well.
    EXPECT_EQ(std::tuple(f.tone.name, f.tone.cat), std::tuple("Ney", ""));
    EXPECT_EQ(shell::AppSettings::load(f.settings.file()).get("toneDesigns").at("Ney"), f.tone.toJson());

    f.tone.cutoff = 900;
    ASSERT_TRUE(storeToneDesign(f.settings, f.tone, "Ney", std::string("Dasma")).ok());
    // Storing under the tone's own name is a replacement. It must neither add a second entry nor
    // count as a clash of numbers with itself.
    ASSERT_EQ(f.stored().size(), 1u);
    EXPECT_EQ(f.stored().at("Ney").at("cutoff"), 900.0);
    EXPECT_EQ(f.stored().at("Ney").at("cat"), "Dasma");
}

TEST(ToneSave, ANameWhoseNumberAnotherToneHasIsRefused)
{
    // Two names of one number, found among plain names.
    std::map<int, std::string> seen;
    std::pair<std::string, std::string> clash;
    for (int i = 0; clash.first.empty(); ++i) {
        const std::string name = "Ton " + std::to_string(i);
        // emplace does not overwrite. When the number is already taken, it returns the earlier
        // name with fresh set to false, and the two names form the pair. The loop has no upper
        // bound and ends when the first such pair turns up.
        const auto [at, fresh] = seen.emplace(patchKeyNumber(name), name);
        if (!fresh) {
            clash = {at->second, name};
        }
    }
    SaveFixture f;
    ASSERT_TRUE(storeToneDesign(f.settings, f.tone, clash.first, std::nullopt).ok());
    const Json before = f.stored();
    SynthPatch other = *factoryTone("Saw Lead");
    const shell::Outcome refused = storeToneDesign(f.settings, other, clash.second, std::string("Lead"));
    EXPECT_EQ(refused, shell::Outcome::refused("Emri \"{n}\" nuk lejohet ose ekziston.", {{"n", clash.second}}));
    EXPECT_EQ(f.stored(), before);
    // A refusal leaves the caller's tone alone too; it gets its new name only when the store
    // succeeds.
    EXPECT_EQ(other.name, "Saw Lead");
    // A blank name is refused here, unlike an oscillator preset, where it counts as cancelled.
    EXPECT_EQ(storeToneDesign(f.settings, other, "  ", std::nullopt).kind, shell::OutcomeKind::refused);
    EXPECT_EQ(f.stored(), before);
}

TEST(ToneSave, AFailedSavePutsTheEntryBack)
{
    SaveFixture f;
    // This save has to succeed first, so that the failing one has an earlier entry to put back.
    ASSERT_TRUE(storeToneDesign(f.settings, f.tone, "Ney", std::nullopt).ok());
    const Json before = f.stored();
    blockSaving(f.settings.file());
    SynthPatch changed = f.tone;
    changed.cutoff = 300;
    const shell::Outcome failed = storeToneDesign(f.settings, changed, "Ney", std::string("Pad"));
    EXPECT_EQ(failed.kind, shell::OutcomeKind::failed);
    EXPECT_NE(failed.params.at(0).second.find(f.settings.file().string()), std::string::npos);
    EXPECT_EQ(f.stored(), before);
    EXPECT_EQ(changed.cat, ""); // not "Pad": the tone stays as it was
    EXPECT_FALSE(storeToneDesign(f.settings, changed, "Kaval", std::nullopt).ok());
    // With no earlier entry under the name, undoing means removing the key, not restoring an old
    // value.
    EXPECT_FALSE(f.stored().contains("Kaval"));
}

TEST(LibrarySoundFont, FileNamesOfExportedTones)
{
    testing::ScratchFolder folder;
    // The contents differ in length, so the file size alone tells at the end which of the two was
    // written last.
    const std::vector<std::uint8_t> first{1, 2, 3};
    const std::vector<std::uint8_t> second{9};
    // Each character that a file name may not hold becomes one underscore, control characters
    // included: seven of them give seven underscores. A blank name passed straight in ends as
    // "Vex", while toneNameFrom turns it into "Vex Tone" beforehand.
    const struct {
        std::string name;
        const char* file;
    } cases[] = {
        {"A/B:C", "Vex Tone - A_B_C.sf2"},       {toneNameFrom("   "), "Vex Tone - Vex Tone.sf2"},
        {"\\*?\"<>|", "Vex Tone - _______.sf2"}, {"Ney\tSolo\n", "Vex Tone - Ney_Solo_.sf2"},
        {"   ", "Vex Tone - Vex.sf2"},
    };
    for (const auto& c : cases) {
        // The designs folder does not exist before the first pass, so the writer has to create it.
        const auto path = writeLibrarySoundFont(c.name, "Vex Tone", first, folder / "designs");
        EXPECT_EQ(path, folder / "designs" / c.file) << c.name;
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << c.name;
    }
    const auto replaced = writeLibrarySoundFont("A/B:C", "Vex Tone", second, folder / "designs");
    // One byte remains where there were three, so a second export of the same name replaces the
    // file and does not append to it.
    EXPECT_EQ(std::filesystem::file_size(replaced), 1u);
}

TEST(GlideShapeLabels, EveryCurveOfTheEditorsHasOne)
{
    for (const std::string_view curve : synth_engine::glideCurves()) {
        // An unknown curve comes back as its own key, so a curve that was added without a label
        // shows up here as equal to it.
        EXPECT_NE(glideShapeLabel(curve, albanian), curve) << curve; // every label differs from its key
    }
    EXPECT_EQ(glideShapeLabel("exp", albanian), "E butë");
    EXPECT_EQ(glideShapeLabel("steps", albanian), "Me hapa");
}

} // namespace
} // namespace brovane::synth_model
