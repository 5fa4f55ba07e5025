// The preview keys: the layout at a given width (22 white and 15 black keys from C3 to C6, four C labels, no black
// key after the last one), the notes sent on channel 16's hooks, a note released once, and the hint while the synth
// is off.
#include "app/tone_generator/tone_preview_keyboard.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace brovane::tone_generator {
namespace {

struct RecordedHooks {
    bool running = true;
    std::vector<std::tuple<int, int, bool>> notes;

    synth_model::TonePreviewHooks hooks()
    {
        synth_model::TonePreviewHooks h;
        h.isRunning = [this] { return running; };
        h.playNote = [this](int note, int velocity, bool on) { notes.emplace_back(note, velocity, on); };
        return h;
    }
};

TEST(TonePreviewKeyboard, LaysOutThreeOctavesAtTheWidthItGets)
{
    RecordedHooks recorded;
    const TonePreviewKeyboard keyboard(recorded.hooks(), 48, 84);
    const auto keys = keyboard.keys(660);
    int whites = 0;
    int blacks = 0;
    std::vector<std::string> labels;
    for (const PreviewKey& key : keys) {
        if (key.black) {
            ++blacks;
            EXPECT_DOUBLE_EQ(key.width, 18) << key.note;
            EXPECT_DOUBLE_EQ(key.height, 42) << key.note;
            EXPECT_TRUE(key.label.empty());
        }
        else {
            EXPECT_DOUBLE_EQ(key.x, whites * 30.0) << key.note;
            EXPECT_DOUBLE_EQ(key.width, 30) << key.note;
            EXPECT_DOUBLE_EQ(key.height, 70) << key.note;
            ++whites;
            if (!key.label.empty())
                labels.push_back(key.label);
        }
    }
    EXPECT_EQ(whites, 22);
    EXPECT_EQ(blacks, 15);
    EXPECT_EQ(labels, (std::vector<std::string>{"C3", "C4", "C5", "C6"}));
    // C#3 straddles C3 and D3; nothing follows C6.
    EXPECT_EQ(keys[22].note, 49);
    EXPECT_DOUBLE_EQ(keys[22].x, 30 - 9);
    EXPECT_EQ(keys.back().note, 82);
    EXPECT_EQ(keyboard.noteAt(25, 10, 660), 49);
    EXPECT_EQ(keyboard.noteAt(25, 50, 660), 48);
    EXPECT_EQ(keyboard.noteAt(659, 10, 660), 84);
    EXPECT_EQ(keyboard.noteAt(10, 80, 660), std::nullopt);
}

TEST(TonePreviewKeyboard, BlackNotesByPitchClassAlsoBelowZero)
{
    EXPECT_TRUE(isBlackNote(61));
    EXPECT_FALSE(isBlackNote(60));
    EXPECT_TRUE(isBlackNote(-11)); // pitch class 1
    EXPECT_FALSE(isBlackNote(-12));
}

TEST(TonePreviewKeyboard, SendsANoteOnAndReleasesItOnce)
{
    RecordedHooks recorded;
    TonePreviewKeyboard keyboard(recorded.hooks(), 48, 84);
    int changes = 0;
    const auto subscription = keyboard.changed().subscribe([&] { ++changes; });
    keyboard.press(60);
    EXPECT_TRUE(keyboard.isPressed(60));
    keyboard.press(64); // a second pointer
    keyboard.release(60);
    keyboard.release(60); // a cancel after the up
    keyboard.release(64);
    EXPECT_EQ(recorded.notes, (std::vector<std::tuple<int, int, bool>>{
                                  {60, 100, true}, {64, 100, true}, {60, 0, false}, {64, 0, false}}));
    EXPECT_TRUE(keyboard.pressed().empty());
    EXPECT_EQ(changes, 4);
}

TEST(TonePreviewKeyboard, WithTheSynthOffShowsTheHintAndStillSends)
{
    RecordedHooks recorded;
    recorded.running = false;
    TonePreviewKeyboard keyboard(recorded.hooks(), 48, 84);
    EXPECT_TRUE(keyboard.showsHint());
    keyboard.press(72);
    EXPECT_EQ(recorded.notes.size(), 1u);
    recorded.running = true;
    EXPECT_FALSE(keyboard.showsHint());
}

} // namespace
} // namespace brovane::tone_generator
