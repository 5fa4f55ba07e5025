// The windows and dialogs on a 1280 by 720 screen (this program's offscreen screen), in both languages: each opens
// with its frame on the screen and its buttons in sight, scrolling inside where its content is taller, and the wheel
// rolled through the Audio / MIDI column scrolls it without changing the controls it passes.
#include "app/tests/english_walk_home.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/ui/screen_fit.h"
#include "app/synth_screen/ui/synth_page.h"
#include "app/tone_generator/ui/tone_generator_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFont>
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

// The part of `widget` that lies right of the window's own width, in pixels (0 when it lies inside).
int pastRightEdge(const QWidget& widget, const QWidget& window)
{
    return std::max(0, widget.mapTo(&window, QPoint(widget.width(), 0)).x() - window.width());
}

// Maximised on the small screen, in a larger type, the synth page stands inside the window's width in its editing view,
// with the performances grid shown in its centre, and on the live page: nothing scrolls sideways and no column is cut.
TEST(ScreenFit, TheSynthPageAndItsGridsStayInsideAMaximisedWindow)
{
    // In the type of a desktop that sets it a quarter larger than this screen's own, where the bar over the page
    // no longer fits on one line.
    const QFont kept = QApplication::font();
    QFont larger = kept;
    larger.setPointSizeF(kept.pointSizeF() * 1.25);
    QApplication::setFont(larger);
    for (const std::string code : {"sq", "en"}) {
        SCOPED_TRACE(code);
        test::Walk walk;
        useLanguage(walk.fx, code);
        walk.home->showMaximized();
        walk.settle();
        ASSERT_TRUE(walk.home->state().showPage("synth").ok());
        walk.settle();
        auto* page = dynamic_cast<synth_screen::SynthPage*>(walk.home->pageWidget("synth"));
        ASSERT_NE(page, nullptr);
        // Every Upper in use, with sounds, and a strip's effects row open: the widest the parts and the live
        // page's part row become.
        auto& s = page->state();
        s.keyboard().setUppersInUse(12);
        for (int part = 0; part < 12; ++part) {
            auto sound = std::make_shared<synth_engine::SynthSound>();
            sound->name = "Grand Piano Concert Hall " + std::to_string(part + 1);
            s.partActions().setPartSound(part, sound);
            s.partActions().setPartOn(part, true);
        }
        s.partStrips().toggleExpanded(0);
        walk.settle();
        QWidget& window = *walk.home;
        EXPECT_LE(window.frameGeometry().width(), 1280);
        auto* scroll = window.findChild<QScrollArea*>("pageScroll:synth");
        ASSERT_NE(scroll, nullptr);
        const auto expectInside = [&](const std::string& view) {
            SCOPED_TRACE(view);
            walk.settle();
            EXPECT_LE(page->minimumSizeHint().width(), scroll->viewport()->width())
                << "the page asks for more width than the window gives it";
            EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << "the page scrolls sideways";
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
            EXPECT_EQ(pastRightEdge(*page, window), 0);
            for (const char* key : {"perfPanel", "perfGrid", "livePage", "synthPartsPanel"}) {
                auto* part = page->findChild<QWidget*>(key);
                if (part != nullptr && part->isVisible()) {
                    EXPECT_EQ(pastRightEdge(*part, window), 0) << key;
                }
            }
            EXPECT_TRUE(testing::saveScreenshot(window, "synth-" + view, "maximised-1280x720-" + code).has_value());
        };
        auto* performances = page->findChild<QAbstractButton*>("synthCenterPerformances");
        ASSERT_NE(performances, nullptr);
        performances->click();
        expectInside("performances");
        auto* live = page->findChild<QAbstractButton*>("synthLive");
        ASSERT_NE(live, nullptr);
        live->click();
        ASSERT_TRUE(page->state().liveMode());
        expectInside("live");
        // The bar is built anew with the view: the button is looked up again.
        live = page->findChild<QAbstractButton*>("synthLive");
        ASSERT_NE(live, nullptr);
        live->click();
        walk.settle();
        EXPECT_FALSE(page->state().liveMode());
    }
    QApplication::setFont(kept);
}

} // namespace
} // namespace brovane
