// The listening panel at the end of the style editor's mixer strips, from the home screen, in the Pa4X view of a
// SET and the Pa5X view of a KST.
#include "app/devices/audio_output.h"
#include "app/devices/ui/listening_panel.h"
#include "app/players/audio_click.h"
#include "app/shell/ui/home_screen.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "app/style_editor/ui/style_editor_page.h"
#include "app/style_editor/ui/tests/screen_steps.h"
#include "testing/qt/screenshots.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace brovane::devices {
namespace {

namespace se = style_editor::test;
namespace fs = std::filesystem;

template <class W> W* child(QWidget& root, const char* key)
{
    se::settle();
    return root.findChild<W*>(key);
}

QString figure(QWidget& root, const char* key)
{
    auto* label = child<QLabel>(root, key);
    return label != nullptr ? label->text() : QString("(missing ") + key + ")";
}

std::string fileText(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct MixerRoad {
    testing::PageContextFixture fx;
    shell::HomeScreen home{fx.context};
    std::shared_ptr<merge::MergeWorkspace> workspace =
        std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);

    MixerRoad()
    {
        home.resize(1400, 820);
        home.show();
        style_editor::registerStyleEditorPage(home, workspace);
        QTest::mouseClick(home.findChild<QAbstractButton*>("page:styleEditor"), Qt::LeftButton);
        se::settle();
    }
    style_editor::StyleEditorPage* page()
    {
        return dynamic_cast<style_editor::StyleEditorPage*>(home.pageWidget("styleEditor"));
    }
    QWidget* openMixer(const fs::path& folder, bool kst)
    {
        fx.fileDialogs.answerNext(folder.string());
        auto* open = child<QAbstractButton>(*page(), "seOpenSet");
        EXPECT_NE(open, nullptr);
        if (open == nullptr) {
            return nullptr;
        }
        open->click();
        se::settle();
        if (kst) {
            page()->state().kstStyleFile = page()->state().kstDocument()->styles.front().fileName;
        }
        se::trigger(*page(), "seSection", "seTab1");
        QWidget* panel = child<QWidget>(*page(), "monitorStrip");
        if (panel != nullptr) {
            // At the end of the strips, in view as the user scrolls there.
            for (QWidget* up = panel->parentWidget(); up != nullptr; up = up->parentWidget()) {
                if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                    scroll->ensureWidgetVisible(panel);
                    break;
                }
            }
            se::settle();
        }
        return panel;
    }
};

TEST(ListeningPanel, VolumesAndClickSoundFromTheStyleEditorsMixer)
{
    setOutputVolume(2.0);
    EXPECT_EQ(masterOutputGain(), 1.5);
    EXPECT_FALSE(engineAppliesMasterGain()); // no engine library: the program scales its own samples
    players::setMetronomeVolume(0.7);
    players::setMetronomeSound(0);

    MixerRoad road;
    QWidget* panel = road.openMixer(style_editor::test::writeStyleSet(road.fx.folder.path()), false);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(figure(*panel, "monitorOutValue"), "150%");
    EXPECT_EQ(figure(*panel, "monitorMetroValue"), "70%");
    EXPECT_TRUE(testing::saveScreenshot(road.home, "listening", "pa4x"));

    // A drag is heard at once and written to the settings file only when it ends.
    auto* out = child<QSlider>(*panel, "monitorOut");
    ASSERT_NE(out, nullptr);
    const fs::path file = road.fx.settings.file();
    out->setSliderDown(true);
    out->setValue(80);
    EXPECT_DOUBLE_EQ(masterOutputGain(), 0.8);
    EXPECT_EQ(figure(*panel, "monitorOutValue"), "80%");
    EXPECT_FALSE(fs::exists(file) && fileText(file).find("\"outputVolume\": 0.8") != std::string::npos);
    out->setSliderDown(false);
    EXPECT_DOUBLE_EQ(road.fx.settings.getReal("outputVolume"), 0.8);
    EXPECT_NE(fileText(file).find("\"outputVolume\": 0.8"), std::string::npos) << fileText(file);

    auto* metro = child<QSlider>(*panel, "monitorMetro");
    ASSERT_NE(metro, nullptr);
    metro->setSliderDown(true);
    metro->setValue(25);
    EXPECT_DOUBLE_EQ(players::metronomeVolume(), 0.25);
    metro->setSliderDown(false);
    EXPECT_DOUBLE_EQ(road.fx.settings.getReal("metronomeVolume"), 0.25);

    auto* sound = child<QComboBox>(*panel, "monitorClick");
    ASSERT_NE(sound, nullptr);
    const int beep = sound->findText("Bip");
    ASSERT_EQ(beep, 2);
    sound->setCurrentIndex(beep);
    Q_EMIT sound->activated(beep);
    se::settle();
    EXPECT_EQ(players::metronomeSound(), 2);
    EXPECT_EQ(road.fx.settings.getInt("metronomeSound"), 2);
    players::setMetronomeSound(5);
    EXPECT_EQ(players::metronomeSound(), 2);

    setOutputVolume(-0.2);
    EXPECT_EQ(masterOutputGain(), 0.0);
    setOutputVolume(1.0);
    players::setMetronomeSound(0);
}

TEST(ListeningPanel, ThePa5XMixerEndsWithThePanelToo)
{
    setOutputVolume(1.0);
    MixerRoad road;
    QWidget* panel = road.openMixer(style_editor::test::writeKst(road.fx.folder.path()), true);
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(child<QWidget>(*road.page(), "seKstMixer"), nullptr);
    EXPECT_EQ(figure(*panel, "monitorOutValue"), "100%");
    auto* test = child<QPushButton>(*panel, "monitorClickTest");
    ASSERT_NE(test, nullptr);
    // The audio click is off in test mode: nothing sounds, nothing fails; the normal click waits 350 ms.
    const std::size_t timers = road.fx.uiThread.activeTimers();
    test->click();
    EXPECT_EQ(road.fx.uiThread.activeTimers(), timers + 1);
    road.fx.uiThread.advance(std::chrono::milliseconds(349));
    EXPECT_EQ(road.fx.uiThread.activeTimers(), timers + 1);
    road.fx.uiThread.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(road.fx.uiThread.activeTimers(), timers);
    EXPECT_TRUE(testing::saveScreenshot(road.home, "listening", "pa5x"));
}

} // namespace
} // namespace brovane::devices
