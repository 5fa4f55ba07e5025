// The SF2 files that DLS banks, presets, libraries and multisample archives become, played by FluidSynth (every zone's
// key sounds at the pitch of its sample and root) and read by libgig's SF2 reader (the zones' key ranges and roots).
#include "app/sampler/import/instrument_import.h"
#include "app/sampler/import/tests/peer/fluid_peer.h"
#include "testing/instrument_file_fixtures.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <libgig/RIFF.h>
#include <libgig/SF.h>

#include <gtest/gtest.h>

namespace brovane::sampler {
namespace {

namespace fs = std::filesystem;
using namespace brovane::testing;
using namespace test;

constexpr int frames = 22050;

std::vector<int> sineFrames()
{
    std::vector<int> values(frames);
    for (int i = 0; i < frames; ++i) {
        values[static_cast<std::size_t>(i)] = static_cast<int>(std::lround(12000.0 * std::sin(2.0 * M_PI * i / 100.0)));
    }
    return values;
}

ZipEntrySpec entry(std::string name, ByteVector data)
{
    ZipEntrySpec e;
    e.name = std::move(name);
    e.data = std::move(data);
    return e;
}

ByteVector wavOf(const std::vector<int>& values)
{
    return wavFile({fmtChunk(1, 1, 44100, 16, 2), wavChunk("data", le16Bytes(values))});
}

// Each format's instrument with two zones on one 44.1 kHz mono 16-bit sample (the 441 Hz sine unless `values` are
// given), both rooted at 69: key 69 and key 81 (an octave up).
fs::path writeInstrument(const fs::path& folder, const std::string& format,
                         const std::vector<int>& values = sineFrames())
{
    const ByteVector wav = wavOf(values);
    if (format == "dls") {
        DlsSpec spec;
        spec.waves = {dlsWave(values, 44100)};
        DlsRegionSpec low;
        low.keyLow = low.keyHigh = 69;
        low.unityNote = 69;
        DlsRegionSpec high = low;
        high.keyLow = high.keyHigh = 81;
        spec.instruments = {{"Sine", 0, 0, {low, high}}};
        formats::writeFileBytes(folder / "sine.dls", dlsFile(spec));
        return folder / "sine.dls";
    }
    const std::string zones = "<sample path=\"SAMPLE\" loNote=\"69\" hiNote=\"69\" rootNote=\"69\"/>"
                              "<sample path=\"SAMPLE\" loNote=\"81\" hiNote=\"81\" rootNote=\"A4\"/>";
    const auto preset = [&](const std::string& samplePath) {
        std::string text = "<DecentSampler><groups><group>" + zones + "</group></groups></DecentSampler>";
        for (std::size_t at = text.find("SAMPLE"); at != std::string::npos; at = text.find("SAMPLE")) {
            text.replace(at, 6, samplePath);
        }
        return bytesOf(text);
    };
    if (format == "dspreset") {
        formats::writeFileBytes(folder / "Samples/sine.wav", wav);
        formats::writeFileBytes(folder / "sine.dspreset", preset("Samples/sine.wav"));
        return folder / "sine.dspreset";
    }
    if (format == "dslibrary") {
        formats::writeFileBytes(folder / "sine.dslibrary",
                                zipArchive({{entry("Presets/sine.dspreset", preset("../Samples/sine.wav")),
                                             entry("Samples/sine.wav", wav)}}));
        return folder / "sine.dslibrary";
    }
    formats::writeFileBytes(
        folder / "sine.multisample",
        zipArchive({{entry("multisample.xml",
                           bytesOf("<multisample name=\"sine\"><sample file=\"sine.wav\"><key low=\"69\" high=\"69\" "
                                   "root=\"69\"/></sample><sample file=\"sine.wav\"><key low=\"A5\" high=\"A5\" "
                                   "root=\"A4\"/></sample></multisample>")),
                     entry("sine.wav", wav)}}));
    return folder / "sine.multisample";
}

TEST(ArchiveImportsPeer, FluidSynthPlaysEveryZoneAtItsPitchAndLibgigReadsTheZones)
{
    for (const char* format : {"dls", "dspreset", "dslibrary", "multisample"}) {
        SCOPED_TRACE(format);
        const ScratchFolder folder;
        const KontaktImportReport report =
            importLibraryFile(folder / "library", writeInstrument(folder.path(), format), renderRate);
        EXPECT_EQ(report.sampleCount, 1);
        EXPECT_EQ(report.outputPath, (folder / "library/sine.sf2").string());

        FluidPlayer player(report.outputPath);
        ASSERT_TRUE(player.loaded());
        for (const auto& [key, frequency] : {std::pair{69, 441.0}, std::pair{81, 882.0}}) {
            SCOPED_TRACE(key);
            const double heard = peakFrequency(player.play(key, 0.1, 0.4, 0, 0), frequency);
            EXPECT_NEAR(1200.0 * std::log2(heard / frequency), 0.0, 5.0);
        }

        RIFF::File riff(report.outputPath);
        sf2::File sf2(&riff);
        ASSERT_EQ(sf2.GetPresetCount(), 1);
        EXPECT_EQ(sf2.GetPreset(0)->Bank, 0);
        EXPECT_EQ(sf2.GetPreset(0)->PresetNum, 0);
        ASSERT_EQ(sf2.GetInstrumentCount(), 1);
        sf2::Instrument* instrument = sf2.GetInstrument(0);
        ASSERT_EQ(instrument->GetRegionCount(), 2);
        for (int r = 0; r < 2; ++r) {
            sf2::Region* region = instrument->GetRegion(r);
            EXPECT_EQ(region->loKey, r == 0 ? 69 : 81);
            EXPECT_EQ(region->hiKey, r == 0 ? 69 : 81);
            EXPECT_EQ(region->overridingRootKey, 69);
            ASSERT_NE(region->GetSample(), nullptr);
            EXPECT_EQ(region->GetSample()->SampleRate, static_cast<std::uint32_t>(renderRate));
        }
    }
}

// 16-bit frames are the SF2's own form: what each format's sample holds is what libgig reads back from the written
// file, the full-scale extremes included.
TEST(ArchiveImportsPeer, SixteenBitFramesReachTheSoundFontUnchanged)
{
    std::vector<int> values = {0, 32767, -32768, 1, -1, 32766, -32767, 16384, -16384, 12345, -12345};
    for (int i = 0; static_cast<int>(values.size()) < 4000; ++i) {
        values.push_back(((i * 7919) % 65536) - 32768);
    }
    for (const char* format : {"sfz", "dls", "dspreset", "dslibrary", "multisample"}) {
        SCOPED_TRACE(format);
        const ScratchFolder folder;
        fs::path instrument;
        if (std::string(format) == "sfz") {
            formats::writeFileBytes(folder / "tone.wav", wavOf(values));
            formats::writeFileBytes(folder / "tone.sfz", bytesOf("<region> sample=tone.wav key=69\n"));
            instrument = folder / "tone.sfz";
        }
        else {
            instrument = writeInstrument(folder.path(), format, values);
        }
        const KontaktImportReport report = importLibraryFile(folder / "library", instrument, 44100);

        RIFF::File riff(report.outputPath);
        sf2::File sf2(&riff);
        ASSERT_EQ(sf2.GetSampleCount(), 1);
        sf2::Sample* sample = sf2.GetSample(0);
        ASSERT_EQ(sample->GetChannelCount(), 1);
        ASSERT_EQ(sample->GetFrameSize(), 2);
        const sf2::Sample::buffer_t data = sample->LoadSampleData();
        ASSERT_EQ(data.Size, values.size() * 2);
        const auto* read = static_cast<const std::int16_t*>(data.pStart);
        EXPECT_EQ(std::vector<int>(read, read + values.size()), values);
        sample->ReleaseSampleData();
    }
}

} // namespace
} // namespace brovane::sampler
