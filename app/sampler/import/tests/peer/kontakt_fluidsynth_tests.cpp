// A Kontakt instrument of a library folder as installed (Instruments/Piano.nki beside Samples/), imported into the
// synth library and played by FluidSynth: each keyswitch articulation is a preset of its own that sounds at the
// pitch its zone's tuning gives.
#include "app/sampler/import/instrument_import.h"
#include "app/sampler/import/tests/peer/fluid_peer.h"
#include "testing/kontakt_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brovane::sampler {
namespace {

using namespace brovane::testing::kontakt;
using namespace test;

ByteVector keyswitchGroup(const std::string& name, std::uint16_t key)
{
    return structure(90, groupPrivateData({name}), startCriteria({{1, key, 0}}));
}

ByteVector sineZone(float tune)
{
    ZoneFields fields;
    fields.lowKey = 69;
    fields.highKey = 69;
    fields.rootKey = 69;
    fields.tune = tune;
    fields.volume = 2.0F; // with the program's 0.5: unity
    return structure(154, zonePrivateData(fields, 154), {});
}

TEST(KontaktFluidSynthPeer, KeyswitchPresetsSoundAtTheirSamplesPitches)
{
    const brovane::testing::ScratchFolder folder;
    // The program the fixture writes is tuned up an octave; the zones' 0.5 and 1 give 441 and 882 Hz.
    const ByteVector preset = joined({fileList61({relativePath("Samples", "sine.wav")}),
                                      programChunk("Piano", {keyswitchGroup("Soft", 36), keyswitchGroup("Bright", 37)},
                                                   {{0, sineZone(0.5F)}, {1, sineZone(1.0F)}})});
    brovane::testing::writeTree(folder.path(),
                                {{"Lib/Instruments/Piano.nki", niItem({appIdFrame(2), presetFrame(preset)})},
                                 {"Lib/Samples/sine.wav", sineWav(44100)}});
    const KontaktImportReport report =
        importLibraryFile(folder / "library", folder / "Lib/Instruments/Piano.nki", renderRate);
    EXPECT_EQ(report.summary(), "1 nga 1 samples u konvertuan: nga 44100 Hz × 1 në 48000 Hz. Kontakt 5-7: 2 zona "
                                "në 2 tinguj. Çdo artikulim me keyswitch u bë tingull më vete.");

    FluidPlayer player(report.outputPath);
    ASSERT_TRUE(player.loaded());
    const struct {
        int program;
        double frequency;
    } presets[] = {{0, 441.0}, {1, 882.0}};
    for (const auto& p : presets) {
        SCOPED_TRACE(p.program);
        const double heard = peakFrequency(player.play(69, 0.1, 0.4, 0, p.program), p.frequency);
        EXPECT_NEAR(1200.0 * std::log2(heard / p.frequency), 0.0, 5.0);
    }
}

} // namespace
} // namespace brovane::sampler
