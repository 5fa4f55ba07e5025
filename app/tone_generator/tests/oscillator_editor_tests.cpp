// The oscillator tab's rules without the widgets: the count and its ends, the group kept in range, the last used
// oscillator made to sound while the ones beyond keep their settings, the effect labels, the stored low cut, the
// value texts, where a card finds its oscillator, and the bounded table of wave pictures.
#include "app/tone_generator/oscillator_editor.h"

#include "app/tone_generator/tone_generator_state.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace brovane::tone_generator {
namespace {

namespace bt = brovane::testing;
namespace sm = synth_model;

// The tests check the editor's rules first on a live state, then on the free functions that turn
// settings into labels, texts and stored values, and last on the shared table of wave pictures.
// The fixture builds the state from a page context with hooks that play nothing, so count changes
// can be checked without a synth. The other tests need no state and call the functions directly.
// The picture table is shared by the whole program, so its test has to empty it before counting
// entries.
struct OscillatorFixture : ::testing::Test {
    OscillatorFixture()
    {
        ToneGeneratorDialogInputs in;
        in.hooks.isRunning = [] { return true; };
        in.hooks.loadTone = [this](std::shared_ptr<const synth_engine::SoundSource>,
                                   std::optional<synth_engine::VoiceGlideSettings>) { ++pushes; };
        in.hooks.playNote = [](int, int, bool) {};
        state.emplace(fx.context, std::move(in));
    }
    bt::PageContextFixture fx;
    int pushes = 0;
    // Declared after the context it is built from, so it is destroyed before it.
    std::optional<ToneGeneratorState> state;
};

TEST_F(OscillatorFixture, TheCountStaysWithinItsEndsAndTheLastUsedOscillatorSounds)
{
    ToneGeneratorState& s = *state;
    // The count is held between 1 and 12: 0 becomes 1 and 13 becomes 12.
    s.setOscillatorCount(0);
    EXPECT_EQ(s.tone().count, 1);
    s.setOscillatorCount(13);
    EXPECT_EQ(s.tone().count, 12);

    // 7 -> 6 from the third group: the group of OSC 4-6 is shown and the sixth sounds at 0.5.
    s.update([](sm::SynthPatch& t) {
        t.count = 7;
        t.oscillators[5].on = false;
        t.oscillators[5].level = 0;
    });
    // Groups count from 0, so 2 is the group that starts at OSC 7. Six oscillators fill only
    // groups 0 and 1, and the selection has to move back to 1.
    s.selectedGroup = 2;
    s.setOscillatorCount(6);
    EXPECT_EQ(s.selectedGroup, 1);
    EXPECT_TRUE(s.tone().oscillators[5].on);
    // A level of 0 would leave the last oscillator silent even when switched on, so it is raised
    // to 0.5.
    EXPECT_EQ(s.tone().oscillators[5].level, 0.5);

    // 3 -> 4: the fourth keeps what it had, a non-zero level included.
    s.update([](sm::SynthPatch& t) {
        t.count = 3;
        t.oscillators[3].on = false;
        t.oscillators[3].level = 0.3;
        t.oscillators[3].wave = "Bell";
        t.oscillators[3].detune = 7;
    });
    s.setOscillatorCount(4);
    const sm::SynthOscillator& fourth = s.tone().oscillators[3];
    // Only the on switch is forced here. The level is not 0, so 0.3 stays, as do the wave and the
    // detune.
    EXPECT_TRUE(fourth.on);
    EXPECT_EQ(fourth.level, 0.3);
    EXPECT_EQ(fourth.wave, "Bell");
    EXPECT_EQ(fourth.detune, 7);
}

TEST(OscillatorGroups, ChipsOfThreeEndAtTheCount)
{
    EXPECT_EQ(oscillatorGroups(7), 3);
    EXPECT_EQ(oscillatorGroupLabel(0, 7), "OSC 1-3");
    EXPECT_EQ(oscillatorGroupLabel(1, 7), "OSC 4-6");
    // The last label ends at the count and not at a full three, so a group with one oscillator
    // reads 7-7.
    EXPECT_EQ(oscillatorGroupLabel(2, 7), "OSC 7-7");
    EXPECT_EQ(oscillatorGroups(1), 1);
    EXPECT_EQ(oscillatorGroups(12), 4);
    // A phase oscillator shows its type, whatever its wave; a plain wave oscillator shows the
    // wave's name.
    sm::SynthOscillator o;
    o.type = "phase";
    EXPECT_EQ(oscillatorChipText(o, 2), "OSC 2 · PD");
    o.type = "wave";
    o.wave = "Ney";
    EXPECT_EQ(oscillatorChipText(o, 5), "OSC 5 · Ney");
}

TEST(OscillatorLabels, EffectSlidersAreNamedByKind)
{
    struct Case {
        const char* fx;
        const char* amount;
        const char* rate;
    };
    // The cases cover a kind with no slider, one with only the amount, several with both, and an
    // unknown kind, which gets empty labels like "none" and raises no error.
    for (const Case& c : {Case{"none", "", ""}, Case{"drive", "Sasia e efektit", ""},
                          Case{"trill", "Intervali", "Shpejtësia"}, Case{"formant", "Zanorja A→U", "Rezonanca"},
                          Case{"tube", "Sasia e efektit", "Toni"}, Case{"nonsense", "", ""}}) {
        EXPECT_EQ(fxAmountLabel(c.fx), c.amount) << c.fx;
        EXPECT_EQ(fxRateLabel(c.fx), c.rate) << c.fx;
    }
    // The trill has two intervals with the switch at 0.5: below it a semitone, from it on a whole
    // tone. The drive shows the same 0.5 as a percentage.
    EXPECT_EQ(fxAmountText("trill", 0.49), "gjysmëton");
    EXPECT_EQ(fxAmountText("trill", 0.5), "ton");
    EXPECT_EQ(fxAmountText("drive", 0.5), "50%");
    EXPECT_EQ(dedicatedOscTitle("release"), "Zhurma kur lëshon notën");
    EXPECT_EQ(dedicatedOscHelp("bendDown"), dedicatedOscHelp("bendUp"));
    EXPECT_NE(dedicatedOscHelp("attack"), dedicatedOscHelp("release"));
}

TEST(OscillatorValues, CutsOffAndTextsAtTheirEdges)
{
    // The limit of 21 belongs to the off side; anything above it is stored unchanged.
    EXPECT_EQ(storedLowCut(21), 0);
    EXPECT_EQ(storedLowCut(21.5), 21.5);
    EXPECT_EQ(lowCutText(storedLowCut(21)), "Off");
    EXPECT_EQ(lowCutText(300), "300 Hz");
    EXPECT_EQ(highCutText(19000), "Off");
    // 18999 Hz is still an active cut, although its text rounds 18.999 up to 19.0 kHz. Only from
    // 19000 does the text read Off.
    EXPECT_EQ(highCutText(18999), "19.0 kHz");
    // The shape is named after the nearest whole number, 0 Saw, 1 Tri, 2 Sin, with halves going
    // up: 1.49 is still Tri and 1.5 is Sin.
    EXPECT_EQ(shapeText(0.49), "Saw");
    EXPECT_EQ(shapeText(1.49), "Tri");
    EXPECT_EQ(shapeText(1.5), "Sin");
    EXPECT_EQ(atPitchText(0), "+0 c");
    // Half the way down reads as 100 cents, and zero carries a plus sign.
    EXPECT_EQ(atPitchText(-0.5), "-100 c");
    EXPECT_EQ(storedWhole(2.5), 3);
    EXPECT_EQ(storedWhole(-2.5), -3);
    // -0.125 is exact in binary, so this is a true half: -12.5 hundredths become -13, away from
    // zero.
    EXPECT_EQ(panText(-0.125), "-0.13");

    sm::SynthOscillator o;
    o.eqF = 3000; // the mid frequency alone does not offer "Zero"
    EXPECT_FALSE(eqHasGain(o));
    // A cut counts as much as a boost: any gain other than 0 offers the button.
    o.eqH = -2;
    EXPECT_TRUE(eqHasGain(o));
}

TEST(OscillatorSlot, ACardFindsItsOscillatorByIndexOrDedicatedKey)
{
    sm::SynthPatch tone = sm::SynthPatch::fromJson({{"name", "T"}});
    const OscillatorSlot second{1, {}};
    const OscillatorSlot release{std::nullopt, "release"};
    // Addresses are compared, not values: the slot must lead to the oscillator inside the tone,
    // because an edit made to a copy would be lost.
    EXPECT_EQ(&second.target()(tone), &tone.oscillators[1]);
    // This pins the position of the release key first, so the address checks below compare with
    // the right entry.
    ASSERT_EQ(tone.special[3].first, "release");
    EXPECT_EQ(&release.target()(tone), &tone.special[3].second);
    EXPECT_EQ(&release.in(tone), &tone.special[3].second);
}

TEST(WavePreview, EqualSettingsShareOnePictureAndThe201stEmptiesTheTable)
{
    // Pictures left by earlier tests in the same process would upset the counts below.
    wavePreviewCache().clear();
    sm::SynthOscillator o;
    o.wave = "Sine";
    // Holding this pointer keeps the picture alive after the table is emptied, so the last
    // comparison is against a live object whose address cannot have been reused.
    const auto first = wavePreviewPoints(o);
    ASSERT_EQ(first->size(), 128u);
    double peak = 0;
    for (double v : *first) {
        EXPECT_LE(std::abs(v), 1.0);
        peak = std::max(peak, std::abs(v));
    }
    // Rules out a flat picture, which would pass the range check.
    EXPECT_GT(peak, 0.5);
    o.oct = 2; // the transposition is not part of the picture
    o.semi = -5;
    EXPECT_EQ(wavePreviewPoints(o), first);
    // The key holds the wave and PD names whatever the type; octave and semitones do not appear in
    // it.
    EXPECT_EQ(wavePreviewKey(o), "wave|Sine|PD Saw|0.50|0.00|0.00|0.50");

    sm::SynthOscillator analog;
    analog.type = "analog";
    // The shapes run from 0.00 to 1.98 in steps that still differ at two decimals, so they give
    // 199 keys. With the Sine picture the table is exactly full at 200.
    for (int i = 0; i < 199; ++i) {
        analog.shape = i / 100.0;
        wavePreviewPoints(analog);
    }
    EXPECT_EQ(wavePreviewCache().size(), 200u);
    wavePreviewPoints(o); // a hit stores nothing
    EXPECT_EQ(wavePreviewCache().size(), 200u);
    analog.pulse = 0.5;
    wavePreviewPoints(analog); // the 201st picture empties the table first
    EXPECT_EQ(wavePreviewCache().size(), 1u);
    // The Sine picture went with the rest, so it is built again as a new object.
    EXPECT_NE(wavePreviewPoints(o), first);
}

} // namespace
} // namespace brovane::tone_generator
