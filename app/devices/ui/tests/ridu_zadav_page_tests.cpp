// The Ridu Zadav page from the home screen: choosing the ports, connecting, the microtuner's presets, cells and
// send, the harmoniser's switch, and both scans played from the keyboard.
#include "app/devices/tests/audio_midi_fixture.h"
#include "app/devices/ui/ridu_zadav_page.h"
#include "app/shell/ui/home_screen.h"
#include "testing/qt/choose_entry.h"
#include "testing/qt/screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace brovane::devices {
namespace {

void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
    }
}

template <class W> W* child(QWidget& root, const char* key)
{
    settle();
    auto* found = root.findChild<W*>(key);
    EXPECT_NE(found, nullptr) << key;
    return found;
}

void click(QWidget& root, const char* key)
{
    auto* button = child<QAbstractButton>(root, key);
    ASSERT_NE(button, nullptr) << key;
    root.findChild<QScrollArea*>("pilotScroll")->ensureWidgetVisible(button);
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

class RiduZadavRoad : public ::testing::Test, protected test::AudioMidiFixture {
  protected:
    RiduZadavRoad()
    {
        system.inputs = {{"Pa4X MIDI OUT"}};
        system.outputs = {{"Pa4X MIDI IN"}, {"Other OUT"}};
    }

    RiduZadavPage& openFromHome(shell::HomeScreen& home)
    {
        registerRiduZadavPage(home, PilotPorts{in, outputs});
        home.resize(1000, 900);
        home.show();
        QTest::mouseClick(home.findChild<QAbstractButton*>("page:riduZadav"), Qt::LeftButton);
        settle();
        auto* page = dynamic_cast<RiduZadavPage*>(home.pageWidget("riduZadav"));
        EXPECT_NE(page, nullptr);
        return *page;
    }

    std::vector<std::string> longMessages()
    {
        std::vector<std::string> out;
        for (const auto& call : system.calls) {
            if (call.starts_with("long")) {
                out.push_back(call);
            }
        }
        return out;
    }

    void play(std::uint32_t packed)
    {
        system.deliver(0, platform::midi::in_message::data, packed, 0);
        page.uiThread.runPending();
        settle();
    }
};

TEST_F(RiduZadavRoad, ConnectTuneAndHarmoniseFromTheHomeScreen)
{
    shell::HomeScreen home(page.context);
    RiduZadavPage& pilot = openFromHome(home);
    EXPECT_FALSE(pilot.state().connected()); // nothing stored: no connection on opening
    EXPECT_EQ(child<QPushButton>(pilot, "pilotConnect")->text(), "Lidhu");
    click(pilot, "pilotSend");
    EXPECT_EQ(child<QLabel>(pilot, "pilotStatus")->text(), "Zgjidh MIDI OUT (drejt organos).");
    testing::saveScreenshot(home, "ridu-zadav", "not-connected");

    testing::chooseEntry(pilot, "pilotIn", "Pa4X MIDI OUT");
    testing::chooseEntry(pilot, "pilotOut", "Pa4X MIDI IN");
    click(pilot, "pilotConnect");
    EXPECT_EQ(child<QLabel>(pilot, "pilotStatus")->text(), "U lidh: Pa4X MIDI OUT → Pa4X MIDI IN");
    EXPECT_EQ(child<QPushButton>(pilot, "pilotConnect")->text(), "Rilidhu");

    system.calls.clear();
    click(pilot, "pilotPreset:Rast"); // sent at once: auto-send is on
    EXPECT_TRUE(child<QToolButton>(pilot, "pilotPreset:Rast")->isChecked());
    EXPECT_EQ(child<QToolButton>(pilot, "pilotNote4")->text(), "E\n-50");
    click(pilot, "pilotNote4");
    EXPECT_EQ(child<QToolButton>(pilot, "pilotNote4")->text(), "E\n+50");
    click(pilot, "pilotUp4");
    EXPECT_EQ(child<QToolButton>(pilot, "pilotNote4")->text(), "E\n+55");
    click(pilot, "pilotSend");
    EXPECT_EQ(child<QLabel>(pilot, "pilotStatus")->text(), "Akordimi u dërgua te organoja.");
    const auto tunings = longMessages();
    ASSERT_EQ(tunings.size(), 4u);
    EXPECT_EQ(tunings.back(), "long f0 7f 7f 08 08 03 7f 7f 40 40 40 40 77 40 40 40 40 40 40 0e f7");

    click(pilot, "pilotTerca");
    EXPECT_TRUE(pilot.state().model().on);

    // The level follows a drag at once and is saved when the handle is let go.
    auto* level = child<QSlider>(pilot, "pilotLevel");
    ASSERT_NE(level, nullptr);
    level->setSliderDown(true);
    level->setValue(50);
    settle();
    EXPECT_EQ(child<QLabel>(pilot, "pilotLevelText")->text(), "50%");
    EXPECT_EQ(page.settings.get(pilotSettingsKey)["level"], 80);
    level->setSliderDown(false);
    settle();
    EXPECT_EQ(page.settings.get(pilotSettingsKey)["level"], 50);
    level = child<QSlider>(pilot, "pilotLevel");
    ASSERT_NE(level, nullptr);
    level->setValue(80); // a step without a drag saves at once
    settle();
    EXPECT_EQ(page.settings.get(pilotSettingsKey)["level"], 80);
    system.calls.clear();
    play(0x00643C90);
    EXPECT_EQ(system.calls, std::vector<std::string>{"short 00504090"});
    testing::saveScreenshot(home, "ridu-zadav", "connected");

    // The harmony scan: the notes played build the scale and sound no harmony.
    click(pilot, "pilotScan");
    play(0x00643E90);
    play(0x00644290);
    play(0x00644590);
    EXPECT_EQ(child<QComboBox>(pilot, "pilotScale")->currentText(), "Scan: D F# A");
    auto* lastNote = child<QLabel>(pilot, "pilotLastNote");
    ASSERT_NE(lastNote, nullptr);
    EXPECT_EQ(lastNote->text(), "A4");
    EXPECT_TRUE(child<QPushButton>(pilot, "pilotSplitFromNote")->isEnabled());
    click(pilot, "pilotScan");
    EXPECT_FALSE(pilot.state().model().tercaScan);

    // The micro scan: a note retunes its pitch class, and the preset chip loses its mark.
    click(pilot, "pilotMicroScan");
    EXPECT_EQ(child<QLabel>(pilot, "pilotStatus")->text(), "Scan i mikrotunerit: shtyp notat te organoja.");
    system.calls.clear();
    play(0x00644790); // B: its -50 goes
    EXPECT_EQ(longMessages().size(), 1u);
    EXPECT_EQ(child<QToolButton>(pilot, "pilotNote11")->text(), "B\n0");
    EXPECT_FALSE(child<QToolButton>(pilot, "pilotPreset:Rast")->isChecked());
    testing::saveScreenshot(home, "ridu-zadav", "scan");
}

TEST_F(RiduZadavRoad, ThePortListsAreReadWhenThePageShowsAndFollowTheDeviceWatch)
{
    // Nothing is listed yet when the page is first built.
    const auto inputs = system.inputs;
    const auto outputs = system.outputs;
    system.inputs.clear();
    system.outputs.clear();
    shell::HomeScreen home(page.context);
    RiduZadavPage& pilot = openFromHome(home);
    EXPECT_EQ(child<QComboBox>(pilot, "pilotIn")->count(), 0);
    // The keyboard is plugged in while the page is away: shown again, the page lists it without "Rilexo pajisjet".
    pilot.hide();
    system.inputs = inputs;
    system.outputs = outputs;
    pilot.show();
    settle();
    EXPECT_EQ(child<QComboBox>(pilot, "pilotIn")->count(), 1);
    EXPECT_EQ(child<QComboBox>(pilot, "pilotOut")->count(), 2);
    // While it shows, the device watch brings a port that comes.
    system.inputs.push_back({"Second IN"});
    page.uiThread.advance(std::chrono::seconds(2));
    settle();
    EXPECT_EQ(child<QComboBox>(pilot, "pilotIn")->count(), 2);
    EXPECT_EQ(child<QComboBox>(pilot, "pilotIn")->itemText(1), "Second IN");
}

TEST_F(RiduZadavRoad, StoredPortsConnectOnceThePageHasBeenShown)
{
    page.settings.set(pilotSettingsKey, shell::Json::parse(R"({"out": "Pa4X MIDI IN", "split": 24})"));
    shell::HomeScreen home(page.context);
    RiduZadavPage& pilot = openFromHome(home);
    settle();
    EXPECT_TRUE(pilot.state().connected());
    EXPECT_EQ(child<QLabel>(pilot, "pilotStatus")->text(),
              "Vetëm drejt organos: Pa4X MIDI IN. Zgjidh MIDI IN (nga organoja) që programi të dëgjojë organon.");
    testing::saveScreenshot(home, "ridu-zadav", "one-way");
    page.translator.setLanguage("en");
    settle();
    EXPECT_EQ(child<QLabel>(pilot, "pilotStatus")->text(),
              "Only towards the keyboard: Pa4X MIDI IN. Choose the MIDI IN (from the keyboard) so that the program "
              "hears the keyboard.");
    testing::saveScreenshot(home, "ridu-zadav", "one-way-en");
    page.translator.setLanguage("sq");
    settle();
    auto* split = child<QComboBox>(pilot, "pilotSplit");
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->count(), 7);
    EXPECT_EQ(split->currentText(), "C1");
}

} // namespace
} // namespace brovane::devices
