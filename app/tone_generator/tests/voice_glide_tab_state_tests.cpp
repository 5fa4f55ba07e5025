// The voices and glide editor's state: every edit a copy for the owner, the ordered velocity bounds, the play mode
// and its locked priority, the value texts, the preset menu and saving a glide of the user's own.
#include "app/tone_generator/voice_glide_tab_state.h"

#include "app/shell/translator.h"
#include "app/synth_model/voice_glide_presets.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brovane::tone_generator {
namespace {

using synth_engine::VoiceGlideSettings;

const shell::Translator albanian("sq");

// The owner: stores what the tab reports and hands it back, as the sound designer does.
struct TabFixture {
    testing::ScratchFolder folder;
    shell::AppSettings settings{folder / "cilesimet.json"};
    std::vector<VoiceGlideSettings> reported;
    VoiceGlideTabState tab{VoiceGlideSettings{}, [this](VoiceGlideSettings s) { report(std::move(s)); }, settings,
                           albanian, false};

    void report(VoiceGlideSettings s)
    {
        reported.push_back(s);
        tab.setSettings(std::move(s));
    }
    const VoiceGlideSettings& now() const { return tab.settings(); }
};

TEST(VoiceGlideTab, DetailedOnlyShowsJustTheDetailedBlock)
{
    TabFixture f;
    EXPECT_TRUE(f.tab.showsSimpleBlock());
    EXPECT_FALSE(f.tab.showsDetailedBlock());
    f.tab.toggleOther();
    EXPECT_TRUE(f.tab.showsDetailedBlock());

    VoiceGlideTabState detailed(VoiceGlideSettings{}, {}, f.settings, albanian, true);
    EXPECT_FALSE(detailed.showsSimpleBlock());
    EXPECT_TRUE(detailed.showsDetailedBlock());
    detailed.toggleOther();
    EXPECT_TRUE(detailed.showsDetailedBlock());
}

TEST(VoiceGlideTab, EveryEditIsACopyForTheOwner)
{
    VoiceGlideSettings shown;
    shown.glide = 30;
    std::optional<VoiceGlideSettings> heard;
    testing::ScratchFolder folder;
    shell::AppSettings settings(folder / "cilesimet.json");
    VoiceGlideTabState tab(
        shown, [&](VoiceGlideSettings s) { heard = std::move(s); }, settings, albanian, false);
    tab.change([](VoiceGlideSettings& s) { s.tension = -30; });
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(std::tuple(heard->tension, heard->glide), std::tuple(-30, 30));
    EXPECT_EQ(tab.settings().tension, 0); // the tab shows what its owner hands back
}

TEST(VoiceGlideTab, VelocityBoundsStayOrdered)
{
    const struct {
        int lo, hi;
        bool movesHigh;
        int value;
        int wantLo, wantHi;
    } cases[] = {
        {40, 80, true, 0, 40, 0},       // off: the lower bound stays
        {50, 80, false, 100, 100, 100}, // a lower bound above the upper raises it
        {50, 80, true, 30, 30, 30},     // an upper bound below the lower lowers it
        {50, 0, false, 100, 100, 0},    // while off, the upper bound stays off
        {20, 80, false, 60, 60, 80},
    };
    for (const auto& c : cases) {
        TabFixture f;
        f.tab.change([&](VoiceGlideSettings& s) {
            s.v2lo = c.lo;
            s.v2hi = c.hi;
        });
        c.movesHigh ? f.tab.setSecondVelocityHigh(c.value) : f.tab.setSecondVelocityLow(c.value);
        EXPECT_EQ(std::pair(f.now().v2lo, f.now().v2hi), std::pair(c.wantLo, c.wantHi)) << c.lo << " " << c.hi;
    }
    TabFixture f;
    f.tab.setSecondVelocityHigh(0);
    EXPECT_EQ(secondPortamentoText(f.now(), albanian),
              "Portamento 2 është e fikur: çdo notë përdor portamenton 1. Ngri \"Velocity deri\" për ta ndezur.");
}

TEST(VoiceGlideTab, PlayModesAndTheLockedPriority)
{
    TabFixture f;
    f.tab.chooseKind("legato");
    EXPECT_EQ(std::tuple(f.now().mono, f.now().legato, f.tab.kind()), std::tuple(true, true, "legato"));
    f.tab.chooseKind("mono");
    EXPECT_EQ(std::tuple(f.now().mono, f.now().legato, f.tab.kind()), std::tuple(true, false, "mono"));
    f.tab.choosePriority("high");
    EXPECT_EQ(f.now().priority, "high");
    f.tab.chooseKind("poly");
    EXPECT_EQ(std::tuple(f.now().mono, f.now().legato, f.tab.kind()), std::tuple(false, false, "poly"));
    const std::size_t before = f.reported.size();
    f.tab.choosePriority("low");
    EXPECT_EQ(f.now().priority, "high");
    EXPECT_EQ(f.reported.size(), before);
}

TEST(VoiceGlideTab, ValueTexts)
{
    EXPECT_EQ(glideDepthText(89), "89%");
    EXPECT_EQ(glideDepthText(90), "90% bend");
    EXPECT_EQ(tensionText(-30, albanian), "-30 butë");
    EXPECT_EQ(tensionText(0, albanian), "0");
    EXPECT_EQ(tensionText(40, albanian), "+40 shpejt");
    EXPECT_EQ(coverRangeText(0, albanian), "Pa kufi");
    EXPECT_EQ(coverRangeText(2, albanian), "±2");
    EXPECT_EQ(glideTimeText(0), "Off");
    EXPECT_EQ(glideTimeText(1), "4 ms");
    EXPECT_EQ(glideTimeText(127), "1.20 s");
    EXPECT_EQ(glideTimeText(64), "309 ms");
    EXPECT_EQ(centsOrOffText(0), "Off");
    EXPECT_EQ(centsOrOffText(120), "120 cent");
    EXPECT_EQ(percentOrOffText(0), "Off");
    EXPECT_EQ(percentOrOffText(35), "35%");
    EXPECT_EQ(numberOrOffText(0), "Off");
    EXPECT_EQ(numberOrOffText(90), "90");
    EXPECT_EQ(millisecondsText(80), "80 ms");
}

TEST(VoiceGlideTab, SavesTrimmedReplacesAndIgnoresBlankNames)
{
    TabFixture f;
    f.tab.change([](VoiceGlideSettings& s) { s.glide = 70; });
    f.tab.setNameField("   ");
    EXPECT_EQ(f.tab.save().kind, shell::OutcomeKind::cancelled);
    EXPECT_FALSE(f.tab.statusText().has_value());
    EXPECT_FALSE(f.settings.get("glidePresets").is_object() && !f.settings.get("glidePresets").empty());

    f.tab.setNameField("  Imja ");
    EXPECT_TRUE(f.tab.save().ok());
    EXPECT_EQ(f.tab.statusText(), "Glide \"Imja\" u ruajt te presetet e tua.");
    EXPECT_EQ(shell::AppSettings::load(f.settings.file()).get("glidePresets").at("Imja").at("glide"), 70);

    f.tab.change([](VoiceGlideSettings& s) { s.glide = 20; });
    f.tab.setNameField("Imja");
    f.tab.save();
    EXPECT_EQ(f.settings.get("glidePresets").size(), 1u);
    EXPECT_EQ(f.settings.get("glidePresets").at("Imja").at("glide"), 20);
}

TEST(VoiceGlideTab, AFailedSaveKeepsNothingAndSaysSo)
{
    TabFixture f;
    std::filesystem::create_directories(f.settings.file().string() + ".tmp/inside");
    f.tab.setNameField("Imja");
    EXPECT_EQ(f.tab.save().kind, shell::OutcomeKind::failed);
    ASSERT_TRUE(f.tab.statusText().has_value());
    EXPECT_TRUE(f.tab.statusText()->starts_with("Gabim: "));
    EXPECT_FALSE(f.settings.get("glidePresets").contains("Imja"));
}

TEST(VoiceGlideTab, PresetMenuCountsFactoryAndUserPresets)
{
    TabFixture f;
    const std::size_t factory = synth_model::voiceGlidePresets().size();
    EXPECT_EQ(f.tab.presetHint(), "Preset (" + std::to_string(factory) + ")");
    VoiceGlideSettings own;
    own.glide = 99;
    own.mono = true;
    f.settings.set("glidePresets", {{"Mono", own.toJson()}});
    const auto menu = f.tab.presetMenu();
    ASSERT_EQ(menu.size(), factory + 1);
    EXPECT_EQ(f.tab.presetHint(), "Preset (" + std::to_string(factory + 1) + ")");
    EXPECT_EQ(menu.front().value, "f|Poly");
    EXPECT_EQ(menu.back(), (GlidePresetMenuItem{"Mono", "u|Mono", true}));

    f.tab.choosePreset("u|Mono"); // the user's, though a factory preset has the name
    EXPECT_EQ(f.now().glide, 99);
    EXPECT_EQ(f.tab.nameField(), "Mono");
    f.tab.choosePreset("f|Mono");
    EXPECT_EQ(f.now(), *synth_model::voiceGlidePreset("Mono"));
    const std::size_t before = f.reported.size();
    f.tab.choosePreset("u|Nuk ka");
    EXPECT_EQ(f.reported.size(), before);
}

} // namespace
} // namespace brovane::tone_generator
