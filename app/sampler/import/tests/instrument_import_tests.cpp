// Finishing an import (rates, depths, loops, the report), the windowed-sinc resampler, the dispatch by extension,
// and the library file written whole or not at all.
#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/instrument_import.h"
#include "app/sampler/import/sinc_resampler.h"
#include "app/shell/translator.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/synth_play_state.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace brovane::sampler {
namespace {

using formats::ByteVector;
using namespace brovane::testing;

// The smallest bank the tests start from: one 64-frame sample at 44100 Hz, no loops, and one
// preset with one default zone. The cases that need a damaged bank change or cut these bytes, so
// it has to pass the import's check as it stands.
ByteVector validBank()
{
    return synth_model::buildSoundFontBytes("b", {std::vector<std::int16_t>(64, 100)}, {44100}, {},
                                            {{"P", 0, 0, {synth_model::SoundFontZoneSpec{}}}});
}

// The bank with its first sample header's four bytes at `field` (20 start, 24 end, 36 rate) set to `value`.
ByteVector withSampleField(int field, std::uint32_t value)
{
    ByteVector bytes = validBank();
    const std::string id = "shdr";
    // The first match is the chunk's identifier and not sample data, because the frames are all
    // 100 and their bytes (100 and 0) cannot spell it.
    const auto at = std::search(bytes.begin(), bytes.end(), id.begin(), id.end());
    // The 8 skips the chunk's identifier and its four-byte size, so `field` counts from the start
    // of the first sample record.
    const auto record = static_cast<std::size_t>(at - bytes.begin()) + 8 + static_cast<std::size_t>(field);
    // SoundFont numbers are little-endian: the lowest byte goes first, so 64 is written as 64, 0,
    // 0, 0.
    for (int b = 0; b < 4; ++b)
        bytes[record + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value >> (8 * b));
    return bytes;
}

// A sample at the constant level 100. Only its length, rate, depth and loop matter to the callers;
// without the last argument it has no loop.
DecodedSample sampleOf(std::size_t frames, int rate, int depth, std::optional<std::pair<int, int>> loop = {})
{
    DecodedSample s;
    s.samples.assign(frames, 100);
    s.sampleRate = rate;
    s.bitDepth = depth;
    s.loop = loop;
    return s;
}

// A zone that asks for looping with `loop`, whether or not its sample has one. The loop tests rely
// on that mismatch.
SoundFontZoneSpec zoneOn(int sample, bool loop)
{
    SoundFontZoneSpec zone;
    zone.sampleIndex = sample;
    zone.loopOn = loop;
    return zone;
}

// Each sample stands for one way of meeting or missing the target of 48000 Hz and 16 bits: wrong
// rate, wrong depth, nothing wrong, both wrong, and a depth of 0. The counts below depend on this
// mix.
TEST(InstrumentImport, FinishingBringsSamplesToTheTargetRateAndCountsConversions)
{
    SamplePool pool;
    pool.add(sampleOf(44100, 44100, 16, std::pair{1000, 2000}));
    pool.add(sampleOf(480, 48000, 24));
    pool.add(sampleOf(480, 48000, 16));
    pool.add(sampleOf(300, 22050, 32, std::pair{299, 300}));
    // A window drops a loop that starts before it.
    EXPECT_EQ(pool.add(sampleOf(100, 48000, 0, std::pair{5, 50}), 10), 4);
    // The window starts at frame 10 and the loop at frame 5, so the entry is kept, as index 4, but
    // without a loop.
    EXPECT_FALSE(pool.loops[4]);

    // Only samples 0 and 2 are played. The report still counts all five in the pool, while its
    // last sentence counts these two zones.
    const std::vector<SoundFontPresetSpec> presets = {{"p", 1, 0, {zoneOn(0, true), zoneOn(2, true)}}};
    // A copy taken before finishing, so the length check at the end starts from the unconverted
    // frames whatever finishing does with the pool.
    SamplePool inspected = pool;
    const ImportResult result = finishImportedInstrument("inst", pool, presets, 48000);
    const KontaktImportReport& report = result.second;
    EXPECT_EQ(report.sampleCount, 5);
    EXPECT_EQ(report.convertedCount, 3); // 44100 resampled, 24 bits at the rate, 22050/32 bits counted once
    // Both maps count by the source's value and leave out what needs no change: 48000 Hz, 16 bits
    // and the depth of 0 have no entry. They are ordered by key, so the summary names 22050 Hz
    // before 44100 Hz although that sample was added later.
    EXPECT_EQ(report.rateCounts, (std::map<int, int>{{22050, 1}, {44100, 1}}));
    EXPECT_EQ(report.bitDepthCounts, (std::map<int, int>{{24, 1}, {32, 1}}));
    EXPECT_EQ(report.summary(),
              "3 nga 5 samples u konvertuan: nga 22050 Hz × 1, 44100 Hz × 1 në 48000 Hz; nga 24 bit × 1, 32 bit × 1 "
              "në 16 bit. 2 zona i luajnë.");
    EXPECT_EQ(resampleSinc(inspected.frames[0], 44100, 48000).size(), 48000u);
}

// The summary has three forms: no samples counted means the bank was copied, samples without
// conversions means all were standard already, and otherwise the conversions are listed.
TEST(InstrumentImport, ReportTexts)
{
    KontaktImportReport copied;
    EXPECT_EQ(copied.summary(), "SF2 u shtua siç është, pa konvertim.");
    KontaktImportReport standard;
    standard.sampleCount = 4;
    EXPECT_EQ(standard.summary(), "4 samples, të gjitha tashmë në formatin standard.");
    KontaktImportReport rates = standard;
    rates.convertedCount = 2;
    rates.targetRate = 44100;
    rates.rateCounts = {{96000, 2}};
    // With no depths counted and no zones set, the sentence about bits and the one about zones are
    // both left out.
    EXPECT_EQ(rates.summary(), "2 nga 4 samples u konvertuan: nga 96000 Hz × 2 në 44100 Hz.");
    // withName() gives a report with the path filled in and the counts carried over.
    EXPECT_EQ(rates.withName("/lib/x.sf2").outputPath, "/lib/x.sf2");
    EXPECT_EQ(rates.withName("/lib/x.sf2").rateCounts, rates.rateCounts);
}

// The sentences after an import are source texts: a page shows them whole in the language it is in when it draws them.
TEST(InstrumentImport, ReportSentencesReadInEitherLanguage)
{
    KontaktImportReport report;
    report.sampleCount = 5;
    report.convertedCount = 3;
    report.targetRate = 48000;
    report.rateCounts = {{44100, 2}};
    report.bitDepthCounts = {{24, 1}};
    synth_model::KontaktDetails details;
    details.version = "5";
    details.zoneCount = 12;
    details.soundCount = 2;
    details.missingSamples = 1;
    details.exampleName = "Kick.wav";
    report.kontaktDetails = details;
    // Joins the report's sentences with single spaces, each translated on its own, so the result
    // can be compared with summary() as one string.
    const auto shown = [&report](const std::string& language) {
        shell::Translator translator(language);
        std::string text;
        for (const synth_model::StatusText& sentence : report.summaryTexts())
            text += (text.empty() ? "" : " ") + synth_model::shownStatusText(sentence, translator);
        return text;
    };
    // The source texts are Albanian, so showing them in "sq" must give exactly what summary()
    // gives.
    EXPECT_EQ(shown("sq"), report.summary());
    EXPECT_EQ(shown("sq"), "3 nga 5 samples u konvertuan: nga 44100 Hz × 2 në 48000 Hz; nga 24 bit × 1 në 16 bit. "
                           "Kontakt 5: 12 zona në 2 tinguj. Çdo artikulim me keyswitch u bë tingull më vete. "
                           "Mungojnë 1 samples (p.sh. Kick.wav).");
    // Numbers and names are put into the translated sentence, and English takes its singular form
    // for one missing sample.
    EXPECT_EQ(shown("en"), "3 of 5 samples were converted: from 44100 Hz × 2 to 48000 Hz; from 24 bit × 1 to 16 "
                           "bit. Kontakt 5: 12 zones in 2 sounds. Every keyswitch articulation became a sound of its "
                           "own. 1 sample is missing (e.g. Kick.wav).");
}

// Both zones ask for a loop but only the first sample has one, so the written bank must hold one
// moved loop and one loop generator.
TEST(InstrumentImport, LoopsAreMovedToTheNewRateAndZonesLoseLoopsTheirSamplesLack)
{
    SamplePool pool;
    pool.add(sampleOf(44100, 44100, 16, std::pair{1000, 2000}));
    pool.add(sampleOf(100, 44100, 16));
    // Checked through the SF2 sample header: loop start and end relative to the sample's start.
    const ImportResult result =
        finishImportedInstrument("i", pool, {{"p", 1, 0, {zoneOn(0, true), zoneOn(1, true)}}}, 48000);
    const ByteVector& sf2 = result.first;
    // Gives the offset of a chunk's contents, 8 bytes past its identifier, or 0 when it is not
    // there. The search begins at 12, after the RIFF header, so a found chunk can never give 0.
    const auto find = [&](const char* id) {
        for (std::size_t at = 12; at + 8 <= sf2.size(); ++at) {
            if (std::equal(id, id + 4, sf2.begin() + static_cast<std::ptrdiff_t>(at))) {
                return at + 8;
            }
        }
        return std::size_t{0};
    };
    const std::size_t shdr = find("shdr");
    ASSERT_NE(shdr, 0u);
    // The first record's end, loop start and loop end lie at 24, 28 and 32. One second of 44100
    // frames becomes 48000; loop frame 1000 moves to 1088.4, rounded to 1088, and 2000 to 2176.9,
    // rounded to 2177.
    EXPECT_EQ(formats::readLe32(sf2.data() + shdr + 24), 48000u);
    EXPECT_EQ(formats::readLe32(sf2.data() + shdr + 28), 1088u);
    EXPECT_EQ(formats::readLe32(sf2.data() + shdr + 32), 2177u);
    // The zone on the loopless sample lost its sampleModes generator (54): it appears once, for the first zone.
    const std::size_t igen = find("igen");
    int loopGenerators = 0;
    // The four bytes before the contents are the chunk's size, which bounds the walk. Each
    // generator takes four bytes: a two-byte number, then a two-byte amount.
    for (std::size_t at = igen; at + 4 <= igen + formats::readLe32(sf2.data() + igen - 4); at += 4) {
        loopGenerators += (sf2[at] == 54 && sf2[at + 1] == 0) ? 1 : 0;
    }
    EXPECT_EQ(loopGenerators, 1);
}

// The steps share one library folder and build on each other: the listing at the end expects
// exactly the files the earlier imports left there.
TEST(InstrumentImport, DispatchByExtensionAndLibraryFiles)
{
    const ScratchFolder folder;
    const auto write = [&](const std::string& name, const ByteVector& bytes) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return folder / name;
    };
    // 300 bytes of 24-bit mono make 100 frames. At 44100 Hz the depth is the only thing to
    // convert.
    write("a.wav", wavFile({fmtChunk(1, 1, 44100, 24, 3), wavChunk("data", ByteVector(300, 0))}));
    const std::string text = "<region> sample=a.wav";
    // The upper-case extension checks that the reader is chosen without regard to letter case.
    const auto piano = write("PIANO.SFZ", ByteVector(text.begin(), text.end()));
    const ImportResult imported = importInstrumentFile(piano, 44100);
    EXPECT_EQ(imported.second.sampleCount, 1);
    EXPECT_EQ(imported.second.convertedCount, 1); // 24 bits at the target rate, counted once
    EXPECT_TRUE(imported.second.rateCounts.empty());

    // Neither bank.SF2 nor noextension exists here, so the refusal comes from the name before any
    // reading. A SoundFont is refused too: it is importLibraryFile() that takes one, as a copy.
    for (const char* name : {"a.wav", "bank.SF2", "noextension"}) {
        // The message shows the extension in lower case, and nothing after the colon when there is
        // none.
        std::string extension = std::filesystem::path(name).extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        try {
            importInstrumentFile(folder / name, 48000);
            ADD_FAILURE() << name;
        }
        catch (const formats::KorgFormatException& error) {
            EXPECT_EQ(error.message(), "Format i panjohur: " + extension);
        }
    }

    const auto library = folder / "library";
    const KontaktImportReport report = importLibraryFile(library, piano, 48000);
    EXPECT_EQ(report.outputPath, (library / "PIANO.sf2").string());
    // A second import of the same instrument must give the same bytes as the file in the library.
    EXPECT_EQ(formats::readFileBytes(library / "PIANO.sf2").toVector(), importInstrumentFile(piano, 48000).first);

    const ByteVector bank = validBank();
    const auto sf2 = write("bank.sf2", bank);
    // The bank's sample is at 44100 Hz and the target is 48000, yet the file arrives byte for
    // byte: a SoundFont is copied, not converted, and its report counts no samples.
    const KontaktImportReport copied = importLibraryFile(library, sf2, 48000);
    EXPECT_EQ(copied.sampleCount, 0);
    EXPECT_EQ(formats::readFileBytes(library / "bank.sf2").toVector(), bank);

    // A failed import writes nothing.
    const std::string broken = "<region> sample=gone.wav";
    const auto bad = write("broken.sfz", ByteVector(broken.begin(), broken.end()));
    EXPECT_THROW(importLibraryFile(library, bad, 48000), formats::KorgFormatException);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(library)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order. Sorting by bytes puts the upper-case name first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"PIANO.sf2", "bank.sf2"}));
}

// An instrument named relative to the current folder, as a command line names it: read with the samples beside it,
// from a plain name and from one with folders.
TEST(InstrumentImport, AnInstrumentNamedByARelativePathIsReadFromTheCurrentFolder)
{
    const ScratchFolder folder;
    std::filesystem::create_directories(folder / "Strings" / "Samples");
    const ByteVector wav = wavFile({fmtChunk(1, 1, 48000, 16, 2), wavChunk("data", ByteVector(4000, 3))});
    std::ofstream(folder / "Strings" / "Samples" / "a.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    std::ofstream(folder / "Strings" / "violin.sfz") << "<region> sample=Samples/a.wav key=60";
    std::ofstream(folder / "Strings" / "viola.dspreset")
        << "<DecentSampler><groups><group><sample path=\"Samples/a.wav\"/></group></groups></DecentSampler>";
    const std::filesystem::path before = std::filesystem::current_path();
    const struct {
        const char* folder;
        const char* instrument;
    } cases[] = {{"Strings", "violin.sfz"},
                 {".", "Strings/violin.sfz"},
                 {"Strings", "./viola.dspreset"},
                 {"Strings/Samples", "../viola.dspreset"}};
    // Each case sets a current folder and names the instrument from there. In the last one the
    // current folder is Samples itself, so "Samples/a.wav" is found only when it is looked up from
    // the instrument's folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instrument);
        // The current folder belongs to the whole process. A format error is therefore kept as
        // text and checked only after the old folder is back, so that a refusal does not leave
        // later tests in the scratch folder.
        std::filesystem::current_path(folder / c.folder);
        std::string message = "(no error)";
        try {
            const KontaktImportReport report = importLibraryFile(folder / "library", c.instrument, 48000);
            EXPECT_EQ(report.sampleCount, 1);
        }
        catch (const formats::KorgFormatException& error) {
            message = error.message();
        }
        std::filesystem::current_path(before);
        EXPECT_EQ(message, "(no error)");
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "library" / "violin.sf2"));
    EXPECT_TRUE(std::filesystem::exists(folder / "library" / "viola.sf2"));
}

} // namespace
} // namespace brovane::sampler

namespace brovane::sampler {
namespace {

// The cases go from files of another kind, through a bank cut in half, to whole banks with one bad
// sample header field. All must be refused before the library folder is made.
TEST(LibraryImport, ABrokenSoundFontIsRefusedWithItsReasonAndNothingIsCopied)
{
    ScratchFolder scratch;
    const auto folder = scratch.path();
    const auto library = folder / "library";
    const ByteVector bank = validBank();
    const std::string text = "not a bank at all";
    const ByteVector wave{'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    // The three header cases each break one rule: an end far beyond the 64 frames, a start of 64
    // that meets the end and leaves no frames, and a rate of 0.
    const struct {
        const char* name;
        ByteVector bytes;
        const char* reason;
    } cases[] = {
        {"text.sf2", ByteVector(text.begin(), text.end()), "Skedari nuk është SoundFont (.sf2)"},
        {"wave.sf2", wave, "Skedari nuk është SoundFont (.sf2)"},
        {"truncated.sf2", ByteVector(bank.begin(), bank.begin() + static_cast<long>(bank.size() / 2)),
         "SoundFont i dëmtuar"},
        {"past-data.sf2", withSampleField(24, 0x7fffffff), "SoundFont me sample të dëmtuar: "},
        {"no-length.sf2", withSampleField(20, 64), "SoundFont me sample të dëmtuar: "},
        {"no-rate.sf2", withSampleField(36, 0), "SoundFont me sample të dëmtuar: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(folder / c.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        try {
            importLibraryFile(library, folder / c.name, 48000);
            ADD_FAILURE() << "added";
        }
        catch (const formats::KorgFormatException& error) {
            const std::string shown = error.message();
            // rfind() from position 0 matches only at the start, so the message must open with the
            // file's name. The reason is looked for anywhere, since some reasons go on with
            // details that are not fixed here.
            EXPECT_EQ(shown.rfind("\"" + std::string(c.name) + "\" nuk u shtua te libraria: ", 0), 0U) << shown;
            EXPECT_NE(shown.find(c.reason), std::string::npos) << shown;
        }
        EXPECT_FALSE(std::filesystem::exists(library / c.name));
    }
    EXPECT_FALSE(std::filesystem::exists(library)) << "nothing is made for a refused file";
}

// The callback is asked at each checkpoint and cancels by returning true. One run counts the
// checkpoints without stopping, then one run for each of them stops there.
TEST(LibraryImport, ACancelledImportWritesNothingAndKeepsTheFileItWouldReplace)
{
    ScratchFolder scratch;
    const auto folder = scratch.path();
    const auto library = folder / "library";
    const auto write = [](const std::filesystem::path& path, const ByteVector& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write(folder / "a.wav", wavFile({fmtChunk(1, 1, 44100, 16, 2), wavChunk("data", ByteVector(400, 0))}));
    const std::string text = "<region> sample=a.wav";
    write(folder / "piano.sfz", ByteVector(text.begin(), text.end()));
    write(folder / "bank.sf2", validBank());
    // Three bytes that no import could produce, so comparing with them tells whether the file was
    // replaced.
    const ByteVector earlier{'o', 'l', 'd'};
    // A file of one piece: a conversion asks before it reads, after its conversion and after the piece it writes; a
    // copy before it reads, after the piece it read, after the reader's check and after the piece it writes.
    const struct {
        const char* what;
        const char* source;
        int checkpoints;
    } cases[] = {
        {"a conversion", "piano.sfz", 3},
        {"a copy", "bank.sf2", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Not stopped, the import replaces the file after asking at every checkpoint.
        write(library / "Piano.sf2", earlier);
        int asked = 0;
        // The count never falls below 0, so this callback counts the questions and always lets the
        // import go on. The result takes the name given here, not the source's.
        importLibraryFileAs(library, folder / c.source, "Piano.sf2", 48000, [&] { return ++asked < 0; });
        EXPECT_EQ(asked, c.checkpoints);
        EXPECT_NE(formats::readFileBytes(library / "Piano.sf2").toVector(), earlier);

        // Stopped at any of them, it writes nothing: the file it would replace stays, with no temporary beside it.
        for (int stopAt = 1; stopAt <= c.checkpoints; ++stopAt) {
            SCOPED_TRACE(stopAt);
            write(library / "Piano.sf2", earlier);
            // The callbacks share this counter, so it has to start again at 0 for every run, or
            // `stopAt` would be met too late or not at all.
            asked = 0;
            const auto stop = [&] { return ++asked == stopAt; };
            EXPECT_THROW(importLibraryFileAs(library, folder / c.source, "Piano.sf2", 48000, stop),
                         synth_model::LibraryImportCancelled);
            // Once told to stop, the import must not ask again.
            EXPECT_EQ(asked, stopAt);
            EXPECT_EQ(formats::readFileBytes(library / "Piano.sf2").toVector(), earlier);
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(library))
                names.push_back(entry.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{"Piano.sf2"});
        }
    }
}

} // namespace
} // namespace brovane::sampler
