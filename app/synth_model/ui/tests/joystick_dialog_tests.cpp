// The joystick and aftertouch dialog over its working copy: what each direction shows, and what "Anulo" and
// "Përdor" hand back.
#include "app/shell/translator.h"
#include "app/synth_model/ui/joystick_dialog.h"

#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace brovane::synth_model {
namespace {

using synth_engine::JoystickSettings;

QString text(QDialog& dialog, const char* key)
{
    auto* label = dialog.findChild<QLabel*>(key);
    return label ? label->text() : QString("(no %1)").arg(key);
}

void choose(QDialog& dialog, const char* key, const char* value)
{
    auto* combo = dialog.findChild<QComboBox*>(key);
    ASSERT_NE(combo, nullptr) << key;
    const int at = combo->findData(QString(value));
    ASSERT_GE(at, 0) << value;
    combo->setCurrentIndex(at);
    Q_EMIT combo->activated(at);
}

TEST(JoystickDialogUi, CancelHandsBackNothingAndTheCallersRecordStays)
{
    shell::Translator translator{"sq"};
    const JoystickSettings opened;
    std::optional<JoystickSettings> result = JoystickSettings{};
    testing::onNextDialog("joyDialog", [&](QDialog& dialog) {
        choose(dialog, "joyYUpMode", "growl");
        dialog.findChild<QSlider*>("joyDelay")->setValue(900);
        QTest::mouseClick(dialog.findChild<QPushButton*>("joyCancel"), Qt::LeftButton);
    });
    result = showJoystickDialog(opened, translator, nullptr);
    EXPECT_FALSE(result);
    EXPECT_EQ(opened, JoystickSettings{});
}

TEST(JoystickDialogUi, DepthsShowTheirUnitsAndAnEffectSwitchedOffKeepsItsDepth)
{
    shell::Translator translator{"sq"};
    JoystickSettings opened;
    opened.smooth = 40;
    std::optional<JoystickSettings> result;
    testing::onNextDialog("joyDialog", [&](QDialog& dialog) {
        EXPECT_EQ(text(dialog, "joyRateValue"), "5.5 Hz");
        EXPECT_EQ(text(dialog, "joySmoothValue"), "40 ms");
        EXPECT_EQ(text(dialog, "joyDelayValue"), "350 ms");
        EXPECT_EQ(text(dialog, "joyYUpValue"), "60 c");                    // vibrato
        EXPECT_FALSE(dialog.findChild<QSlider*>("joyYDown")->isVisible()); // "none" has no depth row
        testing::saveScreenshot(dialog, "synth", "joystick");

        choose(dialog, "joyYUpMode", "pitch");
        dialog.findChild<QSlider*>("joyYUp")->setValue(50);
        EXPECT_EQ(text(dialog, "joyYUpValue"), "50 c");
        choose(dialog, "joyYUpMode", "tremolo");
        EXPECT_EQ(text(dialog, "joyYUpValue"), "50%");

        choose(dialog, "joyYDownMode", "filter");
        dialog.findChild<QSlider*>("joyYDown")->setValue(130);
        choose(dialog, "joyYDownMode", "none");
        EXPECT_FALSE(dialog.findChild<QSlider*>("joyYDown")->isVisible());
        choose(dialog, "joyYDownMode", "filter");
        EXPECT_TRUE(dialog.findChild<QSlider*>("joyYDown")->isVisible());
        EXPECT_EQ(dialog.findChild<QSlider*>("joyYDown")->value(), 130);
        EXPECT_EQ(text(dialog, "joyYDownValue"), "130%");

        dialog.findChild<QSlider*>("joySmooth")->setValue(0);
        EXPECT_EQ(text(dialog, "joySmoothValue"), "Off");
        dialog.findChild<QSlider*>("joyRate")->setValue(72);
        EXPECT_EQ(text(dialog, "joyRateValue"), "7.2 Hz");
        // The bend side edits the same copy.
        dialog.findChild<QSlider*>("joyXUp")->setValue(12);
        QTest::mouseClick(dialog.findChild<QPushButton*>("joyOk"), Qt::LeftButton);
    });
    result = showJoystickDialog(opened, translator, nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->yUpMode, "tremolo");
    EXPECT_EQ(result->yUp, 50);
    EXPECT_EQ(result->yDownMode, "filter");
    EXPECT_EQ(result->yDown, 130);
    EXPECT_EQ(result->smooth, 0);
    EXPECT_DOUBLE_EQ(result->vibRate, 7.2);
    EXPECT_EQ(result->up, 12);
    EXPECT_EQ(opened.smooth, 40);
}

TEST(JoystickDialogState, EditsKeepTheRecordsClampsAndUnknownEffectsReadAsNone)
{
    JoystickDialogState state{JoystickSettings{}};
    state.update([](JoystickSettings& s) {
        s.vibRate = 40;
        s.yUp = 900;
        s.smooth = -5;
    });
    EXPECT_DOUBLE_EQ(state.working().vibRate, 12);
    EXPECT_EQ(state.working().yUp, 200);
    EXPECT_EQ(state.working().smooth, 0);
    EXPECT_STREQ(joystickEffectLabel("wobble"), "Asgjë");
    EXPECT_STREQ(joystickEffectLabel("filter"), "Filtri (hapet / mbyllet)");
}

} // namespace
} // namespace brovane::synth_model
