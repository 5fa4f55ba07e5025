// Every road that makes an SF2 of outside audio, against libgig's SF2 reader and our own: the page's save (of audio
// files and of a Korg multisample), the library's KMP import, SFZ, DLS, DecentSampler and multisample archives.
// Zones that play one file share one sample header, whatever loops they play; the rates, lengths and generator
// amounts no player takes are refused or held to the format's ranges on every road.
#include "app/formats/sample_limits.h"
#include "app/formats/standalone_kmp.h"
#include "app/sampler/import/dls_reader.h"
#include "app/sampler/import/instrument_import.h"
#include "app/sampler/import/tests/format_message.h"
#include "app/sampler/kmp_import.h"
#include "app/sampler/sample_tools.h"
#include "app/sampler/sampler_multisample.h"
#include "app/shell/translate.h"
#include "app/synth_model/kmp_library.h"
#include "app/synth_model/sound_font_bank.h"
#include "testing/instrument_file_fixtures.h"
#include "testing/korg_multisample_fixtures.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <libgig/RIFF.h>
#include <libgig/SF.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brovane::sampler {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Loop = std::optional<std::pair<int, int>>; // in the file's frames, end exclusive

// One zone of a road's instrument: a single key playing `file` (0 "tone.wav", 1 "other.wav").
struct Zone {
    // The roads write root key 60 or leave the root to the fixture, so a zone at another key is
    // transposed by its distance from the root.
    int key = 60;
    int file = 0;
    Loop loop;
    int tuneCents = 0;
};

// The one rate goes into both files, while their lengths are independent. A refused rate therefore
// concerns both, and a road must name the first.
struct Audio {
    int rate = 48000;
    std::vector<int> tone;
    std::vector<int> other;
    const std::vector<int>& frames(int file) const { return file == 0 ? tone : other; }
};

const char* fileName(int file)
{
    return file == 0 ? "tone.wav" : "other.wav";
}

// The period is counted in frames, not seconds, so the wave does not depend on the rate written
// into the file. With a period of 300, frame 75 is the peak of 12000.
std::vector<int> sine(std::size_t frames, double period)
{
    std::vector<int> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = static_cast<int>(std::lround(12000.0 * std::sin(6.283185307179586 * static_cast<double>(i) / period)));
    }
    return out;
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Both files are mono 16-bit PCM, two bytes a frame. The rate is written as given, even 1 Hz, so
// that refusing it is left to the road under test.
void writeAudio(const fs::path& folder, const Audio& audio)
{
    for (const int file : {0, 1}) {
        testing::writeBytes(folder / fileName(file),
                            testing::wavFile({testing::fmtChunk(1, 1, audio.rate, 16, 2),
                                              testing::wavChunk("data", testing::le16Bytes(audio.frames(file)))}));
    }
}

// Each road makes the SF2 bytes of the zones from the audio files in `folder`; a refusal is the format error of the
// road (the page's refusal of a file it reads becomes one too, with the reason it gives).
using Build = std::function<Bytes(const fs::path& folder, const Audio& audio, const std::vector<Zone>& zones)>;

// Reads both files once and then copies the zone read from the wanted file for every key, changing
// keys, tune and loop. It depends on the reader giving the zones in the order of the paths, as the
// file number is the index.
Bytes pageSave(const fs::path& folder, const Audio&, const std::vector<Zone>& zones)
{
    std::vector<RefusedAudioFile> refused;
    const std::vector<SamplerZone> read = readZonesFromFiles({folder / "tone.wav", folder / "other.wav"}, &refused);
    // The reader reports refused files in a list instead of throwing. Throwing the first reason
    // lets the tests compare the page with the import roads through the same message, and it keeps
    // the index below from meeting a shorter list of zones.
    if (!refused.empty()) {
        throw formats::KorgFormatException(formats::filledSourceText(refused.front().reason));
    }
    SamplerMultisample multisample = SamplerMultisample::create("Page");
    for (const Zone& z : zones) {
        SamplerZone zone = read.at(static_cast<std::size_t>(z.file)); // the same sample array, as KMP zones share it
        zone.lowKey = zone.highKey = z.key;
        zone.rootKey = 60;
        zone.tuneCents = z.tuneCents;
        zone.loop = z.loop.has_value();
        zone.loopStart = z.loop ? z.loop->first : 0;
        // Without a loop the end is set to the whole length, so the range stays valid although
        // looping is off.
        zone.loopEnd = z.loop ? z.loop->second : zone.frameCount();
        multisample.zones.push_back(zone);
    }
    return multisample.buildSoundFont();
}

Bytes sfzImport(const fs::path& folder, const Audio&, const std::vector<Zone>& zones)
{
    std::string text;
    for (const Zone& z : zones) {
        // The tune is split into whole semitones and the cents left over. Both operators round
        // towards zero, so the parts have the same sign and add up again: -150 becomes transpose
        // -1 and tune -50, and 100000 becomes transpose 1000 and tune 0.
        text += "<region> sample=" + std::string(fileName(z.file)) + " key=" + std::to_string(z.key) +
                " pitch_keycenter=60 transpose=" + std::to_string(z.tuneCents / 100) +
                " tune=" + std::to_string(z.tuneCents % 100);
        // SFZ names the last frame of the loop, while a Zone holds the frame after it. The loop
        // 1000 to 5001 is written as loop_end=5000.
        text += z.loop ? " loop_mode=loop_continuous loop_start=" + std::to_string(z.loop->first) +
                             " loop_end=" + std::to_string(z.loop->second - 1)
                       : std::string(" loop_mode=no_loop");
        text += "\n";
    }
    writeText(folder / "road.sfz", text);
    return importInstrumentFile(folder / "road.sfz", 48000).first;
}

// Writes one sample element for each zone, with the tune as a decimal number of semitones: 100000
// cents become 1000.000000.
Bytes decentSamplerImport(const fs::path& folder, const Audio&, const std::vector<Zone>& zones)
{
    std::string text = "<DecentSampler><groups><group>\n";
    for (const Zone& z : zones) {
        text += "<sample path=\"" + std::string(fileName(z.file)) + "\" rootNote=\"60\" loNote=\"" +
                std::to_string(z.key) + "\" hiNote=\"" + std::to_string(z.key) + "\" tuning=\"" +
                std::to_string(z.tuneCents / 100.0) + "\"";
        // The loop end is inclusive here as in SFZ, hence the one frame taken off.
        text += z.loop ? " loopStart=\"" + std::to_string(z.loop->first) + "\" loopEnd=\"" +
                             std::to_string(z.loop->second - 1) + "\" loopEnabled=\"true\""
                       : std::string(" loopEnabled=\"false\"");
        text += "/>\n";
    }
    writeText(folder / "road.dspreset", text + "</group></groups></DecentSampler>\n");
    return importInstrumentFile(folder / "road.dspreset", 48000).first;
}

// Builds an archive of the XML description and both audio files. Unlike the SFZ and DecentSampler
// roads, which refer to files lying beside them, this one carries the audio inside.
Bytes multisampleImport(const fs::path& folder, const Audio&, const std::vector<Zone>& zones)
{
    std::string text = "<multisample name=\"Road\">\n";
    for (const Zone& z : zones) {
        text += "<sample file=\"" + std::string(fileName(z.file)) + "\" tune=\"" + std::to_string(z.tuneCents / 100.0) +
                "\"><key low=\"" + std::to_string(z.key) + "\" high=\"" + std::to_string(z.key) + "\" root=\"60\"/>";
        // The stop of a loop is exclusive in this format, so the end goes in unchanged. Taking one
        // frame off, as the two roads above do, would shorten the loops and fail the comparison.
        text += z.loop ? "<loop mode=\"loop\" start=\"" + std::to_string(z.loop->first) + "\" stop=\"" +
                             std::to_string(z.loop->second) + "\"/>"
                       : std::string("<loop mode=\"off\"/>");
        text += "</sample>\n";
    }
    text += "</multisample>\n";
    // Reads back what writeAudio put in the folder, so the audio must have been written before
    // this road is built.
    const auto fileBytes = [&](const char* name) {
        std::ifstream in(folder / name, std::ios::binary);
        return formats::ByteVector(std::istreambuf_iterator<char>(in), {});
    };
    testing::writeBytes(folder / "road.multisample",
                        testing::zipArchive({{{"multisample.xml", formats::ByteVector(text.begin(), text.end())},
                                              {"tone.wav", fileBytes("tone.wav")},
                                              {"other.wav", fileBytes("other.wav")}}}));
    return importInstrumentFile(folder / "road.multisample", 48000).first;
}

// Takes the frames straight from memory and leaves the folder alone, since a DLS file holds its
// waves itself. The wave number of a region is the file number, so the two waves must stay in this
// order.
Bytes dlsImport(const fs::path&, const Audio& audio, const std::vector<Zone>& zones)
{
    testing::DlsSpec spec;
    spec.waves = {testing::dlsWave(audio.tone, audio.rate), testing::dlsWave(audio.other, audio.rate)};
    testing::DlsInstrumentSpec instrument{"Road", 0, 0, {}};
    for (const Zone& z : zones) {
        testing::DlsRegionSpec region;
        region.keyLow = region.keyHigh = z.key;
        region.wave = static_cast<std::uint32_t>(z.file);
        // The tune is first brought into 16 bits, so a request for 100000 cents reaches the
        // importer as 32767. The exact tune check in the test of rates, lengths and tunes leaves
        // this road out; its generator ranges are still checked.
        region.fineTune = std::clamp(z.tuneCents, -32768, 32767);
        if (z.loop) {
            // DLS stores a loop as start and length: 70000 to 90000 becomes 70000 and 20000.
            region.loop = std::pair{static_cast<std::uint32_t>(z.loop->first),
                                    static_cast<std::uint32_t>(z.loop->second - z.loop->first)};
        }
        instrument.regions.push_back(region);
    }
    spec.instruments = {instrument};
    return importDls(testing::dlsFile(spec), "road", 48000).first;
}

// The tests go through this table, so a new road needs just a builder and a row. The two texts are
// templates still to be filled, and the page has its own. A DLS wave is refused by its number,
// counted from 1, as it has no file name.
const struct Road {
    const char* name;
    Build build;
    std::string refusedName; // how the road names the first file in its refusals
    const char* rateText;
    const char* shortText;
} roads[] = {
    {"page", pageSave, "tone.wav", formats::sampleRateNotTakenText, formats::shortSampleNotTakenText},
    {"sfz", sfzImport, "tone.wav", sampleRateOutsideText, shortSampleText},
    {"dspreset", decentSamplerImport, "tone.wav", sampleRateOutsideText, shortSampleText},
    {"multisample", multisampleImport, "tone.wav", sampleRateOutsideText, shortSampleText},
    {"dls", dlsImport, "#1", sampleRateOutsideText, shortSampleText},
};

// Every instrument generator amount of the file, by its number, checked against the range SF2 2.04 gives it.
void expectGeneratorsInRange(const Bytes& bytes)
{
    // The key is the generator number and the pair its lowest and highest amount, both allowed.
    // Generators missing from the table pass unchecked, so a newly written one needs a row here to
    // be covered.
    const std::map<int, std::pair<int, int>> ranges = {
        {8, {1500, 13500}},   {9, {0, 960}},        {11, {-12000, 12000}}, {17, {-500, 500}},    {34, {-12000, 8000}},
        {35, {-12000, 5000}}, {36, {-12000, 8000}}, {37, {0, 1440}},       {38, {-12000, 8000}}, {48, {0, 1440}},
        {51, {-120, 120}},    {52, {-99, 99}},      {58, {0, 127}},        {45, {0, 32767}},     {50, {0, 32767}},
    };
    const std::string image(bytes.begin(), bytes.end());
    // The chunk is found by searching the raw bytes for its id. The size follows 4 bytes after the
    // id as a little-endian 32-bit number, put together from two halves, and the records begin at
    // 8.
    const std::size_t at = image.find("igen");
    ASSERT_NE(at, std::string::npos);
    const auto u16 = [&](std::size_t i) { return bytes[i] | (bytes[i + 1] << 8); };
    const std::size_t size = u16(at + 4) | (u16(at + 6) << 16);
    // A record is four bytes, two for the generator and two for the amount. The condition asks for
    // a whole record, so a size that is not a multiple of four does not lead to reading past the
    // chunk.
    for (std::size_t i = at + 8; i + 4 <= at + 8 + size; i += 4) {
        const int op = u16(i);
        // Amounts are read as signed. A coarse loop offset that went below 0 shows up as a
        // negative number and fails the lower bound of 0 in the table.
        const auto amount = static_cast<std::int16_t>(u16(i + 2));
        if (const auto range = ranges.find(op); range != ranges.end()) {
            EXPECT_GE(amount, range->second.first) << "generator " << op;
            EXPECT_LE(amount, range->second.second) << "generator " << op;
        }
    }
}

// Loops far apart on one file: a zone whose loop lies more than 32768 frames before another's is where an offset
// below 0 would need a negative coarse part.
std::vector<Zone> sharedZones()
{
    std::vector<Zone> zones;
    for (int key = 0; key < 96; ++key) {
        // The keys take turns at a late loop, an early loop and none, 32 of each. Adding the key
        // makes the looped ranges differ from zone to zone: key 0 loops 70000-90000, key 1 loops
        // 1000-5001 and key 3 loops 70003-90000, so sharing a header by equal loops would not be
        // enough.
        Zone zone{key, 0, std::nullopt, 0};
        if (key % 3 == 0) {
            zone.loop = std::pair{70'000 + key, 90'000};
        }
        else if (key % 3 == 1) {
            zone.loop = std::pair{1'000, 5'000 + key};
        }
        zones.push_back(zone);
    }
    // The second file gets one looped and one plain zone, which makes 98 zones over two files.
    zones.push_back({100, 1, std::pair{100, 11'000}, 0});
    zones.push_back({101, 1, std::nullopt, 0});
    return zones;
}

// Checks the same bytes with our parser and with libgig, finding the wanted zone by its low key.
// The zones must therefore have different keys, as a repeated one would replace the earlier in the
// map. A failed ASSERT leaves this function alone, so the caller goes on to its next road.
void expectSharedHeaders(const Bytes& bytes, const std::vector<Zone>& zones, const Audio& audio, const fs::path& folder)
{
    // One header a file, so the file is about the samples' size.
    const double samplesBytes = 2.0 * static_cast<double>(audio.tone.size() + audio.other.size());
    // The two files make 112000 frames or 224000 bytes, so the tolerance is 11200. One needless
    // copy of even the shorter file would add 24000 bytes and fail.
    EXPECT_NEAR(static_cast<double>(bytes.size()), samplesBytes, 0.05 * samplesBytes);
    expectGeneratorsInRange(bytes);
    std::map<int, Zone> byKey;
    for (const Zone& zone : zones) {
        byKey[zone.key] = zone;
    }

    const auto bank = synth_model::parseSoundFont("road", bytes);
    ASSERT_EQ(bank->presets().size(), 1u);
    const std::vector<synth_model::SoundFontZone>& read = bank->presets()[0].zones;
    ASSERT_EQ(read.size(), zones.size());
    for (const synth_model::SoundFontZone& zone : read) {
        const Zone& wanted = byKey.at(zone.keyLow);
        SCOPED_TRACE(zone.keyLow);
        // Positions are compared relative to the start of the zone, because the samples lie one
        // after another in the bank. The length must be that of the whole file, whatever part of
        // it the zone loops.
        EXPECT_EQ(zone.end - zone.start, static_cast<int>(audio.frames(wanted.file).size()));
        ASSERT_EQ(zone.loopOn, wanted.loop.has_value());
        if (wanted.loop) {
            EXPECT_EQ(zone.loopStart - zone.start, wanted.loop->first);
            EXPECT_EQ(zone.loopEnd - zone.start, wanted.loop->second);
        }
    }

    const fs::path file = folder / "written.sf2";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that libgig cannot read throws. Catching it here reports the reader's own message as
    // a failure of this road and lets the others run.
    try {
        RIFF::File riff(file.string());
        // The SF2 reader works on the RIFF object through a pointer, so that object is declared
        // first and destroyed last.
        sf2::File sf2(&riff);
        EXPECT_EQ(sf2.GetSampleCount(), 2);
        ASSERT_EQ(sf2.GetInstrumentCount(), 1);
        sf2::Instrument* instrument = sf2.GetInstrument(0);
        ASSERT_EQ(instrument->GetRegionCount(), static_cast<int>(zones.size()));
        for (int r = 0; r < instrument->GetRegionCount(); ++r) {
            sf2::Region* region = instrument->GetRegion(r);
            const Zone& wanted = byKey.at(region->loKey);
            SCOPED_TRACE(region->loKey);
            ASSERT_NE(region->GetSample(), nullptr);
            EXPECT_EQ(region->GetSample()->End - region->GetSample()->Start, audio.frames(wanted.file).size());
            ASSERT_EQ(region->HasLoop, wanted.loop.has_value());
            if (wanted.loop) {
                // libgig's loop points are compared with the file's frames directly, without
                // subtracting the sample start as for our parser above.
                EXPECT_EQ(region->LoopStart, static_cast<unsigned>(wanted.loop->first));
                EXPECT_EQ(region->LoopEnd, static_cast<unsigned>(wanted.loop->second));
            }
        }
    }
    catch (const RIFF::Exception& error) {
        ADD_FAILURE() << "libgig refused the file: " << error.Message;
    }
}

TEST(SamplerRoadsPeer, ZonesOfOneFileShareItsHeaderWithTheirOwnLoopsOnEveryRoad)
{
    const Audio audio{48000, sine(100'000, 109.0), sine(12'000, 55.0)};
    const std::vector<Zone> zones = sharedZones();
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // A fresh folder for each road keeps the files of one from being picked up by the next.
        const testing::ScratchFolder folder;
        writeAudio(folder.path(), audio);
        Bytes bytes;
        ASSERT_EQ(test::formatMessageOf([&] { bytes = road.build(folder.path(), audio, zones); }), "(no error)");
        expectSharedHeaders(bytes, zones, audio, folder.path());
    }
}

// A Korg multisample of one fixed-pitch zone over every key and one ordinary zone: the page's import and save and
// the library's KMP import both write each KSF once.
TEST(SamplerRoadsPeer, AKorgMultisampleIsWrittenWithEachSampleOnceByThePageAndTheLibrary)
{
    const testing::ScratchFolder folder;
    const std::vector<int> tone = sine(40'000, 109.0);
    const std::vector<int> low = sine(20'000, 300.0);
    const auto ksf = [](const std::string& name, const std::vector<int>& frames, std::uint32_t loopStart) {
        testing::KsfSpec spec;
        spec.name = name;
        spec.frames.assign(frames.begin(), frames.end());
        spec.sampleRate = 48000;
        spec.loopStart = loopStart;
        return testing::ksfBytes(spec);
    };
    fs::create_directories(folder / "Road");
    testing::writeBytes(folder / "Road" / "TONE.KSF", ksf("Tone", tone, 30'000));
    testing::writeBytes(folder / "Road" / "LOW.KSF", ksf("Low", low, 100));
    // The first zone is fixed in pitch and reaches from key 0 to 99; the second takes the rest,
    // 100 to 127.
    testing::writeBytes(folder / "Road.KMP",
                        testing::kmpBytes("Road", {{60, true, 99, 0, "TONE.KSF"}, {40, false, 127, 0, "LOW.KSF"}}));
    const std::optional<formats::StandaloneKmp> kmp = formats::readStandaloneKmp(folder / "Road.KMP");
    ASSERT_TRUE(kmp);
    SamplerMultisample page = SamplerMultisample::create("Road");
    page.zones = samplerZonesOfKmp(*kmp);
    // The fixed-pitch zone is expected as one zone for each of its 100 keys, and the ordinary zone
    // adds one more. This is the case where writing a sample with every zone would repeat it a
    // hundred times.
    ASSERT_EQ(page.zones.size(), 101u);
    const synth_model::KmpLibrary library = synth_model::buildKmpLibrary(folder.path(), "Road");
    ASSERT_EQ(library.used, 1);
    // 60000 frames make 120000 bytes, so the tolerance is 6000, well below the 40000 bytes a
    // second copy of the shorter sample would add.
    const double samplesBytes = 2.0 * static_cast<double>(tone.size() + low.size());
    const struct {
        const char* road;
        Bytes bytes;
    } written[] = {{"page", page.buildSoundFont()}, {"library", library.bytes}};
    for (const auto& [road, bytes] : written) {
        SCOPED_TRACE(road);
        EXPECT_NEAR(static_cast<double>(bytes.size()), samplesBytes, 0.05 * samplesBytes);
        expectGeneratorsInRange(bytes);
        const fs::path file = folder / (std::string(road) + ".sf2");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        RIFF::File riff(file.string());
        sf2::File sf2(&riff);
        EXPECT_EQ(sf2.GetSampleCount(), 2);
        sf2::Instrument* instrument = sf2.GetInstrument(0);
        ASSERT_EQ(instrument->GetRegionCount(), 101);
        for (int r = 0; r < instrument->GetRegionCount(); ++r) {
            sf2::Region* region = instrument->GetRegion(r);
            // The low key tells the zones apart: up to 99 they come from the fixed one and play
            // TONE.KSF, and the one at 100 plays LOW.KSF. Both loops must end at the last frame of
            // their sample.
            const bool fixed = region->loKey <= 99;
            EXPECT_EQ(region->LoopStart, fixed ? 30'000u : 100u) << region->loKey;
            EXPECT_EQ(region->LoopEnd, fixed ? tone.size() : low.size()) << region->loKey;
        }
        const auto bank = synth_model::parseSoundFont(road, bytes);
        EXPECT_EQ(bank->presets().at(0).zones.size(), 101u);
    }
}

// Builds the expected message with the translator itself, so the tests compare the template and
// its values without repeating any wording.
std::string filled(const char* text, const std::map<std::string, std::string>& params)
{
    shell::TextParams list;
    for (const auto& [key, value] : params) {
        list.push_back({key, value});
    }
    return shell::translate(text, list);
}

// Rates no player takes and samples too short to play are refused on every road by the file's name, and a tune past
// the format's range is written as its largest.
TEST(SamplerRoadsPeer, RatesLengthsAndTunesOutsideTheFormatOnEveryRoad)
{
    // Lengths of 7 and 8 frames stand on either side of the shortest one taken. The tunes of 1000
    // semitones lie far outside the format and must be held to it, not refused.
    const struct {
        const char* what;
        int rate;
        std::size_t frames;
        int tuneCents;
        bool rateRefused;
        bool tooShort;
    } cases[] = {
        {"1 Hz", 1, 2000, 0, true, false},
        {"999 Hz", 999, 2000, 0, true, false},
        {"384001 Hz", 384'001, 2000, 0, true, false},
        {"7 frames", 48000, 7, 0, false, true},
        {"8 frames", 48000, 8, 0, false, false},
        {"1000 semitones up", 48000, 2000, 100'000, false, false},
        {"1000 semitones down", 48000, 2000, -100'000, false, false},
    };
    for (const Road& road : roads) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(road.name) + ", " + c.what);
            const testing::ScratchFolder folder;
            // Just the first file has the length under test. The second is long enough, so a
            // refusal for shortness has to name the first.
            const Audio audio{c.rate, sine(c.frames, 50.0), sine(2000, 50.0)};
            writeAudio(folder.path(), audio);
            const std::vector<Zone> zones = {{60, 0, std::nullopt, c.tuneCents}, {61, 1, std::nullopt, 0}};
            Bytes bytes;
            const std::string message = test::formatMessageOf([&] { bytes = road.build(folder.path(), audio, zones); });
            if (c.rateRefused) {
                EXPECT_EQ(message, filled(road.rateText, {{"n", road.refusedName}, {"r", std::to_string(c.rate)}}));
                continue;
            }
            if (c.tooShort) {
                // The message states the length found and the smallest one taken, the latter from
                // the shared constant so that a changed limit is followed here.
                EXPECT_EQ(message, filled(road.shortText, {{"n", road.refusedName},
                                                           {"k", std::to_string(c.frames)},
                                                           {"m", std::to_string(formats::minPlayableFrames)}}));
                continue;
            }
            ASSERT_EQ(message, "(no error)");
            expectGeneratorsInRange(bytes);
            const fs::path file = folder / "written.sf2";
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            RIFF::File riff(file.string());
            sf2::File sf2(&riff);
            sf2::Instrument* instrument = sf2.GetInstrument(0);
            ASSERT_EQ(instrument->GetRegionCount(), 2);
            const auto bank = synth_model::parseSoundFont("road", bytes);
            const synth_model::SoundFontZone& zone = bank->presets().at(0).zones.at(0);
            // 12099 is 120 semitones and 99 cents, the ends of the ranges of generators 51 and 52
            // in the table above. Key 60 is also the root, so no transposition enters this number.
            if (c.tuneCents != 0 && std::string(road.name) != "dls") {
                EXPECT_EQ(zone.tuneCents, c.tuneCents > 0 ? 12099 : -12099);
            }
        }
    }
}

// A KSF at a rate no player takes, or too short to play, is left out of the page's import and of the library's, by
// its name with the reason.
TEST(SamplerRoadsPeer, KsfFilesOutsideTheRatesOrTooShortAreLeftOutByName)
{
    // The value is what the refusal must report: the rate for a refused rate and the number of
    // frames for a short sample. The largest signed 32-bit rate must come back unchanged.
    const struct {
        int rate;
        std::size_t frames;
        formats::SampleRefusal::Kind kind;
        long long value;
    } cases[] = {
        {1, 2000, formats::SampleRefusal::Kind::rate, 1},
        {0x7FFFFFFF, 2000, formats::SampleRefusal::Kind::rate, 0x7FFFFFFF},
        {384'001, 2000, formats::SampleRefusal::Kind::rate, 384'001},
        {48000, 7, formats::SampleRefusal::Kind::tooShort, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const testing::ScratchFolder folder;
        testing::KsfSpec bad;
        const std::vector<int> frames = sine(c.frames, 50.0);
        bad.frames.assign(frames.begin(), frames.end());
        bad.sampleRate = c.rate;
        testing::KsfSpec good;
        const std::vector<int> goodFrames = sine(2000, 50.0);
        good.frames.assign(goodFrames.begin(), goodFrames.end());
        good.sampleRate = 48000;
        fs::create_directories(folder / "Road");
        testing::writeBytes(folder / "Road" / "BAD.KSF", testing::ksfBytes(bad));
        testing::writeBytes(folder / "Road" / "GOOD.KSF", testing::ksfBytes(good));
        // The refused file takes keys 0 to 60 and the good one 61 to 127.
        testing::writeBytes(folder / "Road.KMP", testing::kmpBytes("Road", {{60, false, 60, 0, "BAD.KSF"},
                                                                            {72, false, 127, 0, "GOOD.KSF"}}));
        std::optional<formats::SampleRefusal> refusal;
        // Read directly, the file gives no sample and the reason comes back through the second
        // argument.
        EXPECT_FALSE(formats::readKsfSample(folder / "Road" / "BAD.KSF", &refusal));
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->kind, c.kind);
        EXPECT_EQ(refusal->value, c.value);
        const std::optional<formats::StandaloneKmp> kmp = formats::readStandaloneKmp(folder / "Road.KMP");
        ASSERT_TRUE(kmp);
        // A refused sample does not remove its zone from the KMP: the zone keeps its place, with
        // the reason instead of a sample, so index 1 is still the good one.
        ASSERT_EQ(kmp->zones.size(), 2u);
        EXPECT_FALSE(kmp->zones[0].sample);
        ASSERT_TRUE(kmp->zones[0].refusal);
        EXPECT_EQ(kmp->zones[0].refusal->value, c.value);
        EXPECT_TRUE(kmp->zones[1].sample);
        // The page takes the readable zone alone; the library likewise.
        EXPECT_EQ(samplerZonesOfKmp(*kmp).size(), 1u);
        const synth_model::KmpLibrary library = synth_model::buildKmpLibrary(folder.path(), "Road");
        ASSERT_EQ(library.used, 1);
        ASSERT_EQ(library.refused.size(), 1u);
        EXPECT_EQ(library.refused[0].first, "BAD.KSF");
        EXPECT_EQ(library.refused[0].second.value, c.value);
        // The lambda runs at once, writing the file and closing it before it returns the path, so
        // the reader finds it complete.
        RIFF::File riff([&] {
            const fs::path file = folder / "library.sf2";
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(library.bytes.data()),
                       static_cast<std::streamsize>(library.bytes.size()));
            return file.string();
        }());
        sf2::File sf2(&riff);
        // One sample is left, as the refused one must not leave a header behind.
        EXPECT_EQ(sf2.GetSampleCount(), 1);
    }
}

} // namespace
} // namespace brovane::sampler
