#include "app/formats/chunk_sequence.h"
#include "app/formats/korg_format_exception.h"

#include "testing/korf_builder.h"

#include <gtest/gtest.h>

namespace brovane::formats {
namespace {

using brovane::testing::Bytes;
using brovane::testing::chunk;
using brovane::testing::concat;

std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    }
    catch (const KorgFormatException& e) {
        return e.message();
    }
    return "(no error)";
}

// A style-like tree: top 0x0100 holding 0x0200 (holding two 0x0901 leaves) and a leaf 0x0402.
Bytes tree()
{
    const Bytes leafA = chunk(0x0901, 1, 0x08, {1, 2, 3});
    const Bytes leafB = chunk(0x0901, 1, 0x08, {4});
    const Bytes group = chunk(0x0200, 0, 0x00, concat({leafA, leafB}));
    const Bytes tempo = chunk(0x0402, 0, 0x08, {0, 120});
    return chunk(0x0100, 0, 0x00, concat({group, tempo}));
}

TEST(ChunkSequence, ReadsTheChunksThatTileARange)
{
    const Bytes bytes = concat({{0xAA}, tree(), chunk(0x0A01, 0, 0x08, {})});
    const auto chunks = readChunkSequence(bytes, 1, bytes.size());
    ASSERT_EQ(chunks.size(), 2u);
    const ChunkRef& top = chunks[0];
    EXPECT_EQ(top.id(), 0x0100);
    EXPECT_EQ(top.offset(), 1u);
    EXPECT_EQ(top.end(), 1 + tree().size());
    EXPECT_EQ(top.bodySize(), tree().size() - 8);
    EXPECT_EQ(chunks[1].id(), 0x0A01);
    EXPECT_EQ(chunks[1].bodySize(), 0u);
    EXPECT_TRUE(chunks[1].body().empty());

    const auto children = top.children();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].id(), 0x0200);
    EXPECT_EQ(top.child(0x0402).body()[1], 120);
    EXPECT_EQ(children[0].children()[0].version(), 1);
    EXPECT_EQ(children[0].children()[0].flags(), 0x08);
    EXPECT_FALSE(top.findChild(0x0300).has_value());
    EXPECT_EQ(errorOf([&] { top.child(0x0a01); }), "Missing chunk 0x0a01");
    EXPECT_EQ(errorOf([&] { top.child(0x0200).child(0x0300); }), "Missing chunk 0x0300");

    const auto leaves = top.descendantsWithId(0x0901);
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[0].body().size(), 3u);
    EXPECT_EQ(leaves[1].body()[0], 4);
}

TEST(ChunkSequence, EmptyRangeIsAnEmptySequence)
{
    const Bytes bytes = tree();
    EXPECT_TRUE(readChunkSequence(bytes, 5, 5).empty());
    ASSERT_TRUE(tryReadChunkSequence(bytes, 0, 0));
    EXPECT_TRUE(tryReadChunkSequence(bytes, 0, 0)->empty());
}

TEST(ChunkSequence, RangesThatDoNotTile)
{
    const Bytes bytes = concat({tree(), {1, 2, 3}});
    const std::size_t n = bytes.size();
    for (std::size_t leftover = 1; leftover <= 7; ++leftover) {
        Bytes b = tree();
        b.resize(b.size() + leftover, 0);
        EXPECT_FALSE(tryReadChunkSequence(b, 0, b.size())) << leftover;
    }
    EXPECT_FALSE(tryReadChunkSequence(bytes, 0, n));
    EXPECT_EQ(errorOf([&] { readChunkSequence(bytes, 0, n); }), "Invalid chunk sequence at 0.." + std::to_string(n));
    EXPECT_EQ(errorOf([&] { readChunkSequence(bytes, 0, n + 10); }),
              "Invalid chunk sequence at 0.." + std::to_string(n + 10));
    EXPECT_EQ(errorOf([&] { readChunkSequence(bytes, 9, 4); }), "Invalid chunk sequence at 9..4");
    Bytes huge = tree();
    brovane::testing::setBe32(huge, 4, 0xFFFFFFF8u);
    EXPECT_FALSE(tryReadChunkSequence(huge, 0, huge.size()));
    // A body that does not tile: children fail, with the body's range.
    const Bytes leaf = chunk(0x0402, 0, 0x08, {0, 120});
    const ChunkRef ref(leaf, 0);
    EXPECT_EQ(errorOf([&] { ref.children(); }), "Invalid chunk sequence at 8..10");
    EXPECT_TRUE(ref.descendantsWithId(0x0402).empty());
}

TEST(ChunkSequence, AChunkRefMustFitItsBytes)
{
    const Bytes bytes = tree();
    EXPECT_EQ(errorOf([&] { ChunkRef(bytes, bytes.size() - 4); }),
              "Chunk overrun at " + std::to_string(bytes.size() - 4));
    EXPECT_EQ(errorOf([&] { ChunkRef(bytes, bytes.size() + 100); }),
              "Chunk overrun at " + std::to_string(bytes.size() + 100));
    Bytes cut = bytes;
    cut.pop_back();
    EXPECT_EQ(errorOf([&] { ChunkRef(cut, 0); }), "Chunk overrun at 0");
}

TEST(ChunkSequence, DescendantsGoSixLevelsDeep)
{
    // Chunks nested 8 deep, all with id 0x0500.
    Bytes c = chunk(0x0500, 0, 0x08, {});
    for (int level = 0; level < 7; ++level) {
        c = chunk(0x0500, 0, 0x00, c);
    }
    const ChunkRef top(c, 0);
    EXPECT_EQ(top.descendantsWithId(0x0500).size(), 6u);
}

} // namespace
} // namespace brovane::formats
