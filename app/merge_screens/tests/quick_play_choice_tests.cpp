// The quick play panel's choice on its own: which row sounds, and when the page is told.
#include "app/merge_screens/quick_play_choice.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

// Group and file are fixed, so two rows from this helper differ only in name and slot, the two
// values the test varies.
merge::ElementListItem styleRow(std::string name, int slot)
{
    merge::ElementListItem row;
    row.group = "USER01.STY";
    row.slot = slot;
    row.name = std::move(name);
    row.file = "STYLE/USER01.STY";
    return row;
}

players::QuickPlayStyle styleTitled(std::string title)
{
    players::QuickPlayStyle style;
    style.title = std::move(title);
    return style;
}

TEST(QuickPlayChoice, OnlyTheRowWhoseButtonMadeTheSoundingPanelSounds)
{
    // Declared before the choice, whose callback holds a reference to it.
    int told = 0;
    QuickPlayChoice choice([&told] { ++told; });
    const merge::ElementListItem row = styleRow("Pop", 0);
    choice.setSounding(true);
    EXPECT_EQ(told, 0) << "no panel: nothing sounds";
    EXPECT_FALSE(choice.sounds(true, row));

    choice.show(styleTitled("Pop"), true, row);
    EXPECT_EQ(told, 1);
    // The setSounding(true) made before there was a panel does not carry over to this one.
    EXPECT_FALSE(choice.sounds(true, row)) << "shown is not sounding yet";
    choice.setSounding(true);
    choice.setSounding(true);
    // One call from show() and one from the first setSounding(true) make 2.
    EXPECT_EQ(told, 2) << "the same sounding again tells nothing";
    EXPECT_TRUE(choice.sounds(true, row));
    EXPECT_FALSE(choice.sounds(false, row)) << "the same row on the other side is another style";
    EXPECT_FALSE(choice.sounds(true, styleRow("Pop", 1)));
    EXPECT_FALSE(choice.sounds(true, styleRow("Rock", 0))) << "a renamed row is not what the panel shows";

    // A new style starts a new panel that does not sound yet.
    choice.show(styleTitled("Rock"), false, styleRow("Rock", 2));
    // "Pop" was sounding until now; show() must reset that, or the new row would look as if it
    // were playing.
    EXPECT_FALSE(choice.sounds(false, styleRow("Rock", 2)));
    choice.close();
    EXPECT_EQ(choice.style(), nullptr);
    // Taken after the first close, so the check holds however many calls the second show() and
    // that close made.
    const int afterClose = told;
    choice.close();
    EXPECT_EQ(told, afterClose) << "closing a closed panel tells nothing";
}

} // namespace
} // namespace brovane::merge_screens
