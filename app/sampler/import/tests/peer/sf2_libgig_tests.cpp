// The SF2 file an SFZ instrument becomes, read by libgig's SF2 reader: the same preset, the key ranges, roots and
// loop points the SFZ gave.
#include "app/sampler/import/instrument_import.h"
#include "app/sampler/import/tests/peer/fluid_peer.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <libgig/RIFF.h>
#include <libgig/SF.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace brovane::sampler {
namespace {

using formats::ByteVector;
using namespace brovane::testing;
using test::sineWav;

// A WAV and an SFZ of three regions are written to a scratch folder, imported, and the resulting
// file is opened with libgig. The checks go down from preset to instrument to regions, and each
// count is asserted before anything is fetched by index. Regions are matched by position, so they
// must come back in the order the SFZ lists them.
TEST(SfzLibgigPeer, TheSameZonesRootsAndLoopsReadBack)
{
    const ScratchFolder folder;
    const ByteVector sine = sineWav(22050);
    // The stream is a temporary that closes at the end of the statement, so the data is on disk
    // before the import reads it.
    std::ofstream(folder / "sine.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(sine.data()), static_cast<std::streamsize>(sine.size()));
    std::ofstream(folder / "peer.sfz") << "<region> sample=sine.wav lokey=40 hikey=59 pitch_keycenter=48\n"
                                          "<region> sample=sine.wav lokey=60 hikey=71 pitch_keycenter=64"
                                          " loop_mode=loop_continuous loop_start=1000 loop_end=20999\n"
                                          "<region> sample=sine.wav key=72 loop_mode=no_loop\n";
    const KontaktImportReport report = importLibraryFile(folder / "library", folder / "peer.sfz", 44100);

    RIFF::File riff(report.outputPath);
    sf2::File sf2(&riff);
    ASSERT_EQ(sf2.GetPresetCount(), 1);
    sf2::Preset* preset = sf2.GetPreset(0);
    EXPECT_EQ(preset->GetName(), "peer");
    EXPECT_EQ(preset->Bank, 1);
    EXPECT_EQ(preset->PresetNum, 0);
    ASSERT_EQ(sf2.GetInstrumentCount(), 1);
    sf2::Instrument* instrument = sf2.GetInstrument(0);
    // key=72 stands for lokey, hikey and root together, hence 72, 72, 72.
    const struct {
        int lo, hi, root;
        bool loops;
    } expected[] = {{40, 59, 48, false}, {60, 71, 64, true}, {72, 72, 72, false}};
    ASSERT_EQ(instrument->GetRegionCount(), 3);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        sf2::Region* region = instrument->GetRegion(r);
        ASSERT_NE(region->GetSample(), nullptr);
        EXPECT_EQ(region->loKey, expected[r].lo);
        EXPECT_EQ(region->hiKey, expected[r].hi);
        EXPECT_EQ(region->overridingRootKey, expected[r].root);
        EXPECT_EQ(region->HasLoop, expected[r].loops);
        // End counts from the start of the file's sample data, so 22050 in all three regions means
        // they share one stored wave.
        EXPECT_EQ(region->GetSample()->End, 22050u);
    }
    // The file's loop points: the loop's first frame and the frame after its last one.
    EXPECT_EQ(instrument->GetRegion(1)->LoopStart, 1000u);
    // SFZ's loop_end names the last frame played, so 20999 becomes 21000 here.
    EXPECT_EQ(instrument->GetRegion(1)->LoopEnd, 21000u);
}

} // namespace
} // namespace brovane::sampler
