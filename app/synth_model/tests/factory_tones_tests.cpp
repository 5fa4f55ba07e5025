// The factory tones: table order, the oscillator lists and counts of the tones that differ most, independent
// lookups, exact names only, values the patch reader keeps unchanged, and the categories the menus show.
#include "app/synth_model/factory_tones.h"
#include "app/synth_model/tone_categories.h"

#include <gtest/gtest.h>

#include <set>

namespace brovane::synth_model {
namespace {

using Json = nlohmann::ordered_json;

SynthPatch built(std::string_view name)
{
    std::optional<SynthPatch> tone = buildFactoryTone(name);
    if (!tone) {
        throw std::runtime_error("no factory tone " + std::string(name));
    }
    return *tone;
}

TEST(FactoryTones, FiftyNineNamesInTableOrderEachBuildingItsOwnName)
{
    const auto& tones = factoryTones();
    ASSERT_EQ(tones.size(), 59u);
    EXPECT_EQ(tones.front().name, "Saw Lead");
    EXPECT_EQ(tones[23].name, "Lo-Fi Crush Lead");
    EXPECT_EQ(tones[24].name, "Taqsim Ney Formant");
    EXPECT_EQ(tones.back().name, "Zurna Tallava (Arp)");
    std::set<std::string_view> names;
    for (const FactoryTone& tone : tones) {
        EXPECT_TRUE(names.insert(tone.name).second) << tone.name;
        EXPECT_EQ(tone.build().name, tone.name);
    }
    // The performances of the factory set name these.
    for (const char* used : {"Tallava Lead", "Warm Pad", "Klarinet Ballkanik", "Surla Shqiptare", "Kavall i Rrafshit",
                             "Gajde Ballkanike", "Zurna Tallava (Arp)", "Duduk i Butë", "Violinë Cigane", "Super Saw",
                             "Synth Arp Ballkanik", "Bouzouki / Buzuk", "Qanun Synth"}) {
        EXPECT_NE(findFactoryTone(used), nullptr) << used;
    }
}

TEST(FactoryTones, OscillatorListsAndCounts)
{
    const struct {
        const char* name;
        int count;
        std::vector<bool> on; // of all twelve
    } cases[] = {
        {"Ney Breath", 3, {true, true, false, false, false, false, false, false, false, false, false, false}},
        {"Organo 9 Tërheqëse", 9, {true, true, true, true, true, true, true, true, true, false, false, false}},
        {"Lead Arabesk 12 OSC", 12, std::vector<bool>(12, true)},
        {"Ney Reverb Solo", 4, {true, true, false, true, false, false, false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        const SynthPatch tone = built(c.name);
        EXPECT_EQ(tone.count, c.count) << c.name;
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_EQ(tone.oscillators[i].on, c.on[i]) << c.name << " oscillator " << i + 1;
        }
    }
    const SynthPatch ney = built("Ney Breath");
    EXPECT_EQ(ney.oscillators[1].level, 0);
    EXPECT_EQ(ney.oscillators[0].wave, "Ney");
    EXPECT_EQ(std::tuple(ney.noise, ney.noiseColour), std::tuple(0.22, 0.35));
    EXPECT_TRUE(ney.voice.byVel);

    const SynthPatch organ = built("Organo 9 Tërheqëse");
    EXPECT_FALSE(organ.filterOn);
    EXPECT_EQ(organ.oscillators[8].oct, 3);
    EXPECT_EQ(std::tuple(organ.oscillators[8].fx, organ.oscillators[8].fxAmt), std::tuple("drive", 0.2));
    EXPECT_EQ(organ.oscillators[4].semi, 7);

    const SynthPatch arabesk = built("Lead Arabesk 12 OSC");
    EXPECT_EQ(arabesk.oscillators[11].fx, "formant");
    EXPECT_EQ(arabesk.oscillators[11].sRev, 0.3);
    EXPECT_EQ(arabesk.voice.over, 30);
}

TEST(FactoryTones, SettingsBeyondTheOscillators)
{
    const SynthPatch brass = built("CZ Brass");
    EXPECT_TRUE(brass.fown);
    EXPECT_EQ(std::tuple(brass.fa, brass.fd, brass.fs, brass.fr), std::tuple(0.08, 0.6, 0.5, 0.3));
    EXPECT_EQ(brass.oscillators[0].type, "phase");
    EXPECT_EQ(brass.oscillators[0].pdAmount, 0.8);

    const SynthPatch superSaw = built("Super Saw");
    EXPECT_EQ(std::tuple(superSaw.unison, superSaw.spread, superSaw.r), std::tuple(7, 18.0, 0.45));

    const SynthPatch bass = built("Synth Bass 24");
    EXPECT_EQ(bass.slope, 24);
    EXPECT_EQ(std::tuple(bass.voice.mono, bass.voice.legato, bass.voice.priority), std::tuple(true, false, "low"));

    const SynthPatch kanun = built("Kanun Synth");
    EXPECT_FALSE(kanun.voice.mono);
    EXPECT_EQ(std::tuple(kanun.voice.curve, kanun.voice.step, kanun.voice.always), std::tuple("steps", 100, true));

    const SynthPatch klarinet = built("Klarinet Ballkanik");
    EXPECT_EQ(std::tuple(klarinet.voice.glide2, klarinet.voice.dp2, klarinet.voice.v2lo, klarinet.voice.v2hi),
              std::tuple(8, 30, 100, 127));

    const SynthPatch tambura = built("Tambura Tremolo");
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(std::tuple(tambura.oscillators[i].arp, tambura.oscillators[i].arpR), std::tuple("chord", "1/32"));
    }
    const SynthPatch qanun = built("Qanun Synth");
    EXPECT_TRUE(qanun.oscillators[0].ownEnv && qanun.oscillators[1].ownEnv);
    EXPECT_EQ(qanun.oscillators[1].d, 0.8);

    // Tones without voice settings play polyphonically without glide.
    EXPECT_EQ(built("Warm Pad").voice, synth_engine::VoiceGlideSettings{});
}

TEST(FactoryTones, EveryToneSurvivesItsStoredFormAndUsesOnlyPlayableOscillators)
{
    std::set<std::string> effects;
    for (const FactoryTone& factory : factoryTones()) {
        const SynthPatch tone = factory.build();
        const Json stored = tone.toJson();
        EXPECT_EQ(SynthPatch::fromJson(Json::parse(stored.dump())).toJson(), stored) << factory.name;
        for (const auto& [key, oscillator] : tone.special) {
            EXPECT_EQ(oscillator, defaultSpecialOscillator(key)) << factory.name;
            EXPECT_FALSE(oscillator.on);
        }
        for (const SynthOscillator& oscillator : tone.oscillators) {
            EXPECT_NE(oscillator.type, "sample") << factory.name;
            EXPECT_NE(oscillator.type, "noise") << factory.name;
            effects.insert(oscillator.fx);
        }
    }
    EXPECT_EQ(effects.count("fuzz"), 0u);
    EXPECT_EQ(effects.size(), 13u); // every other kind, and "none"
}

TEST(FactoryTones, LookupsAreIndependent)
{
    SynthPatch first = built("Saw Lead");
    first.cutoff = 100;
    first.oscillators[1].detune = -50;
    first.voice.glide = 99;
    const SynthPatch second = built("Saw Lead");
    EXPECT_EQ(second.cutoff, 4200);
    EXPECT_EQ(second.oscillators[1].detune, 9);
    EXPECT_EQ(second.voice.glide, 30);
}

TEST(FactoryTones, OnlyTheExactNameIsATone)
{
    for (const char* name : {"saw lead", "SAW LEAD", "Organo 9 Terheqese", "Organo 9 Tërheqëse ", "", "Vex Tone"}) {
        EXPECT_EQ(findFactoryTone(name), nullptr) << name;
        EXPECT_FALSE(factoryTone(name).has_value()) << name;
        EXPECT_EQ(factoryToneCategory(name), "") << name;
    }
}

TEST(FactoryToneCategories, TheTableForTheFirstGroupTheToneItselfForTheRest)
{
    ASSERT_EQ(factoryToneCategories().size(), 24u);
    const auto& tones = factoryTones();
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const SynthPatch tone = tones[i].build();
        EXPECT_EQ(tone.cat.empty(), i < 24) << tones[i].name;
        if (i < 24) {
            EXPECT_EQ(factoryToneCategories()[i].first, tones[i].name);
        }
    }
    EXPECT_EQ(factoryToneCategory("Oriental Lead"), "Solo etnik");
    EXPECT_EQ(factoryToneCategory("Saw Lead"), "Lead");
    EXPECT_EQ(factoryToneCategory("Violinë Cigane"), "Strings");
    EXPECT_EQ(factoryToneCategory("FX Ring Zile"), "FX");

    EXPECT_EQ(buildFactoryTone("Saw Lead")->cat, "");
    EXPECT_EQ(factoryTone("Saw Lead")->cat, "Lead");
    EXPECT_EQ(buildFactoryTone("Taqsim Ney Formant")->cat, "Solo etnik");
    EXPECT_EQ(factoryTone("Taqsim Ney Formant")->cat, "Solo etnik");
    // Every factory tone falls under one of the ten categories.
    for (const FactoryTone& tone : tones) {
        const std::string cat = factoryToneCategory(tone.name);
        EXPECT_NE(std::find(toneCategories.begin(), toneCategories.end(), cat), toneCategories.end()) << tone.name;
    }
}

TEST(ToneCategoryChoices, TheTenThenEachNewCategoryOfTheSavedTonesOnce)
{
    const Json designs = Json::parse(R"({
        "a": {"cat": "Tallava"}, "b": {"cat": ""}, "c": {"cat": "Lead"}, "d": {"cat": "Tallava"},
        "e": {}, "f": 7, "g": {"cat": 3}, "h": {"cat": "Dasma"}})");
    std::vector<std::string> expected(toneCategories.begin(), toneCategories.end());
    EXPECT_EQ(toneCategoryChoices(Json::object()), expected);
    EXPECT_EQ(toneCategoryChoices(Json()), expected);
    expected.push_back("Tallava");
    expected.push_back("Dasma");
    EXPECT_EQ(toneCategoryChoices(designs), expected);
}

TEST(ToneName, TrimmedOrTheDefault)
{
    EXPECT_EQ(toneNameFrom("  Kaval  "), "Kaval");
    EXPECT_EQ(toneNameFrom("   "), "Vex Tone");
    EXPECT_EQ(toneNameFrom(""), "Vex Tone");
}

} // namespace
} // namespace brovane::synth_model
