// The Pad player and the Keyboard Set player dialogs driven through their controls with a recording MIDI port.
#include "app/viewers/ui/keyboard_set_player_dialog.h"
#include "app/viewers/ui/kst_style_player_dialog.h"
#include "app/viewers/ui/pad_preview_dialog.h"

#include "app/devices/midi_errors.h"
#include "app/shell/translate.h"

#include "testing/list_midi_port.h"
#include "testing/manual_ui_thread.h"
#include "testing/qt/screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;
using devices::MidiMessage;

TEST(PadPreviewDialog, ShowsTheNotesAndSoundAndPlaysUntilClosed)
{
    bt::ManualUiThread ui;
    shell::Translator translate;
    std::vector<MidiMessage> sent;
    merge::PadContent pad;
    pad.midi.division = 384;
    pad.midi.tracks.push_back({{{0, 0x90, {60, 100}}, {96, 0x80, {60, 0}}, {192, 0x90, {64, 0}}}});
    pad.length = 384;
    auto* dialog = new PadPreview(
        "Pad 7", pad, ui, translate, [&] { return std::make_unique<bt::ListMidiPort>(sent); },
        [] { return std::vector<std::string>{"Keyboard"}; });
    dialog->show();
    EXPECT_EQ(dialog->findChild<QLabel*>("padInfo")->text(), "1 nota · tingulli —");
    auto* play = dialog->findChild<QPushButton*>("padPlay");
    EXPECT_EQ(play->text(), "Dëgjo");
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(dialog->state().playing());
    EXPECT_EQ(play->text(), "Ndalo");
    EXPECT_EQ(dialog->findChild<QLabel*>("padTempoText")->text(), "Tempo: 120 BPM");
    bt::saveScreenshot(*dialog, "pad-preview", "playing");
    // Closing silences the output.
    sent.clear();
    QTest::mouseClick(dialog->findChild<QPushButton*>("padClose"), Qt::LeftButton);
    EXPECT_FALSE(dialog->state().playing());
    EXPECT_NE(std::find(sent.begin(), sent.end(), MidiMessage{0xB0, 123, 0}), sent.end());
    delete dialog;
}

TEST(KeyboardSetPlayerDialog, TheKeysAndPartBoxesPlayThroughTheOutput)
{
    shell::Translator translate;
    std::vector<MidiMessage> sent;
    KeyboardSetParts parts = {formats::SoundAddress{121, 0, 0}, std::nullopt, std::nullopt,
                              formats::SoundAddress{121, 0, 32}};
    KeyboardSetPlayer dialog(
        "Solo", parts, nullptr, "Pa5X", translate, [&] { return std::make_unique<bt::ListMidiPort>(sent); },
        [](devices::MidiListener) -> KeyboardSetPlayerState::PilotInput {
            throw devices::MidiStateError("Hyrja MIDI nuk u hap (kodi 2)");
        });
    dialog.resize(720, 320);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Keyboard Set: Solo");
    auto* input = dialog.findChild<QLabel*>("kbdMidiIn");
    EXPECT_EQ(input->text(), "MIDI IN: s'u gjet");
    // Shown whole at the dialog's size, in the chosen language too.
    EXPECT_GE(input->width(), input->fontMetrics().horizontalAdvance(input->text()));
    {
        const shell::Translator english("en");
        KeyboardSetPlayer shown(
            "Solo", parts, nullptr, "Pa5X", english, [&] { return std::make_unique<bt::ListMidiPort>(sent); },
            [](devices::MidiListener) -> KeyboardSetPlayerState::PilotInput {
                throw devices::MidiStateError("Hyrja MIDI nuk u hap (kodi 2)");
            });
        shown.resize(360, 320);
        shown.show();
        auto* line = shown.findChild<QLabel*>("kbdMidiIn");
        EXPECT_EQ(line->text(), "MIDI IN: not found");
        EXPECT_EQ(line->toolTip(), line->text());
        EXPECT_GE(line->width(), line->fontMetrics().horizontalAdvance(line->text()));
    }
    EXPECT_FALSE(dialog.findChild<QCheckBox*>("kbdPart1")->isEnabled());
    EXPECT_EQ(dialog.findChild<QLabel*>("kbdSplitKey")->text(), "C4");

    // The first white key is C2, under the Lower zone while the split is at C4: Lower's channel 4.
    auto* keys = dialog.findChild<KeyboardSetKeys*>("kbdKeys");
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->noteAt(QPoint(2, 80)), 36);
    sent.clear();
    QTest::mousePress(keys, Qt::LeftButton, {}, QPoint(2, 80));
    EXPECT_EQ(sent, (std::vector<MidiMessage>{{0x93, 36, 100}}));
    bt::saveScreenshot(dialog, "keyboard-set-player", "lower-key-held");
    QTest::mouseRelease(keys, Qt::LeftButton, {}, QPoint(2, 80));
    EXPECT_EQ(sent.back(), (MidiMessage{0x83, 36, 0}));

    // Switching Lower off stops every part's notes first.
    sent.clear();
    QTest::mouseClick(dialog.findChild<QCheckBox*>("kbdPart3"), Qt::LeftButton);
    EXPECT_FALSE(dialog.state().partEnabled(3));
    EXPECT_EQ(sent.front(), (MidiMessage{0xB0, 123, 0}));
}

TEST(KeyboardSetPlayerDialog, FactorySoundsAreNamedInTheScreensLanguage)
{
    const KeyboardSetParts parts = {formats::SoundAddress{121, 0, 0}, std::nullopt, std::nullopt,
                                    formats::SoundAddress{0, 3, 9}};
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"sq", {"Fabrikë: Acoustic Grand Piano", "—", "Fabrikë 0,3,9"}},
        {"en", {"Factory: Acoustic Grand Piano", "—", "Factory 0,3,9"}},
    };
    for (const auto& [language, labels] : cases) {
        SCOPED_TRACE(language);
        shell::Translator translate(language);
        std::vector<MidiMessage> sent;
        KeyboardSetPlayer dialog(
            "Solo", parts, nullptr, "Pa5X", translate, [&] { return std::make_unique<bt::ListMidiPort>(sent); },
            [](devices::MidiListener) -> KeyboardSetPlayerState::PilotInput {
                throw devices::MidiStateError("Hyrja MIDI nuk u hap (kodi 2)");
            });
        EXPECT_EQ(dialog.findChild<QLabel*>("kbdSound0")->text().toStdString(), labels[0]);
        EXPECT_EQ(dialog.findChild<QLabel*>("kbdSound1")->text().toStdString(), labels[1]);
        EXPECT_EQ(dialog.findChild<QLabel*>("kbdSound3")->text().toStdString(), labels[2]);
    }
}

TEST(KstStylePlayerDialog, HoldsTheQuickPlayPanelThatClosesIt)
{
    bt::ManualUiThread ui;
    shell::Translator translate;
    players::QuickPlayStyle style;
    style.title = "Pad Kst";
    KstStylePlayerDialog view(style, ui, translate, [] { return std::unique_ptr<devices::MidiOutPort>(); });
    view.show();
    EXPECT_EQ(view.windowTitle(), "Pad Kst");
    QTest::mouseClick(view.panel().findChild<QPushButton*>("fastClose"), Qt::LeftButton);
    EXPECT_FALSE(view.isVisible());
}

} // namespace
} // namespace brovane::viewers
