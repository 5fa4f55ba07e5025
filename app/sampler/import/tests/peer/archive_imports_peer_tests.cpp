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

#include <set>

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

// A zone's loop as a reader of the file plays it: the sample header's loop moved by the zone's loop offsets, in
// frames from the sample's start.
std::pair<long long, long long> playedLoop(const sf2::Region& region)
{
    const sf2::Sample& sample = *region.pSample;
    return {static_cast<long long>(sample.StartLoop) - sample.Start + region.startloopAddrsOffset +
                32768LL * region.startloopAddrsCoarseOffset,
            static_cast<long long>(sample.EndLoop) - sample.Start + region.endloopAddrsOffset +
                32768LL * region.endloopAddrsCoarseOffset};
}

// Three zones over one sample, each with a loop of its own, and one without: every zone plays its own loop, and the
// sample's frames are written once.
TEST(ArchiveImportsPeer, ZonesOverOneSampleKeepTheirOwnLoops)
{
    constexpr int length = 66000;
    std::vector<int> values(length);
    for (int i = 0; i < length; ++i) {
        values[static_cast<std::size_t>(i)] = static_cast<int>(std::lround(12000.0 * std::sin(2.0 * M_PI * i / 100.0)));
    }
    const struct {
        int low, high;
        std::optional<std::pair<long long, long long>> loop; // first frame, frame after the last
    } zones[] = {{41, 50, std::pair{1000LL, 21000LL}},
                 {51, 60, std::pair{30000LL, 60000LL}},
                 {61, 70, std::pair{100LL, 1000LL}},
                 {71, 80, std::nullopt}};
    for (const char* format : {"sfz", "dls", "dspreset"}) {
        SCOPED_TRACE(format);
        const ScratchFolder folder;
        fs::path instrument;
        if (std::string(format) == "dls") {
            DlsSpec spec;
            spec.waves = {dlsWave(values, 44100)};
            std::vector<DlsRegionSpec> regions;
            for (const auto& zone : zones) {
                DlsRegionSpec region;
                region.keyLow = zone.low;
                region.keyHigh = zone.high;
                if (zone.loop) {
                    region.loop = std::pair{static_cast<std::uint32_t>(zone.loop->first),
                                            static_cast<std::uint32_t>(zone.loop->second - zone.loop->first)};
                }
                regions.push_back(region);
            }
            spec.instruments = {{"Loops", 0, 0, regions}};
            instrument = folder / "loops.dls";
            formats::writeFileBytes(instrument, dlsFile(spec));
        }
        else {
            formats::writeFileBytes(folder / "tone.wav", wavOf(values));
            std::string text = std::string(format) == "sfz" ? "" : "<DecentSampler><groups><group>";
            for (const auto& zone : zones) {
                const std::string low = std::to_string(zone.low);
                const std::string high = std::to_string(zone.high);
                if (std::string(format) == "sfz") {
                    text += "<region> sample=tone.wav lokey=" + low + " hikey=" + high + " pitch_keycenter=60";
                    if (zone.loop) {
                        text += " loop_mode=loop_continuous loop_start=" + std::to_string(zone.loop->first) +
                                " loop_end=" + std::to_string(zone.loop->second - 1);
                    }
                    text += "\n";
                }
                else {
                    text += "<sample path=\"tone.wav\" rootNote=\"60\" loNote=\"" + low + "\" hiNote=\"" + high + "\"";
                    if (zone.loop) {
                        text += " loopEnabled=\"true\" loopStart=\"" + std::to_string(zone.loop->first) +
                                "\" loopEnd=\"" + std::to_string(zone.loop->second - 1) + "\"";
                    }
                    text += "/>";
                }
            }
            text += std::string(format) == "sfz" ? "" : "</group></groups></DecentSampler>";
            instrument = folder / (std::string("loops.") + format);
            formats::writeFileBytes(instrument, bytesOf(text));
        }
        const KontaktImportReport report = importLibraryFile(folder / "library", instrument, 44100);
        EXPECT_EQ(report.sampleCount, 1);

        RIFF::File riff(report.outputPath);
        sf2::File sf2(&riff);
        std::set<sf2::Sample*> samples;
        std::uint64_t frames = 0;
        for (int s = 0; s < sf2.GetSampleCount(); ++s) {
            frames += sf2.GetSample(s)->End - sf2.GetSample(s)->Start;
        }
        ASSERT_EQ(sf2.GetInstrumentCount(), 1);
        sf2::Instrument* read = sf2.GetInstrument(0);
        ASSERT_EQ(read->GetRegionCount(), 4);
        for (int r = 0; r < 4; ++r) {
            SCOPED_TRACE(r);
            const sf2::Region& region = *read->GetRegion(r);
            ASSERT_NE(region.pSample, nullptr);
            samples.insert(region.pSample);
            EXPECT_EQ(region.loKey, zones[r].low);
            EXPECT_EQ(region.HasLoop, zones[r].loop.has_value());
            if (zones[r].loop) {
                EXPECT_EQ(playedLoop(region), *zones[r].loop);
            }
        }
        // One sample header over the one file's frames, which the smpl chunk holds once.
        EXPECT_EQ(samples.size(), 1u);
        EXPECT_EQ(frames, static_cast<std::uint64_t>(length));
    }
}

} // namespace
} // namespace brovane::sampler
