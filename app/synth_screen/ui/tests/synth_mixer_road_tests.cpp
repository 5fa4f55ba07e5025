// The synth mixer reached from the home screen: "Mikseri" on the synth page opens it beside the page, the tabs switch
// the master section, a Master Bus preset and a reverb-and-delay tile reach the window's effects, "Mbyll" closes it
// and the next opening starts on "Efektet" again.
#include "app/synth_screen/ui/synth_page.h"

#include "app/devices/tests/audio_fakes.h"
#include "app/shell/ui/home_screen.h"
#include "app/synth_panels/ui/synth_mixer_dialog.h"
#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QtTest/QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace brovane::synth_screen {
namespace {

namespace bt = brovane::testing;

struct MixerRoad {
    MixerRoad() : home(fx.context)
    {
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        registerSynthPage(home, [this] {
            SynthScreenServices s;
            s.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
            s.midiInputNames = [] { return std::vector<std::string>{}; };
            s.askText = [this](const std::string&, const std::string&) { return answer; };
            s.sentToPort = [this](const std::vector<int>& m) { sent.push_back(m); };
            return s;
        });
        home.resize(1500, 900);
        home.show();
        auto* button = home.findChild<QAbstractButton*>("page:synth");
        EXPECT_NE(button, nullptr);
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        page = dynamic_cast<SynthPage*>(home.pageWidget("synth"));
        settle();
    }
    ~MixerRoad() { devices::setAudioEnvironment({}); }

    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            fx.uiThread.runPending();
        }
    }

    bt::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    shell::HomeScreen home;
    SynthPage* page = nullptr;
    std::optional<std::string> answer;
    std::vector<std::vector<int>> sent;
};

template <class T = QWidget> T* child(QWidget& parent, const char* key)
{
    QApplication::processEvents();
    return parent.findChild<T*>(key);
}

void click(QWidget& dialog, const char* key)
{
    auto* button = child<QAbstractButton>(dialog, key);
    ASSERT_NE(button, nullptr) << key;
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
}

TEST(SynthMixerRoad, OpensFromTheSynthPageAndEditsTheEffectsAndTheMasterBus)
{
    MixerRoad road;
    ASSERT_NE(road.page, nullptr);
    auto& s = road.page->state();
    s.keyboard().setUppersInUse(4);
    road.settle();
    road.answer = "Dasma ime";

    bool shown = false;
    bt::onNextWindow("synthMixer", [&](QDialog& d) {
        shown = true;
        EXPECT_NE(child(d, "mixChannels"), nullptr);
        EXPECT_NE(child(d, "mixMaster"), nullptr);
        EXPECT_NE(child(d, "mixStrip3"), nullptr);
        EXPECT_NE(child(d, "mixRight"), nullptr); // four parts: the arrows show
        EXPECT_TRUE(child<QAbstractButton>(d, "mixTab_fx")->isChecked());
        bt::saveScreenshot(d, "synth-mixer", "effects");

        click(d, "fxPreset_Katedrale");
        EXPECT_EQ(s.window().performanceEffects().room, 0.97);
        EXPECT_EQ(s.window().performanceEffects().delay, 500);

        click(d, "mixTab_bus");
        auto* presets = child<QComboBox>(d, "busPreset");
        ASSERT_NE(presets, nullptr);
        const int live = presets->findText("Live: limiter i sigurt");
        ASSERT_GE(live, 0);
        presets->setCurrentIndex(live);
        Q_EMIT presets->activated(live);
        QApplication::processEvents();
        EXPECT_TRUE(s.window().performanceEffects().bus.limOn);
        EXPECT_EQ(s.window().performanceEffects().bus.limRel, 60);
        EXPECT_EQ(child<QComboBox>(d, "busPreset")->currentIndex(), -1); // the hint again
        EXPECT_NE(child(d, "busCeil"), nullptr);

        click(d, "busSave");
        EXPECT_TRUE(road.fx.settings.get("busPresets").contains("Dasma ime"));
        EXPECT_NE(child(d, "busDelete"), nullptr);
        bt::saveScreenshot(d, "synth-mixer", "bus");
        click(d, "fxClose");
    });
    QTest::mouseClick(road.home.findChild<QAbstractButton*>("synthFx"), Qt::LeftButton);
    road.settle();
    EXPECT_TRUE(shown);

    // Closed on "Master Bus", reopened on "Efektet".
    shown = false;
    bt::onNextWindow("synthMixer", [&](QDialog& d) {
        shown = true;
        EXPECT_TRUE(child<QAbstractButton>(d, "mixTab_fx")->isChecked());
        EXPECT_NE(child(d, "fxRoom"), nullptr);
        d.reject();
    });
    QTest::mouseClick(road.home.findChild<QAbstractButton*>("synthFx"), Qt::LeftButton);
    road.settle();
    EXPECT_TRUE(shown);
}

// The mixer leaves the synth playable: no modal window, a letter pressed on one of its controls plays the note it
// plays on the page and its release stops it, the on-screen keyboard takes a click, and a second press on "Mikseri"
// brings the same window forward instead of opening another.
TEST(SynthMixerRoad, TheKeyboardPlaysWhileTheMixerIsOpen)
{
    MixerRoad road;
    ASSERT_NE(road.page, nullptr);
    auto& s = road.page->state();
    s.window().setEngineOn(true);
    auto sound = std::make_shared<synth_engine::SynthSound>();
    sound->name = "Sine";
    s.partActions().setPartSound(0, sound);
    s.partActions().setPartOn(0, true);
    road.settle();
    const auto noteMessages = [&](int status) {
        std::vector<std::vector<int>> found;
        for (const auto& m : road.sent)
            if (m.size() == 3 && (m[0] & 0xF0) == status && (status == 0x80 || m[2] > 0))
                found.push_back(m);
        return found;
    };

    QTest::mouseClick(road.home.findChild<QAbstractButton*>("synthFx"), Qt::LeftButton);
    road.settle();
    auto* mixer = road.page->findChild<QDialog*>("synthMixer");
    ASSERT_NE(mixer, nullptr);
    EXPECT_TRUE(mixer->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    auto* volume = mixer->findChild<QWidget*>("mixVol0");
    ASSERT_NE(volume, nullptr);
    road.sent.clear();
    QTest::keyPress(volume, Qt::Key_A);
    road.settle();
    const auto on = noteMessages(0x90);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0][1], s.keyboard().computerKeysBase()); // "A" is the first key of the computer's octave
    QTest::keyRelease(volume, Qt::Key_A);
    road.settle();
    const bool released =
        !noteMessages(0x80).empty() || std::any_of(road.sent.begin(), road.sent.end(), [&](const auto& m) {
            return m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[1] == on[0][1] && m[2] == 0;
        });
    EXPECT_TRUE(released);

    // A second press: the one window, in front.
    QTest::mouseClick(road.home.findChild<QAbstractButton*>("synthFx"), Qt::LeftButton);
    road.settle();
    EXPECT_EQ(road.page->findChildren<QDialog*>("synthMixer").size(), 1);

    // Closed: the page's keys take the letters again.
    mixer->close();
    road.settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(road.page->findChild<QDialog*>("synthMixer"), nullptr);
}

} // namespace
} // namespace brovane::synth_screen
