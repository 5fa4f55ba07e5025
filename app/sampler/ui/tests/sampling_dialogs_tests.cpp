// The sampler page's two sampling roads from the home screen: a hosted instrument through its dialog (articulation
// lines read, a bad one in red), and a keyboard over a scripted MIDI port and capture (meter, test note, plan line,
// a run with its stop button).
// Before any Qt header: the workspace's headers use a name Qt takes as a keyword.
#include "app/merge/merge_workspace.h"

#include "app/sampler/ui/sampler_page.h"
#include "app/sampler/ui/sampling_dialogs.h"

#include "app/sampler/tests/sampler_test_tones.h"
#include "app/shell/heavy_screen.h"
#include "app/shell/ui/home_screen.h"

#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/scripted_keyboard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace brovane::sampler {
namespace {

namespace bt = brovane::testing;
using namespace std::chrono_literals;

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

template <class T = QWidget> T* child(QWidget& root, const char* key)
{
    auto* widget = root.findChild<T*>(key);
    EXPECT_NE(widget, nullptr) << key;
    return widget;
}

void click(QWidget& root, const char* key)
{
    auto* button = child<QAbstractButton>(root, key);
    ASSERT_NE(button, nullptr) << key;
    ASSERT_TRUE(button->isEnabled()) << key;
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

std::string text(QWidget& root, const char* key)
{
    auto* label = child<QLabel>(root, key);
    return label ? label->text().toStdString() : std::string();
}

bool shoot(QWidget& widget, const char* state)
{
    settle();
    const auto image = bt::saveScreenshot(widget, "sampler", state);
    return image && bt::distinctColours(*image) > 2;
}

// A dialog left open by a failed check is closed, so the test goes on to report it.
struct CloseAfter {
    QDialog& dialog;
    ~CloseAfter()
    {
        if (dialog.isVisible()) {
            dialog.reject();
        }
    }
};

struct Road {
    explicit Road(std::function<void(SamplerDialogInputs&)> prepare) : home(fx.context)
    {
        registerSamplerPage(home, nullptr, std::move(prepare));
        home.resize(1180, 820);
        home.show();
        auto* button = home.findChild<QAbstractButton*>("page:sampler");
        EXPECT_NE(button, nullptr);
        if (button) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        page = dynamic_cast<SamplerPage*>(home.pageWidget("sampler"));
        EXPECT_NE(page, nullptr);
        settle();
    }
    bt::PageContextFixture fx;
    shell::HomeScreen home;
    SamplerPage* page = nullptr;
};

TEST(SamplingDialogs, APluginIsSampledWithItsArticulations)
{
    std::vector<std::vector<int>> eventsSeen;
    std::vector<std::string> loaded;
    bool haveSynth = false;
    Road road([&](SamplerDialogInputs& in) {
        PluginHost host;
        host.available = [] { return true; };
        host.slotName = [&haveSynth](int slot) -> std::optional<std::string> {
            if (slot == 16 && haveSynth) {
                return "FM8";
            }
            return std::nullopt;
        };
        host.programName = [](int) -> std::optional<std::string> { return "Tine Piano"; };
        host.loadNow = [&](const std::string& path) -> std::optional<std::string> {
            loaded.push_back(path);
            haveSynth = true;
            return std::nullopt;
        };
        host.showEditor = [](int) { return true; };
        host.render = [&](int, int note, int velocity, int hold, int total, const std::vector<int>& events) {
            eventsSeen.push_back(events);
            std::vector<float> out(2 * static_cast<std::size_t>(total), 0.0f);
            for (int i = 0; i < hold; ++i) {
                out[2 * static_cast<std::size_t>(i)] = out[2 * static_cast<std::size_t>(i) + 1] = static_cast<float>(
                    0.4 * velocity / 127 * std::sin(2 * std::numbers::pi * noteHz(note) * i / 48000));
            }
            return std::optional<std::vector<float>>(std::move(out));
        };
        in.pluginHost = host;
    });
    ASSERT_NE(road.page, nullptr);
    bool ran = false;
    bt::onNextDialog(shell::lightDialogRouteName, [&](QDialog& d) {
        const CloseAfter guard{d};
        ASSERT_NE(dynamic_cast<PluginSamplingDialog*>(&d), nullptr);
        ran = true;
        auto* start = child<QPushButton>(d, "autoStart");
        ASSERT_NE(start, nullptr);
        EXPECT_FALSE(start->isEnabled()); // nothing loaded yet
        EXPECT_FALSE(child<QPushButton>(d, "autoEditor")->isEnabled());
        road.fx.fileDialogs.answerNext("/plugins/FM8.vst3");
        click(d, "autoLoad");
        EXPECT_EQ(loaded, std::vector<std::string>{"/plugins/FM8.vst3"});
        EXPECT_EQ(child<QLineEdit>(d, "autoName")->text().toStdString(), "Tine Piano");
        EXPECT_TRUE(child<QPushButton>(d, "autoEditor")->isEnabled());

        click(d, "autoLoUp");
        click(d, "autoLoUp");
        EXPECT_EQ(text(d, "autoLoValue"), "D2");
        static_cast<PluginSamplingDialog&>(d).state().setLowNote(60);
        static_cast<PluginSamplingDialog&>(d).state().setHighNote(64);
        static_cast<PluginSamplingDialog&>(d).state().step = 4;
        static_cast<PluginSamplingDialog&>(d).refresh();
        settle();
        EXPECT_EQ(text(d, "autoLoValue"), "C4");

        auto* lines = child<QPlainTextEdit>(d, "autoArts");
        lines->setPlainText("Sustain = C0\nStaccato = D0\nHarmonics = H9");
        settle();
        EXPECT_FALSE(start->isEnabled());
        auto* bad = child<QLabel>(d, "autoArtsBad");
        EXPECT_TRUE(bad->isVisible());
        EXPECT_NE(bad->text().toStdString().find("Harmonics = H9"), std::string::npos);
        EXPECT_EQ(text(d, "autoArtsRead"), "2 artikulime: Sustain (C0), Staccato (D0)");
        EXPECT_TRUE(shoot(d, "plugin-dialog"));

        lines->setPlainText("Sustain = C0\nStaccato = D0");
        settle();
        EXPECT_FALSE(bad->isVisible());
        EXPECT_TRUE(start->isEnabled());
        click(d, "autoStart");
    });
    click(*road.page, "samplerPlugin");
    settle();
    ASSERT_TRUE(ran);
    SamplerScreenState& s = road.page->state();
    EXPECT_FALSE(s.busy());
    ASSERT_EQ(eventsSeen.size(), 8u); // notes 60 and 64, two layers, two articulations
    EXPECT_EQ(eventsSeen.front(), (std::vector<int>{0x90, 12, 100, 0x80, 12, 0}));
    EXPECT_EQ(s.multisample().zones.size(), 4u);
    const std::string note = text(*road.page, "samplerNote");
    EXPECT_NE(note.find("U kampionuan 8 nota nga \"Tine Piano\"."), std::string::npos) << note;
    EXPECT_NE(note.find("U ruajtën vetë te biblioteka: Tine Piano Staccato."), std::string::npos) << note;
    EXPECT_TRUE(shoot(road.home, "plugin-result"));
}

TEST(SamplingDialogs, AKeyboardIsHeardTriedAndSampled)
{
    std::unique_ptr<bt::ScriptedKeyboard> keyboard;
    Road road([&](SamplerDialogInputs& in) {
        KeyboardRig rig;
        rig.midiOutputs = [] { return std::vector<std::string>{"Pa4X Musikant MIDI 1"}; };
        rig.openMidiOutput = [&keyboard](std::size_t) { return keyboard->openPort(); };
        rig.capture = [&keyboard] { return keyboard->library(); };
        in.keyboardRig = rig;
    });
    keyboard = std::make_unique<bt::ScriptedKeyboard>(road.fx.uiThread, bt::ScriptedKeyboard::Voice::organ);
    ASSERT_NE(road.page, nullptr);
    bool ran = false;
    bt::onNextDialog(shell::lightDialogRouteName, [&](QDialog& d) {
        const CloseAfter guard{d};
        ASSERT_NE(dynamic_cast<OrganSamplingDialog*>(&d), nullptr);
        ran = true;
        EXPECT_EQ(text(d, "hwPlan"), "21 nota × 2 forca = 42 regjistrime, rreth 4 minuta.");
        click(d, "hwTry");
        EXPECT_EQ(text(d, "hwNote"), "Po bie Do e mesit...");
        road.fx.uiThread.advance(600ms);
        settle();
        EXPECT_GT(child<QProgressBar>(d, "hwLevel")->value(), 300);
        road.fx.uiThread.advance(800ms);
        settle();
        EXPECT_EQ(text(d, "hwNote"), "Zëri mbërrin (niveli 47%). Mund të nisësh.");
        EXPECT_EQ(keyboard->received.front(), (devices::MidiMessage{0x90, 60, 100}));
        EXPECT_EQ(keyboard->portCloses, 1);

        auto* velocities = child<QLineEdit>(d, "hwVels");
        velocities->setText("");
        settle();
        EXPECT_FALSE(child<QPushButton>(d, "hwStart")->isEnabled());
        EXPECT_EQ(text(d, "hwPlan"), "Shkruaj të paktën një forcë (1-127).");
        velocities->setText("100");
        child<QSlider>(d, "hwLo")->setValue(48);
        child<QSlider>(d, "hwHi")->setValue(50);
        child<QSlider>(d, "hwStep")->setValue(1);
        child<QSlider>(d, "hwHold")->setValue(2);
        settle();
        EXPECT_EQ(text(d, "hwPlan"), "3 nota × 1 forcë = 3 regjistrime, rreth 1 minutë.");
        EXPECT_TRUE(shoot(d, "organ-dialog"));
        click(d, "hwStart");
    });
    click(*road.page, "samplerKeyboard");
    ASSERT_TRUE(ran);
    EXPECT_EQ(keyboard->captureCloses(), 1); // the meter's input went with the dialog
    SamplerScreenState& s = road.page->state();
    EXPECT_TRUE(s.busy());
    road.fx.uiThread.advance(4000ms); // past the first take
    settle();
    EXPECT_NE(road.page->findChild<QPushButton*>("samplerStop"), nullptr);
    EXPECT_EQ(text(*road.page, "samplerNote"), "Po kampionohet Korg: 1 / 3 (C3)");
    // The bar counts the notes: one of three taken.
    auto* bar = road.page->findChild<QProgressBar*>("samplerBusy");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(std::pair(bar->value(), bar->maximum()), std::pair(1, 3));
    EXPECT_TRUE(shoot(road.home, "organ-running"));
    for (auto spent = 0ms; s.busy() && spent < 30s; spent += 50ms) {
        road.fx.uiThread.advance(50ms);
    }
    settle();
    EXPECT_FALSE(s.busy());
    EXPECT_EQ(s.multisample().zones.size(), 3u) << s.statusText();
    EXPECT_NE(text(*road.page, "samplerNote").find("U kampionuan 3 nota nga \"Korg\"."), std::string::npos);

    // The dialog opens again on the fields of the last run, kept in the settings file, once the page's zones are
    // to be replaced.
    EXPECT_TRUE(road.fx.settings.get("samplerKeyboardSampling").is_object());
    road.fx.interaction.answerNext("replace");
    bool reopened = false;
    bt::onNextDialog(shell::lightDialogRouteName, [&](QDialog& d) {
        const CloseAfter guard{d};
        reopened = true;
        EXPECT_EQ(text(d, "hwPlan"), "3 nota × 1 forcë = 3 regjistrime, rreth 1 minutë.");
        EXPECT_EQ(child<QLineEdit>(d, "hwVels")->text(), "100");
        EXPECT_EQ(child<QSlider>(d, "hwLo")->value(), 48);
    });
    click(*road.page, "samplerKeyboard");
    EXPECT_TRUE(reopened);
}

} // namespace
} // namespace brovane::sampler
