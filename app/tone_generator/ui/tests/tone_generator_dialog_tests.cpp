// The sound designer's dialog over recording hooks: its size and keys, the start-from menu with its disabled
// headers, the category shown, the preview keys (one note off per key, two fingers on two keys, the hint with the
// synth off, the layout at 660 wide), scrolling below the design size, the parameter row's clamped thumb and true
// text, and a save that closes with the name; the filter and voices tabs (the texts of their rows, the slope and
// unison selectors, the filter's own envelope shown only when on while its values stay, each edit one preview
// after its burst); the screenshots of those states.
#include "app/tone_generator/ui/tone_generator_dialog.h"

#include "app/shell/ui/screen_fit.h"
#include "app/shell/unsaved_work.h"

#include "app/tone_generator/tone_formats.h"
#include "app/tone_generator/ui/tone_patch_controls.h"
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
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStandardItemModel>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

namespace brovane::tone_generator {
namespace {

namespace bt = brovane::testing;
using namespace std::chrono_literals;

// Records what the dialog sends through its hooks: the names of loaded tones, notes as (note,
// velocity, on) and the name offered for saving. A test sets running and answer before the step
// that reads them.
struct DialogFixture : ::testing::Test {
    ToneGeneratorDialogInputs inputs()
    {
        ToneGeneratorDialogInputs in;
        in.hooks.isRunning = [this] { return running; };
        // A null source is recorded as an empty string, which tells a load without a tone from one
        // that did not happen.
        in.hooks.loadTone = [this](std::shared_ptr<const synth_engine::SoundSource> source,
                                   std::optional<synth_engine::VoiceGlideSettings>) {
            loaded.push_back(source ? source->name() : std::string());
        };
        in.hooks.playNote = [this](int note, int velocity, bool on) { notes.emplace_back(note, velocity, on); };
        in.partName = "Upper 1";
        // Runs while the save is under way, which is the moment to see whether the name field is
        // locked. It uses the dialog pointer, so it works only after open().
        in.showToneNameDialog = [this](const synth_model::ToneSaveOffer& offer) {
            offered = offer.initialName;
            nameReadOnly = dialog->findChild<QLineEdit*>("toneName")->isReadOnly();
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
    // Events and queued UI tasks can each post more of the other, so a few rounds are run. It does
    // not stand in for the preview's delay, which the tests pass with advance().
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            fx.uiThread.runPending();
        }
    }
    // The keys on their own at the given width, over the same hooks.
    TonePreviewKeyboardView& keysAlone(int width)
    {
        // Notes 48 to 84 are three octaves and the C above, which is 22 white keys. The view is
        // built on the keyboard, so the keyboard is made first.
        m_keyboard = std::make_unique<TonePreviewKeyboard>(inputs().hooks, 48, 84);
        m_keys = std::make_unique<TonePreviewKeyboardView>(fx.context, *m_keyboard);
        m_keys->resize(width, 80);
        m_keys->show();
        settle();
        return *m_keys;
    }
    // Finds hidden widgets as well, so a test that wants one shown also checks isVisible(). A
    // missing widget fails the test by name, but null is still returned.
    template <class T = QWidget> T* find(const char* key)
    {
        auto* widget = dialog->findChild<T*>(key);
        EXPECT_NE(widget, nullptr) << key;
        return widget;
    }

    // Members are destroyed in reverse order: the dialog and the keys go before the context and
    // the vectors their hooks write to, and the key view goes before its keyboard.
    bt::PageContextFixture fx;
    bool running = true;
    std::vector<std::string> loaded;
    std::vector<std::tuple<int, int, bool>> notes;
    std::optional<ToneNameChoice> answer;
    std::string offered;
    bool nameReadOnly = false;
    std::unique_ptr<ToneGeneratorDialog> dialog;
    std::unique_ptr<TonePreviewKeyboard> m_keyboard;
    std::unique_ptr<TonePreviewKeyboardView> m_keys;
};

TEST_F(DialogFixture, OpensAtItsSizeWithItsKeysAndStartsFromAFactoryTone)
{
    auto& d = open();
    // Its design size, or what this screen leaves of it.
    ASSERT_NE(d.screen(), nullptr);
    EXPECT_EQ(d.size(),
              shell::sizeWithinScreen(QSize(1240, 800), d.screen()->availableGeometry(), shell::windowFrame(nullptr)));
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
    // More than four colours means that the window was really drawn and not left blank.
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

    // The design changed: "Mbyll" asks first; "Anulo" keeps the dialog, "Hidh" closes it without a result.
    fx.interaction.answerNext(std::string(shell::kUnsavedCancelChoice));
    // The answer is queued before the click, as the question comes up during the click or the
    // settle() after it.
    QTest::mouseClick(find<QAbstractButton>("toneClose"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.state().isOpen());
    fx.interaction.answerNext(std::string(shell::kUnsavedDiscardChoice));
    QTest::mouseClick(find<QAbstractButton>("toneClose"), Qt::LeftButton);
    settle();
    EXPECT_EQ(fx.interaction.askedKeys(), (std::vector<std::string>{"toneUnsaved", "toneUnsaved"}));
    EXPECT_FALSE(d.isVisible());
    // Closing loads a null source, which the hook records as an empty name.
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
    // The second release has no press to end and must not send another note off.
    QTest::mouseRelease(c4, Qt::LeftButton);
    EXPECT_EQ(notes, (std::vector<std::tuple<int, int, bool>>{{60, 100, true}, {60, 0, false}}));
}

TEST_F(DialogFixture, TwoFingersHoldTwoKeysAndEachLiftReleasesItsOwn)
{
    auto& view = keysAlone(660);
    TonePreviewKeyboard& keyboard = *m_keyboard;
    QPointingDevice* touch = QTest::createTouchDevice();
    auto* c4 = view.findChild<QWidget*>("previewKey60");
    auto* e4 = view.findChild<QWidget*>("previewKey64");
    // At a width of 660 a black key is 42 high and a white one 70, so a point at y 60 lies below
    // the black keys and can hit only a white one.
    const QPoint low(10, 60);
    // The touch goes to the view and not to a key, so the points are mapped into its coordinates
    // and the view has to find the key under each. The event is sent when the temporary sequence
    // is destroyed, at the end of the statement.
    QTest::touchEvent(&view, touch).press(0, c4->mapTo(&view, low), &view);
    // A touch event lists every finger that is down, so the first finger is given as stationary
    // while the second presses.
    QTest::touchEvent(&view, touch).stationary(0).press(1, e4->mapTo(&view, low), &view);
    settle();
    EXPECT_EQ(keyboard.pressed(), (std::set<int>{60, 64}));
    QTest::touchEvent(&view, touch).release(0, c4->mapTo(&view, low), &view).stationary(1);
    QTest::touchEvent(&view, touch).release(1, e4->mapTo(&view, low), &view);
    settle();
    EXPECT_EQ(notes, (std::vector<std::tuple<int, int, bool>>{
                         {60, 100, true}, {64, 100, true}, {60, 0, false}, {64, 0, false}}));
}

TEST_F(DialogFixture, TheKeysFollowTheWidthTheyGetAndTheDialogScrollsWhenSmaller)
{
    auto& view = keysAlone(660);
    // The 22 white keys share 660 pixels, 30 each. A black key is 0.6 of a white key in both
    // directions: 18 by 42.
    EXPECT_EQ(view.findChild<QWidget*>("previewKey60")->size(), QSize(30, 70));
    EXPECT_EQ(view.findChild<QWidget*>("previewKey61")->size(), QSize(18, 42));
    // Note 60 is seven white keys from the left, so it starts at 210 and ends at 240. The black
    // key is centred on that edge: 240 - 9 = 231.
    EXPECT_EQ(view.findChild<QWidget*>("previewKey61")->x(), 7 * 30 + 30 - 9);
    // QRect::right() is the last pixel inside, so the 22nd white key, which starts at 630 and is
    // 30 wide, ends at 659.
    EXPECT_EQ(view.findChild<QWidget*>("previewKey84")->geometry().right(), 659);

    auto& d = open();
    d.resize(900, 600);
    settle();
    auto* scroll = find<QScrollArea>("toneScroll");
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    // The content keeps its design width instead of shrinking with the window, so at 900 by 600
    // both scroll bars are needed.
    EXPECT_GE(scroll->widget()->width(), 1240);
}

TEST_F(DialogFixture, SavingClosesWithTheName)
{
    auto& d = open();
    auto* name = find<QLineEdit>("toneName");
    name->selectAll();
    // The typed spaces replace the selected name, so the dialog is left with a blank one and
    // offers "Vex Tone" instead.
    QTest::keyClicks(name, "  ");
    answer = ToneNameChoice{"Nusja", "Pad"};
    QTest::mouseClick(find<QAbstractButton>("toneSave"), Qt::LeftButton);
    settle();
    EXPECT_EQ(offered, "Vex Tone");
    EXPECT_TRUE(nameReadOnly);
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
    // 80 lies above the range of -50 to 50: the thumb can only go to the end, while the label
    // keeps the true 80.
    QWidget* row = toneSliderRow(
        fx.context, &holder, "toneDetune", "Detune", [&](double v) { reported.push_back(v); }, formatCents, 80, -50,
        50);
    auto* slider = row->findChild<QSlider*>("toneDetune");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), slider->maximum());
    EXPECT_EQ(row->findChild<QLabel*>("toneDetuneValue")->text(), "80 c");
    // A quarter of the way from -50 to 50 is -25. The single report also shows that building the
    // row with 80 did not report anything.
    slider->setValue(slider->maximum() / 4);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_DOUBLE_EQ(reported[0], -25);
    EXPECT_EQ(row->findChild<QLabel*>("toneDetuneValue")->text(), "-25 c");

    QWidget* cutoff =
        toneSliderRow(fx.context, &holder, "toneCutoff", "Cutoff", [&](double v) { reported.push_back(v); },
                      formatFrequency, 6000, 60, 20000, {.logarithmic = true});
    auto* log = cutoff->findChild<QSlider*>("toneCutoff");
    EXPECT_EQ(cutoff->findChild<QLabel*>("toneCutoffValue")->text(), "6.0 kHz");
    // On a logarithmic row the middle is the geometric mean of the ends, about 1095 Hz for 60 and
    // 20000; a linear row would give 10030.
    log->setValue(log->maximum() / 2);
    EXPECT_NEAR(reported.back(), std::sqrt(60.0 * 20000.0), 1e-6);
}

// A switch takes the click on its box, at its left end.
void clickSwitch(QAbstractButton* button)
{
    // mouseClick aims at the middle of the widget when no point is given, which on a wide button
    // can lie beside the box.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Position is a share of the travel from 0 to 1, rounded to the nearest step; the sum takes the
// slider's minimum to be 0. setValue reports the change before it returns.
void moveTo(QSlider* slider, double position)
{
    slider->setValue(static_cast<int>(std::lround(position * slider->maximum())));
}

TEST_F(DialogFixture, TheFilterTabShowsItsRowsSlopeAndOwnEnvelope)
{
    auto& d = open();
    QTest::mouseClick(find<QAbstractButton>("toneTabFilter"), Qt::LeftButton);
    d.state().update([](synth_model::SynthPatch& tone) {
        tone.cutoff = 950;
        tone.reso = 0.5;
        tone.fenv = -4;
        tone.a = 1.25;
        tone.d = 0.005;
        tone.slope = 20;
        tone.fown = false;
        tone.fa = 0.2;
    });
    settle();
    // The unit follows the size: 1.25 s stays in seconds and 0.005 s reads as 5 ms.
    const std::pair<const char*, const char*> texts[] = {{"toneCutoffValue", "950 Hz"},
                                                         {"toneResoValue", "0.5"},
                                                         {"toneFenvValue", "-4.0 okt"},
                                                         {"toneAValue", "1.25 s"},
                                                         {"toneDValue", "5 ms"}};
    for (const auto& [key, text] : texts)
        EXPECT_EQ(find<QLabel>(key)->text(), text) << key;
    auto* picture = dynamic_cast<EnvelopeView*>(find("toneEnv"));
    ASSERT_NE(picture, nullptr);
    EXPECT_DOUBLE_EQ(picture->painter().attack, 1.25);

    // A slope other than 24 reads as 12.
    EXPECT_TRUE(find<QAbstractButton>("toneSlope_12")->isChecked());
    EXPECT_FALSE(find<QAbstractButton>("toneSlope_24")->isChecked());
    QTest::mouseClick(find<QAbstractButton>("toneSlope_24"), Qt::LeftButton);
    settle();
    EXPECT_EQ(d.state().tone().slope, 24);
    EXPECT_FALSE(find<QAbstractButton>("toneSlope_12")->isChecked());

    // Without its own envelope the filter's rows are gone, but their values stay in the tone and its JSON.
    EXPECT_FALSE(find("toneFA")->isVisible());
    EXPECT_FALSE(find("toneFilterEnv")->isVisible());
    EXPECT_DOUBLE_EQ(d.state().tone().toJson()["fa"].get<double>(), 0.2);
    clickSwitch(find<QAbstractButton>("toneFilterOwn"));
    settle();
    EXPECT_TRUE(d.state().tone().fown);
    EXPECT_TRUE(find("toneFA")->isVisible());
    EXPECT_EQ(find<QLabel>("toneFAValue")->text(), "200 ms");
    moveTo(find<QSlider>("toneFS"), 0.25);
    settle();
    EXPECT_DOUBLE_EQ(dynamic_cast<EnvelopeView*>(find("toneFilterEnv"))->painter().sustain, 0.25);
    bt::saveScreenshot(d, "tone-generator", "filter");
    clickSwitch(find<QAbstractButton>("toneFilterOwn"));
    settle();
    EXPECT_FALSE(find("toneFS")->isVisible());
    // The sustain of 0.25 set above is still in the JSON after the rows have been hidden again.
    EXPECT_DOUBLE_EQ(d.state().tone().toJson()["fs"].get<double>(), 0.25);

    // The switch sets the filter's on flag alone; the rows stay usable while it is off.
    auto before = d.state().tone().toJson();
    clickSwitch(find<QAbstractButton>("toneFilterOn"));
    settle();
    auto after = d.state().tone().toJson();
    EXPECT_NE(before["filterOn"], after["filterOn"]);
    // With the one expected difference put back, equal JSON shows that the click changed no other
    // saved field of the tone.
    after["filterOn"] = before["filterOn"];
    EXPECT_EQ(after, before);
    EXPECT_TRUE(find("toneCutoff")->isEnabled());
}

TEST_F(DialogFixture, TheVoicesTabOffersFourUnisonCountsAndItsNoiseRows)
{
    auto& d = open();
    QTest::mouseClick(find<QAbstractButton>("toneTabVoice"), Qt::LeftButton);
    // Four is none of the offered counts, so no segment is checked. The slope behaves differently:
    // there 20 shows as 12.
    d.state().update([](synth_model::SynthPatch& tone) { tone.unison = 4; });
    settle();
    const char* segments[] = {"toneUnison_1", "toneUnison_3", "toneUnison_5", "toneUnison_7"};
    for (const char* key : segments)
        EXPECT_FALSE(find<QAbstractButton>(key)->isChecked()) << key;
    QTest::mouseClick(find<QAbstractButton>("toneUnison_5"), Qt::LeftButton);
    settle();
    EXPECT_EQ(d.state().tone().unison, 5);
    for (const char* key : segments)
        EXPECT_EQ(find<QAbstractButton>(key)->isChecked(), std::string(key) == "toneUnison_5") << key;

    // "Detune" moves the unison detune and "Spread" the stereo spread.
    const double stereo = d.state().tone().stereo;
    // The tone is read without settle(), since moving the slider writes it at once; the labels are
    // read after settle() below.
    moveTo(find<QSlider>("toneSpread"), 0.5);
    EXPECT_DOUBLE_EQ(d.state().tone().spread, 25);
    EXPECT_DOUBLE_EQ(d.state().tone().stereo, stereo);
    moveTo(find<QSlider>("toneStereo"), 1);
    moveTo(find<QSlider>("toneNoiseColour"), 0.25);
    settle();
    EXPECT_DOUBLE_EQ(d.state().tone().stereo, 1);
    EXPECT_DOUBLE_EQ(d.state().tone().noiseColour, 0.25);
    EXPECT_EQ(find<QLabel>("toneSpreadValue")->text(), "25 c");
    EXPECT_EQ(find<QLabel>("toneNoiseColourValue")->text(), "25%");
    EXPECT_NE(find("toneVoiceGlideSlot"), nullptr);
    bt::saveScreenshot(d, "tone-generator", "voices");
}

TEST_F(DialogFixture, AnEditOnEitherTabReachesThePreviewOnceAfterItsBurst)
{
    open();
    // The load caused by opening is passed first, so that it is not counted with the edits.
    fx.uiThread.advance(120ms);
    const std::pair<const char*, const char*> edits[] = {{"toneTabFilter", "toneCutoff"},
                                                         {"toneTabVoice", "toneNoise"}};
    for (const auto& [tab, key] : edits) {
        QTest::mouseClick(find<QAbstractButton>(tab), Qt::LeftButton);
        loaded.clear();
        for (double position : {0.2, 0.3, 0.4})
            moveTo(find<QSlider>(key), position);
        // The three moves happen at the same clock time. Nothing may be loaded 100 ms later, and a
        // single load for all three must be there at 120 ms.
        fx.uiThread.advance(100ms);
        EXPECT_TRUE(loaded.empty()) << key;
        fx.uiThread.advance(20ms);
        EXPECT_EQ(loaded.size(), 1u) << key;
    }
}

} // namespace
} // namespace brovane::tone_generator
