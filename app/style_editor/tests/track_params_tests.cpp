// The Track Params byte edits on the keyboard's own styles, checked at their bytes after a bank round trip, with
// their refusals.
#include "app/convert/clip_parameters.h"
#include "app/formats/korf_container.h"
#include "app/formats/style_content.h"
#include "app/formats/style_layout.h"
#include "app/style_editor/tests/keyboard_styles.h"
#include "app/style_editor/track_params.h"
#include "app/style_ops/style_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace brovane::style_editor {
namespace {

// The byte at a body offset of an element's chunk in the style's data.
int elementByte(const formats::KorfItem& style, int element, std::uint16_t id, std::size_t at)
{
    const formats::ByteVector data = style_ops::dataBytes(style);
    const auto chunk = convert::findElementChunk(data, element, id);
    if (!chunk || at >= chunk->bodySize())
        return -1;
    return data[chunk->bodyOffset() + at];
}

TEST(TrackParams, ElementBytesOfAKeyboardStyle)
{
    const formats::KorfItem style = test::keyboardStyles().back();
    const std::vector<int> elements = formats::presentElementIndices(style_ops::dataBytes(style));
    ASSERT_GE(elements.size(), 2u);
    const int first = elements.front();
    const std::uint16_t tracks = formats::kStyleTrackTableChunk;
    const std::uint16_t scale = formats::kStyleHeaderInfoChunk;

    // NTT 2 on ACC2 (track 4) in every element: bits 0-1 of byte 76, the other bits kept.
    const formats::KorfItem ntt = test::roundTrip(setNtt(style, std::nullopt, 4, 2));
    for (const int e : elements) {
        const int before = elementByte(style, e, tracks, 76);
        ASSERT_GE(before, 0) << e;
        EXPECT_EQ(elementByte(ntt, e, tracks, 76), (before & ~3) | 2) << e;
    }
    // NTR 1 on DRUM in one element: bit 5 of byte 72, NTT kept.
    const formats::KorfItem ntr = test::roundTrip(setNtr(style, first, 0, 1));
    EXPECT_EQ(elementByte(ntr, first, tracks, 72), elementByte(style, first, tracks, 72) | 0x20);
    EXPECT_EQ(elementByte(ntr, elements[1], tracks, 72), elementByte(style, elements[1], tracks, 72));
    // RX Noise -1 as 0xFF at 48 + 3t.
    EXPECT_EQ(elementByte(test::roundTrip(setRxNoise(style, first, 2, -1)), first, tracks, 54), 0xFF);
    // Scale tuning -99 on Bb at body byte 41; the tracks it applies to as bits of 28; the cue mode at 27.
    const formats::KorfItem tuned =
        test::roundTrip(setScaleTuningTrack(setScaleTuningNote(style, first, 10, -99), first, 3, true));
    EXPECT_EQ(elementByte(tuned, first, scale, 41), 0x9D);
    EXPECT_EQ(elementByte(tuned, first, scale, 28) & 0x08, 0x08);
    EXPECT_EQ(elementByte(test::roundTrip(setCueMode(style, first, 3)), first, scale, 27), 3);
    EXPECT_EQ(convert::readElementTrackParams(tuned, first)->scaleTuning->at(10), -99);

    const std::vector<std::pair<std::function<void()>, std::string>> refusals = {
        {[&] { setScaleTuningNote(style, first, 10, 100); }, "Scale duhet të jetë -99 deri 99"},
        {[&] { setScaleTuningNote(style, first, 12, 0); }, "Nota duhet të jetë 0–11"},
        {[&] { setCueMode(style, first, 4); }, "Cue Mode duhet të jetë 0–3"},
        {[&] { setNtt(style, first, 8, 1); }, "Track i panjohur"},
        {[&] { setNtt(style, first, 4, 4); }, "NTT duhet të jetë 0–3"},
        {[&] { setNtr(style, first, 4, 2); }, "NTR duhet të jetë 0–1"},
        {[&] { setRxNoise(style, first, 4, 128); }, "RX Noise duhet të jetë -127 deri 127"},
        {[&] { setNtt(style, 99, 4, 1); }, kOldElementParameterText}, // an element the style does not hold
        {[&] { setTrackTypeGuarded(style, 1, 2); }, "Te Drum dhe Perc tipi nuk ndryshon."},
    };
    for (const auto& [edit, text] : refusals)
        EXPECT_EQ(test::refusal(edit), text);
    // The value already stored changes nothing.
    const formats::KorfItem cue = setCueMode(style, first, 2);
    const formats::KorfItem same = setCueMode(cue, first, 2);
    for (std::size_t i = 0; i < cue.entries.size(); ++i)
        EXPECT_TRUE(same.entries[i].chunk.isSameSliceAs(cue.entries[i].chunk));
}

TEST(TrackParams, CueModeNeedsA28ByteBodyAndSoundRangeSitsAfterTheTempoFields)
{
    const formats::KorfItem style = test::keyboardStyles().back();
    const int first = formats::presentElementIndices(style_ops::dataBytes(style)).front();
    // The writer sees the body; one byte short is refused.
    const auto bodySize = [&] {
        const formats::ByteVector data = style_ops::dataBytes(style);
        return convert::findElementChunk(data, first, formats::kStyleHeaderInfoChunk)->bodySize();
    }();
    EXPECT_GE(bodySize, 28u);
    EXPECT_EQ(test::refusal([&] { editElementScaleChunk(style, first, bodySize + 1, [](std::span<std::uint8_t>) {}); }),
              kOldElementParameterText);
    std::size_t seen = 0;
    editElementScaleChunk(style, first, bodySize, [&](std::span<std::uint8_t> body) { seen = body.size(); });
    EXPECT_EQ(seen, bodySize);

    const formats::ByteVector settings = style_ops::settingsBytes(style);
    const std::vector<std::size_t> fields = style_ops::tempoFieldOffsets(settings);
    if (fields.empty()) {
        EXPECT_EQ(test::refusal([&] { setSoundRange(style, 2, true); }),
                  "Ky stil shumë i vjetër s'e ka këtë parametër.");
        EXPECT_TRUE(readSoundRange(style, 2));
        return;
    }
    const formats::KorfItem on = test::roundTrip(setSoundRange(style, 2, false));
    const formats::ByteVector after = style_ops::settingsBytes(on);
    for (const std::size_t h : fields) {
        if (h + 20 < after.size()) {
            EXPECT_EQ(after[h + 20], 0);
        }
    }
    EXPECT_FALSE(readSoundRange(on, 2));
    EXPECT_TRUE(readSoundRange(setSoundRange(on, 2, true), 2));
}

} // namespace
} // namespace brovane::style_editor
