// The RIFF encoders: chunk sizes and pads, LIST chunks, fields cut to their widths and the one-byte texts.
#include "app/synth_model/riff_encoders.h"

#include <gtest/gtest.h>

namespace brovane::synth_model {
namespace {

TEST(RiffEncoders, ChunksListsAndFields)
{
    EXPECT_EQ(riffChunk("abcd", {1, 2, 3}), (RiffBytes{'a', 'b', 'c', 'd', 3, 0, 0, 0, 1, 2, 3, 0}));
    EXPECT_EQ(riffChunk("abcd", {}), (RiffBytes{'a', 'b', 'c', 'd', 0, 0, 0, 0}));
    EXPECT_EQ(riffList("INFO", {riffChunk("x123", {9})}),
              (RiffBytes{'L', 'I', 'S', 'T', 14, 0, 0, 0, 'I', 'N', 'F', 'O', 'x', '1', '2', '3', 1, 0, 0, 0, 9, 0}));
    RiffBytes fields;
    packFields(fields, {{0x1FF, 1}, {-2, 2}, {0x12345678, 4}});
    EXPECT_EQ(fields, (RiffBytes{0xFF, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12}));
}

TEST(RiffEncoders, NameFieldsAndInfoTexts)
{
    const struct {
        const char* text;
        std::string field;
    } names[] = {
        {"Këngë", "K\xEBng\xEB"},
        {"Pa €", "Pa ?"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRS"},
        {"", ""},
    };
    for (const auto& n : names) {
        RiffBytes out;
        packName(out, n.text);
        RiffBytes expected(n.field.begin(), n.field.end());
        expected.resize(20, 0);
        EXPECT_EQ(out, expected) << n.text;
    }
    EXPECT_EQ(infoText("ab"), (RiffBytes{'a', 'b', 0, 0}));
    EXPECT_EQ(infoText("abc"), (RiffBytes{'a', 'b', 'c', 0}));
    EXPECT_EQ(infoText("Zë"), (RiffBytes{'Z', '?', 0, 0}));
    EXPECT_EQ(infoText(std::string(250, 'x')).size(), 202u);
}

} // namespace
} // namespace brovane::synth_model
