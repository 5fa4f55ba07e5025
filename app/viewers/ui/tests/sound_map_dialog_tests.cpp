// The Sound Map dialog reached from the home screen's Audio / MIDI page: search, a preset picked and restored, the
// Drum Map with a key redirected, previews and their note-offs.
#include "app/viewers/ui/sound_map_dialog.h"

#include "app/devices/tests/audio_midi_fixture.h"
#include "app/devices/ui/audio_midi_settings_page.h"
#include "app/shell/ui/home_screen.h"

#include "testing/list_midi_port.h"
#include "testing/qt/screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::viewers {
namespace {

using namespace std::chrono_literals;
namespace bt = brovane::testing;
using devices::MidiMessage;

const std::vector<LibraryPreset> kPresets = {
    {0, 0, "Piano A"}, {5, 12, "Pad Five"}, {128, 0, "Std Kit"}, {128, 25, "TR Kit"}};

QString rowLabel(QDialog& dialog, const QString& row)
{
    auto* entry = dialog.findChild<QWidget*>(row);
    return entry ? entry->findChild<QLabel*>("mapPlays")->text() : QString("(no row)");
}

// Answers the next picker by tapping the entry of that key.
void pickNext(SoundMapDialog& dialog, const QString& key)
{
    dialog.setPickerHook([key](QDialog& picker) {
        QTimer::singleShot(0, &picker, [&picker, key] {
            auto* entry = picker.findChild<QWidget*>(key);
            ASSERT_NE(entry, nullptr) << key.toStdString();
            QTest::mouseClick(entry, Qt::LeftButton);
        });
    });
}

TEST(SoundMapDialog, FromTheAudioMidiPageSearchPickRestoreAndRedirectKeys)
{
    devices::test::AudioMidiFixture f;
    shell::HomeScreen home(f.page.context);
    std::vector<MidiMessage> sent;
    std::vector<bool> held;
    bool shown = false;
    devices::AudioMidiHooks hooks;
    hooks.showSoundMap = [&] {
        SoundMapDialog dialog(
            f.page.context, kPresets, [&] { return std::make_unique<bt::LeaseListMidiPort>(sent, held); },
            QApplication::activeModalWidget());
        QTimer::singleShot(0, &dialog, [&] {
            shown = true;
            auto* search = dialog.findChild<QLineEdit*>("mapSearch");
            QTest::keyClicks(search, "acoustic grand");
            EXPECT_EQ(rowLabel(dialog, "mapRow_Acoustic Grand Piano"), "Piano A");
            EXPECT_EQ(dialog.findChild<QWidget*>("mapRow_Bright Acoustic Piano"), nullptr);
            EXPECT_EQ(dialog.findChild<QWidget*>("mapEmpty"), nullptr);

            pickNext(dialog, "mapPick_Pad Five");
            QTest::mouseClick(dialog.findChild<QWidget*>("mapRow_Acoustic Grand Piano"), Qt::LeftButton);
            EXPECT_EQ(f.page.settings.get("soundMap"), (shell::Json{{"121.0.0", "0.5.12"}}));
            EXPECT_EQ(rowLabel(dialog, "mapRow_Acoustic Grand Piano"), "Pad Five");
            EXPECT_EQ(sent.back(), (MidiMessage{0x90, 60, 110}));
            bt::saveScreenshot(dialog, "sound-map", "sounds");
            auto* restore = dialog.findChild<QPushButton*>("mapRestore_Acoustic Grand Piano");
            ASSERT_NE(restore, nullptr);
            restore->click();
            EXPECT_EQ(f.page.settings.get("soundMap"), shell::Json::object());
            EXPECT_EQ(rowLabel(dialog, "mapRow_Acoustic Grand Piano"), "Piano A");
            EXPECT_EQ(dialog.findChild<QPushButton*>("mapRestore_Acoustic Grand Piano"), nullptr);

            search->clear();
            dialog.findChild<QPushButton*>("mapDrumSide")->click();
            EXPECT_EQ(rowLabel(dialog, "mapRow_Power Kit"), "Std Kit");
            pickNext(dialog, "mapKey40");
            QTest::mouseClick(dialog.findChild<QWidget*>("mapDrumKey38"), Qt::LeftButton);
            EXPECT_EQ(f.page.settings.get("drumKeyMap"), (shell::Json{{"38", 40}}));
            auto* key38 = dialog.findChild<QWidget*>("mapDrumKey38");
            EXPECT_EQ(key38->findChild<QLabel*>("mapKeyPlays")->text(), "E2");
            QApplication::processEvents(); // the new rows' layout
            bt::saveScreenshot(dialog, "sound-map", "drum-map");

            sent.clear();
            dialog.findChild<QToolButton*>("mapHear_Power Kit")->click();
            EXPECT_EQ(sent, (std::vector<MidiMessage>{{0xB0, 0, 120}, {0xB0, 32, 0}, {0xC0, 16}, {0x90, 36, 110}}));
            f.page.uiThread.advance(600ms);
            EXPECT_EQ(sent.back(), (MidiMessage{0x80, 36, 64}));
            dialog.findChild<QPushButton*>("mapClose")->click();
        });
        dialog.exec();
        EXPECT_EQ(held, std::vector<bool>{false}); // closing gave the output back
    };
    devices::addAudioMidiEntry(home, &home, f.devices(), hooks);
    home.resize(1100, 700);
    home.show();
    QTimer::singleShot(0, [&] {
        auto* page = QApplication::activeModalWidget();
        ASSERT_NE(page, nullptr);
        auto* open = page->findChild<QPushButton*>("openSoundMap");
        ASSERT_NE(open, nullptr);
        EXPECT_TRUE(open->isEnabled());
        open->click();
        static_cast<QDialog*>(page)->reject();
    });
    home.findChild<QToolButton*>("audioMidi")->click();
    EXPECT_TRUE(shown);
}

TEST(SoundMapDialog, AnEmptyLibraryWarnsAndAFailedPreviewShowsForFourSeconds)
{
    bt::PageContextFixture page;
    SoundMapDialog dialog(page.context, {}, []() -> std::unique_ptr<devices::MidiOutPort> {
        throw std::runtime_error("Asnjë dalje MIDI në këtë kompjuter.");
    });
    dialog.show();
    auto* empty = dialog.findChild<QLabel*>("mapEmpty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "Biblioteka është bosh: shto një SoundFont.");
    EXPECT_EQ(rowLabel(dialog, "mapRow_Acoustic Grand Piano"), "—");
    dialog.findChild<QToolButton*>("mapHear_Acoustic Grand Piano")->click();
    auto* message = dialog.findChild<QLabel*>("mapMessage");
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), "Asnjë dalje MIDI në këtë kompjuter.");
    bt::saveScreenshot(dialog, "sound-map", "empty-library");
    page.uiThread.advance(3900ms);
    EXPECT_TRUE(message->isVisible());
    page.uiThread.advance(100ms);
    EXPECT_FALSE(message->isVisible());
}

} // namespace
} // namespace brovane::viewers
