// The DJ panel over the home screen: shown as the synth's "DJ" action will show it, folded and unfolded, a song
// loaded through the file chooser and played, one that does not decode, and closed.
#include "app/devices/tests/audio_fakes.h"
#include "app/players/ui/dj_player_panel.h"
#include "app/shell/ui/home_screen.h"

#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::players {
namespace {

namespace bt = brovane::testing;
using Deck = TwoDeckPlayer::Deck;

// One run through the panel in the order a user meets it: the steps share one player and one
// panel, so each depends on the state the earlier ones left. Clicks and slider moves go in through
// the panel; the results are read from its widgets and from the player.
TEST(DjPlayerPanel, FromTheHomeScreenASongLoadsPlaysAndThePanelFolds)
{
    bt::PageContextFixture fx;
    fx.translator.setLanguage("sq");
    devices::test::FakeWaveOut wave;
    devices::test::HandClock clock(fx.uiThread);
    // The environment is given the addresses of these locals. The inner block makes the player and
    // the home screen go first, before the environment is cleared and the fakes are destroyed.
    devices::setAudioEnvironment({&fx.uiThread, &wave, &clock, {}, {}});
    {
        TwoDeckPlayer decks(
            fx.uiThread, fx.tasks,
            [](const std::filesystem::path& path) {
                // Only the extension decides, so the paths used below need no files on disk.
                if (path.extension() != ".wav")
                    throw std::runtime_error("Formati audio nuk lexohet pa brovane_vst.dll");
                DeckAudio audio;
                audio.sampleRate = 44100;
                // 125 seconds of stereo, two floats a frame, 11,025,000 in all. The seek and time
                // checks below depend on this length.
                audio.stereo.assign(2 * 44100 * 125, 0.25f);
                return audio;
            },
            [](int& rate) {
                // The output rate differs from the song's 44100, so a deck position counted in
                // output frames would fail the seek check.
                rate = 48000;
                return devices::openAudioOutput(16, platform::kWaveMapper, 512, 48000);
            });
        shell::HomeScreen home(fx.context);
        home.resize(1200, 760);
        home.show();
        auto* panel = new DjPlayerPanel(decks, fx.fileDialogs, fx.translator, &home);
        home.addOverlay(panel);
        EXPECT_FALSE(panel->isVisible()); // until the synth's "DJ" action
        decks.setVisible(true);
        ASSERT_TRUE(panel->isVisible());

        QTest::mouseClick(panel->findChild<QPushButton*>("djHide"), Qt::LeftButton);
        auto* chip = panel->findChild<QPushButton*>("djShow");
        // A child is visible only when its ancestors are, so this also shows that folding leaves
        // the panel itself on screen.
        ASSERT_TRUE(chip->isVisible());
        EXPECT_TRUE(bt::saveScreenshot(home, "dj", "collapsed"));
        QTest::mouseClick(chip, Qt::LeftButton);
        EXPECT_FALSE(chip->isVisible());
        EXPECT_EQ(panel->findChild<QLabel*>("djNameA")->text(), "Pa këngë");
        EXPECT_FALSE(panel->findChild<QPushButton*>("djPlayA")->isEnabled());

        // The answer has to be queued before the click, since the chooser is asked during it.
        fx.fileDialogs.answerNext("/muzika/Kenga e pare.wav");
        QTest::mouseClick(panel->findChild<QPushButton*>("djLoadA"), Qt::LeftButton);
        EXPECT_EQ(panel->findChild<QLabel*>("djNameA")->text(), "Kenga e pare.wav");
        fx.fileDialogs.answerNext("/muzika/e dyta.ogg");
        QTest::mouseClick(panel->findChild<QPushButton*>("djLoadB"), Qt::LeftButton);
        EXPECT_EQ(panel->findChild<QLabel*>("djNameB")->text(), "Formati audio nuk lexohet pa brovane_vst.dll");
        fx.fileDialogs.answerNext(std::nullopt); // cancelled: nothing changes
        QTest::mouseClick(panel->findChild<QPushButton*>("djLoadB"), Qt::LeftButton);

        QTest::mouseClick(panel->findChild<QPushButton*>("djPlayA"), Qt::LeftButton);
        EXPECT_TRUE(decks.deck(Deck::A).playing);
        EXPECT_TRUE(decks.outputOpen());
        panel->findChild<QSlider*>("djCross")->setValue(250);
        EXPECT_DOUBLE_EQ(decks.crossfade(), 0.25);
        // Slider value 500 is the middle of the song: 62.5 s, or frame 2,756,250. The time label
        // drops the half second and reads 1:02.
        panel->findChild<QSlider*>("djPosA")->setValue(500);
        EXPECT_NEAR(decks.deck(Deck::A).position, 44100 * 62.5, 1.0);
        EXPECT_EQ(panel->findChild<QLabel*>("djTimeA")->text(), "1:02 / 2:05");
        EXPECT_EQ(panel->findChild<QPushButton*>("djPlayA")->text(), "❚❚");
        const auto shot = bt::saveScreenshot(home, "dj", "decks");
        ASSERT_TRUE(shot);
        EXPECT_GT(bt::distinctColours(*shot), 4);

        // Closing during playback must also stop the deck and release the output.
        QTest::mouseClick(panel->findChild<QPushButton*>("djClose"), Qt::LeftButton);
        EXPECT_FALSE(decks.visible());
        EXPECT_FALSE(panel->isVisible());
        EXPECT_FALSE(decks.deck(Deck::A).playing);
        EXPECT_FALSE(decks.outputOpen());
    }
    devices::setAudioEnvironment({});
}

} // namespace
} // namespace brovane::players
