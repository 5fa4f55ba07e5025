// The sound designer's dialog over recording hooks: its size and keys, the start-from menu with its disabled
// headers, the category shown, the preview keys (one note off per key, the hint with the synth off, the layout at
// 660 wide), scrolling below the design size, the parameter row's clamped thumb and true text, and a save that
// closes with the name; the screenshots of those states.
#include "app/tone_generator/ui/tone_generator_dialog.h"

#include "app/tone_generator/tone_formats.h"
#include "app/tone_generator/ui/tone_preview_keyboard_view.h"
#include "app/tone_generator/ui/tone_slider_row.h"
#include "testing/qt/choose_entry.h"
#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStandardItemModel>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace brovane::tone_generator {
namespace {

namespace bt = brovane::testing;
using namespace std::chrono_literals;

struct DialogFixture : ::testing::Test {
    ToneGeneratorDialogInputs inputs()
    {
        ToneGeneratorDialogInputs in;
        in.hooks.isRunning = [this] { return running; };
        in.hooks.loadTone = [this](std::shared_ptr<const synth_engine::SoundSource> source,
                                   std::optional<synth_engine::VoiceGlideSettings>) {
            loaded.push_back(source ? source->name() : std::string());
        };
        in.hooks.playNote = [this](int note, int velocity, bool on) { notes.emplace_back(note, velocity, on); };
        in.partName = "Upper 1";
        in.showToneNameDialog = [this](const ToneNameRequest& offer) {
            offered = offer.initialName;
            return answer;
        };
        return in;
    }
    ToneGeneratorDialog& open()
    {
        dialog = std::make_unique<ToneGeneratorDialog>(fx.context, inputs());
        dialog->show();
        settle();
        return *dialog;
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            fx.uiThread.runPending();
        }
    }
    template <class T = QWidget> T* find(const char* key)
    {
        auto* widget = dialog->findChild<T*>(key);
        EXPECT_NE(widget, nullptr) << key;
        return widget;
    }

    bt::PageContextFixture fx;
    bool running = true;
    std::vector<std::string> loaded;
    std::vector<std::tuple<int, int, bool>> notes;
    std::optional<ToneNameChoice> answer;
    std::string offered;
    std::unique_ptr<ToneGeneratorDialog> dialog;
};

TEST_F(DialogFixture, OpensAtItsSizeWithItsKeysAndStartsFromAFactoryTone)
{
    auto& d = open();
    EXPECT_EQ(d.size(), QSize(1240, 800));
    for (const char* key :
         {"toneName", "tonePreset", "toneCategory", "toneSurprise", "toneTabOsc", "toneTabFilter", "toneTabVoice",
          "toneNote", "toneClose", "toneExport", "toneSave", "previewKey48", "previewKey84"})
        EXPECT_NE(d.findChild<QWidget*>(key), nullptr) << key;
    EXPECT_TRUE(find<QAbstractButton>("toneTabOsc")->isChecked());
    EXPECT_EQ(find<QLineEdit>("toneName")->text(), "Oriental Lead");
    EXPECT_EQ(find<QComboBox>("toneCategory")->currentText(), "Solo etnik");
    EXPECT_TRUE(find<QLabel>("toneNote")->text().startsWith("Ruaj e vendos tingullin"));
    EXPECT_FALSE(find<QLabel>("previewHint")->isVisible());
    fx.uiThread.advance(120ms);
    EXPECT_EQ(loaded, std::vector<std::string>{"Oriental Lead"});
    const auto shot = bt::saveScreenshot(d, "tone-generator", "open");
    ASSERT_TRUE(shot);
    EXPECT_GT(bt::distinctColours(*shot), 4);

    // The menu: disabled headers, tones that can be chosen, and no selection kept.
    auto* preset = find<QComboBox>("tonePreset");
    auto* model = qobject_cast<QStandardItemModel*>(preset->model());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->item(0)->text(), "Lead");
    EXPECT_FALSE(model->item(0)->isEnabled());
    EXPECT_TRUE(model->item(1)->isEnabled());
    EXPECT_EQ(preset->currentIndex(), -1);
    preset->showPopup();
    settle();
    bt::saveScreenshot(*preset->view()->window(), "tone-generator", "start-menu");
    preset->hidePopup();
    bt::chooseEntry(d, "tonePreset", "Kawala Air");
    settle();
    EXPECT_EQ(find<QLineEdit>("toneName")->text(), "Kawala Air");
    EXPECT_EQ(preset->currentIndex(), -1);
    EXPECT_EQ(find<QComboBox>("toneCategory")->currentText(), "Solo etnik");
    fx.uiThread.advance(120ms);
    EXPECT_EQ(loaded.back(), "Kawala Air");

    QTest::mouseClick(find<QAbstractButton>("toneSurprise"), Qt::LeftButton);
    settle();
    EXPECT_NE(find<QLineEdit>("toneName")->text(), "Kawala Air");
    EXPECT_EQ(find<QComboBox>("toneCategory")->currentIndex(), -1); // a random tone has no category

    QTest::mouseClick(find<QAbstractButton>("toneClose"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(loaded.back(), "");
    EXPECT_EQ(d.state().result(), std::nullopt);
}

TEST_F(DialogFixture, APreviewKeySendsItsNoteAndReleasesItOnce)
{
    running = false;
    auto& d = open();
    EXPECT_TRUE(find<QLabel>("previewHint")->isVisible());
    bt::saveScreenshot(d, "tone-generator", "synth-off");
    auto* c4 = find("previewKey60");
    QTest::mousePress(c4, Qt::LeftButton);
    settle();
    EXPECT_TRUE(d.keyboard().isPressed(60));
    bt::saveScreenshot(d, "tone-generator", "key-held");
    QTest::mouseRelease(c4, Qt::LeftButton);
    QTest::mouseRelease(c4, Qt::LeftButton);
    EXPECT_EQ(notes, (std::vector<std::tuple<int, int, bool>>{{60, 100, true}, {60, 0, false}}));
}

TEST_F(DialogFixture, TheKeysFollowTheWidthTheyGetAndTheDialogScrollsWhenSmaller)
{
    TonePreviewKeyboard keyboard(inputs().hooks, 48, 84);
    TonePreviewKeyboardView view(fx.context, keyboard);
    view.resize(660, 80);
    view.show();
    settle();
    EXPECT_EQ(view.findChild<QWidget*>("previewKey60")->size(), QSize(30, 70));
    EXPECT_EQ(view.findChild<QWidget*>("previewKey61")->size(), QSize(18, 42));
    EXPECT_EQ(view.findChild<QWidget*>("previewKey61")->x(), 7 * 30 + 30 - 9);
    EXPECT_EQ(view.findChild<QWidget*>("previewKey84")->geometry().right(), 659);

    auto& d = open();
    d.resize(900, 600);
    settle();
    auto* scroll = find<QScrollArea>("toneScroll");
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_GE(scroll->widget()->width(), 1240);
}

TEST_F(DialogFixture, SavingClosesWithTheName)
{
    auto& d = open();
    auto* name = find<QLineEdit>("toneName");
    name->selectAll();
    QTest::keyClicks(name, "  ");
    answer = ToneNameChoice{"Nusja", "Pad"};
    QTest::mouseClick(find<QAbstractButton>("toneSave"), Qt::LeftButton);
    settle();
    EXPECT_EQ(offered, "Vex Tone");
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.state().result(), "Nusja");
    EXPECT_TRUE(fx.settings.get("toneDesigns").contains("Nusja"));
}

TEST(ToneSliderRow, ShowsAValueOutsideItsRangeTrueWithTheThumbAtTheEnd)
{
    bt::PageContextFixture fx;
    QWidget holder;
    std::vector<double> reported;
    QWidget* row = toneSliderRow(
        fx.context, &holder, "toneDetune", "Detune", [&](double v) { reported.push_back(v); }, formatCents, 80, -50,
        50);
    auto* slider = row->findChild<QSlider*>("toneDetune");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), slider->maximum());
    EXPECT_EQ(row->findChild<QLabel*>("toneDetuneValue")->text(), "80 c");
    slider->setValue(slider->maximum() / 4);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_DOUBLE_EQ(reported[0], -25);
    EXPECT_EQ(row->findChild<QLabel*>("toneDetuneValue")->text(), "-25 c");

    QWidget* cutoff =
        toneSliderRow(fx.context, &holder, "toneCutoff", "Cutoff", [&](double v) { reported.push_back(v); },
                      formatFrequency, 6000, 60, 20000, {.logarithmic = true});
    auto* log = cutoff->findChild<QSlider*>("toneCutoff");
    EXPECT_EQ(cutoff->findChild<QLabel*>("toneCutoffValue")->text(), "6.0 kHz");
    log->setValue(log->maximum() / 2);
    EXPECT_NEAR(reported.back(), std::sqrt(60.0 * 20000.0), 1e-6);
}

} // namespace
} // namespace brovane::tone_generator
