// The performance archive reader's fuzz case over the committed seeds and every prefix of each, and the writer of
// those seeds (run by hand with --gtest_also_run_disabled_tests --gtest_filter=PerformanceArchiveFuzzSeeds.*).
#include "app/synth_model/fuzz/performance_archive_fuzz.h"
#include "app/synth_model/tests/archive_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace brovane::synth_model {
namespace {

const std::filesystem::path seedFolder =
    std::filesystem::path(BROVANE_SOURCE_DIR) / "app/synth_model/fuzz/performance_archive_seeds";

TEST(PerformanceArchiveFuzzReplay, SeedsReadAndEveryPrefixKeepsTheCase)
{
    ASSERT_TRUE(std::filesystem::is_directory(seedFolder));
    for (const auto& entry : std::filesystem::directory_iterator(seedFolder)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Every seed is a whole archive, so the prefixes reach every field.
        const auto read = decodeVexSynthArchive(bytes);
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->entries.empty());
        for (std::size_t size = 0; size <= bytes.size(); ++size) {
            EXPECT_TRUE(performanceArchiveFuzzCase(bytes.data(), size)) << size;
        }
    }
}

TEST(PerformanceArchiveFuzzSeeds, DISABLED_Write)
{
    std::filesystem::create_directories(seedFolder);
    const auto write = [](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        test::writeBytes(seedFolder / name, bytes);
    };
    const std::string set = R"({"kind":"set","performances":{"Dasma":{"pv":2}},"live":{"folders":[]}})";
    write("version2.vexsynth", test::archive(2, set, {{"Band.sf2", test::soundFont(16)}, {"ab", {1, 2, 3}}}));
    write("version1_odd.vexsynth", test::archive(1, "{}", {{"Odd.sf2", test::soundFont(8)}}));
    write("names.vexsynth", test::archive(2, "{\"needsSets\":[\"MY.SET\"]}",
                                          {{"a:b?.sf2", {9}}, {"tab\there.sf2", {}}, {"a:b?.sf2", {7}}}));
}

} // namespace
} // namespace brovane::synth_model
