// The DJ card over the "Organo virtuale" on a 1280 by 720 screen, in both languages: the card opens above the keys,
// every key from C2 to C7 stays in sight and takes the mouse, also when the organ opens under a card already up and
// when the card is folded into its chip; once the organ closes the card goes back to its corner.
#include "app/devices/tests/audio_fakes.h"
#include "app/players/tests/player_test_support.h"
#include "app/players/ui/dj_player_panel.h"
#include "app/players/ui/virtual_arranger_screen.h"
#include "app/shell/ui/home_screen.h"

#include "testing/list_midi_port.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::players {
namespace {

namespace bt = brovane::testing;

// The organ's keys, C2 (36) to C7 (96), that the home screen does not hand to its keyboard at the key's centre.
std::vector<int> coveredKeys(shell::HomeScreen& home, ArrangerKeyboard& keyboard)
{
    std::vector<int> covered;
    for (int note = 36; note <= 96; ++note) {
        const QPoint centre = keyboard.mapTo(&home, keyboard.keyCentre(note));
        if (home.childAt(centre) != &keyboard)
            covered.push_back(note);
    }
    return covered;
}

TEST(DjOverOrgan, TheCardStandsAboveTheOrgansKeysInBothLanguages)
{
    bt::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    devices::setAudioEnvironment({&fx.uiThread, &wave});
    for (const std::string language : {"sq", "en"}) {
        SCOPED_TRACE(language);
        // The home screen takes its language from the settings.
        fx.settings.set("language", language);
        fx.translator.setLanguage(language);
        TwoDeckPlayer decks(fx.uiThread, fx.tasks);
        shell::HomeScreen home(fx.context);
        home.registerPage("organHost", "Organ",
                          [](shell::PageContext&, QWidget* parent) { return new QWidget(parent); });
        home.showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
        ASSERT_EQ(home.screen()->availableGeometry().size(), QSize(1280, 720)) << "the test's screen";
        ASSERT_TRUE(home.state().showPage("organHost").ok());
        QWidget* page = home.pageWidget("organHost");
        ASSERT_NE(page, nullptr);
        auto* panel = new DjPlayerPanel(decks, fx.fileDialogs, fx.translator, &home);
        home.addOverlay(panel);
        const QRect corner = [&] {
            decks.setVisible(true);
            return panel->geometry();
        }();
        decks.setVisible(false);

        std::vector<devices::MidiMessage> sent;
        const auto openOrgan = [&] {
            VirtualArrangerParams params{"Pop Ballad 8 Beat",
                                         test::kickStyle(),
                                         {"121,64,0  Grand Piano"},
                                         {[] { return std::vector<std::string>{"Pa4X MIDI OUT"}; },
                                          [&sent] { return std::make_unique<bt::ListMidiPort>(sent); }},
                                         {}};
            auto* organ = openVirtualArranger(std::move(params), fx.uiThread, fx.translator, page, {});
            EXPECT_TRUE(QTest::qWaitFor([organ] { return organ->graphicsEffect() == nullptr; }));
            return organ;
        };

        // The organ first, then the synth's "DJ" action.
        VirtualArrangerScreen* organ = openOrgan();
        auto* keyboard = organ->findChild<ArrangerKeyboard*>("arrangerKeyboard");
        ASSERT_NE(keyboard, nullptr);
        ASSERT_TRUE(coveredKeys(home, *keyboard).empty()) << "the organ alone";
        decks.setVisible(true);
        QApplication::processEvents();
        ASSERT_TRUE(panel->isVisible());
        EXPECT_EQ(coveredKeys(home, *keyboard), std::vector<int>{});
        const QRect keys(keyboard->mapTo(&home, QPoint(0, 0)), keyboard->size());
        EXPECT_LE(panel->geometry().bottom(), keys.top()) << "the card stands above the keys";
        EXPECT_GE(panel->geometry().top(), 0);
        EXPECT_EQ(panel->geometry().right(), corner.right()) << "it keeps to its side";
        // The last key still plays when clicked.
        QTest::mousePress(keyboard, Qt::LeftButton, Qt::NoModifier, keyboard->keyCentre(96));
        EXPECT_TRUE(organ->state().heldNotes().contains(96));
        QTest::mouseRelease(keyboard, Qt::LeftButton, Qt::NoModifier, keyboard->keyCentre(96));
        EXPECT_TRUE(bt::saveScreenshot(home, "dj-over-organ", "1280x720-" + language).has_value());

        // Folded into its chip, the card stays clear of the keys too.
        QTest::mouseClick(panel->findChild<QPushButton*>("djHide"), Qt::LeftButton);
        EXPECT_EQ(coveredKeys(home, *keyboard), std::vector<int>{}) << "folded";
        QTest::mouseClick(panel->findChild<QPushButton*>("djShow"), Qt::LeftButton);

        // The organ closes: the card goes back to its corner; an organ that opens under it moves it up again.
        organ->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel->geometry() == corner; })) << "back in its corner";
        organ = openOrgan();
        keyboard = organ->findChild<ArrangerKeyboard*>("arrangerKeyboard");
        ASSERT_NE(keyboard, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return coveredKeys(home, *keyboard).empty(); }))
            << "the organ opened under the card";
        organ->close();
        QApplication::processEvents();
    }
    devices::setAudioEnvironment({});
}

} // namespace
} // namespace brovane::players
