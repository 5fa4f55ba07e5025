// The synth mixer as a window over the synth window's state: the scroll arrows with more than three parts and the
// steps they take, stored values outside a slider's range, the synced delay's rows, the Master Bus list's hint,
// its delete menu and its sections without an engine, and the meter ticks that repaint the meters alone.
#include "app/synth_panels/ui/synth_mixer_dialog.h"

#include "app/synth_engine/synth_engine.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"
#include "testing/qt/screenshots.h"
#include "testing/qt/wait.h"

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

namespace brovane::synth_panels {
namespace {

struct MixerDialogTest : synth_screen::fixture::SynthScreenTest {
    std::unique_ptr<SynthMixerDialog> open(synth_screen::SynthScreenState& s)
    {
        auto d = std::make_unique<SynthMixerDialog>(s.mixer());
        d->resize(1240, 780);
        d->show();
        settle();
        return d;
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    template <class T = QWidget> T* find(QWidget& d, const char* key)
    {
        settle();
        return d.findChild<T*>(key);
    }
    QString text(QWidget& d, const char* key)
    {
        auto* label = find<QLabel>(d, key);
        return label ? label->text() : QString("<none>");
    }
};

TEST_F(MixerDialogTest, ArrowsShowForMoreThanThreePartsAndStepOneStrip)
{
    auto& s = make();
    s.keyboard().setUppersInUse(1);
    auto one = open(s);
    EXPECT_NE(find(*one, "mixStrip0"), nullptr);
    EXPECT_EQ(find(*one, "mixRight"), nullptr);
    EXPECT_EQ(find(*one, "mixLeft"), nullptr);
    one.reset();

    s.keyboard().setUppersInUse(5);
    s.keyboard().setLowerSwitch(true);
    auto d = open(s);
    ASSERT_NE(find(*d, "mixRight"), nullptr);
    ASSERT_NE(find(*d, "mixStrip12"), nullptr);
    QScrollBar* bar = d->channels()->horizontalScrollBar();
    ASSERT_GE(bar->maximum(), 300);
    bar->setValue(100);
    QTest::mouseClick(find<QAbstractButton>(*d, "mixRight"), Qt::LeftButton);
    BROVANE_WAIT_UNTIL(bar->value() == 230, 2000);
    QTest::mouseClick(find<QAbstractButton>(*d, "mixLeft"), Qt::LeftButton);
    BROVANE_WAIT_UNTIL(bar->value() == 0, 2000);
    QTest::mouseClick(find<QAbstractButton>(*d, "mixLeft"), Qt::LeftButton);
    settle();
    EXPECT_EQ(bar->value(), 0);
    bar->setValue(bar->maximum());
    QTest::mouseClick(find<QAbstractButton>(*d, "mixRight"), Qt::LeftButton);
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(d->state().scrollOffset, bar->maximum());

    // A rebuild keeps the list where it was.
    bar->setValue(230);
    d->state().setTab("bus");
    settle();
    EXPECT_EQ(d->channels()->horizontalScrollBar()->value(), 230);
}

TEST_F(MixerDialogTest, StoredValuesOutsideTheSlidersShowTrueWithTheThumbAtTheEnd)
{
    auto& s = make();
    s.window().performanceEffects().applyJson(shell::Json::parse(R"({"room": 0.3, "sync": "1/4", "bpm": 300})"));
    auto d = open(s);
    auto* room = find<QSlider>(*d, "fxRoom");
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->value(), room->minimum()); // the thumb at 0.5
    EXPECT_EQ(text(*d, "fxRoomValue"), "30%");
    EXPECT_EQ(find(*d, "fxDelay"), nullptr); // synced: the tempo row stands for the time
    auto* bpm = find<QSlider>(*d, "fxBpm");
    ASSERT_NE(bpm, nullptr);
    EXPECT_EQ(bpm->value(), bpm->maximum()); // at 240
    EXPECT_EQ(text(*d, "fxTempoText"), "300 BPM");
    EXPECT_EQ(text(*d, "fxBpmValue"), "200 ms");

    // "Lirë (ms)" brings the free time back.
    auto* sync = find<QComboBox>(*d, "fxSync");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->currentText(), "1/4");
    const int free = sync->findText("Lirë (ms)");
    ASSERT_EQ(free, 0);
    sync->setCurrentIndex(free);
    Q_EMIT sync->activated(free);
    settle();
    EXPECT_EQ(s.window().performanceEffects().sync, "off");
    EXPECT_EQ(text(*d, "fxDelayValue"), "375 ms");
    EXPECT_EQ(find(*d, "fxTempoText"), nullptr);

    // A slider moved writes its value and the row's text at once.
    auto* damp = find<QSlider>(*d, "fxDamp");
    damp->setValue(damp->maximum());
    EXPECT_EQ(s.window().performanceEffects().damp, 1.0);
    EXPECT_EQ(text(*d, "fxDampValue"), "100%");
}

TEST_F(MixerDialogTest, TheLocksShowAmberAndGuardTheirGroups)
{
    auto& s = make();
    auto d = open(s);
    auto* lock = find<QAbstractButton>(*d, "fxLockReverb");
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->property("locked").toBool());
    QTest::mouseClick(lock, Qt::LeftButton);
    settle();
    EXPECT_TRUE(fx.settings.getBool("synthLockReverb"));
    lock = find<QAbstractButton>(*d, "fxLockReverb");
    EXPECT_TRUE(lock->property("locked").toBool());
    EXPECT_TRUE(lock->styleSheet().contains("#E0A030"));

    const double room = s.window().performanceEffects().room;
    QTest::mouseClick(find<QAbstractButton>(*d, "fxPreset_Katedrale"), Qt::LeftButton);
    settle();
    EXPECT_EQ(s.window().performanceEffects().room, room);
    EXPECT_EQ(s.window().performanceEffects().delay, 500);
}

TEST_F(MixerDialogTest, TheBusListShowsItsHintAndTheDeleteMenuOnlyWithUserPresets)
{
    auto& s = make();
    fx.settings.set("busPresets", shell::Json::parse(R"({"Ime": {"compOn": true, "thr": -30}})"));
    auto d = open(s);
    QTest::mouseClick(find<QAbstractButton>(*d, "mixTab_bus"), Qt::LeftButton);
    settle();
    auto* list = find<QComboBox>(*d, "busPreset");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentIndex(), -1);
    EXPECT_EQ(list->placeholderText(), "Preset i Master Bus");
    ASSERT_EQ(list->count(), 14);
    EXPECT_EQ(list->itemText(13), "★ Ime");

    for (int twice = 0; twice < 2; ++twice) {
        s.window().performanceEffects().bus.thr = -5;
        list = find<QComboBox>(*d, "busPreset");
        list->setCurrentIndex(13);
        Q_EMIT list->activated(13);
        settle();
        EXPECT_EQ(s.window().performanceEffects().bus.thr, -30);
        EXPECT_EQ(find<QComboBox>(*d, "busPreset")->currentIndex(), -1);
    }

    // The compressor on without an engine: its rows, and no reduction text.
    EXPECT_NE(find(*d, "busThr"), nullptr);
    EXPECT_NE(find(*d, "busMake"), nullptr);
    EXPECT_EQ(find(*d, "busCompMeter"), nullptr);
    EXPECT_EQ(text(*d, "busThrValue"), "-30.0 dB");
    EXPECT_EQ(find(*d, "busLowF"), nullptr); // EQ off: no band rows

    auto* remove = find<QToolButton>(*d, "busDelete");
    ASSERT_NE(remove, nullptr);
    ASSERT_NE(remove->menu(), nullptr);
    auto* action = remove->menu()->findChild<QAction*>("busDelete_Ime");
    ASSERT_NE(action, nullptr);
    action->trigger();
    settle();
    EXPECT_TRUE(s.mixer().userBusPresetNames().empty());
    EXPECT_EQ(find(*d, "busDelete"), nullptr);
    EXPECT_EQ(s.window().performanceEffects().bus.thr, -30);
}

TEST_F(MixerDialogTest, AMeterTickRepaintsTheMetersAlone)
{
    auto& s = on();
    s.window().performanceEffects().bus.limOn = true;
    s.window().performanceEffects().bus.compOn = true;
    s.pushEffectsToEngine();
    auto d = open(s);
    QTest::mouseClick(find<QAbstractButton>(*d, "mixTab_bus"), Qt::LeftButton);
    settle();
    EXPECT_EQ(text(*d, "busLimMeter"), "GR 0.0 dB");
    s.window().engine()->effects.bus.limReduction = 4.26;
    s.window().engine()->effects.bus.compReduction = 1.5;
    const int renders = d->renders();
    fx.uiThread.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_EQ(d->state().meterRevision(), 1);
    EXPECT_EQ(d->renders(), renders);
    EXPECT_EQ(text(*d, "busLimMeter"), "GR 4.3 dB");
    EXPECT_EQ(text(*d, "busCompMeter"), "GR 1.5 dB");
    testing::saveScreenshot(*d, "synth-mixer", "bus-meters");

    // Every section open, for the look of the whole panel.
    s.window().performanceEffects().bus.eqOn = true;
    s.window().performanceEffects().bus.excOn = true;
    d->state().update({});
    settle();
    EXPECT_NE(find(*d, "busHighF"), nullptr);
    EXPECT_NE(find(*d, "busExcF"), nullptr);
    testing::saveScreenshot(*d, "synth-mixer", "bus-all-sections");
}

} // namespace
} // namespace brovane::synth_panels
