// The sound viewer dialog driven through its keys, sliders and buttons on a recording synth.
#include "app/shell/translate.h"
#include "app/viewers/ui/keyboard_set_player_dialog.h"
#include "app/viewers/ui/sound_viewer_dialog.h"

#include "testing/list_midi_port.h"
#include "testing/qt/albanian_texts.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/scripted_interaction.h"
#include "testing/sound_viewer_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;

void clickKey(SoundViewer& dialog, int key)
{
    const QPoint at = dialog.keys().keyRect(key).center().toPoint() + QPoint(0, 30);
    ASSERT_EQ(dialog.keys().keyAt(at), key);
    QTest::mousePress(&dialog.keys(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(&dialog.keys(), Qt::LeftButton, {}, at);
}

TEST(SoundViewerDialog, EditsADrumKitAndSavesIt)
{
    shell::Translator translate;
    bt::ScriptedInteraction interaction;
    bt::SyntheticKit kit;
    bt::RecordingSynths synths;
    std::optional<formats::ByteVector> saved;
    SoundViewer dialog(
        merge::ResourceIndex::empty(), kit.sound, {"Stili Pop"},
        [&](formats::ByteVector data) { saved = std::move(data); }, synths.factory(), {}, interaction, translate);
    dialog.resize(1000, 760);
    dialog.show();
    // C2 stands at the left edge; the strip runs from C-1 to G9.
    EXPECT_EQ(dialog.keyScroll().horizontalScrollBar()->value(), 462);
    EXPECT_EQ(dialog.keys().keyAt(dialog.keys().keyRect(36).center()), 36);
    EXPECT_EQ(dialog.keys().keyAt({2, 100}), 0);
    EXPECT_EQ(dialog.keys().keyAt({75 * 22 - 3, 100}), 127);
    EXPECT_EQ(dialog.findChild<QLabel*>("soundPilot")->text(), "Pa tastierë pilot");
    auto* save = dialog.findChild<QPushButton*>("dkSave");
    auto* restore = dialog.findChild<QPushButton*>("dkRestore");
    ASSERT_TRUE(save && restore);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(restore->isEnabled());

    clickKey(dialog, 38);
    EXPECT_EQ(dialog.findChild<QLabel*>("soundKeyTitle")->text(), "D2 · MIDI 38");
    auto* chip = dialog.findChild<QPushButton*>("drumLayer0");
    ASSERT_TRUE(chip);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(dialog.state().velocity(), 64);
    auto* level = dialog.findChild<QSlider*>("dkLevel");
    ASSERT_TRUE(level && level->isEnabled());
    level->setValue(12);
    EXPECT_EQ(dialog.findChild<QLabel*>("dkLevelValue")->text(), "+1.5 dB");
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(restore->isEnabled());
    ASSERT_TRUE(dialog.findChild<QSlider*>("dkTop"));
    EXPECT_TRUE(dialog.findChild<QSlider*>("dkTop")->isVisibleTo(&dialog));
    bt::saveScreenshot(dialog, "sound-viewer", "drum-kit-editable");

    QTest::mouseClick(dialog.findChild<QPushButton*>("dkReport"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), dialog.state().layerReport());
    QTest::qWait(1);
    QApplication::processEvents();
    EXPECT_EQ(dialog.findChild<QLabel*>("dkNotice")->text(), "Raporti u kopjua.");

    // "Mbyll" after an edit asks; "Anulo" keeps the viewer and its edits.
    interaction.answerNext("dkKeep");
    QTest::mouseClick(dialog.findChild<QPushButton*>("soundClose"), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), kit.sound.data.size());
    EXPECT_FALSE(dialog.isVisible());
}

TEST(SoundViewerDialog, ReadOnlyKitAndAFailedSynth)
{
    shell::Translator translate;
    bt::ScriptedInteraction interaction;
    bt::SyntheticKit kit;
    bt::RecordingSynths synths;
    synths.failure = "Pajisja e zërit mungon";
    SoundViewer dialog(merge::ResourceIndex::empty(), kit.sound, {}, {}, synths.factory(), {}, interaction, translate);
    dialog.resize(1000, 760);
    dialog.show();
    EXPECT_FALSE(dialog.findChild<QPushButton*>("dkSave"));
    EXPECT_FALSE(dialog.findChild<QPushButton*>("dkRestore"));
    clickKey(dialog, 36);
    EXPECT_EQ(dialog.findChild<QLabel*>("soundNote")->text(), "Pajisja e zërit mungon");
    EXPECT_FALSE(dialog.findChild<QSlider*>("dkLevel")->isEnabled());
    bt::saveScreenshot(dialog, "sound-viewer", "synth-failed");
    synths.failure.reset();
    SoundViewer readOnly(merge::ResourceIndex::empty(), kit.sound, {}, {}, synths.factory(), {}, interaction,
                         translate);
    readOnly.resize(1000, 760);
    readOnly.show();
    clickKey(readOnly, 36);
    bt::saveScreenshot(readOnly, "sound-viewer", "drum-kit-read-only");
    // Without edits "Mbyll" closes at once.
    QTest::mouseClick(readOnly.findChild<QPushButton*>("soundClose"), Qt::LeftButton);
    EXPECT_FALSE(readOnly.isVisible());
}

TEST(SoundViewerDialog, ASoundListsItsZones)
{
    const auto index = bt::oscillatorSet();
    const formats::SoundEntry* sound = &bt::soundNamed(*index, "Duo");
    shell::Translator translate;
    bt::ScriptedInteraction interaction;
    bt::RecordingSynths synths;
    SoundViewer dialog(index, *sound, {}, {}, synths.factory(), {}, interaction, translate);
    dialog.resize(1000, 700);
    dialog.show();
    auto* second = dialog.findChild<QPushButton*>("oscillator1");
    ASSERT_TRUE(second);
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(synths.opened, (std::vector<int>{0, 1}));
    QApplication::processEvents();
    auto* row = dialog.findChild<QPushButton*>("zoneRow0");
    ASSERT_TRUE(row);
    // Pad's first zone covers C-1..G#5 with its root A3: tapping it selects A3.
    EXPECT_TRUE(row->text().startsWith("C-1–G#5 · rrënja A3 · Shared A3")) << row->text().toStdString();
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(dialog.state().selectedKey(), 57);
    EXPECT_TRUE(row->isChecked());
    EXPECT_FALSE(dialog.findChild<QPushButton*>("zoneRow1")->isChecked());
    bt::saveScreenshot(dialog, "sound-viewer", "sound-with-zones");
}

} // namespace
} // namespace brovane::viewers

namespace brovane::viewers {
namespace {

TEST(KeyboardSetPlayerDialog, InEnglishShowsNoAlbanianText)
{
    const shell::Translator english("en");
    const auto index = bt::oscillatorSet();
    const KeyboardSetParts parts = {formats::SoundAddress{121, 64, 0}, std::nullopt, std::nullopt,
                                    formats::SoundAddress{121, 0, 5}};
    std::vector<devices::MidiMessage> sent;
    KeyboardSetPlayer dialog(
        "My/Set", parts, index, "Pa4X", english, [&] { return std::make_unique<bt::ListMidiPort>(sent); }, {},
        [](const merge::ResourceIndexPtr&, const formats::SoundEntry&) {},
        [](const merge::ResourceIndexPtr&, const std::string&, const std::vector<formats::SoundEntry>&) { return 1; });
    dialog.resize(760, 360);
    dialog.show();
    QApplication::processEvents();
    const std::vector<std::string> albanian = bt::albanianTextsShown(dialog);
    EXPECT_TRUE(albanian.empty()) << ::testing::PrintToString(albanian);
    EXPECT_EQ(dialog.findChild<QPushButton*>("kbdSend")->text(), "Send to Brovane Synth");
    EXPECT_EQ(dialog.findChild<QPushButton*>("kbdClose")->text(), "Close");
    // One sound sent: the singular, in the chosen language.
    shell::setCurrentLanguage("en");
    QTest::mouseClick(dialog.findChild<QPushButton*>("kbdSend"), Qt::LeftButton);
    shell::setCurrentLanguage("sq");
    EXPECT_EQ(dialog.findChild<QLabel*>("kbdStatus")->text(),
              "1 sound went to Brovane Synth with the keyboard's name and number.");
    bt::saveScreenshot(dialog, "keyboard-set-player", "en-1280x720");
}

TEST(KeyboardSetPlayerDialog, OpensAUserSoundInTheViewerAndSendsTheSoundFont)
{
    shell::Translator translate;
    const auto index = bt::oscillatorSet();
    const KeyboardSetParts parts = {formats::SoundAddress{121, 64, 0}, std::nullopt, std::nullopt,
                                    formats::SoundAddress{121, 0, 5}};
    std::vector<std::string> opened;
    std::vector<std::string> files;
    std::vector<devices::MidiMessage> sent;
    KeyboardSetPlayer dialog(
        "My/Set", parts, index, "Pa4X", translate, [&] { return std::make_unique<bt::ListMidiPort>(sent); }, {},
        [&](const merge::ResourceIndexPtr&, const formats::SoundEntry& sound) { opened.push_back(sound.name()); },
        [&](const merge::ResourceIndexPtr&, const std::string& fileName, const std::vector<formats::SoundEntry>&) {
            files.push_back(fileName);
            return 1;
        });
    dialog.resize(760, 360);
    dialog.show();
    // Only the part calling a USER Sound of the set has the button.
    EXPECT_FALSE(dialog.findChild<QPushButton*>("kbdSoundEditor3"));
    auto* editor = dialog.findChild<QPushButton*>("kbdSoundEditor0");
    ASSERT_TRUE(editor);
    QTest::mouseClick(editor, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{"Duo"});
    auto* send = dialog.findChild<QPushButton*>("kbdSend");
    ASSERT_TRUE(send && send->isEnabled());
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_EQ(files, std::vector<std::string>{"KBD My_Set.sf2"});
    EXPECT_EQ(dialog.findChild<QLabel*>("kbdStatus")->text(),
              "1 tingull kaloi te Brovane Synth me emrin dhe numrin e organos.");
    bt::saveScreenshot(dialog, "keyboard-set-player", "user-sound-sent");
}

} // namespace
} // namespace brovane::viewers
