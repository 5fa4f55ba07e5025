// The "Organo virtuale" page over a page of its own: the on-screen keys, the computer keys with the focus on the
// page, START and the element buttons, the mixer's controls, and its screenshots idle and playing.
#include "app/players/tests/player_test_support.h"
#include "app/players/ui/virtual_arranger_screen.h"
#include "app/shell/translator.h"

#include "testing/list_midi_port.h"
#include "testing/manual_ui_thread.h"
#include "testing/qt/screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::players {
namespace {

namespace bt = brovane::testing;
using devices::MidiMessage;
using namespace std::chrono_literals;

struct ScreenFixture {
    bt::ManualUiThread ui;
    shell::Translator translate;
    std::vector<MidiMessage> sent;
    QWidget page;
    bool closed = false;
    VirtualArrangerScreen* screen = nullptr;

    ScreenFixture()
    {
        page.resize(1280, 640);
        page.show();
        VirtualArrangerParams params{"Pop Ballad 8 Beat",
                                     test::kickStyle(),
                                     {"121,64,0  Grand Piano", "121,64,1  Warm Pad"},
                                     {[] { return std::vector<std::string>{"Pa4X MIDI OUT"}; },
                                      [this] { return std::make_unique<bt::ListMidiPort>(sent); }},
                                     {}};
        screen = openVirtualArranger(std::move(params), ui, translate, &page, [this] { closed = true; });
        for (int i = 0; i < 500 && screen->graphicsEffect() != nullptr; ++i)
            QTest::qWait(10);
    }
    template <class T = QWidget> T* find(const char* key) { return screen->findChild<T*>(key); }
};

TEST(VirtualArrangerScreen, KeysStartAndElementsPlayTheStyleOverThePage)
{
    ScreenFixture f;
    ASSERT_EQ(f.screen->graphicsEffect(), nullptr);
    EXPECT_EQ(f.screen->geometry(), f.page.rect());
    EXPECT_EQ(f.find<QLabel>("arrangerTempoValue")->text(), "120");
    EXPECT_EQ(f.find<QLabel>("arrangerElement")->text(), "Var1");
    EXPECT_EQ(f.find<QLabel>("arrangerChord")->text(), "C");
    const auto idle = bt::saveScreenshot(f.page, "arranger", "idle");
    ASSERT_TRUE(idle);
    EXPECT_GT(bt::distinctColours(*idle), 4);

    // Note 59 from the on-screen keys is held in the chord's colour and never sent; a chord from the MIDI keyboard
    // shows in the readout.
    auto* keyboard = f.find<ArrangerKeyboard>("arrangerKeyboard");
    ASSERT_NE(keyboard, nullptr);
    for (int note : {36, 45, 59, 60, 61, 96})
        EXPECT_EQ(keyboard->noteAt(keyboard->keyCentre(note)), note);
    QTest::mousePress(keyboard, Qt::LeftButton, Qt::NoModifier, keyboard->keyCentre(59));
    EXPECT_TRUE(f.screen->state().heldNotes().contains(59));
    QTest::mouseRelease(keyboard, Qt::LeftButton, Qt::NoModifier, keyboard->keyCentre(59));
    EXPECT_TRUE(f.screen->state().heldNotes().empty());
    for (int note : {45, 48, 52})
        f.screen->state().handleNoteMessage({0x90, static_cast<std::uint8_t>(note), 90});
    EXPECT_EQ(f.find<QLabel>("arrangerChord")->text(), "Am");
    EXPECT_TRUE(f.sent.empty());

    // Computer keys with the page's focus: S is D4 on channel 16; Space starts.
    QTest::keyPress(f.screen, Qt::Key_S);
    EXPECT_EQ(f.sent, (std::vector<MidiMessage>{{0xCF, 0}, {0x9F, 62, 100}}));
    QTest::keyClick(f.screen, Qt::Key_Space);
    ASSERT_TRUE(f.screen->state().isRunning());
    f.ui.advance(600ms);
    EXPECT_NE(std::find(f.sent.begin(), f.sent.end(), MidiMessage{0x99, 36, 100}), f.sent.end());
    QTest::mouseClick(f.find<QPushButton>("arrangerEl6"), Qt::LeftButton);
    EXPECT_EQ(f.find<QLabel>("arrangerElement")->text(), "Var1 → Fill1");
    QTest::mouseClick(f.find<QPushButton>("arrangerMute1"), Qt::LeftButton);
    EXPECT_TRUE(f.screen->state().mutedTracks().contains(1));
    f.find<QSlider>("arrangerGain2")->setValue(80);
    EXPECT_DOUBLE_EQ(f.screen->state().playback()->sequencer().trackGains[2], 0.8);
    QTest::mouseClick(f.find<QPushButton>("arrangerOctUp"), Qt::LeftButton);
    f.find<QComboBox>("arrangerUpper")->activated(5); // Strings
    EXPECT_EQ(f.sent.back(), (MidiMessage{0xCF, 48}));
    EXPECT_EQ(f.find<QLabel>("arrangerUpperValue")->text(), "Strings Oct +1");
    QTest::keyPress(f.screen, Qt::Key_H);
    const auto playing = bt::saveScreenshot(f.page, "arranger", "playing");
    ASSERT_TRUE(playing);
    EXPECT_EQ(f.find<QPushButton>("arrangerStart")->text(), "■");

    QTest::mouseClick(f.find<QPushButton>("arrangerTempoUp"), Qt::LeftButton);
    EXPECT_EQ(f.screen->state().playback()->tempoBpm(), 121);
    QTest::mouseClick(f.find<QPushButton>("arrangerClose"), Qt::LeftButton);
    EXPECT_TRUE(f.closed);
    EXPECT_FALSE(f.screen->state().isRunning());
}

} // namespace
} // namespace brovane::players
