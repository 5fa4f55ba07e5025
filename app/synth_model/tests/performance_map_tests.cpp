// Reading and writing the play-state side of a stored performance: layouts, part maps, locks and the keyboard's
// factory sounds.
#include "app/synth_model/performance_map.h"

#include "app/synth_model/harmoniser.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::synth_model {
namespace {

using Json = nlohmann::ordered_json;

Json named(const char* id)
{
    return Json{{"id", id}};
}

TEST(PerformanceMap, OlderLayoutsSpreadOntoTheThirteenParts)
{
    const Json older{{"pv", 1}, {"parts", {named("A"), named("B"), named("C"), named("D"), named("E")}}};
    const auto maps = performancePartMaps(&older);
    EXPECT_EQ((*maps[0])["id"], "A");
    EXPECT_EQ((*maps[1])["id"], "B");
    EXPECT_EQ((*maps[2])["id"], "C");
    EXPECT_EQ((*maps[lowerPart])["id"], "D");
    for (int k = 3; k < 12; ++k)
        EXPECT_FALSE(maps[static_cast<std::size_t>(k)]) << k; // E is dropped

    const Json current{{"pv", 2}, {"parts", {named("A"), 7, named("C")}}};
    const auto now = performancePartMaps(&current);
    EXPECT_EQ((*now[0])["id"], "A");
    EXPECT_FALSE(now[1]); // not a map: defaults
    EXPECT_EQ((*now[2])["id"], "C");
    EXPECT_FALSE(now[lowerPart]);
    EXPECT_FALSE(performancePartMaps(nullptr)[0]);
}

TEST(PerformanceMap, UppersInUseFollowTheStoredCountOrTheLastSound)
{
    struct Case {
        Json performance;
        int uppers;
    };
    Json fifth = Json::array({named("a"), Json::object(), Json::object(), Json::object(), named("e")});
    const std::vector<Case> cases{
        {{{"pv", 2}, {"parts", fifth}}, 5},
        {{{"pv", 2}, {"parts", {named("a")}}}, 3},
        {{{"pv", 2}, {"parts", {{{"id", nullptr}}}}}, 3},
        {{{"pv", 2}, {"uppers", 0}, {"parts", fifth}}, 1},
        {{{"pv", 2}, {"uppers", 20}}, 12},
        {{{"pv", 2}, {"uppers", 4.9}}, 4},
        {{{"pv", 2}, {"uppers", "7"}, {"parts", fifth}}, 5}, // a text reads as absent
    };
    for (const auto& c : cases)
        EXPECT_EQ(performanceUppers(c.performance, performancePartMaps(&c.performance)), c.uppers)
            << c.performance.dump();
}

TEST(PerformanceMap, PartSettingsAreClampedAndFallBack)
{
    const Json m = Json::parse(R"({
        "vol": 100.5, "pan": 300, "oct": -9, "velCurve": "linear", "velLo": 0, "velHi": 90.7, "hi": 200,
        "fine": -12.9, "harm": "yes", "hold": true,
        "cc": {"91": 40, "7": 5, "74": "x", "1": 200, "94": 12.5},
        "strip": {"insert": "fuzz", "midF": 50, "insert2": "phaser", "low": 20},
        "bend": 3
    })");
    SynthPart part;
    part.cc = {{7, 99}};
    readPartSettings(part, m);
    EXPECT_EQ(part.vol, 110); // a real under an integer key reads as absent
    EXPECT_EQ(part.pan, 127);
    EXPECT_EQ(part.oct, -3);
    EXPECT_EQ(part.velCurve, "normal");
    EXPECT_EQ(part.velLo, 1);
    EXPECT_EQ(part.velHi, 90);
    EXPECT_EQ(part.hi, 127);
    EXPECT_EQ(part.fine, -12); // cut toward zero
    EXPECT_TRUE(part.harm);
    EXPECT_TRUE(part.hold);
    EXPECT_EQ(part.controller(91), 40);
    EXPECT_EQ(part.controller(74), 64);
    EXPECT_EQ(part.controller(1), 127);
    EXPECT_EQ(part.controller(94), 0);
    EXPECT_EQ(part.controller(7, -1), -1); // only the ten default controllers are kept
    EXPECT_EQ(part.cc.size(), defaultPartControllers().size());
    EXPECT_EQ(part.strip.inserts[0].kind, "none");
    EXPECT_EQ(part.strip.inserts[1].kind, "phaser");
    EXPECT_DOUBLE_EQ(part.strip.inserts[1].amount, 0.5);
    EXPECT_DOUBLE_EQ(part.strip.midF, 150.0);
    EXPECT_DOUBLE_EQ(part.strip.low, 15.0);
    EXPECT_FALSE(part.bend);

    // A strip or voice map of the wrong shape gives its defaults rather than a half-read record.
    SynthPart wrong;
    wrong.strip.low = 6;
    readPartSettings(wrong, Json::parse(R"({"strip": {"low": "loud"}, "mode": {"mono": 3}, "mono": true})"));
    EXPECT_TRUE(wrong.strip.isNeutral());
    EXPECT_TRUE(wrong.voice.mono);
}

TEST(PerformanceMap, OlderVoiceSettingsComeFromMonoAndControllerFive)
{
    SynthPart part;
    part.voice.priority = "high";
    part.voice.legato = true;
    readPartSettings(part, Json::parse(R"({"mono": true, "cc": {"5": 300}})"));
    EXPECT_TRUE(part.voice.mono);
    EXPECT_EQ(part.voice.glide, 127);
    EXPECT_EQ(part.voice.priority, "last");
    EXPECT_FALSE(part.voice.legato);

    readPartSettings(part, Json::parse(R"({"mono": true, "mode": {"mono": false, "glide": 20}})"));
    EXPECT_FALSE(part.voice.mono); // "mono" counts only without "mode"
    EXPECT_EQ(part.voice.glide, 20);
}

TEST(PerformanceMap, AWrittenPartReadsBackToTheSameMap)
{
    SynthPart part;
    part.on = true;
    part.vol = 90;
    part.oct = 2;
    part.fine = -30;
    part.velCurve = "hard";
    part.lo = 40;
    part.setController(91, 33);
    part.voice.mono = true;
    part.voice.glide = 12;
    part.strip.mid = -4;
    part.strip.inserts[2].setKind("tape");
    part.bend = synth_engine::JoystickSettings{};
    synth_engine::SynthSound sound;
    sound.library = "GM.sf2";
    sound.name = "Piano";
    sound.programCode = 1;
    sound.program = 4;
    const Json written = partToJson(part, &sound);
    EXPECT_EQ(written["id"], "GM.sf2|1|4");
    EXPECT_EQ(written["name"], "Piano");
    EXPECT_EQ(written["cc"]["91"], 33);
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id",    "name",  "on",       "vol",      "pan",  "oct",     "mono",
                                              "cc",    "mode",  "strip",    "harm",     "hold", "scaleOn", "fine",
                                              "velLo", "velHi", "velCurve", "velFixed", "lo",   "hi",      "bend"}));

    SynthPart again;
    readPartSettings(again, written);
    again.on = part.on;
    EXPECT_EQ(partToJson(again, &sound), written);
    EXPECT_FALSE(partToJson(SynthPart{}, nullptr).contains("bend"));
    EXPECT_TRUE(partToJson(SynthPart{}, nullptr)["id"].is_null());
}

TEST(PerformanceMap, LocksKeepTheirGroupsOnly)
{
    const Json fx{{"room", 0.2},  {"damp", 0.1}, {"pre", 5},   {"rtype", "room"},
                  {"delay", 200}, {"fb", 0.5},   {"rate", 2.0}};
    const Json previous{{"room", 0.9},  {"damp", 0.4}, {"pre", 0},   {"rtype", "hall"},
                        {"delay", 375}, {"fb", 0.35},  {"rate", 0.7}};
    const Json reverb = keepLockedEffects(fx, previous, true, false);
    EXPECT_EQ(reverb["room"], 0.9);
    EXPECT_EQ(reverb["rtype"], "hall");
    EXPECT_EQ(reverb["delay"], 200);
    EXPECT_EQ(reverb["rate"], 2.0);
    const Json delay = keepLockedEffects(fx, previous, false, true);
    EXPECT_EQ(delay["room"], 0.2);
    EXPECT_EQ(delay["fb"], 0.35);
    EXPECT_EQ(keepLockedEffects(fx, previous, false, false), fx);
}

TEST(PerformanceMap, AScannedScaleNeedsTwoNumbers)
{
    EXPECT_FALSE(scannedScaleFrom(Json::array({4})));
    EXPECT_FALSE(scannedScaleFrom(Json::array({4, "x"})));
    EXPECT_FALSE(scannedScaleFrom(Json("0,2")));
    EXPECT_EQ(scannedScaleFrom(Json::array({14, -1})), (std::vector<int>{2, 11}));
    EXPECT_EQ(scannedScaleFrom(Json::array({0, 4.7, 24})), (std::vector<int>{0, 4, 0}));
}

TEST(PerformanceMap, KeyboardFactorySoundsStandForTheKeyboardsOwn)
{
    testing::ScratchFolder folder;
    const auto settings = shell::AppSettings::load(folder.path() / "cilesimet.json");
    const auto kit = keyboardFactorySound(settings, 120, 0, 3);
    EXPECT_TRUE(kit.isKorgFactory);
    EXPECT_FALSE(kit.fromSet);
    EXPECT_TRUE(kit.isDrum);
    EXPECT_EQ(kit.library, "Korg (fabrikë)");
    EXPECT_EQ(kit.programCode, 15360);
    EXPECT_EQ(kit.program, 3);
    EXPECT_EQ(kit.libraryKey(), "korg|15360|3");
    ASSERT_TRUE(kit.zoneSource);
    EXPECT_TRUE(kit.zoneSource(38, 100).empty()); // no library loaded: nothing to play

    const auto unknown = keyboardFactorySound(settings, 5, 9, 127);
    EXPECT_EQ(unknown.name, "Korg 5-9-127");
    EXPECT_FALSE(unknown.isDrum);
    EXPECT_TRUE(unknown.categoryText.empty());
}

} // namespace
} // namespace brovane::synth_model
