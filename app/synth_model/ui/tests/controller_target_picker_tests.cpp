#include "app/shell/translator.h"
#include "app/synth_model/ui/controller_target_picker.h"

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

TEST(ControllerTargetPickerUi, EveryChangeHandsOnACopy)
{
    shell::Translator translator{"sq"};
    std::vector<JoystickSettings> changes;
    ControllerTargetPicker::Answer pending;
    JoystickSettings start;
    start.down = 5;
    ControllerTargetPicker picker(
        start, [&](const JoystickSettings& s) { changes.push_back(s); }, "setBend", true, translator,
        [&](const JoystickSettings& shown, ControllerTargetPicker::Answer answer) {
            EXPECT_EQ(shown.down, 5);
            pending = std::move(answer);
        });
    picker.resize(460, picker.sizeHint().height());
    picker.show();
    QApplication::processEvents();
    const auto image = testing::saveScreenshot(picker, "bend-picker", "default");
    ASSERT_TRUE(image);

    auto* up = picker.findChild<QSlider*>("setBendUp");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->minimum(), 0);
    EXPECT_EQ(up->maximum(), 24);
    up->setValue(7);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].up, 7);
    EXPECT_EQ(changes[0].down, 5);
    EXPECT_EQ(picker.settings().up, 2) << "the shown settings change only through setSettings";
    picker.setSettings(changes[0]);
    const auto labels = picker.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "7 st"; }));
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "5 st"; }));

    auto* mode = picker.findChild<QComboBox*>("setBendDownMode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->count(), 5);
    const int osc = mode->findText("OSC i dedikuar");
    Q_EMIT mode->activated(osc);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].downMode, "osc");

    // The joystick dialog: cancelled changes nothing, applied hands on its settings.
    QTest::mouseClick(picker.findChild<QPushButton*>("setBendOpen"), Qt::LeftButton);
    ASSERT_TRUE(pending);
    pending(std::nullopt);
    EXPECT_EQ(changes.size(), 2u);
    JoystickSettings edited;
    edited.atMode = "growl";
    pending(edited);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[2].atMode, "growl");
}

} // namespace
} // namespace brovane::synth_model
