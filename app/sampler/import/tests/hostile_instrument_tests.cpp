// Instruments built to hurt the import: sample headers with rates no instrument plays, windows without frames,
// sample paths with control characters, pipes, devices and links that leave the instrument's folder, and library
// folders that cannot be made. Each is a clear refusal in the program's own words or a result bounded by its input,
// and nothing is written anywhere but the library folder.
#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/audio_probe.h"
#include "app/sampler/import/audio_readers.h"
#include "app/sampler/import/dls_reader.h"
#include "app/sampler/import/instrument_import.h"
#include "app/sampler/import/kontakt/kontakt_samples.h"
#include "app/sampler/import/sfz_reader.h"
#include "app/sampler/import/tests/format_message.h"
#include "app/shell/translate.h"
#include "app/synth_model/sound_font_bank.h"
#include "platform/text.h"
#include "testing/instrument_file_fixtures.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

namespace brovane::sampler {
namespace {

namespace fs = std::filesystem;
using formats::ByteVector;
using test::formatMessageOf;
using namespace brovane::testing;

std::string withParams(std::string text, const std::vector<std::pair<std::string, std::string>>& params)
{
    for (const auto& [name, value] : params) {
        const std::string key = "{" + name + "}";
        text.replace(text.find(key), key.size(), value);
    }
    return text;
}

void writeBytes(const fs::path& path, const ByteVector& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ByteVector monoWav(int rate, std::size_t frames)
{
    return wavFile({fmtChunk(1, 1, rate, 16, 2), wavChunk("data", ByteVector(2 * frames, 1))});
}

// The process's peak resident memory so far, in KiB.
long peakMemoryKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            names.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each case is one SFZ region over files of the instrument's folder; the import either refuses with the message
// or writes one SF2 no larger than the stated multiple of what it read.
TEST(HostileInstruments, SfzRegionsAreRefusedClearlyOrBoundedByTheirInput)
{
    const ScratchFolder scratch;
    const fs::path outside = scratch / "outside";
    const fs::path instrument = scratch / "lib" / "Programs";
    writeBytes(outside / "private.wav", monoWav(44100, 64));
    writeBytes(instrument / "secret.dat", monoWav(44100, 64));
    // 44 KB saying 1 Hz: converted as it says, it would be 4 GB of frames.
    writeBytes(instrument / "one-hertz.wav", monoWav(1, 22'000));
    writeBytes(instrument / "fast.wav", monoWav(1'000'000, 64));
    writeBytes(instrument / "top.wav", monoWav(384'000, 3840));
    writeBytes(instrument / "low.wav", monoWav(1000, 100));
    writeBytes(instrument / "short.wav", monoWav(48000, 100));
    writeBytes(instrument / "single.wav", monoWav(384'000, 1));
    writeBytes(instrument / "seven.wav", monoWav(48'000, 7));
    writeBytes(instrument / "eight.wav", monoWav(48'000, 8));
    writeBytes(instrument / "empty.wav", wavFile({fmtChunk(1, 1, 44100, 16, 2), wavChunk("data", {})}));
    writeBytes(scratch / "lib" / "Samples" / "beside.wav", monoWav(48000, 480));
    ASSERT_EQ(::mkfifo((instrument / "pipe.wav").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", instrument / "zero.wav");
    fs::create_symlink(outside / "private.wav", instrument / "away.wav");
    fs::create_symlink("short.wav", instrument / "near.wav");

    const auto refusal = [](const char* text, const std::string& name,
                            std::vector<std::pair<std::string, std::string>> more = {}) {
        more.insert(more.begin(), {"n", name});
        return withParams(text, more);
    };
    const std::string rtl = "\xE2\x80\xAE"
                            "vaw.wav";
    const struct {
        std::string region;
        std::string message; // empty: the import succeeds
        std::size_t bytesPerInputByte = 0;
    } cases[] = {
        {"sample=one-hertz.wav", refusal(sampleRateOutsideText, "one-hertz.wav", {{"r", "1"}})},
        {"sample=fast.wav", refusal(sampleRateOutsideText, "fast.wav", {{"r", "1000000"}})},
        {"sample=low.wav", "", 100},
        {"sample=top.wav", "", 2},
        {"sample=short.wav offset=100", refusal(emptySampleText, "short.wav")},
        {"sample=short.wav offset=5000 end=6000", refusal(emptySampleText, "short.wav")},
        {"sample=empty.wav", refusal(namedWavWithoutFramesText, "empty.wav")},
        // Too few frames to play, in the file, in its window, or once brought to the target rate.
        {"sample=single.wav", refusal(shortSampleText, "single.wav", {{"k", "1"}, {"m", "8"}})},
        {"sample=seven.wav", refusal(shortSampleText, "seven.wav", {{"k", "7"}, {"m", "8"}})},
        {"sample=eight.wav", "", 100},
        {"sample=short.wav offset=95", refusal(shortSampleText, "short.wav", {{"k", "5"}, {"m", "8"}})},
        {"sample=top.wav end=39", refusal(shortSampleText, "top.wav", {{"k", "5"}, {"m", "8"}})},
        {std::string("sample=secret.dat") + '\0' + ".wav",
         refusal(controlInSamplePathText, platform::escapedName(std::string("secret.dat") + '\0' + ".wav"))},
        {"sample=a\x1b[2J\x07.wav", refusal(controlInSamplePathText, "a\\x1B[2J\\x07.wav")},
        {"sample=" + rtl, refusal(sampleNotInFolderText, "\\u{202E}vaw.wav", {{"d", "Programs"}})},
        {"sample=pipe.wav", refusal(missingSampleFileText, "pipe.wav")},
        // A link reads what the path it points to would read: a device is no sample either way, and a file
        // elsewhere is the instrument's to name, through a link as by its path.
        {"sample=zero.wav", refusal(missingSampleFileText, "zero.wav")},
        {"sample=away.wav", "", 2},
        {"sample=../../outside/private.wav", "", 2},
        {"sample=" + (outside / "private.wav").string(), "", 2},
        {"sample=near.wav", "", 2},
        {"sample=../Samples/beside.wav", "", 2},
    };
    const fs::path library = scratch / "library";
    const long peakBefore = peakMemoryKib();
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::escapedName(c.region));
        const std::string text = "<region> " + c.region + "\n";
        writeBytes(instrument / "piano.sfz", ByteVector(text.begin(), text.end()));
        const std::string message =
            formatMessageOf([&] { importLibraryFile(library, instrument / "piano.sfz", 48000); });
        if (c.message.empty()) {
            EXPECT_EQ(message, "(no error)");
            const std::uintmax_t written = fs::file_size(library / "piano.sf2");
            std::uintmax_t read = text.size();
            for (const auto& entry : fs::recursive_directory_iterator(scratch / "lib")) {
                read += entry.is_regular_file() && !entry.is_symlink() ? entry.file_size() : 0;
            }
            EXPECT_LE(written, c.bytesPerInputByte * read + 4096);
            fs::remove(library / "piano.sf2");
        }
        else {
            EXPECT_EQ(message, c.message);
            EXPECT_EQ(message.find_first_of("\r\n\x1b"), std::string::npos);
        }
        EXPECT_EQ(namesIn(library), std::vector<std::string>{});
    }
    EXPECT_EQ(namesIn(outside), std::vector<std::string>{"private.wav"});
    // The whole table stays within 256 MiB more than the process held before it (the 1 Hz file alone, converted as
    // it says, would take 4 GB).
    EXPECT_LT(peakMemoryKib() - peakBefore, 256L * 1024);
}

TEST(HostileInstruments, DlsWavesAtRatesNoInstrumentPlaysAreRefused)
{
    for (const int rate : {1, 999, 384'001}) {
        DlsSpec spec;
        spec.waves = {dlsWave(std::vector<int>(200'000, 5), rate)};
        spec.instruments = {{"Lead", 0, 0, {DlsRegionSpec{}}}};
        EXPECT_EQ(formatMessageOf([&] { importDls(dlsFile(spec), "bank", 48000); }),
                  withParams(sampleRateOutsideText, {{"n", "#1"}, {"r", std::to_string(rate)}}))
            << rate;
    }
}

TEST(HostileInstruments, FailuresOfTheLibraryFolderAreTheProgramsOwnText)
{
    const ScratchFolder scratch;
    writeBytes(scratch / "a.wav", monoWav(48000, 100));
    const std::string text = "<region> sample=a.wav";
    writeBytes(scratch / "piano.sfz", ByteVector(text.begin(), text.end()));
    writeBytes(scratch / "taken", {1});
    // A library "folder" that is a file, and one below it.
    for (const fs::path& library : {scratch / "taken", scratch / "taken" / "below"}) {
        const std::string message = formatMessageOf([&] { importLibraryFile(library, scratch / "piano.sfz", 48000); });
        // The folder by its name and what is wrong with it, never the file system library's English.
        EXPECT_EQ(message.rfind(library.filename().string() + ": ", 0), 0U) << message;
        EXPECT_EQ(message.find("filesystem"), std::string::npos) << message;
        EXPECT_EQ(message.find("directories"), std::string::npos) << message;
    }
}

TEST(HostileInstruments, KontaktSampleReadsStayInsideTheSearchedFolders)
{
    const ScratchFolder scratch;
    writeBytes(scratch / "outside" / "private.wav", monoWav(44100, 64));
    const fs::path library = scratch / "library";
    writeBytes(library / "Samples" / "a.wav", monoWav(44100, 64));
    fs::create_directories(library / "Instruments");
    fs::create_symlink(scratch / "outside" / "private.wav", library / "Samples" / "b.wav");
    EXPECT_EQ(readConfinedAudioSample(library / "Samples" / "a.wav", library).samples.size(), 64u);
    EXPECT_EQ(formatMessageOf([&] { readConfinedAudioSample(library / "Samples" / "b.wav", library); }),
              withParams(sampleLeavesFolderText, {{"n", "b.wav"}}));
    EXPECT_EQ(
        formatMessageOf([&] { readConfinedAudioSample(library / (std::string("a.wav") + '\n' + "x.wav"), library); }),
        withParams(controlInSamplePathText, {{"n", "a.wav\\x0Ax.wav"}}));
}

// A thousand zones playing windows of one two-second sample: the SF2 holds the sample once and each zone's window
// as offsets into it, at the file's rate and converted to another.
TEST(HostileInstruments, WindowsOfOneSampleShareItsFramesInTheSoundFont)
{
    const ScratchFolder scratch;
    constexpr int frames = 96'000;
    constexpr int zones = 1000;
    constexpr int window = 4800;
    ByteVector data;
    for (int i = 0; i < frames; ++i) {
        appendLe16(data, static_cast<std::uint32_t>(i % 2000));
    }
    writeBytes(scratch / "two.wav", wavFile({fmtChunk(1, 1, 48000, 16, 2), wavChunk("data", data)}));
    std::string text;
    for (int i = 0; i < zones; ++i) {
        text += "<region> sample=two.wav key=" + std::to_string(i % 128) + " offset=" + std::to_string(i * 90) +
                " end=" + std::to_string(i * 90 + window - 1) +
                " loop_mode=loop_continuous loop_start=" + std::to_string(i * 90 + 100) +
                " loop_end=" + std::to_string(i * 90 + 199) + "\n";
    }
    writeBytes(scratch / "windows.sfz", ByteVector(text.begin(), text.end()));
    for (const int rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        const ImportResult result = importInstrumentFile(scratch / "windows.sfz", rate);
        // One copy of the sample (the windows cover 94,710 of its frames) and a few hundred bytes per zone, where a
        // copy per zone would be 9.6 MB.
        EXPECT_LE(result.first.size(), 2u * (frames + 46) + 300u * zones);
        // One file, converted once at 44.1 kHz, played by every zone.
        EXPECT_EQ(result.second.sampleCount, 1);
        EXPECT_EQ(result.second.zoneCount, zones);
        EXPECT_EQ(result.second.convertedCount, rate == 48000 ? 0 : 1);
        EXPECT_EQ(result.second.summary(), rate == 48000
                                               ? "1 samples, të gjitha tashmë në formatin standard. 1000 zona i luajnë."
                                               : "1 nga 1 samples u konvertuan: nga 48000 Hz × 1 në 44100 Hz. 1000 "
                                                 "zona i luajnë.");
        const auto bank = synth_model::parseSoundFont("windows", result.first);
        ASSERT_EQ(bank->presets().size(), 1u);
        const std::vector<synth_model::SoundFontZone>& read = bank->presets()[0].zones;
        ASSERT_EQ(read.size(), static_cast<std::size_t>(zones));
        const double scale = rate / 48000.0;
        const auto at = [&](int frame) { return static_cast<int>(std::llround(frame * scale)); };
        for (int i = 0; i < zones; i += 111) {
            const synth_model::SoundFontZone& zone = read[static_cast<std::size_t>(i)];
            EXPECT_EQ(zone.start, at(i * 90)) << i;
            EXPECT_EQ(zone.end, at(i * 90 + window)) << i;
            EXPECT_EQ(zone.loopStart, at(i * 90 + 100)) << i;
            EXPECT_EQ(zone.loopEnd, at(i * 90 + 200)) << i;
            EXPECT_TRUE(zone.loopOn) << i;
        }
    }
    // Names that differ only in letter case are two files, each held once.
    writeBytes(scratch / "Tone.wav", monoWav(48000, 100));
    writeBytes(scratch / "tone.wav", monoWav(48000, 200));
    const std::string pair = "<region> sample=Tone.wav\n<region> sample=tone.wav\n<region> sample=Tone.wav key=9\n";
    const SfzInstrument two = readSfzInstrument(ByteVector(pair.begin(), pair.end()), scratch / "pair.sfz");
    EXPECT_EQ(two.pool.frames.size(), 2u);
    EXPECT_EQ(two.pool.lengths, (std::vector<int>{100, 200}));
    ASSERT_EQ(two.presets.at(0).zones.size(), 3u);
    EXPECT_EQ(two.presets[0].zones[2].sampleIndex, 0); // the same window again is the same entry
    // An offset whose coarse part would not fit the generator's 16 bits is refused, never wrapped.
    SoundFontZoneSpec far;
    for (const int offset : {32768 * 32767 + 32767, -32768 * 32767 - 32767}) {
        far.startOffset = offset;
        EXPECT_NO_THROW(synth_model::buildSoundFontBytes("far", {std::vector<std::int16_t>(8)}, {48000}, {},
                                                         {{"far", 0, 0, {far}}}));
    }
    for (const int offset : {32768 * 32768, -32768 * 32768}) {
        far.startOffset = offset;
        try {
            synth_model::buildSoundFontBytes("far", {std::vector<std::int16_t>(8)}, {48000}, {},
                                             {{"far", 0, 0, {far}}});
            ADD_FAILURE() << offset;
        }
        catch (const synth_model::SoundFontWriteError& error) {
            EXPECT_STREQ(error.source(), synth_model::offsetOutsideText);
        }
    }
}

// The refusals reach the user in the chosen language, with the names from the file escaped.
TEST(HostileInstruments, RefusalsAreInTheChosenLanguage)
{
    const ScratchFolder scratch;
    writeBytes(scratch / "one-hertz.wav", monoWav(1, 100));
    writeBytes(scratch / "taken", {1});
    const auto sfz = [&](const std::string& name, const std::string& text) {
        writeBytes(scratch / name, ByteVector(text.begin(), text.end()));
        return scratch / name;
    };
    const fs::path slow = sfz("slow.sfz", "<region> sample=one-hertz.wav");
    const fs::path gone = sfz("gone.sfz", "<region> sample=g\x1bone.wav");
    writeBytes(scratch / "c.aif",
               aiffFile({commChunk(1, 16, 44100, std::string("ab\x01") + "c"), ssndChunk(ByteVector(16, 0))}, "AIFC"));
    const fs::path odd = sfz("odd.sfz", "<region> sample=c.aif");
    const std::string before = shell::currentLanguage();
    shell::setCurrentLanguage("en");
    const struct {
        std::function<void()> import;
        std::string message;
    } cases[] = {
        {[&] { importInstrumentFile(slow, 48000); },
         "Sample one-hertz.wav states a rate of 1 Hz, outside 1000..384000 Hz: the instrument is not imported"},
        {[&] { importInstrumentFile(gone, 48000); },
         "The path of sample g\\x1Bone.wav holds control characters: not read"},
        {[&] { importInstrumentFile(odd, 48000); }, "Compressed AIFF (ab\\x01c) is not supported"},
        {[&] { importInstrumentFile(scratch / "x.abc", 48000); }, "Unknown format: .abc"},
        {[&] { importLibraryFile(scratch / "taken", slow, 48000); },
         "taken: a part of the path is a file, not a folder"},
    };
    std::vector<std::string> messages;
    for (const auto& c : cases) {
        messages.push_back(formatMessageOf(c.import));
    }
    shell::setCurrentLanguage(before);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i], cases[i].message) << i;
    }
}

} // namespace
} // namespace brovane::sampler
