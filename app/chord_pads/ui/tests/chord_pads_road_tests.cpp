// The Chord Pads window reached from the home screen through the MIDI editor the Style Editor embeds: a typed
// chord heard on the MIDI output, chips, a progression, a saved set, pad keys from the MIDI keyboard, and the
// session back on reopening.
#include "app/chord_pads/ui/tests/chord_pads_road.h"

namespace brovane::chord_pads::test {
namespace {

TEST_F(ChordPadsRoad, PadsAreEditedHeardSavedAndBackOnReopening)
{
    MidiEditorState* state = openMelodicTrack();
    ASSERT_NE(state, nullptr);
    click(*editor(), "rollChordPadsBtn");
    ChordPadsWindow* pads = window();
    ASSERT_NE(pads, nullptr);
    ASSERT_NE(shown<QWidget>(*editor()->window(), "rollChordPadsScrim"), nullptr);
    EXPECT_EQ(pads->state().chordText, "Am");
    auto* text = shown<QLineEdit>(*pads, "padText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Am");
    EXPECT_TRUE(testing::saveScreenshot(*pads, "chord-pads", "default-pads"));

    // A typed chord goes to the selected pad and sounds: its bass D first.
    heardNotes();
    text->setText("Bb7/D");
    QTest::keyClick(text, Qt::Key_Return);
    settle();
    EXPECT_EQ(pads->state().pads[0], parseChordSymbol("Bb7/D"));
    const auto heard = heardNotes();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), 38);
    text = shown<QLineEdit>(*pads, "padText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Bb7/D");
    text->setText("H7");
    QTest::keyClick(text, Qt::Key_Return);
    auto* message = shown<QLabel>(*pads, "padMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Akordi \"H7\" nuk u kuptua. Shembuj: Cm7, G7/b9, F/A, Ebmaj7, Bm7b5.");
    EXPECT_EQ(pads->state().pads[0], parseChordSymbol("Bb7/D"));

    // Chips: a ninth on, the bass back to the root.
    click(*pads, "padTension9");
    click(*pads, "padBassNone");
    EXPECT_EQ(pads->state().chordText, "Bb7/9");
    auto* ninth = shown<QAbstractButton>(*pads, "padTension9");
    ASSERT_NE(ninth, nullptr);
    EXPECT_TRUE(ninth->isChecked());
    EXPECT_TRUE(testing::saveScreenshot(*pads, "chord-pads", "editor-with-tensions"));

    // Right-clicks build the progression; its pads get labels.
    click(*pads, "pad0", Qt::RightButton);
    click(*pads, "pad4", Qt::RightButton);
    click(*pads, "pad4", Qt::RightButton);
    EXPECT_EQ(pads->state().progression, (std::vector<int>{0, 4, 4}));
    EXPECT_NE(shown<QLabel>(*pads, "padInv0"), nullptr);
    EXPECT_NE(shown<QLabel>(*pads, "padInv4"), nullptr);
    EXPECT_EQ(shown<QLabel>(*pads, "padInv1"), nullptr);
    EXPECT_NE(shown<QWidget>(*pads, "padChip2"), nullptr);
    EXPECT_TRUE(testing::saveScreenshot(*pads, "chord-pads", "progression-with-labels"));

    // A set saved under a name the dialog gives.
    pads->askSetName = [](const std::string& initial) {
        EXPECT_EQ(initial, "");
        return std::optional<std::string>("  Balada  ");
    };
    click(*pads, "padSaveSet");
    message = shown<QLabel>(*pads, "padMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Seti \"Balada\" u ruajt.");
    auto* sets = shown<QComboBox>(*pads, "padSet");
    ASSERT_NE(sets, nullptr);
    EXPECT_EQ(sets->currentText(), "Balada");

    // Pad keys of the MIDI keyboard: E2 triggers pad 5, E3 stays with the editor.
    ASSERT_TRUE(keyboard);
    keyboard({0x90, 40, 100});
    settle();
    EXPECT_EQ(pads->state().selectedPad, 4);
    EXPECT_EQ(shown<QLineEdit>(*pads, "padText")->text(), "C");
    EXPECT_FALSE(heardNotes().empty());
    keyboard({0x90, 52, 100});
    settle();
    EXPECT_EQ(pads->state().selectedPad, 4);

    pads->state().feel.swing = 62;
    click(*pads, "padClose");
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(state->padKeyHandler);
    EXPECT_EQ(shown<QWidget>(*editor()->window(), "rollChordPadsScrim"), nullptr);

    click(*editor(), "rollChordPadsBtn");
    pads = window();
    ASSERT_NE(pads, nullptr);
    EXPECT_EQ(pads->state().pads[0], parseChordSymbol("Bb7/9"));
    EXPECT_EQ(pads->state().progression, (std::vector<int>{0, 4, 4}));
    EXPECT_EQ(pads->state().feel.swing, 62);
    EXPECT_EQ(pads->state().padSets.size(), 1u);
    click(*pads, "padClose");
}

TEST(ChordPadsWindowSize, SixteenFromEachEdgeUpToTheLargest)
{
    EXPECT_EQ(chordPadsWindowSize({1000, 700}), QSize(968, 668));
    EXPECT_EQ(chordPadsWindowSize({2560, 1440}), QSize(1240, 780));
}

TEST(ChordPadsWindowSize, ASmallScreenShowsEveryPart)
{
    const shell::Translator translator;
    ChordPadsWindow window(ChordPadsHost{}, translator);
    window.resize(chordPadsWindowSize({1000, 700}));
    window.show();
    settle();
    for (const char* key : {"pad15", "padText", "padSaveSet", "padClose", "padKeysHint"}) {
        auto* widget = shown<QWidget>(window, key);
        ASSERT_NE(widget, nullptr) << key;
        const QRect inside(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(window.rect().contains(inside)) << key;
    }
    EXPECT_TRUE(testing::saveScreenshot(window, "chord-pads", "screen-1000x700"));
    window.close();
    std::error_code ec;
    std::filesystem::remove(chordPadsFile(), ec);
}

} // namespace
} // namespace brovane::chord_pads::test
