// The Mikser tab's values and edits: pan texts, the dynamics change, the Pa4X volume and pan bytes of both settings
// forms with their refusals, the strips of both models, and mute, solo and live messages heard by an attached
// editor.
#include "app/formats/chunk_sequence.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_folder.h"
#include "app/formats/set_style.h"
#include "app/formats/style_layout.h"
#include "app/shell/user_error.h"
#include "app/style_editor/mixer_strips.h"
#include "app/style_editor/tests/keyboard_styles.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "app/style_ops/style_settings.h"

#include <gtest/gtest.h>

namespace brovane::style_editor::test {
namespace {

// Checks the mixer values from the stored bytes up to what an attached editor hears. Volume and
// pan edits return a new style item, or the very same one when no byte would change, and the
// strips are then built from the decoded style or from a KST element's clips. Both settings forms
// are edited through the same call, which finds the track by its block in one and by its Sound
// marker in the other. Solo and mute marks are folded into one set of silenced tracks, sent to the
// editor on each toggle.
TEST(MixerStrips, PanTextsAndLiveBytes)
{
    // Pan is counted from 64 as the centre: 60 gives 64 - 60 = L4, and 127 gives 127 - 64 = R63.
    // The right side therefore ends one step earlier than the left, which reaches L64 at 0.
    const std::vector<std::pair<std::optional<int>, std::string>> cases = {
        {std::nullopt, "—"}, {64, "C"}, {0, "L64"}, {127, "R63"}, {60, "L4"}};
    for (const auto& [pan, text] : cases)
        EXPECT_EQ(panLabel(pan), text);
    EXPECT_EQ(liveControlChange(9, 7, 90), (std::vector<std::uint8_t>{0xB9, 7, 90}));
    // Channel and value are cut to their MIDI widths: 17 keeps its low four bits, 1, giving 0xB1,
    // and 200 becomes 72. A data byte with its high bit set would be read as a status byte.
    EXPECT_EQ(liveControlChange(17, 10, 200), (std::vector<std::uint8_t>{0xB1, 10, 200 & 0x7F}));
}

TEST(MixerStrips, DynamicsAroundTheMean)
{
    struct Case {
        std::vector<int> velocities;
        double factor;
        std::vector<int> expected;
        int changed;
    };
    // Each velocity moves to mean + (velocity - mean) * factor. For 60, 80, 100 the mean is 80, so
    // 1.25 turns 60 into 80 - 25 = 55 and 100 into 105. With 1 and 127 the mean is 64 and the
    // results, -14.75 and 142.75, are held at 1 and 127, so nothing counts as changed. An empty
    // choice gives 0.
    const std::vector<Case> cases = {{{60, 80, 100}, 1.25, {55, 80, 105}, 2},
                                     {{60, 80, 100}, 0.8, {64, 80, 96}, 2},
                                     {{127}, 1.25, {127}, 0},
                                     {{127}, 0.8, {127}, 0},
                                     {{1, 127}, 1.25, {1, 127}, 0},
                                     {{}, 1.25, {}, 0}};
    for (const Case& c : cases) {
        formats::NoteClip clip;
        std::vector<std::size_t> chosen;
        for (const int v : c.velocities) {
            // The size before the push is the index of the note about to be added, so every note
            // ends up chosen.
            chosen.push_back(clip.notes.size());
            clip.notes.push_back({0, 96, 60, v, 64});
        }
        // The clip is changed in place, and the result counts the notes whose velocity really
        // became another, not those chosen: the 80 at the mean is left out.
        EXPECT_EQ(scaleVelocitiesAroundMean(clip, chosen, c.factor), c.changed);
        std::vector<int> got;
        for (const formats::ClipNote& note : clip.notes)
            got.push_back(note.velocity);
        EXPECT_EQ(got, c.expected);
    }
}

// The settings payload with the track number of track `track`'s block changed, so that no block names it.
formats::KorfItem withoutTrackBlock(const formats::KorfItem& style, int track)
{
    formats::ByteVector payload = style_ops::settingsBytes(style);
    for (const formats::ChunkRef& c : formats::allTrackSubChunks(payload))
        if (formats::readBe32(payload.data() + c.bodyOffset()) == static_cast<std::uint32_t>(track)) {
            // 99 is none of the track numbers 0 to 7. Overwriting the number in place keeps the
            // payload's length and the offsets of the other blocks, so only the lookup of this
            // track fails.
            formats::writeBe32(payload.data() + c.bodyOffset(), 99);
            break;
        }
    return style_ops::withSettingsBytes(style, payload);
}

TEST(MixerStrips, VolumeAndPanOfThePa4xSettings)
{
    const formats::KorfItem style = denseStyle().item();
    const formats::KorfItem louder = style_ops::setTrackVolumePan(style, 2, 90, 20);
    const formats::SetStyle decoded = formats::decodeSetStyle(louder);
    const std::vector<StripInputs> strips = pa4xStrips(decoded, 0);
    ASSERT_EQ(strips.size(), 8u);
    EXPECT_EQ(strips[2].volume, 90);
    EXPECT_EQ(strips[2].pan, 20);
    // The neighbouring track is compared with the unedited style, to show that the write stayed
    // inside the block of track 2.
    EXPECT_EQ(strips[3].volume, pa4xStrips(formats::decodeSetStyle(style), 0)[3].volume);
    EXPECT_EQ(strips[2].liveChannel, 2);
    // The same volume again: the very same item, not an empty undo step.
    EXPECT_TRUE(sameEditTarget(style_ops::setTrackVolumePan(louder, 2, 90, std::nullopt), louder));

    EXPECT_EQ(refusal([&] { style_ops::setTrackVolumePan(style, 8, 1, std::nullopt); }), "Track i panjohur");
    EXPECT_EQ(refusal([&] { style_ops::setTrackVolumePan(style, 0, 128, std::nullopt); }), "Vlera duhet të jetë 0–127");
    // Track 5 is a valid number, unlike 8 above, but no block carries it now. That is a different
    // refusal, raised as a format exception.
    const formats::KorfItem missing = withoutTrackBlock(style, 5);
    try {
        style_ops::setTrackVolumePan(missing, 5, 1, std::nullopt);
        ADD_FAILURE() << "no refusal";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_EQ(shell::userErrorText(e), "Mungon track-u 5");
    }
}

TEST(MixerStrips, VolumeInTheOldSettingsForm)
{
    // A plain settings payload with two Sound markers: the volume 4 bytes past the second.
    StyleFixture fixture = denseStyle();
    // The form must be chosen before the payload is built, because the markers are appended to
    // that payload.
    fixture.tempoForm = testing::TempoForm::plain;
    formats::ByteVector payload = fixture.settingsPayload();
    for (int t = 0; t < 2; ++t) {
        const formats::ByteVector block = {0x7F, 0x15, 0x6C, 121, 0, 5, 0, 100, 64, 0, 0, 0};
        payload.insert(payload.end(), block.begin(), block.end());
    }
    const formats::KorfItem style = style_ops::withSettingsBytes(fixture.item(), payload);
    const std::size_t marker = formats::scanSoundRefMarkers(payload).at(1);
    // Marker 1 belongs to track 1. Four bytes past its offset stands the block's 100, the volume,
    // followed by the 64 of the pan.
    const formats::KorfItem edited = style_ops::setTrackVolumePan(style, 1, 70, std::nullopt);
    EXPECT_EQ(style_ops::settingsBytes(edited).at(marker + 4), 70);
    EXPECT_TRUE(sameEditTarget(style_ops::setTrackVolumePan(style, 1, 100, 64), style)) << "no byte changes";
    // Two markers serve tracks 0 and 1 only, so track 2 has nothing to write to.
    EXPECT_THROW(style_ops::setTrackVolumePan(style, 2, 70, std::nullopt), formats::KorgFormatException);
}

TEST(MixerStrips, KstStripsReadTheClipControllers)
{
    formats::MidiFile withVolume = testing::kstClipMidi({{{0, 36, 100, 96}}});
    testing::KstElementSpec var1;
    var1.clips = {{"Drum.pdc", withVolume, ""}, {"Acc1.pdc", std::nullopt, ""}};
    const formats::KstElement element =
        formats::readKstStyle("F.stg", formats::SharedBytes(testing::kstStyleArchive({"F", 120, {var1}, "\n"})))
            .elements.front();
    // Only Drum is given a live channel. Acc1 is missing from the map and gets 11 from the
    // function itself.
    const std::vector<StripInputs> strips = kstStrips(element, {{"Drum", 9}});
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0].name, "Drum");
    EXPECT_EQ(strips[0].volume, 90);
    EXPECT_EQ(strips[0].expression, 120);
    EXPECT_EQ(strips[0].liveChannel, 9);
    EXPECT_EQ(strips[0].position, 0);
    // The clip still gets its strip and position, but volume and pan stay unset instead of showing
    // a default as if it were stored.
    EXPECT_FALSE(strips[1].volume) << "a clip without MIDI";
    EXPECT_FALSE(strips[1].pan);
    EXPECT_EQ(strips[1].liveChannel, 11);
    EXPECT_EQ(strips[1].position, 1);
}

TEST(MixerStrips, SoloAndMuteReachTheAttachedEditor)
{
    EditorFixture fx;
    FakeEditor editor;
    editor.attach(fx.state->link);
    fx.state->toggleTrackMark(true, 3); // solo ACC1
    ASSERT_EQ(editor.muted.size(), 1u);
    // Soloing track 3 silences the seven others.
    EXPECT_EQ(editor.muted.back(), (std::set<int>{0, 1, 2, 4, 5, 6, 7}));
    fx.state->toggleTrackMark(false, 3); // and mute it
    // Mute wins over solo: track 3 joins the silenced set although its solo mark is still on.
    EXPECT_EQ(editor.muted.back(), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    fx.state->toggleTrackMark(true, 3);
    fx.state->toggleTrackMark(false, 3);
    // The second pair of toggles takes both marks off again, and the editor must be sent the empty
    // set or it would stay silent.
    EXPECT_EQ(editor.muted.back(), std::set<int>{});
    fx.state->sendLiveMessage(liveControlChange(3, 7, 90));
    EXPECT_EQ(editor.live, (std::vector<std::vector<std::uint8_t>>{{0xB3, 7, 90}}));
    FakeEditor::detach(fx.state->link);
    fx.state->sendLiveMessage(liveControlChange(3, 7, 91)); // nowhere to go, and no failure
    // Still the one message from before the detach.
    EXPECT_EQ(editor.live.size(), 1u);
}

} // namespace
} // namespace brovane::style_editor::test
