// DLS banks read by libgig's DLS reader and by the import: the same instruments, banks and programs, the same
// region ranges, unity notes, fine tunes, gains and loops, and the same waves.
#include "app/sampler/import/dls_reader.h"
#include "testing/instrument_file_fixtures.h"
#include "testing/scratch_folder.h"

#include <libgig/DLS.h>
#include <libgig/RIFF.h>

#include <gtest/gtest.h>

#include <cmath>

namespace brovane::sampler {
namespace {

using namespace brovane::testing;

void compareWithLibgig()
{
    const ScratchFolder folder;
    const ByteVector bytes = dlsFile(drumAndMelodicDls());
    formats::writeFileBytes(folder / "bank.dls", bytes);
    const ImportedInstrument ours = readDls(bytes, "bank");

    RIFF::File riff((folder / "bank.dls").string());
    DLS::File peer(&riff);
    std::size_t index = 0;
    for (DLS::Instrument* instrument = peer.GetFirstInstrument(); instrument != nullptr;
         instrument = peer.GetNextInstrument(), ++index) {
        SCOPED_TRACE(index);
        ASSERT_LT(index, ours.presets.size());
        const SoundFontPresetSpec& preset = ours.presets[index];
        EXPECT_EQ(preset.bank, instrument->IsDrum ? 128 : instrument->MIDIBankCoarse);
        EXPECT_EQ(static_cast<std::uint32_t>(preset.program), instrument->MIDIProgram & 0x7F);
        EXPECT_EQ(preset.name, instrument->pInfo->Name.empty() ? "Instrument" : instrument->pInfo->Name);
        std::size_t r = 0;
        for (DLS::Region* region = instrument->GetFirstRegion(); region != nullptr;
             region = instrument->GetNextRegion(), ++r) {
            SCOPED_TRACE(r);
            ASSERT_LT(r, preset.zones.size());
            const SoundFontZoneSpec& zone = preset.zones[r];
            // Ranges beyond the keyboard are clamped onto it.
            EXPECT_EQ(zone.keyLow, std::min<int>(region->KeyRange.low, 127));
            EXPECT_EQ(zone.keyHigh, std::min<int>(region->KeyRange.high, 127));
            EXPECT_EQ(zone.velocityLow, region->VelocityRange.low);
            EXPECT_EQ(zone.velocityHigh, region->VelocityRange.high == 0 ? 127 : region->VelocityRange.high);
            EXPECT_EQ(zone.rootKey, region->UnityNote);
            EXPECT_EQ(zone.tuneCents, region->FineTune);
            // libgig's gain in centibels, written at the generator's 0.4 a step.
            EXPECT_EQ(zone.attenuationCb, std::min(1440L, std::lround(std::max(0.0, -region->Gain / 65536.0) / 0.4)));
            EXPECT_EQ(zone.loopOn, region->SampleLoops > 0);
            const auto sample = static_cast<std::size_t>(zone.sampleIndex);
            DLS::Sample* wave = region->GetSample();
            ASSERT_NE(wave, nullptr);
            EXPECT_EQ(ours.pool.window(sample).size(), wave->SamplesTotal);
            EXPECT_EQ(static_cast<std::uint32_t>(ours.pool.rates[sample]), wave->SamplesPerSecond);
            if (region->SampleLoops > 0 && r + 1 == preset.zones.size()) {
                // The last region that loops a wave sets the pool's loop.
                const DLS::sample_loop_t& loop = region->pSampleLoops[0];
                EXPECT_EQ(ours.pool.loops[sample], (std::pair{static_cast<int>(loop.LoopStart),
                                                              static_cast<int>(loop.LoopStart + loop.LoopLength)}));
            }
        }
        EXPECT_EQ(r, preset.zones.size());
    }
    EXPECT_EQ(index, ours.presets.size());
}

TEST(DlsLibgigPeer, InstrumentsRegionsAndWavesAgree)
{
    try {
        compareWithLibgig();
    }
    catch (const RIFF::Exception& error) {
        FAIL() << error.Message;
    }
}

} // namespace
} // namespace brovane::sampler
