// The synth mixer's channel strips reached from the home screen: four Uppers and the Lower each get a strip in part
// order with the Lower last; presets, inserts, the equaliser, sends and the playback section edit the part and what
// the synth hears; screenshots of the strips and of their inserts.
#include "app/synth_screen/ui/synth_page.h"

#include "app/devices/tests/audio_fakes.h"
#include "app/shell/ui/home_screen.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_panels/ui/synth_mixer_dialog.h"
#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace brovane::synth_screen {
namespace {

namespace bt = brovane::testing;
using Message = std::vector<int>;

struct StripRoad {
    StripRoad() : home(fx.context)
    {
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        registerSynthPage(home, [this] {
            SynthScreenServices s;
            s.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
            s.midiInputNames = [] { return std::vector<std::string>{}; };
            s.askText = [this](const std::string&, const std::string&) { return answer; };
            s.sentToPort = [this](const Message& m) { sent.push_back(m); };
            // The voices dialog answers with legato on.
            s.runVoiceGlideDialog = [this](const VoiceGlideRequest& r) {
                voiceRequests.push_back(r);
                auto chosen = r.settings;
                chosen.legato = true;
                return std::optional(chosen);
            };
            return s;
        });
        home.resize(1500, 900);
        home.show();
        QTest::mouseClick(home.findChild<QAbstractButton*>("page:synth"), Qt::LeftButton);
        page = dynamic_cast<SynthPage*>(home.pageWidget("synth"));
        settlePage();
    }
    ~StripRoad() { devices::setAudioEnvironment({}); }

    void settlePage()
    {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            fx.uiThread.runPending();
        }
    }
    // Opens the mixer from the top bar and runs `act` on it while it is shown.
    void inMixer(const std::function<void(QDialog&)>& act)
    {
        settlePage();
        bool shown = false;
        bt::onNextWindow("synthMixer", [&](QDialog& d) {
            shown = true;
            act(d);
            d.reject();
        });
        QTest::mouseClick(home.findChild<QAbstractButton*>("synthFx"), Qt::LeftButton);
        settlePage();
        EXPECT_TRUE(shown);
    }
    // The synth on with `uppers` Uppers in use and a sound on `part`, switched on.
    SynthScreenState& playing(int uppers, int part)
    {
        auto& s = page->state();
        s.window().setEngineOn(true);
        s.keyboard().setUppersInUse(uppers);
        auto sound = std::make_shared<synth_engine::SynthSound>();
        sound->name = "Sine";
        s.partActions().setPartSound(part, sound);
        s.partActions().setPartOn(part, true);
        return s;
    }
    bool sentMessage(const Message& m) const { return std::find(sent.begin(), sent.end(), m) != sent.end(); }

    bt::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    shell::HomeScreen home;
    SynthPage* page = nullptr;
    std::optional<std::string> answer;
    std::vector<Message> sent;
    std::vector<VoiceGlideRequest> voiceRequests;
};

// The dialog after its queued rebuild, the strips it replaced gone.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

template <class T = QWidget> T* child(QWidget& d, const std::string& key)
{
    settle();
    return d.findChild<T*>(QString::fromStdString(key));
}

void click(QWidget& d, const std::string& key)
{
    auto* button = child<QAbstractButton>(d, key);
    ASSERT_NE(button, nullptr) << key;
    button->click();
    settle();
}

// A slider row moved to `value` of its min..max.
void move(QWidget& d, const std::string& key, double value, double min, double max)
{
    auto* slider = child<QSlider>(d, key);
    ASSERT_NE(slider, nullptr) << key;
    slider->setValue(static_cast<int>(std::lround((value - min) / (max - min) * slider->maximum())));
    settle();
}

std::string valueText(QWidget& d, const std::string& key)
{
    auto* label = child<QLabel>(d, key + "Value");
    return label ? label->text().toStdString() : "(no " + key + ")";
}

// The strip's column scrolled to the control, for a screenshot that shows it.
void showInStrip(QWidget& d, const std::string& key)
{
    auto* control = child(d, key);
    ASSERT_NE(control, nullptr) << key;
    for (QWidget* up = control->parentWidget(); up != nullptr; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->ensureWidgetVisible(control);
            return;
        }
}

void choose(QWidget& d, const std::string& key, const char* value)
{
    auto* box = child<QComboBox>(d, key);
    ASSERT_NE(box, nullptr) << key;
    const int index = box->findData(value);
    ASSERT_GE(index, 0) << value;
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
    settle();
}

TEST(SynthMixerStrips, FromTheHomeScreenEachStripEditsItsPartAndWhatTheSynthHears)
{
    StripRoad road;
    ASSERT_NE(road.page, nullptr);
    auto& s = road.playing(4, lowerPart);
    s.keyboard().setLowerSwitch(true);
    auto& parts = s.window().play().parts;
    parts[1].velLo = 0; // as a damaged performance may leave it: shown truly, the thumb at the end
    road.answer = "Tre inserte";

    road.inMixer([&](QDialog& d) {
        // The Lower last, after the four Uppers, each 230 wide.
        QWidget* upper4 = child(d, "mixStrip3");
        QWidget* lower = child(d, "mixStrip12");
        ASSERT_TRUE(upper4 && lower);
        EXPECT_GT(lower->mapTo(&d, QPoint()).x(), upper4->mapTo(&d, QPoint()).x());
        EXPECT_EQ(lower->width(), 230);
        EXPECT_EQ(valueText(d, "mixPan0"), "0");
        EXPECT_EQ(valueText(d, "mixCut0"), "Off");
        EXPECT_EQ(valueText(d, "mixVelLo1"), "0");
        EXPECT_EQ(child<QSlider>(d, "mixVelLo1")->value(), 0);
        bt::saveScreenshot(d, "synth-mixer", "strips");

        // A tile replaces the strip but keeps its mute.
        click(d, "mixMute0");
        choose(d, "mixInsert30", "vowel");
        click(d, "mixPreset0_Wah funk");
        EXPECT_TRUE(parts[0].strip.mute);
        EXPECT_EQ(parts[0].strip.inserts[0].kind, "wah");
        EXPECT_EQ(parts[0].strip.inserts[2].kind, "none");
        EXPECT_TRUE(s.window().engine()->strips[0].mute);
        click(d, "mixPreset0_Pastër");
        for (const auto& insert : parts[0].strip.inserts)
            EXPECT_EQ(insert.kind, "none");
        EXPECT_TRUE(parts[0].strip.mute);

        // The equaliser's texts.
        move(d, "mixCut0", 80, 0, 600);
        EXPECT_EQ(parts[0].strip.cut, 80);
        EXPECT_EQ(valueText(d, "mixCut0"), "80 Hz");
        move(d, "mixMidF0", 2200, 150, 8000);
        // A whole number of hertz, within the slider's step of 7.85 Hz.
        EXPECT_NEAR(parts[0].strip.midF, 2200, 8);
        EXPECT_EQ(parts[0].strip.midF, std::round(parts[0].strip.midF));
        EXPECT_EQ(valueText(d, "mixMidF0"), "2.2 k");
        EXPECT_EQ(s.window().engine()->strips[0].midF, parts[0].strip.midF);

        // Insert 2: echo, then phaser keeps the knobs.
        choose(d, "mixInsert20", "echo");
        move(d, "mixAmount20", 0.3, 0, 1);
        EXPECT_EQ(valueText(d, "mixAmount20"), "30%");
        EXPECT_EQ(child(d, "mixSpeed20Row")->findChild<QLabel*>()->toolTip().toStdString(), "Koha");
        choose(d, "mixInsert20", "phaser");
        EXPECT_EQ(parts[0].strip.inserts[1].kind, "phaser");
        EXPECT_NEAR(parts[0].strip.inserts[1].amount, 0.3, 1e-9);
        // A vowel insert reads its letter.
        choose(d, "mixInsert30", "vowel");
        for (const auto& [amount, letter] : {std::pair{0.0, "A"}, {0.3, "E"}, {0.62, "I"}, {0.63, "O"}, {1.0, "U"}}) {
            move(d, "mixAmount30", amount, 0, 1);
            EXPECT_EQ(valueText(d, "mixAmount30"), letter) << amount;
        }
        auto* scroller = child<QScrollArea>(d, "mixStrip0");
        scroller->ensureWidgetVisible(child(d, "mixInsert30"));
        settle();
        bt::saveScreenshot(d, "synth-mixer", "inserts");
        // A rebuild keeps the strip where it was scrolled to.
        const int scrolled = scroller->verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0);
        auto& mixer = dynamic_cast<synth_panels::SynthMixerDialog&>(d);
        const int renders = mixer.renders();
        move(d, "mixSpeed30", 0.5, 0, 1);
        settle();
        EXPECT_GT(mixer.renders(), renders);
        EXPECT_EQ(child<QScrollArea>(d, "mixStrip0")->verticalScrollBar()->value(), scrolled);

        // A user preset keeps the third insert and brings it to another strip.
        click(d, "mixSaveFx0");
        ASSERT_TRUE(road.fx.settings.get("fxPresets").contains("Tre inserte"));
        click(d, "mixUserFx1_Tre inserte");
        EXPECT_EQ(parts[1].strip.inserts[2].kind, "vowel");
        EXPECT_FALSE(parts[1].strip.mute);
        auto* strip1 = child<QScrollArea>(d, "mixStrip1");
        strip1->ensureWidgetVisible(child(d, "mixSend94_1"));
        settle();
        bt::saveScreenshot(d, "synth-mixer", "sends");
        click(d, "mixUserFxDelete2_Tre inserte");
        EXPECT_FALSE(road.fx.settings.get("fxPresets").contains("Tre inserte"));
        EXPECT_EQ(child(d, "mixUserFx1_Tre inserte"), nullptr);

        // Sends go out on the part's channel: the Lower on 13.
        road.sent.clear();
        move(d, "mixSend91_12", 70, 0, 127);
        EXPECT_EQ(parts[lowerPart].controller(91), 70);
        EXPECT_TRUE(road.sentMessage({0xB0 | 13, 91, 70}));
        move(d, "mixVol12", 55, 0, 127);
        EXPECT_TRUE(road.sentMessage({0xB0 | 13, 7, 55}));

        // The velocity pair never crosses.
        move(d, "mixVelHi2", 90, 1, 127);
        move(d, "mixVelLo2", 110, 1, 127);
        EXPECT_EQ(parts[2].velLo, 90);
        EXPECT_EQ(valueText(d, "mixVelLo2"), "90");
    });
}

TEST(SynthMixerStrips, ThePlaybackSectionAndTheUpperPresetsOfAStrip)
{
    StripRoad road;
    ASSERT_NE(road.page, nullptr);
    auto& s = road.playing(10, 0);

    road.inMixer([&](QDialog& d) {
        auto* hold = child<QAbstractButton>(d, "mixHold0");
        ASSERT_NE(hold, nullptr);
        hold->click();
        settle();
        ASSERT_TRUE(s.window().play().parts[0].hold);
        s.keyboard().keyDown(64);
        s.keyboard().keyUp(64);
        road.sent.clear();
        child<QAbstractButton>(d, "mixHold0")->click();
        settle();
        EXPECT_TRUE(std::any_of(road.sent.begin(), road.sent.end(), [](const Message& m) {
            return m.size() >= 3 && m[1] == 64 && ((m[0] & 0xF0) == 0x80 || ((m[0] & 0xF0) == 0x90 && m[2] == 0));
        }));
        move(d, "mixSend93_9", 20, 0, 127);
        EXPECT_TRUE(road.sentMessage({0xB0 | 10, 93, 20}));
        EXPECT_EQ(child<QAbstractButton>(d, "mixLo0Down")->isEnabled(), false);
        EXPECT_EQ(child<QAbstractButton>(d, "mixHi0Up")->isEnabled(), false);
        click(d, "mixHi0Down");
        EXPECT_EQ(s.window().play().parts[0].hi, 126);

        // The fixed velocity row only with the fixed curve; its value stays when another curve is chosen.
        EXPECT_EQ(child(d, "mixVelFixed0"), nullptr);
        choose(d, "mixVelCurve0", "fixed");
        move(d, "mixVelFixed0", 64, 1, 127);
        choose(d, "mixVelCurve0", "soft");
        EXPECT_EQ(child(d, "mixVelFixed0"), nullptr);
        EXPECT_EQ(s.window().play().parts[0].velFixed, 64);

        // Own bend: the picker shows while the part has its own settings.
        choose(d, "mixBendOwn0", "true");
        EXPECT_TRUE(s.window().play().parts[0].bend);
        EXPECT_NE(child(d, "mixBend0"), nullptr);
        choose(d, "mixBendOwn0", "false");
        EXPECT_FALSE(s.window().play().parts[0].bend);
        EXPECT_EQ(child(d, "mixBend0"), nullptr);

        // "Rregullime të tjera": the other voice settings only; the answer reaches the part and the rebuilt strip.
        click(d, "mixGlideMore0");
        ASSERT_EQ(road.voiceRequests.size(), 1u);
        EXPECT_TRUE(road.voiceRequests[0].otherSettingsOnly);
        EXPECT_EQ(road.voiceRequests[0].title, "Upper 1: Rregullime të tjera të portamentos");
        EXPECT_TRUE(s.window().play().parts[0].voice.legato);
        EXPECT_EQ(valueText(d, "mixGlide0"), "Off");

        // Mono, then the Upper preset saved and loaded onto another part through the strip's menu.
        click(d, "mixPolyMono0");
        EXPECT_TRUE(s.window().play().parts[0].voice.mono);
        EXPECT_TRUE(child<QAbstractButton>(d, "mixPolyMono0")->isChecked());
        EXPECT_FALSE(child<QAbstractButton>(d, "mixTrackLoad1")->isEnabled());
        road.answer = "Mono im";
        click(d, "mixTrackSave0");
        auto* load = child<QToolButton>(d, "mixTrackLoad1");
        ASSERT_TRUE(load && load->isEnabled() && load->menu());
        ASSERT_EQ(load->menu()->actions().size(), 1);
        load->menu()->actions().front()->trigger();
        settle();
        EXPECT_TRUE(s.window().play().parts[1].voice.mono);
        // The test's sound is in no library: the settings load, the sound is reported missing.
        EXPECT_EQ(s.statusLine(),
                  "Upper 2: u ngarkuan FX dhe glide nga \"Mono im\", por tingulli i tij s'gjendet më te libraria.");
    });
}

// A strip's own bend opens the joystick and aftertouch dialog over the mixer: Cancel leaves the part as it was, OK
// gives the part and the running synth the whole edited record, and the rebuilt strip shows its bend.
TEST(SynthMixerStrips, AStripsOwnBendOpensTheJoystickDialog)
{
    StripRoad road;
    ASSERT_NE(road.page, nullptr);
    auto& s = road.playing(2, 1);

    road.inMixer([&](QDialog& d) {
        EXPECT_EQ(child(d, "mixBend1Open"), nullptr); // no own bend, no editor
        choose(d, "mixBendOwn1", "true");
        ASSERT_TRUE(s.window().play().parts[1].bend);
        const synth_engine::JoystickSettings before = *s.window().play().parts[1].bend;
        auto* open = child<QAbstractButton>(d, "mixBend1Open");
        ASSERT_NE(open, nullptr);
        EXPECT_TRUE(open->isEnabled());
        EXPECT_EQ(open->text(), "Joystick: 4 drejtimet + Aftertouch");

        int shown = 0;
        bt::onNextDialog("joyDialog", [&](QDialog& j) {
            ++shown;
            choose(j, "joyYUpMode", "growl");
            QTest::mouseClick(j.findChild<QPushButton*>("joyCancel"), Qt::LeftButton);
        });
        open->click();
        settle();
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(*s.window().play().parts[1].bend, before);

        bt::onNextDialog("joyDialog", [&](QDialog& j) {
            ++shown;
            EXPECT_EQ(j.parentWidget(), &d); // over the mixer
            testing::saveScreenshot(j, "synth-mixer", "strip-joystick");
            choose(j, "joyYUpMode", "growl");
            choose(j, "joyAtMode", "filter");
            j.findChild<QSlider*>("joyXUp")->setValue(7);
            QTest::mouseClick(j.findChild<QPushButton*>("joyOk"), Qt::LeftButton);
        });
        child<QAbstractButton>(d, "mixBend1Open")->click();
        settle();
        EXPECT_EQ(shown, 2);
        const auto& bend = s.window().play().parts[1].bend;
        ASSERT_TRUE(bend);
        EXPECT_EQ(bend->yUpMode, "growl");
        EXPECT_EQ(bend->atMode, "filter");
        EXPECT_EQ(bend->up, 7);
        EXPECT_EQ(bend->down, before.down);
        EXPECT_EQ(s.window().play().parts[0].bend, std::nullopt); // the other parts keep theirs
        {
            auto engine = s.window().engine();
            ASSERT_TRUE(engine);
            EXPECT_EQ(engine->parts[static_cast<std::size_t>(synth_model::partChannel(1))].bend.yUpMode, "growl");
            EXPECT_EQ(engine->parts[static_cast<std::size_t>(synth_model::partChannel(1))].bend.up, 7);
        }
        auto* up = child<QSlider>(d, "mixBend1Up");
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(up->value(), 7);
        showInStrip(d, "mixBend1Open");
        // In the narrow strip the ranges still have room to move and the button is whole.
        auto* picker = child(d, "mixBend1");
        ASSERT_NE(picker, nullptr);
        EXPECT_GE(up->width(), 40);
        auto* shownOpen = child(d, "mixBend1Open");
        EXPECT_GE(shownOpen->width(), shownOpen->sizeHint().width());
        EXPECT_LE(shownOpen->geometry().right(), picker->width());
        testing::saveScreenshot(d, "synth-mixer", "strip-own-bend");
    });

    road.fx.translator.setLanguage("en");
    road.inMixer([&](QDialog& d) {
        auto* open = child<QAbstractButton>(d, "mixBend1Open");
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->text(), "Joystick: 4 directions + Aftertouch");
        EXPECT_GE(open->width(), open->sizeHint().width());
        showInStrip(d, "mixBend1Open");
        testing::saveScreenshot(d, "synth-mixer", "strip-own-bend-en");
    });
    road.fx.translator.setLanguage("sq");
}

} // namespace
} // namespace brovane::synth_screen
