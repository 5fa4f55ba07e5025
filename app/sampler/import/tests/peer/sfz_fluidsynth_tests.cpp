// The SF2 file an SFZ instrument becomes, played by FluidSynth: each zone sounds at the pitch its root and tuning
// give, a looped zone goes on sounding past its sample's end, and an attenuated zone is quieter by its centibels.
#include "app/sampler/import/instrument_import.h"
#include "app/sampler/import/tests/peer/fluid_peer.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>

namespace brovane::sampler {
namespace {

using formats::ByteVector;
using namespace brovane::testing;
using namespace test;

TEST(SfzFluidSynthPeer, ZonesSoundAtTheirPitchLoopAndLevel)
{
    const ScratchFolder folder;
    const ByteVector sine = sineWav(22050);
    std::ofstream(folder / "sine.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(sine.data()), static_cast<std::streamsize>(sine.size()));
    std::ofstream(folder / "peer.sfz") << "<group> ampeg_release=0.05\n"
                                          "<region> sample=sine.wav key=69\n"
                                          "<region> sample=sine.wav key=81 pitch_keycenter=69\n"
                                          "<region> sample=sine.wav key=70 pitch_keycenter=69 tune=-100\n"
                                          "<region> sample=sine.wav key=60 pitch_keycenter=60 transpose=1 tune=-50\n"
                                          "<region> sample=sine.wav key=72 pitch_keycenter=69 volume=-12\n"
                                          "<region> sample=sine.wav key=74 pitch_keycenter=69 loop_mode=loop_continuous"
                                          " loop_start=1000 loop_end=20999\n";
    const KontaktImportReport report = importLibraryFile(folder / "library", folder / "peer.sfz", renderRate);
    EXPECT_EQ(report.rateCounts, (std::map<int, int>{{44100, 1}}));

    FluidPlayer player(report.outputPath);
    ASSERT_TRUE(player.loaded());
    const double base = 441.0;
    const struct {
        int key;
        double frequency;
    } pitches[] = {{69, base},
                   {81, 2 * base},
                   {70, base},
                   {60, base * std::pow(2.0, 0.5 / 12.0)},
                   {74, base * std::pow(2.0, 5.0 / 12.0)}};
    for (const auto& p : pitches) {
        SCOPED_TRACE(p.key);
        const double heard = peakFrequency(player.play(p.key, 0.1, 0.4), p.frequency);
        EXPECT_NEAR(1200.0 * std::log2(heard / p.frequency), 0.0, 5.0);
    }
    // The unlooped sample ends after half a second; the looped one is still there at 3 s.
    EXPECT_LT(rms(player.play(69, 3.0, 3.2)), 1e-4);
    EXPECT_GT(rms(player.play(74, 3.0, 3.2)), 0.01);
    // 12 dB of volume down. FluidSynth, like the hardware the format came from, applies initialAttenuation at 0.4
    // of its nominal centibels, and the import writes it so: the zone sounds the 12 dB below the same sample
    // unattenuated that the SFZ asks for.
    const double plain = rms(player.play(69, 0.1, 0.4));
    const double quiet = rms(player.play(72, 0.1, 0.4));
    EXPECT_NEAR(20.0 * std::log10(plain / quiet), 12.0, 0.5);
}

} // namespace
} // namespace brovane::sampler
