// Writes the seed files of the container and codec fuzz targets into the source tree. Run by hand after a change
// of the formats: formats_tests --gtest_also_run_disabled_tests --gtest_filter='FormatsFuzzSeeds.*'
#include "app/formats/oc31.h"
#include "app/formats/tests/fuzz_seed_support.h"

#include "testing/korf_builder.h"

#include <gtest/gtest.h>

#include <random>

namespace brovane::formats {
namespace {

using brovane::testing::Bytes;
using brovane::testing::KorfBankBuilder;
using brovane::testing::patternedPayload;
using Form = KorfBankBuilder::Form;

using test::write;

Bytes text(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

TEST(FormatsFuzzSeeds, DISABLED_Write)
{
    // Containers.
    write("korf_seeds", "empty_long.bin", KorfBankBuilder(Form::Long).build());
    write("korf_seeds", "empty_compact.bin", KorfBankBuilder(Form::Compact).build());
    for (const Form form : {Form::Compact, Form::Long}) {
        const std::string f = form == Form::Compact ? "compact" : "long";
        KorfBankBuilder styles(form);
        styles.add({"Style A", 2, 17, 0}, 0x0600, patternedPayload(300, 1), true, 0x30);
        styles.add({"Style A", 7, 17, 0, 0, 1}, 0x0902, patternedPayload(120, 2), true, 0x30);
        styles.add({"Style B", 2, 17, 2}, 0x0600, patternedPayload(200, 3), false, 0x30);
        styles.add({"Style B", 7, 17, 2, 0, 1}, 0x0902, patternedPayload(60, 4), false, 0x30);
        write("korf_seeds", f + "_styles.bin", styles.build());
        KorfBankBuilder sounds(form);
        sounds.add({"Piano", 4, 9, 5}, 0x1003, patternedPayload(150, 5), true, 0x38);
        sounds.add({"Strings", 4, 9, 1}, 0x1003, patternedPayload(90, 6), true, 0x38);
        write("korf_seeds", f + "_sounds_unsorted.bin", sounds.build());
        KorfBankBuilder samples(form);
        Bytes body{1, 2, 3, 4, 5, 6, 7, 8, 1, 0x10, 0, 0, 0xAC, 0x44, 0, 0, 0, 10};
        body.resize(66 + 20, 0x11);
        samples.add({"Kick", 6, 0, 0}, 0x1200, body, false, 0x18);
        write("korf_seeds", f + "_sample.bin", samples.build());
        write("korf_seeds", f + "_no_index.bin", KorfBankBuilder(styles).withoutIndex().build());
    }
    {
        // A record of another shape: short name, properties 2, 0, 1, 4.
        KorfBankBuilder odd(Form::Long);
        Bytes body(66 + 8, 0);
        odd.addRaw(brovane::testing::longRecordFromProperties(
                       {{2, text("sine2")}, {0, Bytes{6, 1, 0}}, {1, Bytes{0, 0}}, {4, Bytes(8, 7)}}),
                   brovane::testing::chunk(0x1200, 0, 0x18, body));
        odd.withDirectoryHead({0x05, 0x01, 0x01, 0x18});
        write("korf_seeds", "long_other_shape.bin", odd.build());
    }
    {
        auto built = KorfBankBuilder(Form::Compact)
                         .add({"One", 4, 9, 0}, 0x1003, patternedPayload(40, 7), true)
                         .add({"Two", 4, 9, 1}, 0x1003, patternedPayload(40, 8))
                         .buildWithLayout();
        Bytes wrongIndex = built.bytes;
        brovane::testing::setBe32(wrongIndex, built.indexOffset + 12, 5);
        write("korf_seeds", "compact_wrong_index.bin", wrongIndex);
        Bytes truncated = built.bytes;
        truncated.resize(truncated.size() - 3);
        write("korf_seeds", "compact_truncated.bin", truncated);
        Bytes hugeChunk = built.bytes;
        brovane::testing::setBe32(hugeChunk, built.chunkOffsets[1] + 4, 0xFFFFFFF0u);
        write("korf_seeds", "compact_huge_chunk.bin", hugeChunk);
    }

    // OC31 blocks and plain inputs for the encoder.
    std::mt19937 rng(11);
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"empty", {}},
        {"three", {1, 2, 3}},
        {"text", text("A style name, a style name, a style name again.")},
        {"silence", Bytes(600, 0)},
        {"pattern", patternedPayload(900, 9)},
        {"pattern_long", patternedPayload(5000, 10)},
    };
    for (const auto& [name, data] : inputs) {
        write("oc31_seeds", name + ".oc31", encodeOc31(data));
        write("oc31_seeds", name + ".raw", data);
    }
    {
        // A far match: 0x4001 bytes back.
        Bytes far;
        for (int i = 0; i < 0x4001; ++i) {
            far.push_back(static_cast<std::uint8_t>(rng() % 4));
        }
        far.insert(far.end(), far.begin(), far.begin() + 300);
        write("oc31_seeds", "far.oc31", encodeOc31(far));
        Bytes damaged = encodeOc31(patternedPayload(400, 12));
        damaged.back() ^= 0x5A;
        write("oc31_seeds", "bad_check.oc31", damaged);
        Bytes longDeclared = encodeOc31(patternedPayload(100, 13));
        longDeclared[7] = 0x7F;
        write("oc31_seeds", "long_declared.oc31", longDeclared);
    }

    // Predictive codes: coefficients, frame limit, codes.
    for (int i = 0; i < 6; ++i) {
        Bytes seed;
        const std::uint16_t c1 = i == 0 ? 29828 : static_cast<std::uint16_t>(rng());
        const std::uint16_t c2 = i == 0 ? static_cast<std::uint16_t>(-13992) : static_cast<std::uint16_t>(rng());
        brovane::testing::putBe16(seed, c1);
        brovane::testing::putBe16(seed, c2);
        brovane::testing::putBe16(seed, static_cast<std::uint16_t>(i == 1 ? 10 : 1000));
        for (int k = 0; k < 64 * (i + 1); ++k) {
            seed.push_back(static_cast<std::uint8_t>(i == 2 ? 127 : rng()));
        }
        write("predictive8_seeds", "codes_" + std::to_string(i) + ".bin", seed);
    }
}

// The archives inside encrypted containers: one record per file, u16 big-endian name length, the name, u64
// big-endian size, the bytes.
TEST(FormatsFuzzSeeds, DISABLED_WriteVexkrypt)
{
    const auto archive = [](const std::vector<std::pair<std::string, std::string>>& files, std::uint64_t extra = 0) {
        Bytes out;
        for (const auto& [name, body] : files) {
            brovane::testing::putBe16(out, static_cast<std::uint16_t>(name.size()));
            out.insert(out.end(), name.begin(), name.end());
            const std::uint64_t size = body.size() + extra;
            for (int shift = 56; shift >= 0; shift -= 8) {
                out.push_back(static_cast<std::uint8_t>(size >> shift));
            }
            out.insert(out.end(), body.begin(), body.end());
        }
        return out;
    };
    write("vexkrypt_seeds", "two_files.bin", archive({{"STYLE/USER01.STY", "style"}, {"PAD/USER01.PAD", ""}}));
    write("vexkrypt_seeds", "empty.bin", {});
    write("vexkrypt_seeds", "parent_name.bin", archive({{"../outside.txt", "x"}}));
    write("vexkrypt_seeds", "size_past_end.bin", archive({{"SONG/a.mid", "MThd"}}, 1000));
    write("vexkrypt_seeds", "file_and_folder.bin", archive({{"A", "1"}, {"A/b", "2"}}));
    write("vexkrypt_seeds", "case_clash.bin", archive({{"Set.txt", "1"}, {"SET.TXT", "2"}}));
}

} // namespace
} // namespace brovane::formats
