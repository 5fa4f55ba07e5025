#include "app/synth_model/tests/synth_window_fixture.h"

namespace brovane::synth_model {
namespace {

// The scanned scale is app-wide: every test starts and ends with the default.
struct ScanFixture : SynthWindowFixture {
    void SetUp() override
    {
        SynthWindowFixture::SetUp();
        setScannedHarmonyScale({0, 2, 4, 5, 7, 9, 11});
    }
    void TearDown() override { setScannedHarmonyScale({0, 2, 4, 5, 7, 9, 11}); }
};

TEST_F(ScanFixture, TercaScanWithAutoOffSetsTonicAndScaleThenEnds)
{
    state.harmonyKey = 5;
    state.setHarmonyScaleScan(true, true);
    EXPECT_EQ(state.harmonyKey, -1);
    state.noteOn(62, 100); // D: the tonic; over "Pa harmoni" the default voiced preset comes in
    EXPECT_EQ(state.statusText, "Terca nga D.");
    EXPECT_EQ(state.harmony.name, "Tercë sipër");
    EXPECT_EQ(state.lastVoicedHarmony, state.harmony);
    EXPECT_EQ(state.harmonyMode, "scale");
    state.noteOn(64, 100); // E: the tonic and one degree make a scanned scale
    EXPECT_EQ(state.harmonyMode, "Scan");
    state.noteOn(74, 100); // the tonic again changes nothing, a second E takes it out
    state.noteOn(76, 100);
    EXPECT_EQ(state.harmonyScanNotes, (std::vector<int>{2}));
    EXPECT_EQ(state.harmonyMode, "scale");
    state.noteOn(88, 100);
    EXPECT_EQ(state.harmonyScanNotes, (std::vector<int>{2, 4}));
    for (const int key : {66, 69})
        state.noteOn(key, 100);
    EXPECT_EQ(state.statusText, "Shkalla e harmonisë: D E F# A.");
    EXPECT_EQ(scannedHarmonyScale(), (std::vector<int>{0, 2, 4, 7}));
    EXPECT_EQ(state.harmonyMode, "Scan");
    EXPECT_TRUE(sent.empty()); // scanned keys never sound
    for (const int key : {62, 64, 74, 76, 88, 66})
        state.noteOff(key);
    EXPECT_TRUE(state.harmonyScaleScan);
    state.noteOff(69);
    EXPECT_FALSE(state.harmonyScaleScan);
    EXPECT_EQ(state.harmonyKey, 2);
    EXPECT_TRUE(state.harmonyScanNotes.empty());
    EXPECT_EQ(scannedHarmonyScale(), (std::vector<int>{0, 2, 4, 7}));
    EXPECT_EQ(state.statusText, "Terca Scan u mbyll. Toniku: D.");
    state.noteOn(60, 100);
    EXPECT_FALSE(sent.empty());
}

TEST_F(ScanFixture, ControllerHeldScanEndsOnlyWithItsSwitch)
{
    state.setHarmonyScaleScan(true);
    state.noteOn(60, 100);
    state.noteOff(60);
    EXPECT_TRUE(state.harmonyScaleScan); // without auto-off releasing keys keeps it on
    state.noteOn(64, 100);
    state.setHarmonyScaleScan(false);
    EXPECT_FALSE(state.harmonyScaleScan);
    EXPECT_TRUE(state.scanCollected.empty());
    state.noteOff(64); // released after the scan: nothing left to end
    EXPECT_TRUE(sent.empty());
    // Switching one scan on turns the other off.
    state.setScaleScan(true);
    state.setHarmonyScaleScan(true);
    EXPECT_FALSE(state.scaleScan);
}

TEST_F(ScanFixture, QuarterToneScanTogglesAndRetunes)
{
    state.setScaleScan(true);
    state.noteOn(64, 100);
    EXPECT_EQ(state.scaleCents[4], -50);
    EXPECT_EQ(engine.scaleCents[4], -50);
    EXPECT_EQ(state.statusText, "E: çerek-ton.");
    EXPECT_EQ(state.scaleName, "E jotja");
    state.noteOff(64);
    state.noteOn(76, 100);
    EXPECT_EQ(state.scaleCents[4], 0);
    EXPECT_EQ(state.statusText, "E: pa çerek-ton.");
    EXPECT_EQ(state.microtuneNote, 4);
    EXPECT_TRUE(sent.empty());
}

TEST_F(ScanFixture, ScalaOffThenOnRestoresTheOffsets)
{
    state.scaleCents = {0, -50, 0, 0, -14, 0, 0, 0, 0, 0, -31, 0};
    const auto offsets = state.scaleCents;
    state.toggleScala();
    EXPECT_EQ(state.statusText, "Scala OFF.");
    EXPECT_EQ(state.microtunedNoteCount(), 0);
    EXPECT_EQ(engine.scaleCents[1], 0);
    state.toggleScala();
    EXPECT_EQ(state.statusText, "Scala ON.");
    EXPECT_EQ(state.scaleCents, offsets);
    EXPECT_EQ(engine.scaleCents[10], -31);
    EXPECT_FALSE(state.scaleBeforeScala);
    // Nothing set aside and nothing tuned: no change.
    state.scaleCents = {};
    state.statusText.reset();
    state.toggleScala();
    EXPECT_FALSE(state.statusText);
    EXPECT_FALSE(state.scaleBeforeScala);
}

} // namespace
} // namespace brovane::synth_model
