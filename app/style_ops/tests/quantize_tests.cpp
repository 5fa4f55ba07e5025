// The plain quantize of clip notes and its verified edit over the tracks of a chord variation.
#include "app/style_ops/quantize.h"

#include "app/style_ops/chord_variations.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::style_ops {
namespace {

using formats::ClipNote;
using formats::NoteClip;

std::vector<std::int64_t> starts(const NoteClip& clip)
{
    std::vector<std::int64_t> out;
    for (const ClipNote& n : clip.notes)
        out.push_back(n.start);
    return out;
}

TEST(PlainQuantize, SwingIsTheCallersShareAndOnlyTheGivenNotesMove)
{
    NoteClip clip{1536, {{190, 50}, {380, 50}, {100, 143}, {1530, 50}}, {}};
    // Swing 1/3 of the grid, as the editor passes it; lengths to whole grids.
    EXPECT_EQ(quantizeClip(clip, 192, 1.0 / 3, 1.0, true), 4);
    EXPECT_EQ(starts(clip), (std::vector<std::int64_t>{256, 384, 256, 1535}));
    EXPECT_EQ(clip.notes[2].length, 192);
    EXPECT_EQ(clip.notes[3].length, 1);

    NoteClip half{1536, {{100, 50}, {200, 50}}, {}};
    EXPECT_EQ(quantizeClipNotes(half, {&half.notes[1]}, 96, 0.0, 0.5), 1);
    EXPECT_EQ(starts(half), (std::vector<std::int64_t>{100, 196}));
    EXPECT_EQ(quantizeClipNotes(half, {&half.notes[0]}, 1, 0.0), 0);
    EXPECT_EQ(half.notes[0].start, 100);
}

TEST(PlainQuantize, StyleEditWritesOnlyTracksThatChanged)
{
    testing::StyleFixture f;
    f.patterns = {{0x0400, 1536, {testing::styleNoteOn(100, 60, 80), testing::styleNoteOff(196, 60)}},
                  {0x0200, 1536, {testing::styleNoteOn(96, 36, 90), testing::styleNoteOff(192, 36)}}};
    testing::FixtureElement var1;
    var1.chordVariations = {{1536, {{2, 3, 1}, {2, 0, 2}}}};
    f.elements[0] = var1;
    const formats::KorfItem style = f.item();

    const formats::KorfItem moved = quantizeNotes(style, 0, 0, std::nullopt, 96, 0.0);
    EXPECT_EQ(starts(chordVariationEditorTrack(moved, 0, 0, 3)), (std::vector<std::int64_t>{96}));
    EXPECT_EQ(starts(chordVariationEditorTrack(moved, 0, 0, 0)), (std::vector<std::int64_t>{96}));

    // Out of the key range nothing moves, and the style is the same item.
    NoteEditRange drumsOnly;
    drumsOnly.highKey = 40;
    const formats::KorfItem same = quantizeNotes(style, 0, 0, std::nullopt, 96, 0.0, false, 1.0, drumsOnly);
    EXPECT_TRUE(same.entries[0].chunk.isSameSliceAs(style.entries[0].chunk));
}

} // namespace
} // namespace brovane::style_ops
