// The windows and dialogs on a 1280 by 720 screen (this program's offscreen screen), in both languages: each opens
// with its frame on the screen and its buttons in sight, scrolling inside where its content is taller, and the wheel
// rolled through the Audio / MIDI column scrolls it without changing the controls it passes.
#include "app/tests/english_walk_home.h"

#include "app/shell/text_helpers.h"
#include "app/shell/ui/screen_fit.h"
#include "app/tone_generator/ui/tone_generator_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <string>

namespace brovane {
namespace {

void settle(testing::PageContextFixture& fx)
{
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        fx.uiThread.runPending();
    }
}

void useLanguage(testing::PageContextFixture& fx, const std::string& code)
{
    fx.settings.set("language", code);
    fx.translator.setLanguage(code);
    shell::setCurrentLanguage(code);
}

// The dialog's frame lies on its screen and each named button is shown whole: inside the dialog, clipped by no
// scrolled parent.
void expectWholeOnScreen(QWidget& dialog, std::initializer_list<const char*> buttons, const std::string& what)
{
    SCOPED_TRACE(what);
    ASSERT_NE(dialog.screen(), nullptr);
    const QRect screen = dialog.screen()->availableGeometry();
    EXPECT_EQ(screen.size(), QSize(1280, 720)) << "the test's screen";
    EXPECT_TRUE(screen.contains(dialog.frameGeometry()))
        << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y() << " " << dialog.frameGeometry().width()
        << "x" << dialog.frameGeometry().height();
    for (const char* key : buttons) {
        auto* button = dialog.findChild<QAbstractButton*>(key);
        ASSERT_NE(button, nullptr) << key;
        EXPECT_TRUE(button->isVisible()) << key;
        const QRect inDialog(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        EXPECT_TRUE(dialog.rect().contains(inDialog)) << key;
        EXPECT_EQ(button->visibleRegion(), QRegion(button->rect())) << key << " is partly hidden";
    }
}

TEST(ScreenFit, TheToneGeneratorFitsWithCloseAndSaveInSight)
{
    testing::PageContextFixture fx;
    for (const std::string code : {"sq", "en"}) {
        useLanguage(fx, code);
        tone_generator::ToneGeneratorDialogInputs inputs;
        inputs.hooks.isRunning = [] { return false; };
        inputs.partName = "Upper 1";
        tone_generator::ToneGeneratorDialog dialog(fx.context, std::move(inputs));
        dialog.show();
        settle(fx);
        expectWholeOnScreen(dialog, {"toneClose", "toneExport", "toneSave"}, "tone generator " + code);
        // Smaller than its design: the tabs and keys scroll, they are not squeezed.
        auto* scroll = dialog.findChild<QScrollArea*>("toneScroll");
        ASSERT_NE(scroll, nullptr);
        EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
        EXPECT_GE(scroll->widget()->height(), scroll->viewport()->height());
        EXPECT_TRUE(testing::saveScreenshot(dialog, "tone-generator", "1280x720-" + code).has_value());
    }
    useLanguage(fx, "sq");
}

TEST(ScreenFit, TheAudioMidiDialogFitsAndTheWheelChangesOnlyAFocusedControl)
{
    devices::test::AudioMidiFixture devices;
    testing::PageContextFixture& fx = devices.page;
    for (const std::string code : {"sq", "en"}) {
        useLanguage(fx, code);
        devices::AudioMidiSettingsPage dialog(fx.context, devices.devices(), {});
        dialog.show();
        settle(fx);
        expectWholeOnScreen(dialog, {"refreshDevices", "testMidi", "testSound", "cancel", "save"},
                            "audio / midi " + code);
        EXPECT_TRUE(testing::saveScreenshot(dialog, "audio-midi", "1280x720-" + code).has_value());

        // The column is built anew on each change: the list is looked up again after each roll.
        auto* scroll = dialog.findChild<QScrollArea*>("audioMidiScroll");
        ASSERT_NE(scroll, nullptr);
        const auto rate = [&dialog] { return dialog.findChild<QComboBox*>("sampleRate"); };
        ASSERT_NE(rate(), nullptr);
        ASSERT_GT(rate()->count(), 1);
        scroll->verticalScrollBar()->setValue(0);
        const int chosen = rate()->currentIndex();
        const auto roll = [&] {
            QComboBox* over = rate();
            QWheelEvent down(QPointF(5, 5), QPointF(over->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, -120),
                             Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(over, &down);
            settle(fx);
        };
        roll();
        EXPECT_EQ(rate()->currentIndex(), chosen) << "the wheel passed over the sample rate and changed it";
        EXPECT_GT(scroll->verticalScrollBar()->value(), 0) << "the column did not scroll";
        // Once the user clicked into it, the wheel is the control's.
        QApplication::setActiveWindow(&dialog);
        rate()->setFocus(Qt::MouseFocusReason);
        settle(fx);
        ASSERT_TRUE(rate()->hasFocus());
        roll();
        EXPECT_NE(rate()->currentIndex(), chosen) << "a focused list no longer takes the wheel";
        dialog.reject();
    }
    useLanguage(fx, "sq");
}

} // namespace
} // namespace brovane
