#include "plugins/synth/fuzz/library_index_fuzz.h"
#include "plugins/synth/fuzz/reader_fuzz.h"
#include "plugins/synth/fuzz/state_text_fuzz.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace brovane::plugins::synth::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readSeed(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every seed is read whole, and every cut of it (a file that ends too early) is either refused or played safely.
TEST(ReaderFuzzSeeds, SeedsAndTheirCutsPass)
{
    struct Folder {
        const char* name;
        Reader reader;
    };
    for (const Folder& f : {Folder{"soundfont_seeds", Reader::soundFont}, Folder{"wave_seeds", Reader::wave}}) {
        int seeds = 0;
        for (const auto& entry : fs::directory_iterator(fs::path(BROVANE_SOURCE_DIR) / "plugins/synth/fuzz" / f.name)) {
            const std::vector<std::uint8_t> bytes = readSeed(entry.path());
            ASSERT_FALSE(bytes.empty()) << entry.path();
            std::vector<LibrarySound> sounds;
            std::vector<std::shared_ptr<SampleBuffer>> data;
            const bool read = f.reader == Reader::soundFont ? loadSoundFontFile(entry.path(), sounds, data)
                                                            : loadWaveFile(entry.path(), sounds, data, 0);
            EXPECT_TRUE(read) << entry.path();
            EXPECT_FALSE(sounds.empty()) << entry.path();
            for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
                ASSERT_TRUE(readerFuzzCase(f.reader, bytes.data(), cut)) << entry.path() << " cut at " << cut;
            ++seeds;
        }
        EXPECT_GE(seeds, 2) << f.name;
    }
    fs::remove(fuzzInputFile());
}

// Every state text seed, and every cut of it, reads into ranges and back to the same text.
TEST(StateTextFuzzSeeds, SeedsAndTheirCutsPass)
{
    int seeds = 0;
    for (const auto& entry :
         fs::directory_iterator(fs::path(BROVANE_SOURCE_DIR) / "plugins/synth/fuzz/state_text_seeds")) {
        const std::vector<std::uint8_t> bytes = readSeed(entry.path());
        ASSERT_FALSE(bytes.empty()) << entry.path();
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
            ASSERT_TRUE(stateTextFuzzCase(bytes.data(), cut)) << entry.path() << " cut at " << cut;
        ++seeds;
    }
    EXPECT_GE(seeds, 3);
}

// Every library index seed, and every cut of it, reads into clean paths that write back the same.
TEST(LibraryIndexFuzzSeeds, SeedsAndTheirCutsPass)
{
    int seeds = 0;
    for (const auto& entry :
         fs::directory_iterator(fs::path(BROVANE_SOURCE_DIR) / "plugins/synth/fuzz/library_index_seeds")) {
        const std::vector<std::uint8_t> bytes = readSeed(entry.path());
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
            ASSERT_TRUE(libraryIndexFuzzCase(bytes.data(), cut)) << entry.path() << " cut at " << cut;
        ++seeds;
    }
    EXPECT_GE(seeds, 3);
    ::unsetenv("BROVANE_SYNTH_LIBRARY");
    fs::remove_all(libraryIndexFuzzFolder());
}

} // namespace
} // namespace brovane::plugins::synth::fuzz
