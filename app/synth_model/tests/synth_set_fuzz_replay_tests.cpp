// The fuzz cases of the synth set folder reader and of adding an outside set, over their committed seeds and
// prefixes of each, and the writer of those seeds (run by hand with --gtest_also_run_disabled_tests
// --gtest_filter=SynthSetFuzzSeeds.*).
#include "app/synth_model/fuzz/set_merge_fuzz.h"
#include "app/synth_model/fuzz/synth_set_folder_fuzz.h"

#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace brovane::synth_model {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Points into the source tree, so the seeds are read from, and rewritten to, the committed files
// themselves.
const fs::path fuzzFolder = fs::path(BROVANE_SOURCE_DIR) / "app/synth_model/fuzz";

// Loads each file of the folder with its name, which the tests use to label failures. The order is
// whatever the file system gives, and a missing folder throws.
std::vector<std::pair<std::string, Bytes>> seeds(const char* folder)
{
    std::vector<std::pair<std::string, Bytes>> out;
    for (const auto& entry : fs::directory_iterator(fuzzFolder / folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        out.emplace_back(entry.path().filename().string(),
                         Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    }
    return out;
}

TEST(SynthSetFuzzReplay, FolderSeedsAndEveryPrefixKeepTheCase)
{
    testing::ScratchFolder scratch;
    const auto all = seeds("synth_set_folder_seeds");
    // With no seeds the loop below would check nothing and still pass.
    ASSERT_FALSE(all.empty());
    for (const auto& [name, bytes] : all) {
        SCOPED_TRACE(name);
        // Each prefix makes a folder on the drive: some fifty cuts per seed reach every record, cut or whole.
        const std::size_t step = std::max<std::size_t>(1, bytes.size() / 50);
        // A 1000-byte seed gives a step of 20 and 50 cuts; one under 100 bytes gives a step of 1
        // and is cut at each length. The loop stops short of the full size, which the steps might
        // miss, so the whole seed runs separately below.
        for (std::size_t size = 0; size < bytes.size(); size += step)
            EXPECT_TRUE(synthSetFolderFuzzCase(bytes.data(), size, scratch.path() / "case")) << size;
        EXPECT_TRUE(synthSetFolderFuzzCase(bytes.data(), bytes.size(), scratch.path() / "case"));
    }
}

TEST(SynthSetFuzzReplay, MergeSeedsAndEveryPrefixKeepTheCase)
{
    const auto all = seeds("set_merge_seeds");
    ASSERT_FALSE(all.empty());
    for (const auto& [name, bytes] : all) {
        SCOPED_TRACE(name);
        // No folder is passed to this case, so each length is tried without stepping, from empty
        // up to the whole seed.
        for (std::size_t size = 0; size <= bytes.size(); ++size)
            EXPECT_TRUE(setMergeFuzzCase(bytes.data(), size)) << size;
    }
}

// Records of the folder case: kind (file, and in the top two bits file/link out/link in/FIFO), length, bytes.
Bytes record(std::uint8_t kind, const std::string& text)
{
    // The length takes two bytes, high byte first, so a text may hold at most 65535 bytes. The 400
    // bytes of the deep seed below become 1 and 144.
    Bytes out{kind, static_cast<std::uint8_t>(text.size() >> 8), static_cast<std::uint8_t>(text.size())};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The DISABLED_ prefix keeps this out of normal runs, since it overwrites the seeds that the
// replay tests read.
TEST(SynthSetFuzzSeeds, DISABLED_Write)
{
    const auto write = [](const char* folder, const std::string& name, const Bytes& bytes) {
        fs::create_directories(fuzzFolder / folder);
        std::ofstream(fuzzFolder / folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    const std::string set = R"({"format": 1, "needsSets": ["Pa5X"]})";
    const std::string live =
        R"({"live": {"folders": [{"name": "Dasma", "items": ["p:Dasma"]}], "colour": {"p:Dasma": 3}},
                                 "favorites": ["p:Dasma"]})";
    const std::string performance = R"({"name": "Dasma", "data": {"pv": 2, "parts": [{"id": "Band.sf2|0|1"}]}})";
    write("synth_set_folder_seeds", "whole.bin",
          joined({record(0, set), record(1, live), record(2, R"({"Hall": {"mix": 0.3}})"), record(8, performance),
                  record(9, R"({"name": "Zurna", "data": {"cat": "Fryme"}})"), record(10, "RIFF\0\0\0\0sfbk")}));
    // The top two bits pick the entry's type: 0x40 a link out, 0x80 a link in and 0xC0 a FIFO. The
    // low bits still carry the file kind, so 0x40 | 8 stands where a performance file would.
    write("synth_set_folder_seeds", "links.bin",
          joined({record(0, set), record(0x40 | 8, ""), record(0x80 | 11, std::string(8, 'x')), record(0xC0 | 1, "")}));
    // Valid JSON nested 200 arrays deep, which exercises the reader's handling of depth.
    write("synth_set_folder_seeds", "deep.bin",
          joined({record(0, set), record(11, std::string(200, '[') + std::string(200, ']'))}));

    const std::string merge = R"({"kind": "set", "performances": {"Dasma": {"pv": 3}, "Kolo": {"pv": 2}},
        "patches": {"Pad": {"osc": [2]}, "Zurna": {"cat": "Fryme"}}, "osc": {"O": {"a": 1}},
        "favorites": ["p:Dasma", "Band.sf2|0|1"], "bend": {"range": 2},
        "live": {"folders": [{"name": "Dasma", "items": ["p:Dasma", "p:Kolo"]}], "colour": {"p:Kolo": 4}}})";
    // The leading byte is a switch for the fuzz case and not part of the JSON. The same text is
    // stored after a 1 here and after a 0 in alone.json.
    Bytes withUser{1};
    withUser.insert(withUser.end(), merge.begin(), merge.end());
    write("set_merge_seeds", "with_user_set.json", withUser);
    Bytes alone{0};
    alone.insert(alone.end(), merge.begin(), merge.end());
    write("set_merge_seeds", "alone.json", alone);
    // Well-formed JSON with the wrong types: an array where performances should be an object, and
    // an object where folders should be an array.
    const std::string wrong = R"({"performances": [], "live": {"folders": {}}})";
    Bytes refused{1};
    refused.insert(refused.end(), wrong.begin(), wrong.end());
    write("set_merge_seeds", "refused.json", refused);
}

} // namespace
} // namespace brovane::synth_model
