// The SF2 files that DLS banks, presets, libraries and multisample archives become, played by FluidSynth (every zone's
// key sounds at the pitch of its sample and root) and read by libgig's SF2 reader (the zones' key ranges and roots).
#include "app/sampler/import/instrument_import.h"
#include "app/sampler/import/tests/format_message.h"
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

// The sample modes (generator 54) of a written SF2's instrument zones, in order; 0 for a zone that gives none.
std::vector<int> sampleModesOf(const std::string& file)
{
    const formats::SharedBytes bytes = formats::readFileBytes(file);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto le16 = [&](std::size_t at) { return static_cast<std::size_t>(bytes[at] | (bytes[at + 1] << 8)); };
    const std::size_t bag = text.find("ibag");
    const std::size_t gen = text.find("igen");
    if (bag == std::string_view::npos || gen == std::string_view::npos) {
        return {};
    }
    const std::size_t bags = (le16(bag + 4) | (le16(bag + 6) << 16)) / 4;
    const std::size_t gens = (le16(gen + 4) | (le16(gen + 6) << 16)) / 4;
    std::vector<int> modes;
    for (std::size_t z = 0; z + 1 < bags; ++z) {
        int mode = 0;
        for (std::size_t g = le16(bag + 8 + 4 * z); g < le16(bag + 8 + 4 * (z + 1)) && g < gens; ++g) {
            if (le16(gen + 8 + 4 * g) == 54) {
                mode = le16(gen + 8 + 4 * g + 2);
            }
        }
        modes.push_back(mode);
    }
    return modes;
}

ByteVector le32Bytes(std::initializer_list<std::uint32_t> values)
{
    ByteVector out;
    for (const std::uint32_t v : values) {
        for (int b = 0; b < 4; ++b) {
            out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
        }
    }
    return out;
}

// Every loop mode of each format becomes the SF2 sample mode that plays the same (none, 1 loops on through the
// release, 3 leaves the loop at the release), over the loop the format gives; line ends of every kind read as such.
TEST(ArchiveImportsPeer, LoopModesBecomeTheSampleModeThatPlaysTheSame)
{
    constexpr int length = 2000;
    std::vector<int> values(length);
    for (int i = 0; i < length; ++i) {
        values[static_cast<std::size_t>(i)] = static_cast<int>(std::lround(12000.0 * std::sin(2.0 * M_PI * i / 100.0)));
    }
    constexpr std::pair<long long, long long> points{100, 200};
    constexpr std::pair<long long, long long> whole{0, length};
    const struct {
        const char* what;
        const char* format; // sfz, dspreset, dls
        std::string text;   // the instrument, or for DLS which case
        int mode;
        std::pair<long long, long long> loop;
        int root = 60;
    } cases[] = {
        {"sfz no_loop", "sfz", "<region> sample=tone.wav key=60 loop_mode=no_loop loop_start=100 loop_end=199", 0, {}},
        {"sfz one_shot",
         "sfz",
         "<region> sample=tone.wav key=60 loop_mode=one_shot loop_start=100 loop_end=199",
         0,
         {}},
        {"sfz loop_continuous", "sfz",
         "<region> sample=tone.wav key=60 loop_mode=loop_continuous loop_start=100 loop_end=199", 1, points},
        {"sfz loop_sustain", "sfz",
         "<region> sample=tone.wav key=60 loop_mode=loop_sustain loop_start=100 loop_end=199", 3, points},
        {"sfz CR line ends", "sfz",
         "<region> sample=tone.wav\rkey=60\rloop_mode=loop_sustain\rloop_start=100 loop_end=199\r", 3, points},
        {"sfz CRLF line ends", "sfz",
         "<region> sample=tone.wav\r\nkey=60\r\nloop_mode=loop_continuous\r\nloop_start=100 loop_end=199\r\n", 1,
         points},
        {"sfz LF line ends", "sfz",
         "<region> sample=tone.wav\nkey=60\nloop_mode=loop_continuous loop_start=100\nloop_end=199", 1, points},
        {"ds loopEnabled with points", "dspreset",
         "<sample path=\"tone.wav\" rootNote=\"60\" loNote=\"60\" hiNote=\"60\" loopEnabled=\"true\" loopStart=\"100\" "
         "loopEnd=\"199\"/>",
         1, points},
        {"ds loopEnabled without points", "dspreset",
         "<sample path=\"tone.wav\" rootNote=\"60\" loNote=\"60\" hiNote=\"60\" loopEnabled=\"true\"/>", 1, whole},
        {"ds loop disabled",
         "dspreset",
         "<sample path=\"tone.wav\" rootNote=\"60\" loNote=\"60\" hiNote=\"60\" loopEnabled=\"false\" "
         "loopStart=\"100\" loopEnd=\"199\"/>",
         0,
         {}},
        {"dls forward loop", "dls", "forward", 1, points},
        {"dls release loop", "dls", "release", 3, points},
        {"dls region without wsmp takes the wave's", "dls", "wave", 3, {300, 700}, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchFolder folder;
        fs::path instrument = folder / (std::string("modes.") + c.format);
        const std::string format = c.format;
        if (format == "dls") {
            DlsSpec spec;
            ByteVector wave = dlsWave(values, 44100);
            DlsRegionSpec region;
            region.keyLow = region.keyHigh = 60;
            if (c.text == "wave") {
                // The wave's wsmp: unity note 50, one release loop over 300..700.
                // Header size; unity note 50 and fine tune 0 (16 bits each); attenuation; options; one loop
                // record: its size, type, start and length.
                formats::appendBytes(wave, wavChunk("wsmp", le32Bytes({20, 50, 0, 0, 1, 16, 1, 300, 400})));
                region.wsmp = false;
            }
            else {
                region.loop = std::pair{100u, 100u};
                region.loopType = c.text == "release" ? 1 : 0;
            }
            spec.waves = {wave};
            spec.instruments = {{"Modes", 0, 0, {region}}};
            formats::writeFileBytes(instrument, dlsFile(spec));
        }
        else {
            formats::writeFileBytes(folder / "tone.wav", wavOf(values));
            formats::writeFileBytes(instrument, bytesOf(format == "sfz" ? c.text
                                                                        : "<DecentSampler><groups><group>" + c.text +
                                                                              "</group></groups></DecentSampler>"));
        }
        const KontaktImportReport report = importLibraryFile(folder / "library", instrument, 44100);
        EXPECT_EQ(sampleModesOf(report.outputPath), (std::vector<int>{c.mode}));

        RIFF::File riff(report.outputPath);
        sf2::File sf2(&riff);
        ASSERT_EQ(sf2.GetInstrumentCount(), 1);
        ASSERT_EQ(sf2.GetInstrument(0)->GetRegionCount(), 1);
        const sf2::Region& region = *sf2.GetInstrument(0)->GetRegion(0);
        EXPECT_EQ(region.loKey, 60);
        EXPECT_EQ(region.overridingRootKey, c.root);
        if (c.mode != 0) {
            EXPECT_EQ(playedLoop(region), c.loop);
        }
    }
}

// A sample name whose letter case differs from its file's imports in every reader that names files; a name that
// matches two files differing only in case, or none, is refused with the name and the folder, and nothing is written.
TEST(ArchiveImportsPeer, SampleNamesMatchTheirFilesWhateverTheLetterCase)
{
    const std::vector<int> values = sineFrames();
    const auto instrumentNaming = [&](const fs::path& folder, const std::string& format, const std::string& name,
                                      const std::vector<std::string>& files) {
        if (format == "multisample") {
            std::vector<ZipEntrySpec> entries = {
                entry("multisample.xml", bytesOf("<multisample name=\"case\"><sample file=\"" + name +
                                                 "\"><key low=\"60\" high=\"60\" root=\"60\"/>"
                                                 "</sample></multisample>"))};
            for (const std::string& file : files) {
                entries.push_back(entry(file, wavOf(values)));
            }
            formats::writeFileBytes(folder / "case.multisample", zipArchive({entries}));
            return folder / "case.multisample";
        }
        for (const std::string& file : files) {
            formats::writeFileBytes(folder / file, wavOf(values));
        }
        const fs::path instrument = folder / ("case." + format);
        formats::writeFileBytes(instrument,
                                bytesOf(format == "sfz" ? "<region> sample=" + name + " key=60"
                                                        : "<DecentSampler><groups><group><sample path=\"" + name +
                                                              "\" loNote=\"60\" hiNote=\"60\"/></group></groups>"
                                                              "</DecentSampler>"));
        return instrument;
    };
    for (const char* format : {"sfz", "dspreset", "multisample"}) {
        SCOPED_TRACE(format);
        {
            const ScratchFolder folder;
            const fs::path instrument =
                instrumentNaming(folder.path(), format, "samples/PIANO C4.WAV", {"Samples/Piano C4.wav"});
            const KontaktImportReport report = importLibraryFile(folder / "library", instrument, 44100);
            RIFF::File riff(report.outputPath);
            sf2::File sf2(&riff);
            ASSERT_EQ(sf2.GetSampleCount(), 1);
            EXPECT_EQ(sf2.GetSample(0)->End - sf2.GetSample(0)->Start, values.size());
        }
        const struct {
            const char* what;
            std::vector<std::string> files;
            std::string message; // {f}: the instrument's folder name
        } refusals[] = {
            {"two files differ only in case",
             {"Tone.wav", "tone.wav"},
             "Sample-i TONE.wav përputhet me dy skedarë që ndryshojnë vetëm nga shkronjat e mëdha a të vogla, Tone.wav "
             "dhe tone.wav, në dosjen {f}: instrumenti nuk importohet"},
            {"no file of that name", {"other.wav"}, test::notInFolderMessage("TONE.wav", "{f}")},
        };
        for (const auto& refusal : refusals) {
            SCOPED_TRACE(refusal.what);
            const ScratchFolder folder;
            const fs::path instrument = instrumentNaming(folder.path(), format, "TONE.wav", refusal.files);
            std::string expected = refusal.message;
            // An archive's files are read from a folder of its own, shown by that name.
            const std::string shownFolder =
                std::string(format) == "multisample" ? "archive" : folder.path().filename().string();
            expected.replace(expected.find("{f}"), 3, shownFolder);
            EXPECT_EQ(test::formatMessageOf([&] { importLibraryFile(folder / "library", instrument, 44100); }),
                      expected);
            EXPECT_FALSE(fs::exists(folder / "library" / "case.sf2"));
        }
    }
}

} // namespace
} // namespace brovane::sampler
