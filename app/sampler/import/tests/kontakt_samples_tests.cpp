// The sample search over a library folder laid out as installed: instruments beside a Samples folder, stored paths
// that moved, names found in another audio format, and places that only look like samples.
#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/kontakt/kontakt_samples.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace brovane::sampler {
namespace {

namespace fs = std::filesystem;
using brovane::testing::ScratchFolder;

KontaktZone zoneFor(const std::string& path, bool absolute = false)
{
    KontaktZone zone;
    zone.samplePath = path;
    zone.pathAbsolute = absolute;
    return zone;
}

TEST(KontaktSamples, FindsSamplesWhereALibraryKeepsThem)
{
    const ScratchFolder folder;
    testing::writeTree(folder.path(), {{"Lib/Instruments/Samples/rel.wav", {1}},
                                       {"Lib/Instruments/Piano/C4.wav", {2}},
                                       {"Lib/Samples/Strings/X.NCW", {3}},
                                       {"Lib/Samples/Strings/y.aif", {4}},
                                       {"Lib/Samples/notes.txt", {5}}});
    const fs::path instruments = folder / "Lib/Instruments";
    KontaktSampleSearch search(instruments);
    const struct {
        KontaktZone zone;
        std::optional<fs::path> found;
    } cases[] = {
        {zoneFor("Samples/rel.wav"), instruments / "Samples/rel.wav"},
        {zoneFor("Samples\\rel.wav"), instruments / "Samples/rel.wav"},
        // A library that moved: the stored absolute path is gone, its last folder beside the instrument is not.
        {zoneFor("C:/Old/Lib/Samples/Piano/C4.wav", true), instruments / "Piano/C4.wav"},
        {zoneFor("../Samples/Strings/y.aif"), instruments / "../Samples/Strings/y.aif"},
        // Through the parent's index, in another audio format and case.
        {zoneFor("Elsewhere/x.wav"), folder / "Lib/Samples/Strings/X.NCW"},
        {zoneFor("Elsewhere/Y.WAV"), folder / "Lib/Samples/Strings/y.aif"},
        {zoneFor("Elsewhere/notes.txt"), std::nullopt},
        {zoneFor("Elsewhere/none.wav"), std::nullopt},
        // Written on a machine whose disks ignore case: each part is matched as every reader matches it.
        {zoneFor("samples/REL.WAV"), instruments / "Samples/rel.wav"},
        {zoneFor("C:/Old/Lib/Samples/piano/c4.WAV", true), instruments / "Piano/C4.wav"},
    };
    for (const auto& c : cases) {
        const std::optional<fs::path> found = search.findKontaktSample(c.zone);
        ASSERT_EQ(found.has_value(), c.found.has_value()) << *c.zone.samplePath;
        if (found) {
            EXPECT_TRUE(fs::equivalent(*found, *c.found)) << *c.zone.samplePath << " -> " << found->string();
        }
    }
}

TEST(KontaktSamples, ANameTwoFilesCarryInDifferentCaseIsRefusedWithBoth)
{
    const ScratchFolder folder;
    testing::writeTree(folder.path(), {{"Lib/Inst/Samples/Kick.wav", {1}},
                                       {"Lib/Inst/Samples/KICK.wav", {2}},
                                       {"Lib/Other/Snare.wav", {3}},
                                       {"Lib/Other/snare.WAV", {4}}});
    KontaktSampleSearch search(folder / "Lib/Inst");
    // The name as written is taken as it is.
    EXPECT_TRUE(search.findKontaktSample(zoneFor("Samples/Kick.wav")).has_value());
    // Neither spelling: which file was meant is not known, by the stored path or through the index.
    for (const char* stored : {"Samples/kick.wav", "Moved/snare.wav"}) {
        try {
            search.findKontaktSample(zoneFor(stored));
            ADD_FAILURE() << stored << " was not refused";
        }
        catch (const AmbiguousSampleName& error) {
            const std::string text = error.message();
            const bool kick = std::string(stored).find("kick") != std::string::npos;
            EXPECT_NE(text.find(kick ? "KICK.wav" : "Snare.wav"), std::string::npos) << text;
            EXPECT_NE(text.find(kick ? "Kick.wav" : "snare.WAV"), std::string::npos) << text;
        }
    }
}

TEST(KontaktSamples, OnlyRegularAudioFilesCount)
{
    const ScratchFolder folder;
    const ScratchFolder outside;
    testing::writeTree(folder.path(), {{"Lib/Inst/Samples/real.wav", {1}}});
    testing::writeTree(outside.path(), {{"linked.wav", {2}}});
    ASSERT_EQ(mkfifo((folder / "Lib/Inst/Samples/fifo.wav").c_str(), 0600), 0);
    fs::create_directories(folder / "Lib/Inst/Samples/dir.wav");
    // The index does not follow links out of the library.
    fs::create_directory_symlink(outside.path(), folder / "Lib/Inst/link");
    KontaktSampleSearch search(folder / "Lib/Inst");
    EXPECT_FALSE(search.findKontaktSample(zoneFor("Samples/fifo.wav")).has_value());
    EXPECT_FALSE(search.findKontaktSample(zoneFor("Samples/dir.wav")).has_value());
    EXPECT_FALSE(search.findKontaktSample(zoneFor("/etc/passwd", true)).has_value());
    EXPECT_FALSE(search.findKontaktSample(zoneFor("Gone/linked.wav")).has_value());
    EXPECT_TRUE(search.findKontaktSample(zoneFor("link/linked.wav")).has_value());
    EXPECT_TRUE(search.findKontaktSample(zoneFor("Samples/real.wav")).has_value());
}

TEST(KontaktSamples, TheNameIndexExaminesAtMostItsCapOfEntriesPerFolder)
{
    // 500 more audio files than the cap, one folder below the instrument, in a parent that holds nothing else: the
    // instrument's walk and the parent's meet the same entries in the same order, so what the index holds is the
    // cap less the folder entries that used part of it.
    const ScratchFolder folder;
    const fs::path instrument = folder / "Lib/Inst";
    const fs::path deep = instrument / "Deep";
    fs::create_directories(deep);
    const std::size_t files = maxKontaktIndexEntries + 500;
    for (std::size_t i = 0; i < files; ++i) {
        std::ofstream(deep / ("s" + std::to_string(i) + ".wav")).put('x');
    }
    KontaktSampleSearch search(instrument);
    std::size_t found = 0;
    for (std::size_t i = 0; i < files; ++i) {
        found += search.findKontaktSample(zoneFor("Elsewhere/s" + std::to_string(i) + ".wav")).has_value() ? 1 : 0;
    }
    EXPECT_EQ(found, maxKontaktIndexEntries - 1); // the Deep folder is one of the entries examined
}

DecodedSample tenThousandFrames()
{
    DecodedSample sample;
    sample.samples.resize(10000);
    for (std::size_t i = 0; i < sample.samples.size(); ++i) {
        sample.samples[i] = static_cast<std::int16_t>(i % 1000);
    }
    sample.sampleRate = 44100;
    sample.loop = std::make_pair(100, 200);
    return sample;
}

KontaktZone windowed(const std::string& path, std::int64_t start, std::int64_t end,
                     std::optional<std::pair<std::int64_t, std::int64_t>> loop = std::nullopt)
{
    KontaktZone zone = zoneFor(path);
    zone.sampleStart = start;
    zone.sampleEnd = end;
    zone.loop = loop;
    return zone;
}

TEST(KontaktSamples, ZoneWindowsLoopsAndSharedEntries)
{
    SamplePool pool;
    int loads = 0;
    KontaktZoneSamples samples{pool, [&](const KontaktZone&) -> std::optional<DecodedSample> {
                                   ++loads;
                                   return tenThousandFrames();
                               }};
    const struct {
        KontaktZone zone;
        std::size_t length;
        int offset;
        std::optional<std::pair<int, int>> loop;
    } cases[] = {
        {windowed("a.wav", 0, 0), 10000, 0, std::nullopt},
        {windowed("a.wav", 0, -1000), 9000, 0, std::nullopt},
        {windowed("a.wav", 500, 2000, {{600, 5000}}), 1500, 500, {{100, 1500}}},
        {windowed("a.wav", 500, 400), 9500, 500, std::nullopt},
        {windowed("a.wav", 500, 0, {{400, 900}}), 9500, 500, std::nullopt},
        {windowed("a.wav", 500, 0, {{1000, 1000}}), 9500, 500, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<int> index = resolveZoneSample(samples, c.zone);
        ASSERT_TRUE(index.has_value());
        const auto at = static_cast<std::size_t>(*index);
        EXPECT_EQ(pool.window(at).size(), c.length);
        EXPECT_EQ(pool.startOffsets[at], c.offset);
        EXPECT_EQ(pool.loops[at], c.loop) << c.length;
    }
    // The same window again is the same entry; another start is a new one, cut from the same decode.
    const int entries = static_cast<int>(pool.size());
    EXPECT_EQ(resolveZoneSample(samples, windowed("A.WAV", 0, 0)), 0);
    EXPECT_EQ(resolveZoneSample(samples, windowed("a.wav", 1, 0)), entries);
    EXPECT_EQ(loads, 1); // one decode of the file for every window cut from it
}

TEST(KontaktSamples, ProtectedMissingAndUnreadableZonesAreCounted)
{
    SamplePool pool;
    KontaktZoneSamples samples{pool, [](const KontaktZone& zone) -> std::optional<DecodedSample> {
                                   if (zone.samplePath == "Samples/bad.ncw") {
                                       throw formats::KorgFormatException("NCW nuk u lexua: blloku");
                                   }
                                   return std::nullopt;
                               }};
    for (int i = 0; i < 3; ++i) {
        KontaktZone locked = zoneFor("Samples/locked.wav");
        locked.inLibraryArchive = true;
        EXPECT_FALSE(resolveZoneSample(samples, locked).has_value());
    }
    EXPECT_EQ(samples.protectedCount, 3);
    EXPECT_EQ(samples.failedCount, 0);
    EXPECT_FALSE(resolveZoneSample(samples, zoneFor("Samples\\Piano\\gone.wav")).has_value());
    EXPECT_FALSE(resolveZoneSample(samples, zoneFor("Samples/other.wav")).has_value());
    EXPECT_FALSE(resolveZoneSample(samples, zoneFor("Samples/bad.ncw")).has_value());
    EXPECT_EQ(samples.failedCount, 3);
    EXPECT_EQ(samples.firstMissing, "gone.wav");
    EXPECT_EQ(samples.firstError, "bad.ncw: NCW nuk u lexua: blloku");
    EXPECT_EQ(pool.size(), 0u);
}

} // namespace
} // namespace brovane::sampler
