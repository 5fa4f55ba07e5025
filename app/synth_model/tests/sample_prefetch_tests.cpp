// Reading ahead the samples of a bank that streams from its drive: the head of each zone's sample first and the
// rests after, one range for zones sharing a sample, nothing for a bank in memory, the 768 MiB cap over a sparse
// 1 GiB library whose linking leaves resident memory almost as it was, and the count the read-ahead adds up.
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/synth_model/synth_library.h"
#include "platform/file_mapping.h"
#include "platform/temporary_folders.h"

#include "testing/screens/inline_task_runner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace brovane::synth_model {
namespace {

namespace fs = std::filesystem;
using platform::PageRange;

// Two zones split at middle C over one sample of `frames` frames.
std::vector<std::uint8_t> splitFont(std::size_t frames)
{
    SoundFontZoneSpec low;
    low.keyHigh = 59;
    SoundFontZoneSpec high;
    high.keyLow = 60;
    return buildSoundFontBytes("Split", {std::vector<std::int16_t>(frames, 100)}, {48000}, {},
                               {{"Split", 0, 5, {low, high}}});
}

std::size_t chunkAt(const std::vector<std::uint8_t>& bytes, const char* id)
{
    const auto at = std::search(bytes.begin(), bytes.end(), id, id + 4);
    EXPECT_NE(at, bytes.end()) << id;
    return static_cast<std::size_t>(at - bytes.begin());
}

void addLittleEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t add)
{
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    v += add;
    std::memcpy(bytes.data() + at, &v, 4);
}

// The SF2 with `extra` bytes of silence added to its sample data and its one sample reaching over all of them,
// written with a hole where the silence is, so the file takes almost no disk.
void writeSparseFont(const fs::path& path, std::uint32_t extra)
{
    std::vector<std::uint8_t> bytes = splitFont(1000);
    const std::size_t smpl = chunkAt(bytes, "smpl");
    std::uint32_t smplSize = 0;
    std::memcpy(&smplSize, bytes.data() + smpl + 4, 4);
    const std::size_t cut = smpl + 8 + smplSize;
    addLittleEndian(bytes, 4, extra);                          // RIFF
    addLittleEndian(bytes, chunkAt(bytes, "sdta") - 4, extra); // LIST sdta
    addLittleEndian(bytes, smpl + 4, extra);                   // smpl
    const std::size_t shdr = chunkAt(bytes, "shdr") + 8;
    addLittleEndian(bytes, shdr + 24, extra / 2); // the first sample's end
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(cut));
    out.seekp(static_cast<std::streamoff>(cut) + extra);
    out.write(reinterpret_cast<const char*>(bytes.data() + cut), static_cast<std::streamsize>(bytes.size() - cut));
}

std::uint64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

struct SamplePrefetch : ::testing::Test {
    platform::OwnTemporaryFolder folder{"brovane-prefetch-", fs::temp_directory_path()};

    std::shared_ptr<const SoundFontBank> streamed(const fs::path& path)
    {
        const auto mapping = platform::mapFileForReading(path);
        return parseSoundFont(path.filename().string(), mapping->bytes(), mapping);
    }
};

TEST_F(SamplePrefetch, TheHeadOfEachSampleComesFirstAndTheRestAfter)
{
    const fs::path path = folder.path() / "Split.sf2";
    const auto bytes = splitFont(100000);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto bank = streamed(path);
    ASSERT_TRUE(bank->streamPath());
    const auto base = reinterpret_cast<std::uintptr_t>(bank->sampleData().data());
    const auto ranges = bank->prefetchRanges(0, 5);
    // Both zones play the one sample: one head of 65536 frames, one rest of 34464.
    EXPECT_EQ(ranges, (std::vector<PageRange>{{base, 131072}, {base + 131072, 68928}}));
    EXPECT_TRUE(bank->prefetchRanges(0, 6).empty());
    EXPECT_TRUE(parseSoundFont("Split.sf2", bytes)->prefetchRanges(0, 5).empty());

    // The read-ahead takes the ranges and counts them; memory that is not mapped counts nothing.
    testing::InlineTaskRunner tasks;
    const std::uint64_t before = prefetchedSampleBytes();
    std::optional<std::uint64_t> taken;
    prefetchSamplePages(tasks, ranges, bank, [&taken](std::uint64_t n) { taken = n; });
    EXPECT_EQ(taken, 200000u);
    EXPECT_EQ(prefetchedSampleBytes(), before + 200000);
    const std::vector<PageRange> nowhere{{static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)), 4096}};
    EXPECT_EQ(platform::prefetchMappedPages(nowhere), 0u);
    prefetchSamplePages(tasks, {}, nullptr, [&taken](std::uint64_t n) { taken = n; });
    EXPECT_EQ(taken, 0u);
}

TEST_F(SamplePrefetch, ASparseGibibyteLibraryLinksInLittleMemoryAndReadsAheadAtMostTheCap)
{
    const fs::path path = folder.path() / "Huge.sf2";
    constexpr std::uint32_t gibibyte = 1u << 30;
    writeSparseFont(path, gibibyte);
    ASSERT_GT(fs::file_size(path), gibibyte);

    const std::uint64_t before = residentBytes();
    const auto bank = streamed(path);
    EXPECT_LT(residentBytes() - std::min(before, residentBytes()), 16u << 20);
    ASSERT_GT(bank->sampleData().size(), gibibyte / 2);

    const auto ranges = bank->prefetchRanges(0, 5);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].bytes, 131072u);
    EXPECT_EQ(ranges[0].bytes + ranges[1].bytes, 805306368u);
}

} // namespace
} // namespace brovane::synth_model
