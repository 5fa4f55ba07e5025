// The built-in voice and glide presets: the table's order, the rows whose settings are easy to get wrong, and
// builds that share nothing.
#include "app/shell/translator.h"
#include "app/synth_model/voice_glide_presets.h"

#include <gtest/gtest.h>

#include <set>

namespace brovane::synth_model {
namespace {

using synth_engine::VoiceGlideSettings;

// Throwing makes a misspelt or missing row fail the test with its name in the message, where
// dereferencing the empty optional would be undefined.
VoiceGlideSettings preset(std::string_view name)
{
    const auto settings = voiceGlidePreset(name);
    if (!settings) {
        throw std::runtime_error("no preset " + std::string(name));
    }
    return *settings;
}

TEST(VoiceGlidePresets, ThirtyTwoNamesInMenuOrder)
{
    const auto& presets = voiceGlidePresets();
    ASSERT_EQ(presets.size(), 32u);
    EXPECT_EQ(presets.front().name, "Poly");
    EXPECT_EQ(presets[3].name, "Solo Legato");
    EXPECT_EQ(presets.back().name, "Violinë: kalim i zgjuar");
    std::set<std::string_view> names;
    for (const auto& p : presets) {
        // insert reports false for a name already in the set. A duplicate would be out of reach,
        // since presets are looked up by name.
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        // Every row is a value the settings reader keeps.
        const VoiceGlideSettings built = p.build();
        // A value the reader clamps or replaces would come back different, so an out-of-range
        // setting in a row shows up here under that row's name.
        EXPECT_EQ(VoiceGlideSettings::fromJson(built.toJson()), built) << p.name;
    }
    // The lookup is exact: "Poly" in lower case finds nothing, and an empty name does not fall
    // back to a default row.
    EXPECT_FALSE(voiceGlidePreset("poly").has_value());
    EXPECT_FALSE(voiceGlidePreset("").has_value());
}

TEST(VoiceGlidePresets, RowsAsBuilt)
{
    // "Poly" is the plain default settings, so choosing it takes back whatever another preset had
    // set.
    EXPECT_EQ(preset("Poly"), VoiceGlideSettings{});

    const VoiceGlideSettings kanun = preset("Kanun / Qanun: shkallë");
    EXPECT_FALSE(kanun.mono);
    EXPECT_EQ(std::tuple(kanun.glide, kanun.curve, kanun.step, kanun.always, kanun.constRate),
              std::tuple(48, "steps", 100, true, true));

    // Both rows are mono without legato, unlike "Solo Legato", which sets the two together.
    for (const char* name : {"Bas Mono (i ulëti)", "Saz / Baglama slide"}) {
        const VoiceGlideSettings mono = preset(name);
        EXPECT_TRUE(mono.mono) << name;
        EXPECT_FALSE(mono.legato) << name;
    }
    EXPECT_EQ(preset("Bas Mono (i ulëti)").priority, "low");
    EXPECT_EQ(preset("Lead (i larti)").priority, "high");

    const VoiceGlideSettings sax = preset("Sax: dy glide sipas forcës");
    // v2lo and v2hi bound the velocities that use the second portamento. From 90 to 127 the glide
    // is glide2, 12; a softer note takes the ordinary glide, 34. The summary test below reads the
    // same row.
    EXPECT_EQ(std::tuple(sax.v2lo, sax.v2hi, sax.glide2, sax.dp2, sax.glide, sax.smart),
              std::tuple(90, 127, 12, 35, 34, true));

    const VoiceGlideSettings duduk = preset("Duduk: e trishtë");
    EXPECT_EQ(std::tuple(duduk.tension, duduk.scoop, duduk.scoopT, duduk.byVel), std::tuple(-30, 60, 140, true));

    const VoiceGlideSettings fall = preset("Sax oriental: fall + scoop");
    EXPECT_EQ(std::tuple(fall.over, fall.scoop, fall.scoopT, fall.curve), std::tuple(15, 120, 110, "s"));
}

TEST(VoiceGlidePresets, BuildsShareNothing)
{
    VoiceGlideSettings first = preset("Solo Legato");
    // The first copy is changed before the second is fetched. If the rows handed out shared state,
    // the second would show glide 1 and mono off.
    first.glide = 1;
    first.mono = false;
    const VoiceGlideSettings second = preset("Solo Legato");
    EXPECT_EQ(std::tuple(second.mono, second.legato, second.glide), std::tuple(true, true, 34));
}

TEST(VoiceGlidePresets, TheSecondPortamentosSummary)
{
    const shell::Translator albanian("sq");
    // The default settings leave the second portamento off, which has a sentence of its own
    // instead of a velocity range.
    EXPECT_EQ(portamento2Summary(preset("Poly"), albanian),
              "Portamento 2 është e fikur: çdo notë përdor portamenton 1. Ngri \"Velocity deri\" për ta ndezur.");
    EXPECT_EQ(portamento2Summary(preset("Sax: dy glide sipas forcës"), albanian),
              "Velocity 90 deri 127: punon portamento 2. Çdo forcë tjetër: portamento 1.");
    // The same row in another language: the sentence is translated while 90 and 127 are still
    // filled in from the settings.
    EXPECT_EQ(portamento2Summary(preset("Sax: dy glide sipas forcës"), shell::Translator("en")),
              "Velocity 90 to 127: portamento 2 works. Any other strength: portamento 1.");
}

} // namespace
} // namespace brovane::synth_model
