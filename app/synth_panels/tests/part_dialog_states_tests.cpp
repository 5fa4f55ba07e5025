// The part dialogs' texts and the voices and glide dialog's working copy.
#include "app/shell/translator.h"
#include "app/synth_panels/part_dialog_states.h"

#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

namespace brovane::synth_panels {
namespace {

// Checks the texts for glide times, envelope scales and tuning against fixed values, then works on
// the dialog's own copy of a part's glide settings. The setters round and limit what they put into
// that copy. Choosing a preset replaces the copy whole, or returns false and leaves it alone; the
// user's presets are read from the settings at that moment.
TEST(PartDialogTexts, GlideTimeInMillisecondsBelowASecondAndSecondsAbove)
{
    // 115 and 116 lie on either side of one second, where the unit changes from whole milliseconds
    // to seconds with two decimals.
    for (const auto& [value, text] : std::initializer_list<std::pair<int, const char*>>{
             {0, "Off"}, {1, "4 ms"}, {64, "309 ms"}, {115, "988 ms"}, {116, "1.01 s"}, {127, "1.20 s"}})
        EXPECT_EQ(formatGlideTime(value), text) << value;
}

TEST(PartDialogTexts, EnvelopeScaleAsAPercentForSustainAndAFactorForTheTimes)
{
    shell::Translator albanian("sq");
    shell::Translator english("en");
    // 64 is the neutral middle. Sustain (79) is linear on each side: 32 / 64 is 50%, and 65 is 1 /
    // 63 above, rounded to +2%. The times double every 16 steps: 80 gives 2, 48 gives 0.50, and
    // 127 gives 2 to the power 63 / 16, about 15.3.
    for (const auto& [controller, value, text] :
         std::initializer_list<std::tuple<int, int, const char*>>{{79, 64, "origjinal"},
                                                                  {73, 64, "origjinal"},
                                                                  {79, 63, "98%"},
                                                                  {79, 0, "0%"},
                                                                  {79, 32, "50%"},
                                                                  {79, 65, "+2%"},
                                                                  {79, 127, "+100%"},
                                                                  {72, 0, "× 0.06"},
                                                                  {73, 48, "× 0.50"},
                                                                  {75, 80, "× 2.0"},
                                                                  {72, 96, "× 4.0"},
                                                                  {73, 127, "× 15.3"}})
        EXPECT_EQ(formatEnvelopeScale(controller, value, albanian), text) << controller << " " << value;
    EXPECT_EQ(formatEnvelopeScale(79, 64, english), "original");
}

TEST(PartDialogTexts, TuneTextsSignTheCents)
{
    EXPECT_EQ(tuneValueText(10), "+10 cent");
    EXPECT_EQ(tuneValueText(0), "0 cent");
    EXPECT_EQ(tuneValueText(-5), "-5 cent");
    EXPECT_EQ(tuneButtonText(0), "Tune");
    EXPECT_EQ(tuneButtonText(100), "+100c");
    EXPECT_EQ(tuneButtonText(-7), "-7c");
    // The keys end in the part's number, which keeps the buttons of different parts apart.
    EXPECT_EQ(tuneSteps(12)[1].key, "synthPartTuneDown12");
    EXPECT_EQ(tuneSteps(12)[2].key, "synthPartTuneUp12");
    EXPECT_EQ(adsrTitle("Upper 1", std::nullopt), "ADSR · Upper 1");
    EXPECT_EQ(adsrTitle("Lower", std::string("Piano")), "ADSR · Lower · Piano");
}

TEST(VoiceGlideDialog, SlidersRoundIntoTheCopyAndPresetsReplaceIt)
{
    testing::PageContextFixture fx;
    synth_engine::VoiceGlideSettings part;
    part.glide = 12;
    VoiceGlideDialogState dialog(part);
    // 63.6 rounds to 64, 150 is cut to the top of 100, and -3 is raised to 0.
    dialog.setGlide(63.6);
    dialog.setDepth(150);
    dialog.setGlide2(-3);
    EXPECT_EQ(dialog.settings().glide, 64);
    EXPECT_EQ(dialog.settings().dp, 100);
    EXPECT_EQ(dialog.settings().glide2, 0);
    EXPECT_EQ(part.glide, 12); // the part's own settings are untouched

    synth_engine::VoiceGlideSettings stored;
    stored.mono = true;
    stored.glide = 90;
    // "Prishur" has text where a number belongs.
    fx.settings.set("glidePresets", shell::Json{{"Imi", stored.toJson()}, {"Prishur", {{"glide", "shpejt"}}}});
    const auto entries = glidePresetEntries(fx.settings);
    // The built-in presets come first under "f|", the user's follow under "u|". The unreadable one
    // is counted and listed too; it fails only when chosen.
    ASSERT_EQ(entries.size(), 34u);
    EXPECT_EQ(entries.front().value, "f|Poly");
    EXPECT_EQ(entries.back().value, "u|Prishur");

    EXPECT_TRUE(dialog.choosePreset("f|Solo Legato", fx.settings));
    EXPECT_TRUE(dialog.settings().mono && dialog.settings().legato);
    EXPECT_EQ(dialog.presetName(), "Solo Legato");
    EXPECT_FALSE(dialog.choosePreset("f|Mungon", fx.settings));

    EXPECT_TRUE(dialog.choosePreset("u|Imi", fx.settings));
    EXPECT_EQ(dialog.settings(), stored);
    EXPECT_EQ(dialog.presetName(), "Imi");
    // No value, a prefix without a name, names not found, an unreadable preset and an unknown
    // prefix. The settings are compared after each, so a preset applied halfway would show.
    for (const char* nothing : {"", "u|", "f|", "u|Mungon", "u|Prishur", "x|Imi"}) {
        EXPECT_FALSE(dialog.choosePreset(nothing, fx.settings)) << nothing;
        EXPECT_EQ(dialog.settings(), stored) << nothing;
    }
}

} // namespace
} // namespace brovane::synth_panels
