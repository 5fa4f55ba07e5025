/*
 * Checks how the synth's library is listed, read, published and reloaded, using small sound files
 * written to scratch folders. An environment variable points the library at such a folder; a test
 * puts files or index lines there, loads in the foreground or the background, and reads the result
 * from currentLibrary(). The published library, its generation counter and the background loader
 * are shared by the whole process. So tests compare the generation with a value read earlier, and
 * wait for background reloads before they look at the outcome.
 */
#include "plugins/synth/library.h"

#include "plugins/synth/tests/sound_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace brovane::plugins::synth {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The built-in sounds stand after those read from files; names() cuts this many off the end, so
// the number has to follow the built-in set.
constexpr std::size_t builtInCount = 9;

// Gives a test its own library folder, named by the environment variable while the test runs, with
// helpers to fill it and to read back what was loaded.
class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("BROVANE_SYNTH_LIBRARY", folder.path().c_str(), 1); }
    void TearDown() override
    {
        // Has to come before the variable is unset: a reload still running would otherwise fall
        // back to the default folder, which libraryFolderPath() creates.
        waitForLibraryReloads();
        ::unsetenv("BROVANE_SYNTH_LIBRARY");
    }

    fs::path put(const std::string& name, const Bytes& bytes)
    {
        const fs::path file = folder.path() / name;
        writeBytes(file, bytes);
        return file;
    }
    // The sound takes the preset's name, not the file's, so a test can tell from the name which
    // file was read.
    static Bytes soundFont(const std::string& presetName, std::uint16_t program = 0)
    {
        return soundFontBytes(simpleSoundFont(presetName, 0, program));
    }
    // A WAV holds no preset name; its sound is called after the file, so "b.wav" gives "b".
    static Bytes wave() { return waveBytes(1, 1, 44100, 16, pcm16({1, 2, 3, 4})); }
    static std::vector<std::string> names(const Library& library)
    {
        std::vector<std::string> out;
        // Adding on the left avoids an unsigned wrap when there are fewer sounds than built-ins;
        // 16 sounds give 7 names, 9 give none.
        for (std::size_t i = 0; i + builtInCount < library.sounds.size(); ++i)
            out.push_back(library.sounds[i].name + "/" + std::to_string(library.sounds[i].program));
        return out;
    }
    static void writeIndexText(const fs::path& index, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // anyone reads it.
        std::ofstream(index, std::ios::binary) << text;
    }

    ScratchFolder folder;
};

TEST_F(LibraryTest, EmptyFolderHoldsOnlyTheBuiltInSounds)
{
    loadLibrary();
    const auto library = currentLibrary();
    ASSERT_TRUE(library);
    EXPECT_EQ(library->sounds.size(), builtInCount);
    EXPECT_TRUE(library->loadedFiles.empty());
    EXPECT_TRUE(library->failedFiles.empty());
    EXPECT_EQ(library->sounds.back().name, "Brovane Drum Machine");
}

TEST_F(LibraryTest, ListingOrderPutsTheDefaultBankFirstThenFolderSoundFontsThenWavesThenTheIndex)
{
    ScratchFolder elsewhere;
    // The default bank's name is part of this folder's path, which puts the piano.sf2 inside it
    // ahead of the folder's own SoundFonts, although it comes from the index.
    const fs::path oldBank = elsewhere.path() / "Brovane Sounds.sf2 old";
    fs::create_directories(oldBank);
    writeBytes(oldBank / "piano.sf2", soundFont("Old Piano"));
    writeBytes(elsewhere.path() / "late.wav", wave());
    put("b.wav", wave());
    // Written after b.wav but listed before it, and found despite the capitals in its extension.
    put("a.WAV", wave());
    put("zeta.sf2", soundFont("Zeta"));
    const fs::path alpha = put("Alpha.SF2", soundFont("Alpha"));
    put("notes.txt", Bytes{'x'});
    put("Brovane Sounds.sf2", soundFont("Default"));
    writeLibraryIndex({elsewhere.path() / "late.wav", alpha, oldBank / "piano.sf2"});

    const std::vector<fs::path> files = listLibraryFiles();
    const std::vector<fs::path> expected{
        folder.path() / "Brovane Sounds.sf2", oldBank / "piano.sf2",   alpha,
        folder.path() / "zeta.sf2",           folder.path() / "a.WAV", folder.path() / "b.wav",
        elsewhere.path() / "late.wav"};
    EXPECT_EQ(files, expected);

    loadLibrary();
    const auto library = currentLibrary();
    // The folder's WAVs take programs 0 and 1, the index's WAV 2; the file in folder and index is read once.
    EXPECT_EQ(names(*library),
              (std::vector<std::string>{"Default/0", "Old Piano/0", "Alpha/0", "Zeta/0", "a/0", "b/1", "late/2"}));
    EXPECT_EQ(library->loadedFiles, expected);
}

TEST_F(LibraryTest, ReaderChoiceFollowsTheExtensionAndFailedWavesKeepTheirPrograms)
{
    ScratchFolder elsewhere;
    // The name ends in .bak, not .wav, so the SoundFont reader gets it; the sound "Backup" below
    // proves that.
    const fs::path bak = elsewhere.path() / "piano.sf2.bak";
    writeBytes(bak, soundFont("Backup"));
    const fs::path missing = elsewhere.path() / "gone.sf2";
    put("PIANO.WAV", wave());
    put("q_broken.wav", Bytes(50, 0));
    put("r_after.wav", wave());
    // A missing file and a folder may stand in the index: both end up among the failed files and
    // the rest still loads.
    writeLibraryIndex({bak, missing, elsewhere.path()});

    loadLibrary();
    const auto library = currentLibrary();
    // The broken WAV uses up program 1, so r_after keeps 2 and would not move if q_broken were
    // repaired.
    EXPECT_EQ(names(*library), (std::vector<std::string>{"PIANO/0", "r_after/2", "Backup/0"}));
    EXPECT_EQ(library->failedFiles, (std::vector<fs::path>{folder.path() / "q_broken.wav", missing, elsewhere.path()}));
}

TEST_F(LibraryTest, OnlyTheFirst128WavesAreRead)
{
    // Zero-padded numbers make name order match number order, so w128 is the one left over once
    // programs 0 to 127 are taken.
    for (int i = 0; i < 129; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "w%03d.wav", i);
        put(name, wave());
    }
    loadLibrary();
    const auto library = currentLibrary();
    EXPECT_EQ(library->loadedFiles.size(), 128u);
    EXPECT_EQ(library->failedFiles, std::vector<fs::path>{folder.path() / "w128.wav"});
    EXPECT_EQ(library->sounds[127].program, 127);
}

TEST_F(LibraryTest, IndexLineEndsBlankLinesAndAMissingLastEndReadTheSame)
{
    const fs::path index = libraryIndexPath();
    // None of these has to exist: reading the index only yields paths, and opening them is left to
    // loading.
    const std::vector<fs::path> expected{"/x/one.sf2", "/y/two words.wav", "/z/three.sf2"};
    for (const std::string text :
         {"/x/one.sf2\n/y/two words.wav\n/z/three.sf2\n", "/x/one.sf2\r\n\r\n/y/two words.wav\r\n/z/three.sf2",
          "\n/x/one.sf2\n\n\n/y/two words.wav\r\r\n/z/three.sf2\r\n"}) {
        writeIndexText(index, text);
        EXPECT_EQ(readLibraryIndex(), expected) << text;
    }
    writeLibraryIndex(expected);
    std::ifstream in(index, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "/x/one.sf2\n/y/two words.wav\n/z/three.sf2\n");
}

// A line with a control character (a NUL would open another file than the one named) is skipped; an index that
// is no regular file (a FIFO would never answer) reads as none.
TEST_F(LibraryTest, IndexLinesWithControlCharactersAndIndexesThatAreNoFilesAreSkipped)
{
    const fs::path index = libraryIndexPath();
    // The length is given because the text holds a NUL, at which a plain literal would end after
    // "/a/nul"; the four lines are 18 + 15 + 16 + 13 = 62 bytes.
    writeIndexText(index, std::string("/a/nul\0hidden.sf2\n/b/esc\x1b[2J.sf2\n/c/tab\there.sf2\n/d/plain.sf2\n", 62));
    EXPECT_EQ(readLibraryIndex(), std::vector<fs::path>{"/d/plain.sf2"});
    fs::remove(index);
    ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0);
    EXPECT_TRUE(readLibraryIndex().empty());
    fs::remove(index);
}

TEST_F(LibraryTest, AChangedFileReloadsAtTheNextInstanceAndNoChangeDoesNot)
{
    const fs::path file = put("a.sf2", soundFont("A"));
    loadLibrary();
    const std::int32_t generation = libraryGeneration.load();
    makeLibraryCurrent();
    EXPECT_EQ(libraryGeneration.load(), generation);

    // Sets the time outright, since a quick rewrite could leave the same timestamp on a coarse
    // clock.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    makeLibraryCurrent();
    EXPECT_EQ(libraryGeneration.load(), generation + 1);
    // The published signature matches the disk again, so a further instance would find nothing to
    // reload.
    EXPECT_EQ(currentLibrarySignature(), librarySignature());
}

TEST_F(LibraryTest, AddingAndRemovingGoThroughTheIndex)
{
    ScratchFolder elsewhere;
    const fs::path outside = elsewhere.path() / "outside.sf2";
    writeBytes(outside, soundFont("Outside"));
    put("inside.sf2", soundFont("Inside"));
    loadLibrary();

    // Choosing nothing must not even create an index file.
    addLibraryFiles([] { return std::vector<fs::path>{}; });
    EXPECT_FALSE(fs::exists(libraryIndexPath()));
    // The index keeps the duplicate, but the file is loaded only once.
    addLibraryFiles([&] { return std::vector<fs::path>{outside, outside}; });
    waitForLibraryReloads();
    EXPECT_EQ(readLibraryIndex(), (std::vector<fs::path>{outside, outside}));
    auto library = currentLibrary();
    EXPECT_EQ(names(*library), (std::vector<std::string>{"Inside/0", "Outside/0"}));

    // A file of the library folder stays; the user is told why.
    std::vector<std::string> messages;
    const auto tell = [&](const std::string& m) { messages.push_back(m); };
    const std::int32_t before = libraryGeneration.load();
    // Positions count from 1, so this is "Inside".
    removeLibraryFile(1, library.get(), tell);
    waitForLibraryReloads();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Hiqe nga dosja"), std::string::npos);
    EXPECT_EQ(libraryGeneration.load(), before);

    // A built-in's source is a label: the index is written back unchanged and the library reloads.
    removeLibraryFile(static_cast<int>(library->sounds.size()), library.get(), tell);
    waitForLibraryReloads();
    EXPECT_EQ(readLibraryIndex(), (std::vector<fs::path>{outside, outside}));
    EXPECT_EQ(libraryGeneration.load(), before + 1);

    // The position refers to the library passed in, which this test still holds although a newer
    // one has been published. Both index lines naming the file go.
    removeLibraryFile(2, library.get(), tell);
    waitForLibraryReloads();
    EXPECT_TRUE(readLibraryIndex().empty());
    EXPECT_EQ(names(*currentLibrary()), std::vector<std::string>{"Inside/0"});

    // Valid positions are 1 to 11 here (two files and nine built-ins); 0, -1 and 12 are ignored
    // without a message.
    for (int position : {0, -1, static_cast<int>(library->sounds.size()) + 1})
        removeLibraryFile(position, library.get(), tell);
    removeLibraryFile(1, nullptr, tell);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(LibraryTest, BurstsOfReloadsEndWithTheNewestListing)
{
    ScratchFolder elsewhere;
    const fs::path extra = elsewhere.path() / "extra.sf2";
    writeBytes(extra, soundFont("Extra"));
    // The last index written is empty, so a build of the one before it that finishes late must not
    // win.
    for (int round = 0; round < 20; ++round) {
        writeLibraryIndex({extra});
        reloadLibraryInBackground();
        writeLibraryIndex({});
        reloadLibraryInBackground();
    }
    waitForLibraryReloads();
    EXPECT_TRUE(names(*currentLibrary()).empty());
    EXPECT_EQ(currentLibrarySignature(), librarySignature());

    // A build that listed the files before another one was published never replaces it.
    writeLibraryIndex({extra});
    // Lists the files while extra is in the index, but is offered for publishing only after the
    // newer build.
    LibraryBuild older = buildLibrary();
    writeLibraryIndex({});
    LibraryBuild newer = buildLibrary();
    EXPECT_TRUE(publishLibrary(std::move(newer)));
    const std::int32_t generation = libraryGeneration.load();
    EXPECT_FALSE(publishLibrary(std::move(older)));
    EXPECT_EQ(libraryGeneration.load(), generation);
    EXPECT_TRUE(names(*currentLibrary()).empty());

    writeLibraryIndex({extra});
    stopLibraryLoader();
    // A stopped loader has to start again on the next request.
    reloadLibraryInBackground();
    waitForLibraryReloads();
    EXPECT_EQ(names(*currentLibrary()), std::vector<std::string>{"Extra/0"});
}

// Stands outside the fixture because it sets the environment variables itself.
TEST(LibraryFolder, AGivenFolderIsNeverCreatedAndTheDefaultOneIs)
{
    ScratchFolder scratch;
    const fs::path given = scratch.path() / "not here";
    ::setenv("BROVANE_SYNTH_LIBRARY", given.c_str(), 1);
    EXPECT_EQ(libraryFolderPath(), given);
    loadLibrary();
    EXPECT_EQ(currentLibrary()->sounds.size(), builtInCount);
    writeLibraryIndex({"/x/one.sf2"}); // nowhere to write: left as it was, nothing created
    EXPECT_TRUE(readLibraryIndex().empty());
    EXPECT_FALSE(fs::exists(given));

    // 300 characters are more than common Linux file systems allow in one name; the path must
    // still come back unchanged.
    const std::string longName = (scratch.path() / std::string(300, 'x')).string();
    ::setenv("BROVANE_SYNTH_LIBRARY", longName.c_str(), 1);
    EXPECT_EQ(libraryFolderPath().string(), longName);

    ::unsetenv("BROVANE_SYNTH_LIBRARY");
    ::setenv("BROVANE_DATA", scratch.path().c_str(), 1);
    EXPECT_EQ(libraryFolderPath(), scratch.path() / "Synth Library");
    // The call to libraryFolderPath() just above creates the folder, so this check has to follow
    // it.
    EXPECT_TRUE(fs::is_directory(scratch.path() / "Synth Library"));
    EXPECT_EQ(libraryIndexPath(), scratch.path() / "Synth Library" / "files.txt");
    ::unsetenv("BROVANE_DATA");
}

} // namespace
} // namespace brovane::plugins::synth
