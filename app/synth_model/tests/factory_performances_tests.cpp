// The ready-made sets as set bodies: what each holds, where its performances are filed, what a part is made of,
// the keys in the order the body is written, and every name the two tables use present in the tables it names.
#include "app/synth_model/factory_performances.h"

#include "app/synth_engine/mixer_strip.h"
#include "app/synth_engine/synth_effects.h"
#include "app/synth_model/factory_mixer_presets.h"
#include "app/synth_model/factory_strip_presets.h"
#include "app/synth_model/factory_tones.h"
#include "app/synth_model/harmoniser.h"
#include "app/synth_model/sound_refs.h"
#include "app/synth_model/tone_categories.h"
#include "app/synth_model/voice_glide_presets.h"

#include <gtest/gtest.h>

namespace brovane::synth_model {
namespace {

using Json = nlohmann::ordered_json;

std::vector<std::string> keysOf(const Json& map)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items())
        keys.push_back(key);
    return keys;
}

const Json emptyPart{{"id", nullptr}, {"on", false}};

Json stripOf(const std::string& preset)
{
    synth_engine::MixerStrip strip;
    if (!preset.empty())
        strip.applyJson(findFactoryStripPreset(preset)->values);
    return strip.toJson();
}

TEST(FactorySet, TenPerformancesInOneFolderOnThirteenTonesEachStoredOnce)
{
    const Json body = factorySetDocument();
    EXPECT_EQ(keysOf(body),
              (std::vector<std::string>{"app", "kind", "performances", "patches", "live", "libraries", "needsSets"}));
    EXPECT_EQ(body["app"], "Brovane Synth");
    EXPECT_EQ(body["kind"], "set");
    EXPECT_EQ(body["performances"].size(), 10U);
    EXPECT_EQ(body["patches"].size(), 13U);
    ASSERT_TRUE(body["patches"].contains("Warm Pad"));
    EXPECT_EQ(body["patches"]["Warm Pad"], factoryTone("Warm Pad")->toJson());
    ASSERT_EQ(body["live"]["folders"].size(), 1U);
    EXPECT_EQ(body["live"]["folders"][0]["name"], "Factory");
    std::vector<std::string> items;
    for (const auto& performance : factoryPerformanceTable())
        items.push_back("p:" + performance.name);
    EXPECT_EQ(body["live"]["folders"][0]["items"], Json(items));
    EXPECT_EQ(body["libraries"], Json::array());
    EXPECT_EQ(body["needsSets"], Json::array());
}

TEST(BaseSet, TwentyFourPerformancesInFiveFoldersOnOneTone)
{
    const Json body = baseSetDocument();
    EXPECT_EQ(body["performances"].size(), 24U);
    EXPECT_EQ(keysOf(body["patches"]), (std::vector<std::string>{"Warm Pad"}));
    const std::vector<std::pair<std::string, std::size_t>> folders{{"Bazë · Tastierë", 5},
                                                                   {"Bazë · Etno & Frymë", 9},
                                                                   {"Bazë · Tela", 5},
                                                                   {"Bazë · Bronz & Kor", 3},
                                                                   {"Bazë · Bas & Bateri", 2}};
    ASSERT_EQ(body["live"]["folders"].size(), folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        EXPECT_EQ(body["live"]["folders"][i]["name"], folders[i].first);
        EXPECT_EQ(body["live"]["folders"][i]["items"].size(), folders[i].second) << folders[i].first;
    }
    for (const auto& [name, performance] : body["performances"].items())
        EXPECT_EQ(performance["master"], 0.75) << name;
    EXPECT_EQ(baseSetFolderFor("Bazë · Kor"), "Bazë · Bronz & Kor");
    EXPECT_EQ(baseSetFolderFor("Bazë · Piano i Madh"), "Bazë · Tastierë");
    EXPECT_EQ(baseSetFolderFor("Bazë · Bateri Standard"), "Bazë · Bas & Bateri");
    EXPECT_EQ(baseSetFolderFor("Nuk ekziston"), "Bazë · Tastierë");
}

TEST(BaseSet, ABuiltInSoundNamesTheLibraryBankAndProgramAndUpperOneItsVoicePreset)
{
    const Json body = baseSetDocument();
    const Json& drums = body["performances"]["Bazë · Bateri Standard"]["parts"][0];
    EXPECT_EQ(drums["id"], "Brovane Sounds.sf2|128|0");
    EXPECT_EQ(drums["name"], "Standard 1");
    EXPECT_EQ(drums["vol"], 115);

    const Json& clarinet = body["performances"]["Bazë · Klarinet Solo"]["parts"][0];
    const auto scoop = voiceGlidePreset("Klarinet: scoop nga poshtë");
    ASSERT_TRUE(scoop);
    EXPECT_EQ(clarinet["mode"], scoop->toJson());
    EXPECT_EQ(clarinet["mono"], scoop->mono);
    EXPECT_EQ(clarinet["strip"], stripOf("Klarinet ballkanik"));

    // Upper 2 of a built-in sound takes the voice defaults and a neutral strip; a tone keeps its own voice.
    const Json& piano = body["performances"]["Bazë · Piano + Harqe"]["parts"];
    EXPECT_EQ(piano[1]["id"], "Brovane Sounds.sf2|0|49");
    EXPECT_EQ(piano[1]["mode"], synth_engine::VoiceGlideSettings().toJson());
    EXPECT_EQ(piano[1]["strip"], stripOf(""));
    const Json& pad = body["performances"]["Bazë · Kor"]["parts"][1];
    EXPECT_EQ(pad["id"], patchSoundKey("Warm Pad"));
    EXPECT_EQ(pad["mode"], factoryTone("Warm Pad")->voice.toJson());
}

TEST(FactorySet, SynthLeadHasThreeUppersItsStripOnUpperOneAndEmptyPartsAfter)
{
    const Json lead = factorySetDocument()["performances"]["Factory · Synth Lead"];
    EXPECT_EQ(keysOf(lead),
              (std::vector<std::string>{"pv", "uppers", "lower", "split", "key", "transpose", "scaleName", "scaleRoot",
                                        "scale", "parts", "fx", "master", "harmony", "block"}));
    EXPECT_EQ(lead["pv"], 2);
    EXPECT_EQ(lead["uppers"], 3);
    EXPECT_EQ(lead["scale"], Json(std::vector<int>(12, 0)));
    const Json& parts = lead["parts"];
    ASSERT_EQ(parts.size(), 13U);
    EXPECT_EQ(keysOf(parts[0]), (std::vector<std::string>{"id", "name", "on", "vol", "pan", "oct", "mono", "cc", "mode",
                                                          "strip", "harm"}));
    EXPECT_EQ(parts[0]["id"], "Vex Patches|0|" + std::to_string(patchKeyNumber("Super Saw")));
    EXPECT_EQ(parts[0]["name"], "Super Saw");
    EXPECT_EQ(parts[0]["vol"], 105);
    EXPECT_EQ(parts[0]["harm"], true);
    EXPECT_EQ(parts[0]["strip"], stripOf("Synth Lead i fortë"));
    EXPECT_EQ(keysOf(parts[0]["cc"]),
              (std::vector<std::string>{"74", "71", "73", "75", "79", "72", "91", "93", "94", "1"}));
    EXPECT_EQ(parts[1]["name"], "Synth Arp Ballkanik");
    EXPECT_EQ(parts[1]["harm"], false);
    EXPECT_EQ(parts[1]["strip"], stripOf(""));
    for (std::size_t j = 2; j < 13; ++j)
        EXPECT_EQ(parts[j], emptyPart) << j;

    // Effects: the preset laid over a new record's, then the master bus preset.
    synth_engine::SynthEffects effects(48000);
    Json values = effects.toJson();
    for (const auto& [key, value] : findFactoryEffectsPreset("Jehonë 1/4 e gjatë")->values.items())
        values[key] = value;
    effects.applyJson(values);
    effects.bus.applyJson(findFactoryBusPreset("Studio (i pastër, i gjerë)")->values);
    EXPECT_EQ(lead["fx"], effects.toJson());
    EXPECT_EQ(lead["fx"]["sync"], "1/4");
    EXPECT_EQ(lead["harmony"], findFactoryHarmonyPreset("Pa harmoni")->build().toJson());
}

// A name outside its table gives a silent part or the defaults, never an error.
TEST(PresetSetDocument, NamesOutsideTheTablesGiveEmptyPartsAndDefaults)
{
    const FactoryPerformance odd{
        "Tjetër", {{"Nuk ka ton", 100}, {"sf:0:5:Name: with colons", 90}}, "harmoni e panjohur", "?", "?", "?", "?"};
    const Json body = buildPresetSetDocument({odd}, [](const std::string&) { return "X"; });
    const Json& performance = body["performances"]["Tjetër"];
    EXPECT_EQ(performance["parts"][0], emptyPart);
    EXPECT_EQ(performance["parts"][1]["id"], "Brovane Sounds.sf2|0|5");
    EXPECT_EQ(performance["parts"][1]["name"], "Name: with colons");
    EXPECT_EQ(body["patches"], Json::object());
    synth_engine::SynthEffects defaults(48000);
    EXPECT_EQ(performance["fx"], defaults.toJson());
    EXPECT_EQ(performance["harmony"], HarmonyPreset("Pa harmoni").toJson());
    EXPECT_EQ(performance["uppers"], 3);
}

// Every tone and preset the two tables name is in the table it names, so no ready-made part is built silent.
TEST(FactoryPerformanceTables, EveryNamedToneAndPresetIsInItsTable)
{
    for (const auto* table : {&factoryPerformanceTable(), &basePerformanceTable()})
        for (const FactoryPerformance& performance : *table) {
            for (const auto& [sound, vol] : performance.sounds) {
                if (!sound.starts_with("sf:")) {
                    EXPECT_NE(findFactoryTone(sound), nullptr) << performance.name << ": " << sound;
                }
            }
            EXPECT_NE(findFactoryHarmonyPreset(performance.harmony), nullptr) << performance.name;
            EXPECT_NE(findFactoryEffectsPreset(performance.effects), nullptr) << performance.name;
            EXPECT_NE(findFactoryBusPreset(performance.bus), nullptr) << performance.name;
            EXPECT_NE(findFactoryStripPreset(performance.strip), nullptr) << performance.name;
            if (table == &basePerformanceTable()) {
                EXPECT_TRUE(voiceGlidePreset(performance.voiceGlide)) << performance.name;
            }
            else {
                EXPECT_TRUE(performance.voiceGlide.empty()) << performance.name;
            }
        }
    EXPECT_EQ(factoryPerformanceTable().size(), 10U);
    EXPECT_EQ(basePerformanceTable().size(), 24U);
}

} // namespace
} // namespace brovane::synth_model
