// A renamed library or tone carried into every reference of the synth's content: performance parts, tones' sample
// oscillators at any depth, Upper presets, LIVE tiles and their colours, favourites; performance ids and keys of
// other libraries (also those whose name only begins with the old one) stay.
#include "app/synth_model/sound_refs.h"
#include "platform/temporary_folders.h"

#include <gtest/gtest.h>

namespace brovane::synth_model {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

TEST(SoundKeys, IdsAndKeysSplit)
{
    EXPECT_EQ(splitSoundKey("Strings.sf2|121|5"), "Strings.sf2");
    EXPECT_EQ(splitSoundKey("korg"), "korg");
    EXPECT_EQ(itemIdName(soundItemId("a|1|2")), "a|1|2");
    EXPECT_EQ(itemIdName("x"), "");
    EXPECT_TRUE(isPerformanceItemId(performanceItemId("Dasma")));
    EXPECT_FALSE(isPerformanceItemId("s:p:x"));
    EXPECT_EQ(patchSoundKey("Pad"), "Vex Patches|0|" + std::to_string(patchKeyNumber("Pad")));
}

TEST(SoundRefs, LibraryRenameReachesEveryReferenceOfTheSettings)
{
    platform::OwnTemporaryFolder folder{"brovane-soundrefs-", fs::temp_directory_path()};
    shell::AppSettings settings{folder.path() / "settings.json"};
    settings.set(
        "synthPresets",
        Json{{"Dasma",
              {{"parts", Json::array({Json{{"id", "Strings.sf2|121|5"}, {"name", "Strings"}},
                                      Json{{"id", "StringsPad.sf2|0|1"}}, Json("not a part"), Json{{"id", 7}}})}}}});
    settings.set("toneDesigns",
                 Json{{"Pad",
                       {{"osc", Json::array({Json{{"type", "sample"}, {"sample", "Strings.sf2|0|3"}},
                                             Json{{"layer", {{"type", "sample"}, {"sample", "Strings.sf2|1|1"}}}},
                                             Json{{"type", "wave"}, {"sample", "Strings.sf2|0|3"}}})}}}});
    settings.set("trackPresets", Json{{"Upper A", {{"id", "Strings.sf2|0|0"}}}});
    LiveLayout live;
    live.folders = {{"Dasma", {"p:Strings.sf2|0|0", "s:Strings.sf2|121|5", "s:StringsPad.sf2|121|5"}}};
    live.colour = {{"s:Strings.sf2|121|5", 3}, {"p:Strings.sf2|0|0", 4}};
    settings.set("synthLive", live.toJson());
    settings.set("synthFavorites", Json::array({"Strings.sf2|121|5", "StringsPad.sf2|121|5", "p:Strings.sf2|1|1"}));

    rewriteSettingsSoundRefs(settings, libraryRenameMapping("Strings.sf2", "Strings Warm.sf2"));

    const Json parts = settings.get("synthPresets")["Dasma"]["parts"];
    EXPECT_EQ(parts[0], (Json{{"id", "Strings Warm.sf2|121|5"}, {"name", "Strings"}}));
    EXPECT_EQ(parts[1]["id"], "StringsPad.sf2|0|1");
    EXPECT_EQ(parts[2], "not a part");
    EXPECT_EQ(parts[3]["id"], 7);
    const Json osc = settings.get("toneDesigns")["Pad"]["osc"];
    EXPECT_EQ(osc[0]["sample"], "Strings Warm.sf2|0|3");
    EXPECT_EQ(osc[1]["layer"]["sample"], "Strings Warm.sf2|1|1");
    EXPECT_EQ(osc[2]["sample"], "Strings.sf2|0|3");
    EXPECT_EQ(settings.get("trackPresets")["Upper A"]["id"], "Strings Warm.sf2|0|0");
    const LiveLayout after = LiveLayout::fromJson(settings.get("synthLive"));
    EXPECT_EQ(after.folders[0].items,
              (std::vector<std::string>{"p:Strings.sf2|0|0", "s:Strings Warm.sf2|121|5", "s:StringsPad.sf2|121|5"}));
    EXPECT_EQ(after.colour, (std::map<std::string, int>{{"s:Strings Warm.sf2|121|5", 3}, {"p:Strings.sf2|0|0", 4}}));
    EXPECT_EQ(settings.get("synthFavorites"),
              Json::array({"Strings Warm.sf2|121|5", "StringsPad.sf2|121|5", "p:Strings.sf2|1|1"}));
}

TEST(SoundRefs, ToneRenameTakesTheNewNameOnlyForPartsThatPlayedTheTone)
{
    Json performances{{"P",
                       {{"parts", Json::array({Json{{"id", patchSoundKey("Pad")}, {"name", "Pad"}},
                                               Json{{"id", "Other.sf2|0|0"}, {"name", "Pad"}}})}}}};
    Json tracks{{"U", {{"id", patchSoundKey("Pad")}, {"name", "Pad"}}}};
    const ToneRenames renames{{"Pad", "Pad 2"}};

    rewriteSoundRefs({.performances = &performances, .tracks = &tracks}, toneRenameMapping("Pad", "Pad 2"), renames);

    EXPECT_EQ(performances["P"]["parts"][0], (Json{{"id", patchSoundKey("Pad 2")}, {"name", "Pad 2"}}));
    EXPECT_EQ(performances["P"]["parts"][1], (Json{{"id", "Other.sf2|0|0"}, {"name", "Pad"}}));
    EXPECT_EQ(tracks["U"], (Json{{"id", patchSoundKey("Pad 2")}, {"name", "Pad 2"}}));
}

TEST(SoundRefs, ALiveLayoutThatDoesNotReadIsLeftAsItIs)
{
    platform::OwnTemporaryFolder folder{"brovane-soundrefs-", fs::temp_directory_path()};
    shell::AppSettings settings{folder.path() / "settings.json"};
    const Json broken{{"folders", "not a list"}};
    settings.set("synthLive", broken);
    settings.set("synthFavorites", Json::array({"Strings.sf2|0|0"}));

    rewriteSettingsSoundRefs(settings, libraryRenameMapping("Strings.sf2", "B.sf2"));

    EXPECT_EQ(settings.get("synthLive"), broken);
    EXPECT_EQ(settings.get("synthFavorites"), Json::array({"B.sf2|0|0"}));
}

} // namespace
} // namespace brovane::synth_model
