// The oscillator tab in the sound designer over recording hooks: the count buttons at their ends, the groups of a
// count of 7 and the lowering from the third group, the rows that store or show other than the slider (low and high
// cut, a stored detune beyond the slider), the effect labels, the arpeggiator switch, "Zero" of the equaliser, a
// sample picked through the scripted picker (and nothing picked), the dedicated oscillators, and one preview push
// per burst of edits; the screenshots of the tab.
#include "app/tone_generator/tests/scripted_tone_dialogs.h"
#include "app/tone_generator/tone_formats.h"
#include "app/tone_generator/ui/tone_generator_dialog.h"
#include "app/tone_generator/ui/tone_slider_row.h"
#include "testing/qt/choose_entry.h"
#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace brovane::tone_generator {
namespace {

namespace bt = brovane::testing;
namespace sm = synth_model;
using namespace std::chrono_literals;

// Runs the real sound designer dialog over recording hooks and finds its widgets by object name,
// so a test sees both what an edit stores and what the rebuilt tab shows. A test calls open()
// first, since the other helpers dereference the dialog. It then clicks, moves sliders or edits
// the state, and each of these ends in settle(), so the next lookup sees the new widgets. Preview
// pushes wait on the fixture's clock and land in loaded once a test advances it.
struct OscTabFixture : ::testing::Test {
    ToneGeneratorDialog& open()
    {
        ToneGeneratorDialogInputs in;
        in.hooks.isRunning = [] { return true; };
        // Each push is recorded by name, with an empty string for a null source, so the size of
        // loaded is the number of pushes.
        in.hooks.loadTone = [this](std::shared_ptr<const synth_engine::SoundSource> source,
                                   std::optional<synth_engine::VoiceGlideSettings>) {
            loaded.push_back(source ? source->name() : std::string());
        };
        in.hooks.playNote = [](int, int, bool) {};
        // The list is read when the dialog asks for it, so a test may fill sounds after open().
        in.sources = [this] { return sounds; };
        in.dialogs = dialogs;
        dialog = std::make_unique<ToneGeneratorDialog>(fx.context, std::move(in));
        dialog->show();
        settle();
        // Pushes caused by opening are let through and dropped here, so loaded counts only what
        // the test itself causes.
        fx.uiThread.advance(120ms);
        loaded.clear();
        return *dialog;
    }
    void settle()
    {
        // Qt events and UI thread tasks can post work to each other, hence several rounds. The
        // clock stays put, so a delayed preview push is still waiting afterwards.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            fx.uiThread.runPending();
        }
    }
    // A missing widget is reported as a failure but the test goes on with null, so check the
    // result before using it where absence is possible. Look a widget up again after an edit, as
    // the rebuild may have replaced it.
    template <class T = QWidget> T* find(const std::string& key)
    {
        settle();
        auto* widget = dialog->findChild<T*>(QString::fromStdString(key));
        EXPECT_NE(widget, nullptr) << key;
        return widget;
    }
    // Unlike find(), this reports no failure, which makes it the way to assert that a widget is
    // absent.
    bool has(const std::string& key)
    {
        settle();
        return dialog->findChild<QWidget*>(QString::fromStdString(key)) != nullptr;
    }
    // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
    void click(const std::string& key)
    {
        auto* button = find<QAbstractButton>(key);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << key;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // Changes the tone without going through a widget, for starting states that the controls could
    // not set up directly.
    void edit(const std::function<void(sm::SynthPatch&)>& change)
    {
        dialog->state().update(change);
        settle();
    }
    // Moves the row's slider to where the value sits, as keys or a let-go drag report it.
    void move(const std::string& key, double value, double min, double max, bool logarithmic = false)
    {
        auto* slider = find<QSlider>(key);
        ASSERT_NE(slider, nullptr);
        const ToneSliderScale scale{min, max, logarithmic};
        // The range and scale passed in must match the row's own, or another value is stored. On a
        // linear -50 to 50 row, 20 sits at 0.7 of the slider's steps. Rounding to a whole step is
        // why stored values are compared with a tolerance.
        slider->setValue(static_cast<int>(std::lround(scale.positionOf(value) * toneSliderSteps)));
        settle();
    }
    QString text(const std::string& key)
    {
        auto* label = find<QLabel>(key);
        return label ? label->text() : QString();
    }
    // The caption a slider row shows at its left.
    QString caption(const std::string& sliderKey)
    {
        auto* slider = find<QSlider>(sliderKey);
        if (!slider)
            return {};
        // Takes the first label below the row's widget, so it depends on the caption being created
        // before the value label.
        return slider->parentWidget()->findChildren<QLabel*>().front()->text();
    }
    // The index counts from zero: osc(6) is the card titled OSC 7.
    const sm::SynthOscillator& osc(int i) { return dialog->state().tone().oscillators[static_cast<std::size_t>(i)]; }

    bt::PageContextFixture fx;
    std::vector<std::string> loaded;
    std::vector<synth_engine::SynthSound> sounds;
    // Shared with the dialog, so answers can be queued after open().
    std::shared_ptr<test::ScriptedToneDialogs> dialogs = std::make_shared<test::ScriptedToneDialogs>();
    // Declared last so that it is destroyed first, while the context and the lists its hooks write
    // to still exist.
    std::unique_ptr<ToneGeneratorDialog> dialog;
};

TEST_F(OscTabFixture, TheCountStopsAtItsEndsAndSevenShowsOneEditorInItsThirdGroup)
{
    auto& d = open();
    edit([](sm::SynthPatch& t) { t.count = 2; });
    click("toneOscCountDown");
    EXPECT_EQ(d.state().tone().count, 1);
    EXPECT_FALSE(find<QAbstractButton>("toneOscCountDown")->isEnabled());
    edit([](sm::SynthPatch& t) { t.count = 11; });
    click("toneOscCountUp");
    EXPECT_EQ(text("toneOscCount"), "12");
    EXPECT_FALSE(find<QAbstractButton>("toneOscCountUp")->isEnabled());

    // Oscillator 7 is silent before the raise, and oscillator 6 is off and silent before the later
    // lowering, so both must be made audible by the count buttons.
    edit([](sm::SynthPatch& t) {
        t.count = 6;
        t.oscillators[6].level = 0;
        t.oscillators[5].on = false;
        t.oscillators[5].level = 0;
    });
    click("toneOscCountUp");
    EXPECT_EQ(osc(6).level, 0.5);
    EXPECT_EQ(find<QAbstractButton>("toneOscGroup0")->text(), "OSC 1-3");
    EXPECT_EQ(find<QAbstractButton>("toneOscGroup1")->text(), "OSC 4-6");
    EXPECT_EQ(find<QAbstractButton>("toneOscGroup2")->text(), "OSC 7-7");
    EXPECT_FALSE(has("toneOscGroup3"));
    EXPECT_TRUE(has("toneOscChip7"));
    EXPECT_FALSE(has("toneOscChip8"));
    // Only the shown group has cards: with group three chosen, card 7 exists and card 1 does not.
    click("toneOscGroup2");
    EXPECT_TRUE(find<QAbstractButton>("toneOscGroup2")->isChecked());
    EXPECT_TRUE(has("toneOsc7"));
    EXPECT_FALSE(has("toneOsc8"));
    EXPECT_FALSE(has("toneOsc1"));
    const auto shot = bt::saveScreenshot(d, "tone-generator", "osc-group3");
    ASSERT_TRUE(shot);
    EXPECT_GT(bt::distinctColours(*shot), 4);

    // Going from 7 to 6 empties the third group, so the selection has to fall back to the second.
    click("toneOscCountDown");
    EXPECT_TRUE(find<QAbstractButton>("toneOscGroup1")->isChecked());
    EXPECT_TRUE(has("toneOsc6"));
    EXPECT_FALSE(has("toneOsc7"));
    EXPECT_TRUE(osc(5).on);
    EXPECT_EQ(osc(5).level, 0.5);
    // The seventh keeps its settings for a later raise.
    EXPECT_EQ(osc(6).level, 0.5);
    // The chip of the first group's oscillator tells its group back.
    QTest::mouseClick(find("toneOscChip2"), Qt::LeftButton);
    EXPECT_TRUE(find<QAbstractButton>("toneOscGroup0")->isChecked());
}

TEST_F(OscTabFixture, RowsStoreAndShowTheirOwnValuesAndABurstReachesThePreviewOnce)
{
    auto& d = open();
    edit([](sm::SynthPatch& t) {
        t.oscillators[0] = sm::SynthOscillator{};
        t.oscillators[0].detune = 80;
    });
    // Flushes the push of the setup edit, so the burst below starts from an empty list.
    fx.uiThread.advance(120ms);
    loaded.clear();
    EXPECT_EQ(find<QSlider>("toneOsc1Detune")->value(), toneSliderSteps);
    EXPECT_EQ(text("toneOsc1DetuneValue"), "80 c");

    // Just above the bottom of the range, 21 is stored as 0. The high cut differs: 19000 reads
    // "Off" as well but stays stored as it is.
    move("toneOsc1LowCut", 21, 20, 5000, true);
    EXPECT_EQ(osc(0).lowCut, 0);
    EXPECT_EQ(text("toneOsc1LowCutValue"), "Off");
    move("toneOsc1LowCut", 300, 20, 5000, true);
    EXPECT_NEAR(osc(0).lowCut, 300, 1);
    move("toneOsc1HighCut", 19000, 200, 20000, true);
    EXPECT_NEAR(osc(0).highCut, 19000, 5);
    EXPECT_EQ(text("toneOsc1HighCutValue"), "Off");
    move("toneOsc1Detune", 20, -50, 50);
    EXPECT_NEAR(osc(0).detune, 20, 0.01);
    // Four moves have been made without the clock advancing, so nothing is pushed yet; 120 ms
    // later they arrive as one.
    EXPECT_TRUE(loaded.empty());
    fx.uiThread.advance(120ms);
    EXPECT_EQ(loaded.size(), 1u);

    EXPECT_FALSE(has("toneOsc1FxAmount"));
    bt::chooseEntry(d, "toneOsc1Fx", "Tril (ornament)");
    EXPECT_EQ(osc(0).fx, "trill");
    EXPECT_EQ(caption("toneOsc1FxAmount"), "Intervali");
    EXPECT_EQ(text("toneOsc1FxAmountValue"), "ton");
    EXPECT_EQ(caption("toneOsc1FxRate"), "Shpejtësia");
    move("toneOsc1FxAmount", 0.3, 0, 1);
    EXPECT_EQ(text("toneOsc1FxAmountValue"), "gjysmëton");
    bt::chooseEntry(d, "toneOsc1Fx", "Drive (Overdrive)");
    EXPECT_EQ(caption("toneOsc1FxAmount"), "Sasia e efektit");
    EXPECT_FALSE(has("toneOsc1FxRate"));

    // The rate is set while the arpeggiator is off, to show that switching it on picks a mode but
    // keeps the rate.
    edit([](sm::SynthPatch& t) { t.oscillators[0].arpR = "1/8T"; });
    EXPECT_FALSE(has("toneOsc1ArpMode"));
    click("toneOsc1Arp");
    EXPECT_EQ(osc(0).arp, "up");
    EXPECT_EQ(find<QComboBox>("toneOsc1ArpMode")->currentText(), "Lart");
    EXPECT_EQ(find<QComboBox>("toneOsc1ArpRate")->currentText(), "1/8T");

    // A changed eqF alone does not bring up the reset button; a non-zero eqM does, and the reset
    // then leaves eqF at 3000.
    edit([](sm::SynthPatch& t) { t.oscillators[0].eqF = 3000; });
    EXPECT_FALSE(has("toneOsc1EqReset"));
    edit([](sm::SynthPatch& t) { t.oscillators[0].eqM = -4; });
    click("toneOsc1EqReset");
    EXPECT_EQ(osc(0).eqM, 0);
    EXPECT_EQ(osc(0).eqF, 3000);
    EXPECT_FALSE(has("toneOsc1EqReset"));

    click("toneOsc1SemiDown");
    EXPECT_EQ(text("toneOsc1SemiValue"), "-1");
    click("toneOsc1Dyn");
    EXPECT_TRUE(has("toneOsc1AtPitch"));
    move("toneOsc1AtPitch", 0.5, -1, 1);
    EXPECT_EQ(text("toneOsc1AtPitchValue"), "+100 c");
    EXPECT_TRUE(has("toneOsc1AtPitch")); // the section stays open across the rebuild
}

TEST_F(OscTabFixture, ASampleOscillatorTakesThePickedSoundAndNothingPickedLeavesIt)
{
    auto& d = open();
    click("toneOsc2Type_sample");
    EXPECT_EQ(osc(1).type, "sample");
    EXPECT_FALSE(has("toneOsc2WavePicture"));
    EXPECT_TRUE(find<QAbstractButton>("toneOsc2Sample")->text().startsWith("Zgjidh multisample..."));
    sounds.resize(2);
    sounds[1].library = "Sampler";
    sounds[1].name = "Ud Oriental";
    sounds[1].programCode = 2;
    sounds[1].program = 7;
    // Queues an answer of nothing picked, which must leave the sample unset.
    dialogs->picks.push_back(std::nullopt);
    click("toneOsc2Sample");
    EXPECT_EQ(dialogs->asked, std::vector<std::string>{"picker:2"});
    EXPECT_EQ(osc(1).sample, std::nullopt);

    // The answer is an index into sounds, while the oscillator stores that sound's library key.
    dialogs->picks.push_back(1);
    click("toneOsc2Sample");
    EXPECT_EQ(osc(1).sample, sounds[1].libraryKey());
    EXPECT_TRUE(find<QAbstractButton>("toneOsc2Sample")->text().startsWith("Ud Oriental"));
    bt::saveScreenshot(d, "tone-generator", "osc-sample");

    // A phase oscillator picks its wave from chips; an analog one reads its shape by name.
    click("toneOsc3Type_phase");
    EXPECT_TRUE(find<QAbstractButton>("toneOsc3Pd_PD Saw")->isChecked());
    click("toneOsc3Pd_Reso 2");
    EXPECT_EQ(osc(2).pd, "Reso 2");
    EXPECT_TRUE(find<QAbstractButton>("toneOsc3Pd_Reso 2")->isChecked());
    EXPECT_TRUE(has("toneOsc3WavePicture"));
    click("toneOsc1Type_analog");
    move("toneOsc1Shape", 1.6, 0, 2);
    EXPECT_EQ(text("toneOsc1ShapeValue"), "Sin");
    bt::saveScreenshot(d, "tone-generator", "osc-phase-analog");

    // The card's preset menu: a built-in preset applied, and this oscillator saved under a scripted name.
    const auto chooseFromPresets = [&](const std::string& key, const QString& text) {
        // The handler is set before the menu opens because showMenu() returns only once the menu
        // has closed. It therefore has to close the menu itself, even when no entry matches.
        bt::onNextPopup([&](QMenu& menu) {
            for (QAction* action : menu.actions())
                if (action->text() == text) {
                    action->trigger();
                    break;
                }
            menu.close();
        });
        find<QToolButton>(key)->showMenu();
        settle();
    };
    // A copy, not a reference, since the preset changes the oscillator in place.
    const sm::SynthOscillator before = osc(0);
    chooseFromPresets("toneOsc1Preset", "Gajde");
    EXPECT_NE(osc(0), before);
    EXPECT_EQ(osc(0).wave, before.wave);
    dialogs->names.push_back("Imja");
    chooseFromPresets("toneOsc1Preset", "Ruaj këtë OSC si preset...");
    EXPECT_TRUE(fx.settings.get("oscPresets").contains("Imja"));
    EXPECT_FALSE(find<QLabel>("toneNote")->text().startsWith("Ruaj e vendos"));

    // The dedicated oscillators: the chip picks the card, whose keys carry the dedicated prefix; a key that is
    // none of the four shows the first.
    d.state().selectedDedicated = "sideways";
    // The line above bypasses update(), so this empty edit is what makes the tab rebuild and
    // replace the unknown key.
    edit([](sm::SynthPatch&) {});
    EXPECT_EQ(d.state().selectedDedicated, "bendUp");
    EXPECT_TRUE(has("toneSpecial_bendUp"));
    click("toneSpecialTab_release");
    EXPECT_EQ(d.state().selectedDedicated, "release");
    EXPECT_TRUE(text("toneSpecialHelp").startsWith("Luhet një herë kur heq"));
    // Pins the position of "release", because the checks below read the entry by index.
    ASSERT_EQ(d.state().tone().special[3].first, "release");
    const bool wasOn = d.state().tone().special[3].second.on;
    click("toneSpecial_releaseOn");
    EXPECT_EQ(d.state().tone().special[3].second.on, !wasOn);
    // An edit far down the page keeps the page where it was scrolled to.
    auto* scroll = find<QScrollArea>("toneTabOscPage");
    scroll->ensureWidgetVisible(find("toneSpecialTab_release"), 50, 20);
    settle();
    const int scrolled = scroll->verticalScrollBar()->value();
    // At zero the comparison below would pass even if the rebuild reset the scrolling. The same
    // scroll pointer is used after the click, so the area itself has to survive the rebuild.
    ASSERT_GT(scrolled, 0);
    click("toneSpecialTab_attack");
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    bt::saveScreenshot(d, "tone-generator", "osc-dedicated");
}

} // namespace
} // namespace brovane::tone_generator
