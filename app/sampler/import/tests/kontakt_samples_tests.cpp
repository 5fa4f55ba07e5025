// The sample search over a library folder laid out as installed: instruments beside a Samples folder, stored paths
// that moved, names found in another audio format, and places that only look like samples.
#include "app/sampler/import/kontakt/kontakt_samples.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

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
    };
    for (const auto& c : cases) {
        const std::optional<fs::path> found = search.findKontaktSample(c.zone);
        ASSERT_EQ(found.has_value(), c.found.has_value()) << *c.zone.samplePath;
        if (found) {
            EXPECT_TRUE(fs::equivalent(*found, *c.found)) << *c.zone.samplePath << " -> " << found->string();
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

} // namespace
} // namespace brovane::sampler
