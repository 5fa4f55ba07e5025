// What the microtuning controls show: the scale list with the own scales, the key editor's geometry, faces, frames
// and labels, and what a tap does in each mode.
#include "app/synth_panels/microtuning_state.h"

#include "app/synth_screen/tests/synth_screen_fixture.h"

namespace brovane::synth_panels {
namespace {

// Runs the microtuning controls' state on the tuning of a synth screen fixture. The tests change
// the tuning through s.tuning() or by taps and steps, then read the derived view again: scale
// entries, key rectangles and colours, the edited key and help text. The edit mode decides whether
// a tap alters the scale at once or picks a key for later steps.
struct MicrotuningStateTest : synth_screen::fixture::SynthScreenTest {};

TEST_F(MicrotuningStateTest, TheScaleListShowsBuiltInsThenOwnScalesAndNoEntryForAnEditedScale)
{
    // The own scale "Rast" shares a built-in's name and gets no entry, so 14 built-ins and two own
    // scales make 16. Alfa comes before Zeta although stored after it.
    fx.settings.set("synthScales", shell::Json::parse(R"({"Zeta":[0,0,0,0,0,0,0,0,0,0,0,1],
        "Rast":[0,0,0,0,0,0,0,0,0,0,0,2],"Alfa":[0,0,0,0,0,0,0,0,0,0,0,3]})"));
    MicrotuningState s(make().tuning());
    const auto entries = s.scaleEntries();
    ASSERT_EQ(entries.size(), 16U);
    EXPECT_EQ(entries.front(), (ScaleEntry{"Equal", "Equal"}));
    EXPECT_EQ(entries[13], (ScaleEntry{"Minor", "Minor"}));
    EXPECT_EQ(entries[14], (ScaleEntry{"★ Alfa", "Alfa"}));
    EXPECT_EQ(entries[15], (ScaleEntry{"★ Zeta", "Zeta"}));
    EXPECT_EQ(s.chosenScaleEntry(), 0U);
    EXPECT_FALSE(s.deleteShown());
    s.tuning().chooseScale("Zeta");
    EXPECT_EQ(s.chosenScaleEntry(), 15U);
    EXPECT_TRUE(s.deleteShown());
    // In the starting mode a tap edits the scale, which then goes by "E jotja" and matches no
    // entry, so there is nothing to delete.
    s.tapKey(0);
    EXPECT_EQ(s.play().scaleName, "E jotja");
    EXPECT_FALSE(s.chosenScaleEntry().has_value());
    EXPECT_FALSE(s.deleteShown());
}

TEST_F(MicrotuningStateTest, TheKeysLieAsAnOctaveAndShowTheirOffsetsAndTheKeyBeingEdited)
{
    MicrotuningState s(make().tuning());
    s.tuning().applyMaqam("Rast", 0);
    // Seven white keys share 280, 40 each, with 2 left as a gap. They fill indexes 0 to 6, and the
    // black keys follow from 7.
    auto keys = s.keys(280);
    ASSERT_EQ(keys.size(), 12U);
    const auto& d = keys[1]; // white keys first
    EXPECT_EQ(d.pitchClass, 2);
    EXPECT_DOUBLE_EQ(d.left, 40);
    EXPECT_DOUBLE_EQ(d.width, 38);
    EXPECT_DOUBLE_EQ(d.height, 68);
    EXPECT_EQ(d.face, "#FFFFFF");
    EXPECT_EQ(d.nameColour, "#000000");
    EXPECT_TRUE(d.offsetText.empty());
    const auto& e = keys[2];
    EXPECT_EQ(e.face, microAmber);
    EXPECT_EQ(e.offsetText, "-50");
    const auto& cSharp = keys[7];
    EXPECT_EQ(cSharp.pitchClass, 1);
    EXPECT_TRUE(cSharp.black);
    // A black key is 0.64 of a white key's share and centred on the boundary: C sharp spans 27.2
    // to 52.8 around 40.
    EXPECT_NEAR(cSharp.left, 40 - 0.32 * 40, 1e-9);
    EXPECT_NEAR(cSharp.width, 0.64 * 40, 1e-9);
    EXPECT_DOUBLE_EQ(cSharp.height, 42);
    EXPECT_EQ(cSharp.face, "#000000");
    EXPECT_EQ(cSharp.nameColour, "#FFFFFF");
    const auto& bFlat = keys[11];
    EXPECT_EQ(bFlat.pitchClass, 10);
    EXPECT_NEAR(bFlat.left, 6 * 40 - 0.32 * 40, 1e-9);

    // The black key is found over the white one; below its end the white key is.
    EXPECT_EQ(MicrotuningState::keyAt(keys, 35, 10), 1);
    EXPECT_EQ(MicrotuningState::keyAt(keys, 35, 60), 0);
    EXPECT_EQ(MicrotuningState::keyAt(keys, 300, 10), std::nullopt);

    EXPECT_EQ(d.frameWidth, 0.5);
    s.tuning().setMicroEditMode("cent"); // the tonic C is chosen
    s.tapKey(2);
    // The references taken above point into the old list, so the new frames are read through keys.
    keys = s.keys(280);
    EXPECT_EQ(keys[1].frame, microCyan);
    EXPECT_EQ(keys[1].frameWidth, 2.5);
    EXPECT_EQ(keys[0].frameWidth, 0.5);
    EXPECT_EQ(s.editedKey(), 2);
    EXPECT_EQ(s.play().scaleCents[2], 0); // a tap in cent mode only chooses
    s.stepEditedOffset(komaCents);
    s.stepEditedOffset(1);
    // One koma is 23 cents here, and the single step adds 1 to make 24.
    EXPECT_EQ(s.editedOffset(), 24);
    EXPECT_EQ(centsValueText(24), "+24 c");
    EXPECT_EQ(centsValueText(0), "0 c");
    EXPECT_EQ(centsValueText(-50), "-50 c");
    EXPECT_NE(s.helpText().find("1 koma"), std::string::npos);
    s.tuning().setMicroEditMode("quarter");
    EXPECT_FALSE(s.editedKey().has_value());
    EXPECT_NE(s.helpText().find("Quarter Tone"), std::string::npos);
}

} // namespace
} // namespace brovane::synth_panels
