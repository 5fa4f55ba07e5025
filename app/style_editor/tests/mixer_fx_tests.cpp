// The Mixer/FX reads and edits: track parameters of both scopes with their bounds, effect blocks, Drum Edit places,
// and the old settings form; on fixture styles and on the keyboard's own sets.
#include "app/formats/korf_container.h"
#include "app/formats/style_layout.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "app/style_editor/mixer_fx.h"
#include "app/style_editor/tests/keyboard_styles.h"
#include "app/style_ops/style_settings.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <tuple>

namespace brovane::style_editor {
namespace {

// Edits are chained on one of the keyboard's own styles, each taking the item the previous one
// returned, and are read back only after roundTrip has encoded and parsed a bank. Scope -1 is the
// style's own settings, while 0 and up number its STS. Reads answer a missing place with nullopt
// or an empty list, whereas writes to it throw a refusal. The tests that take the last style rely
// on keyboardStyles putting the Pa1000 set at the end. The short and old forms come from an
// in-memory fixture instead.
TEST(MixerFx, KeyboardStylesReadAndWriteEveryPlaceOfBothScopes)
{
    const std::vector<formats::KorfItem> styles = test::keyboardStyles();
    // Stops the test on too few styles: with an empty list the loop would check nothing and back()
    // below would be undefined.
    ASSERT_GE(styles.size(), 10u);
    for (const formats::KorfItem& style : styles) {
        EXPECT_EQ(trackSettingsTracks(style, -1), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(stsCount(style), 4);
        // Drum Edit family 8, column P28: the last byte of a 242-byte body.
        EXPECT_EQ(formats::drumEditParameter(8, 9), 241);
        EXPECT_EQ(readTrackParameter(style, -1, 1, 241), 64);
    }
    const formats::KorfItem& style = styles.back(); // the one with effect blocks
    formats::KorfItem edited = writeTrackParameter(style, -1, 2, formats::kTrackTransposeParameter, -127);
    edited = writeTrackParameter(edited, -1, 1, formats::drumEditParameter(8, 9), 70);
    // The track number is taken from the list of the first STS, and at() throws if that list has
    // fewer than two tracks.
    const int stsTrack = trackSettingsTracks(style, 0).at(1);
    edited = writeTrackParameter(edited, 0, stsTrack, 23, 99);
    // Read from the untouched style, as the reference for the comparisons after the round trip.
    const std::vector<EffectBlock> before = effectBlocks(style, -1);
    ASSERT_EQ(before.size(), 3u);
    edited = setEffectType(edited, -1, 1, 77);
    // Writing the opposite of the stored state makes this a real change whatever the style holds,
    // which the byte count at the end depends on.
    edited = setEffectOn(edited, -1, 2, !before[2].on);

    const formats::KorfItem saved = test::roundTrip(edited);
    EXPECT_EQ(readTrackParameter(saved, -1, 2, formats::kTrackTransposeParameter), -127);
    EXPECT_EQ(readTrackParameter(saved, -1, 1, 241), 70);
    // Track 0 keeps 64 at the same place where track 1 now holds 70, so the write reached one
    // track only.
    EXPECT_EQ(readTrackParameter(saved, -1, 0, 241), 64);
    EXPECT_EQ(readTrackParameter(saved, 0, stsTrack, 23), 99);
    // The same track and parameter in scope -1 must still match the original, which shows that the
    // STS write did not reach the style's own settings.
    EXPECT_EQ(readTrackParameter(saved, -1, stsTrack, 23), readTrackParameter(style, -1, stsTrack, 23));
    const std::vector<EffectBlock> after = effectBlocks(saved, -1);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].type, 77);
    EXPECT_EQ(after[2].on, !before[2].on);
    EXPECT_EQ(after[0].type, before[0].type);
    // Exactly the five bytes changed.
    const formats::ByteVector a = style_ops::settingsBytes(style);
    const formats::ByteVector b = style_ops::settingsBytes(saved);
    // The loop below indexes both arrays by the size of the first, so unequal sizes must end the
    // test here.
    ASSERT_EQ(a.size(), b.size());
    // Transpose, the Drum Edit value, the STS parameter, the effect type and the effect switch
    // change one byte each. A sixth difference would mean an edit touched something beside its
    // target.
    int differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        differ += a[i] != b[i];
    EXPECT_EQ(differ, 5);

    // The value already stored gives back the very style.
    const int stored = *readTrackParameter(style, -1, 3, 23);
    // An unchanged value must not lead to a re-encoded chunk, so the first and last entries are
    // compared as slices and not by their content.
    const formats::KorfItem same = writeTrackParameter(style, -1, 3, 23, stored);
    EXPECT_TRUE(same.entries.front().chunk.isSameSliceAs(style.entries.front().chunk));
    EXPECT_TRUE(same.entries.back().chunk.isSameSliceAs(style.entries.back().chunk));
}

// The bound of a range refusal is a value of the text, so that a page in English says it too.
TEST(MixerFx, RangeRefusalsCarryTheirBoundForThePagesLanguage)
{
    const formats::KorfItem style = test::keyboardStyles().back();
    const shell::Translator english("en");
    const std::vector<std::pair<int, std::string>> cases = {
        {formats::kTrackTransposeParameter, "The value must be -127 to 127"},
        {23, "The value must be 0 to 127"},
    };
    for (const auto& [parameter, text] : cases) {
        // Caught by hand because the refusal helper returns only the finished text, while
        // translating needs the source sentence and its parameters separately.
        try {
            // 128 is one above the upper bound of both ranges, so a single value triggers both
            // refusals.
            writeTrackParameter(style, -1, 2, parameter, 128);
            // Without this line a write that was accepted would throw nothing and the test would
            // pass.
            ADD_FAILURE() << parameter << ": 128 accepted";
        }
        catch (const shell::UserError& e) {
            EXPECT_EQ(english(e.source(), e.params()), text) << parameter;
        }
    }
}

TEST(MixerFx, BoundsOldFormsShortBodiesAndMissingBlocks)
{
    const formats::KorfItem style = test::keyboardStyles().back();
    // Each bound is tried on both sides. Transpose is symmetric, so -128 is refused although a
    // signed byte could hold it. Parameter 5000 lies outside the track body and gets the old-style
    // text instead of a range message.
    const std::vector<std::tuple<int, int, std::string>> bounds = {
        {formats::kTrackTransposeParameter, -127, "(accepted)"},
        {formats::kTrackTransposeParameter, 127, "(accepted)"},
        {formats::kTrackTransposeParameter, -128, "Vlera duhet të jetë -127 deri 127"},
        {formats::kTrackTransposeParameter, 128, "Vlera duhet të jetë -127 deri 127"},
        {23, -1, "Vlera duhet të jetë 0 deri 127"},
        {23, 128, "Vlera duhet të jetë 0 deri 127"},
        {23, 0, "(accepted)"},
        {5000, 1, std::string(kOldStyleParameterText)},
    };
    for (const auto& [parameter, value, text] : bounds)
        EXPECT_EQ(test::refusal([&] { writeTrackParameter(style, -1, 2, parameter, value); }), text)
            << parameter << " " << value;
    EXPECT_EQ(test::refusal([&] { writeTrackParameter(style, -1, 9, 23, 1); }),
              kOldStyleParameterText); // no such track
    EXPECT_EQ(test::refusal([&] { setEffectType(style, -1, 0, 128); }), "FX Type duhet të jetë 0–127");
    // The style has three effect blocks, so index 7 names none, and the answer is the same text as
    // for a missing parameter.
    EXPECT_EQ(test::refusal([&] { setEffectType(style, -1, 7, 1); }), kOldStyleParameterText);
    EXPECT_EQ(test::refusal([&] { setEffectOn(style, 9, 0, true); }), kOldStyleParameterText);
    // For the same scope 9 that the write above refuses, the reads give back empty lists.
    EXPECT_TRUE(effectBlocks(style, 9).empty());
    EXPECT_TRUE(trackSettingsTracks(style, 9).empty());

    // The fixture's track bodies end at byte 66: Drum Edit and the later parameters are not there.
    testing::StyleFixture fixture;
    fixture.singleTouch = {{"One", {}}, {"Two", {}}};
    const formats::KorfItem shortBodies = fixture.item();
    // nullopt sets a place the body lacks apart from a stored zero, which is what byte 49 returns
    // on the next line.
    EXPECT_EQ(readTrackParameter(shortBodies, -1, 0, formats::kDrumEditFirstParameter), std::nullopt);
    EXPECT_EQ(readTrackParameter(shortBodies, -1, 0, 49), 0);
    EXPECT_EQ(stsCount(shortBodies), 2);
    EXPECT_EQ(trackSettingsTracks(shortBodies, 1), (std::vector<int>{0, 1, 2, 3}));
    // Place 70 is beyond the end of the body, and the write is refused rather than making the body
    // longer.
    EXPECT_EQ(test::refusal([&] { writeTrackParameter(shortBodies, -1, 0, 70, 1); }), kOldStyleParameterText);

    // The fixture still carries its two single touch entries, yet in this form stsCount gives 0
    // and the reads find no tracks, blocks or parameters.
    fixture.tempoForm = testing::TempoForm::plain;
    const formats::KorfItem old = fixture.item();
    EXPECT_TRUE(trackSettingsTracks(old, -1).empty());
    EXPECT_TRUE(effectBlocks(old, -1).empty());
    EXPECT_EQ(stsCount(old), 0);
    EXPECT_EQ(readTrackParameter(old, -1, 0, 23), std::nullopt);
    EXPECT_EQ(test::refusal([&] { writeTrackParameter(old, -1, 0, 23, 1); }), kOldStyleParameterText);
}

} // namespace
} // namespace brovane::style_editor
