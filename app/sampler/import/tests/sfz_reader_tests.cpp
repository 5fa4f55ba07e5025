// Note names, the SFZ header scan, and SFZ instruments read from files into the pool and one preset.
#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/sfz_reader.h"
#include "app/sampler/import/tests/format_message.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace brovane::sampler {
namespace {

using formats::ByteVector;
using namespace brovane::testing;

TEST(SfzReader, NoteNamesAndNumbers)
{
    // With c4 at 60 a note is (octave + 1) * 12 plus its step: a#3 is 48 + 10 = 58, bb3 is 48 + 11
    // - 1 = 58 and e#4 is 60 + 5 = 65. Spaces around the text are ignored. Numbers outside 0..127
    // are clamped, and so is an octave too long for an int.
    const std::pair<const char*, int> notes[] = {
        {"c4", 60},   {"C-1", 0},   {"a#3", 58}, {"bb3", 58}, {"Bb3", 58},           {"e#4", 65}, {"61", 61},
        {" 61 ", 61}, {"200", 127}, {"-5", 0},   {"g9", 127}, {"c99999999999", 127}, {" d2 ", 38}};
    for (const auto& [text, note] : notes) {
        EXPECT_EQ(parseNoteName(text), note) << text;
    }
    // The flat sign must be a small b, so cB3 is refused although Bb3 above is read. A sign
    // without octave digits, a fraction and an empty text are refused too, and the message repeats
    // the text as given.
    for (const char* bad : {"$KEY", "h4", "cB3", "c", "", "c4.5", "c#-"}) {
        EXPECT_EQ(test::formatMessageOf([&] { parseNoteName(bad); }), std::string("Notë e panjohur: ") + bad);
    }
}

TEST(SfzReader, HeadersScopeTheirOpcodes)
{
    const SfzScan scan = scanSfz("// a comment line\n"
                                 "#define $KEY 60\n"
                                 "<global> ampeg_release=1.5\r\n"
                                 "<group> lovel=10 // trailing comment\n"
                                 "<region> sample=Grand Piano C4.wav lokey=c4\n"
                                 "<group> hivel=90\n"
                                 "<global> volume=-6\n"
                                 "<master> tune=50\n"
                                 "<region>sample=b.wav key=$KEY<region> SAMPLE=c.wav\n"
                                 "<control> default_path=samples\\\n");
    ASSERT_EQ(scan.regions.size(), 3u);
    // The region collects its global, its group and its own opcodes. A value may contain spaces:
    // the sample name runs on until the next opcode, lokey=, begins. The // comment and the
    // carriage return do not end up in a value.
    EXPECT_EQ(
        scan.regions[0],
        (SfzOpcodes{{"ampeg_release", "1.5"}, {"lovel", "10"}, {"sample", "Grand Piano C4.wav"}, {"lokey", "c4"}}));
    // The second group replaced the first; the second global added to it; the master header's tune went nowhere.
    EXPECT_EQ(scan.regions[1],
              (SfzOpcodes{
                  {"ampeg_release", "1.5"}, {"volume", "-6"}, {"hivel", "90"}, {"sample", "b.wav"}, {"key", "$KEY"}}));
    // This header follows key=$KEY with no space, so "<" ends a value, and the opcode's name is
    // folded to lower case. The #define is not applied: $KEY stays as written in the region
    // before.
    EXPECT_EQ(scan.regions[2].at("sample"), "c.wav");
    EXPECT_EQ(scan.control, (SfzOpcodes{{"default_path", "samples\\"}}));
    // Opcodes ahead of the first header belong to nothing, and a master header makes no region.
    EXPECT_TRUE(scanSfz("sample=a.wav <master> x=1").regions.empty());
}

struct Instrument {
    ScratchFolder folder;

    void write(const std::string& name, const ByteVector& bytes) const
    {
        // Names such as samples/a.wav need their folder first; a folder that already exists is no
        // error.
        std::filesystem::create_directories((folder / name).parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a reader opens the file. Writing the same name again replaces the earlier
        // content.
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::path sfz(const std::string& text, const std::string& name = "piano.sfz") const
    {
        write(name, ByteVector(text.begin(), text.end()));
        return folder / name;
    }
};

// A mono 16-bit WAV of `frames` frames, with a smpl chunk (root 64, -50 cents, a loop) when asked.
ByteVector toneWav(int frames, bool withSmpl = false, int rate = 44100)
{
    std::vector<int> values(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // A ramp from -1000 to at most 999, which stays well inside 16 bits.
        values[static_cast<std::size_t>(i)] = (i * 37) % 2000 - 1000;
    }
    std::vector<ByteVector> chunks = {fmtChunk(1, 1, rate, 16, 2)};
    if (withSmpl) {
        // The chunk is 36 bytes of header and one loop record of 24. Its fields are little-endian
        // and the values set here, apart from the fraction, are below 256, so one byte each is
        // enough.
        ByteVector smpl(60, 0);
        smpl[12] = 64;
        smpl[19] = 0x80; // fraction 0x80000000: -50 cents
        smpl[28] = 1;
        smpl[44] = 120; // loop 120..159
        smpl[48] = 159;
        chunks.push_back(wavChunk("smpl", smpl));
    }
    chunks.push_back(wavChunk("data", le16Bytes(values)));
    return wavFile(chunks);
}

TEST(SfzReader, RegionsBecomeZonesOverSharedPoolSamples)
{
    const Instrument instrument;
    instrument.write("samples/a.wav", toneWav(400, true));
    instrument.write("samples/b.wav", toneWav(300));
    const SfzInstrument read = readSfzInstrument(
        instrument.sfz("<control> default_path=samples\\\n"
                       "<group> ampeg_release=0.7\n"
                       "<region> sample=a.wav key=61 tune=12.5 volume=-6 pan=-100\n"
                       "<region> sample=a.wav lokey=c4 hikey=c5 pitch_keycenter=sample transpose=-2 volume=+3 pan=150\n"
                       "<region> sample=a.wav offset=100 end=199 loop_start=150 loop_end=179 loop_mode=loop_continuous "
                       "lovel=20 hivel=90\n"
                       "<region> sample=a.wav loop_mode=one_shot key=61 pitch_keycenter=60\n"
                       "<region> sample=b.wav offset=100 end=199 loop_mode=loop_sustain\n"
                       "<region> sample=*sine\n"
                       "<region> sample=b.wav trigger=release\n"
                       "<region> lokey=10\n"));
    EXPECT_EQ(read.name, "piano");
    ASSERT_EQ(read.presets.size(), 1u);
    EXPECT_EQ(read.presets[0].bank, 1);
    const auto& zones = read.presets[0].zones;
    // Eight regions give five zones: the built-in *sine, the release trigger and the region
    // without a sample are passed over without an error.
    ASSERT_EQ(zones.size(), 5u);
    ASSERT_EQ(read.pool.windowCount(), 3u); // a.wav whole, a.wav 100..200, b.wav 100..200

    // key=61 sets both ends of the range and the root, so the root 64 in the file's smpl chunk is
    // not used.
    EXPECT_EQ((std::tuple{zones[0].keyLow, zones[0].keyHigh, zones[0].rootKey}), (std::tuple{61, 61, 61}));
    EXPECT_EQ(zones[0].tuneCents, 0);
    EXPECT_EQ(zones[0].attenuationCb, 150); // 6 dB at the generator's 0.4 cB a step
    EXPECT_EQ(zones[0].pan, -1.0);
    EXPECT_EQ(zones[0].release, 0.7);
    EXPECT_TRUE(zones[0].loopOn); // no loop_mode, and the file's loop lies in the window

    EXPECT_EQ((std::tuple{zones[1].keyLow, zones[1].keyHigh, zones[1].rootKey}), (std::tuple{60, 72, 64}));
    // The root comes from the file here, and its -50 cents come with it: -2 semitones are -200,
    // and -200 - 50 = -250. In the first zone, with its root given by key, those cents are not
    // added.
    EXPECT_EQ(zones[1].tuneCents, -250);
    // A volume of +3 dB gives no negative attenuation, it stops at 0. In the same way the pan of
    // 150 is held at 1.0 below.
    EXPECT_EQ(zones[1].attenuationCb, 0);
    EXPECT_EQ(zones[1].pan, 1.0);
    EXPECT_EQ(zones[0].sampleIndex, zones[1].sampleIndex);

    // The window 100..200 with the region's own loop; the window itself keeps the loop its file gave.
    const auto looped = static_cast<std::size_t>(zones[2].sampleIndex);
    EXPECT_EQ(read.pool.origins[looped], read.pool.origins[static_cast<std::size_t>(zones[0].sampleIndex)]);
    EXPECT_EQ(read.pool.startOffsets[looped], 100);
    // The end opcode names the last frame played, so 100..199 makes 100 frames.
    EXPECT_EQ(read.pool.window(looped).size(), 100u);
    // Loop points are counted from the window's start and the second one is exclusive: 150 - 100 =
    // 50 and 179 + 1 - 100 = 80. The file's own loop 120..159 becomes 20 and 60 in the same way.
    EXPECT_EQ(read.pool.loops[looped], (std::pair{50, 80}));
    EXPECT_EQ(read.pool.loops[1], (std::pair{20, 60}));
    EXPECT_EQ((std::tuple{zones[2].velocityLow, zones[2].velocityHigh}), (std::tuple{20, 90}));
    EXPECT_TRUE(zones[2].loopOn);

    // one_shot wins over the loop in the file, and pitch_keycenter=60 wins over the root that
    // key=61 would give.
    EXPECT_FALSE(zones[3].loopOn);
    EXPECT_EQ(zones[3].rootKey, 60);

    EXPECT_TRUE(zones[4].loopOn); // asked for, but b.wav has no loop: finishing clears it
    const ImportResult finished = finishImportedInstrument(read.name, read.pool, read.presets, std::nullopt);
    EXPECT_FALSE(finished.first.empty());
}

TEST(SfzReader, InstrumentsThatGiveNothingOrNameNoFileAreRefused)
{
    const Instrument instrument;
    instrument.write("a.wav", toneWav(10));
    std::filesystem::create_directory(instrument.folder / "folder.wav");
    // Opening a pipe for reading waits for a writer, and there is none here. The reader has to
    // refuse it by its file type before opening it, or this test would hang.
    ASSERT_EQ(::mkfifo((instrument.folder / "pipe.wav").c_str(), 0600), 0);
    const struct {
        const char* text;
        // A std::string, because one of the messages contains the scratch folder's name, known
        // only at run time.
        std::string message;
    } cases[] = {
        {"sample=a.wav", "SFZ pa asnjë region"},
        {"<region> sample=*saw <region> lokey=1", "SFZ pa samples"},
        {"<region> sample=missing.wav",
         test::notInFolderMessage("missing.wav", instrument.folder.path().filename().string())},
        {"<region> sample=folder.wav", "Mungon sample-i: folder.wav"},
        {"<region> sample=pipe.wav", "Mungon sample-i: pipe.wav"},
        {"<region> sample=/etc/passwd", "Mungon sample-i: passwd"},
        {"<region> sample=a.wav lokey=$KEY", "Notë e panjohur: $KEY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case writes its text over the same piano.sfz. The messages tell a text without a
        // region from regions that yield no sample, and an absolute path is reported by its file
        // name only.
        EXPECT_EQ(test::formatMessageOf([&] { readSfzInstrument(instrument.sfz(c.text)); }), c.message);
    }
}

} // namespace
} // namespace brovane::sampler
