// The road from the home screen to the sound viewer: the Merge Pa4X page with SET A and SET B, the row menu's "Sound
// Editor" on a Drum Kit of SET A, a layer edit saved into the set and undone; a Keyboard Set of SET B played and its
// part's Sound opened in the viewer for listening only. The row hooks are made as the program makes them, over a
// recording synth and a recording MIDI output.
#include "app/merge_screens/ui/merge_screen.h"
#include "app/shell/ui/home_screen.h"
#include "app/viewers/ui/keyboard_set_player_dialog.h"
#include "app/viewers/ui/sound_viewer_dialog.h"

#include "testing/list_midi_port.h"
#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/sound_usage_fixtures.h"
#include "testing/sound_viewer_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

using bt::onNextDialog;

void click(QWidget& parent, const QString& name)
{
    auto* button = parent.findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    ASSERT_TRUE(button->isEnabled()) << name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

// Chooses the menu entry of that value of the tile's row menu.
void chooseFromRowMenu(QWidget& page, const QString& tile, const QString& value)
{
    auto* widget = page.findChild<QWidget*>(tile);
    ASSERT_NE(widget, nullptr) << tile.toStdString();
    bt::onNextPopup([value](QMenu& menu) {
        auto* action = menu.findChild<QAction*>(value);
        ASSERT_NE(action, nullptr) << value.toStdString();
        ASSERT_TRUE(action->isEnabled()) << value.toStdString();
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
    });
    const QPoint at = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
}

void pressKey(SoundViewer& dialog, int key)
{
    const QPoint at = dialog.keys().keyRect(key).center().toPoint() + QPoint(0, 30);
    QTest::mousePress(&dialog.keys(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(&dialog.keys(), Qt::LeftButton, {}, at);
}

struct HomeRoad {
    bt::PageContextFixture fx;
    shell::HomeScreen home{fx.context};
    std::shared_ptr<merge::MergeWorkspace> workspace =
        std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);
    bt::RecordingSynths synths;
    std::vector<devices::MidiMessage> partMessages;
    std::vector<std::string> viewed;                   // "<name> save" or "<name> listen"
    std::vector<std::vector<std::string>> viewedUsage; // the usage lines each viewer was given

    HomeRoad()
    {
        home.resize(1500, 900);
        home.show();
        merge_screens::registerMergePages(home, workspace, hooks());
        for (const char* name : {"A.SET", "B.SET"})
            bt::writeTree(fx.folder / name, bt::usageSetFiles());
    }

    void openViewer(const merge::ResourceIndexPtr& index, const formats::SoundEntry& sound,
                    const std::vector<std::string>& lines, SoundViewerState::OnSave save)
    {
        viewed.push_back(sound.name() + (save ? " save" : " listen"));
        viewedUsage.push_back(lines);
        SoundViewer dialog(index, sound, lines, std::move(save), synths.factory(), {}, fx.context.interaction,
                           fx.context.translator, &home);
        dialog.resize(1000, 760);
        dialog.exec();
    }

    merge_screens::RowActionHooks hooks()
    {
        merge_screens::RowActionHooks h;
        h.soundViewer = [this](const merge::ResourceIndexPtr& index, const formats::SoundEntry& sound,
                               const std::vector<std::string>& lines, merge_screens::RowActionHooks::SaveDrumKit save) {
            openViewer(index, sound, lines, std::move(save));
        };
        h.keyboardSetPlayer = [this](const std::string& name, const convert::KeyboardSetPartSounds& parts,
                                     const merge::ResourceIndexPtr& index, const std::string& model,
                                     const merge_screens::RowActionHooks::UsageOf& usageOf) {
            KeyboardSetPlayer dialog(
                name, parts, index, model, fx.context.translator,
                [this] { return std::make_unique<bt::ListMidiPort>(partMessages); }, {},
                [this, usageOf](const merge::ResourceIndexPtr& set, const formats::SoundEntry& sound) {
                    openViewer(set, sound, usageOf(sound), {});
                },
                {}, &home);
            dialog.resize(760, 360);
            dialog.exec();
        };
        return h;
    }

    QWidget& page() { return *home.pageWidget("mergePa4x"); }
    formats::ByteVector kitOfA() const
    {
        for (const formats::SoundEntry& sound : workspace->setA().index->sounds)
            if (sound.name() == "Kit")
                return sound.data;
        ADD_FAILURE() << "SET A has no Kit";
        return {};
    }
    std::string status() { return page().findChild<QLabel*>("studioMessage")->text().toStdString(); }
};

TEST(SoundViewerRoad, FromHomeADrumKitOfSetAIsEditedSavedAndUndone)
{
    HomeRoad road;
    click(road.home, "page:mergePa4x");
    QWidget& page = road.page();
    road.fx.fileDialogs.answerNext((road.fx.folder / "B.SET").string());
    click(page, "srcOpen");
    road.fx.fileDialogs.answerNext((road.fx.folder / "A.SET").string());
    click(page, "dstOpen");
    click(page, "cat_sound");
    click(page, "dstBank_USERDK01.PCG");

    const int revision = road.workspace->revision();
    const formats::ByteVector stored = road.kitOfA();
    std::string saveShown;
    onNextDialog("soundViewer", [&](QDialog& widget) {
        auto& dialog = dynamic_cast<SoundViewer&>(widget);
        pressKey(dialog, 38);
        EXPECT_EQ(dialog.findChild<QLabel*>("soundKeyTitle")->text(), "D2 · MIDI 38");
        auto* level = dialog.findChild<QSlider*>("dkLevel");
        ASSERT_TRUE(level && level->isEnabled());
        level->setValue(level->value() - 24);
        EXPECT_TRUE(dialog.state().dirty());
        bt::saveScreenshot(dialog, "sound-viewer", "road-drum-kit-edited");
        click(dialog, "dkSave");
    });
    chooseFromRowMenu(page, "dstSlot_0", "edit");
    EXPECT_EQ(road.viewed, std::vector<std::string>{"Kit save"});
    EXPECT_EQ(road.status(), "Drum Kit \"Kit\" u ndryshua. Kalon te seti kur shtyp Save Set As.");
    EXPECT_EQ(road.workspace->revision(), revision + 1) << "one undo step";
    EXPECT_NE(road.kitOfA(), stored);
    click(page, "undo");
    EXPECT_EQ(road.kitOfA(), stored) << "undo put the stored kit back";
}

TEST(SoundViewerRoad, AKeyboardSetOfSetBPlaysAndOpensItsPartsSoundForListening)
{
    HomeRoad road;
    click(road.home, "page:mergePa4x");
    QWidget& page = road.page();
    road.fx.fileDialogs.answerNext((road.fx.folder / "B.SET").string());
    click(page, "srcOpen");
    click(page, "cat_keyboardSet");

    bool readOnly = false;
    QStringList usage;
    onNextDialog("keyboardSetPlayer", [&](QDialog& player) {
        onNextDialog("soundViewer", [&](QDialog& viewer) {
            readOnly = viewer.findChild<QPushButton*>("dkSave") == nullptr;
            for (const QLabel* label : viewer.findChildren<QLabel*>())
                if (label->text().startsWith("Ku përdoret"))
                    usage.push_back(label->text());
            bt::saveScreenshot(viewer, "sound-viewer", "road-keyboard-set-sound");
            click(viewer, "soundClose");
        });
        click(player, "kbdSoundEditor0");
        bt::saveScreenshot(player, "keyboard-set-player", "road-live");
        click(player, "kbdClose");
    });
    chooseFromRowMenu(page, "srcSlot_0", "kbdPlay");
    EXPECT_EQ(road.viewed, std::vector<std::string>{"Lead listen"});
    EXPECT_TRUE(readOnly);
    // Its uses are counted as the row menu's viewer counts them: the style Beta and the Keyboard Set call Lead.
    ASSERT_EQ(road.viewedUsage.size(), 1u);
    EXPECT_FALSE(road.viewedUsage.front().empty());
    EXPECT_EQ(usage, QStringList{QString::fromStdString("Ku përdoret (" +
                                                        std::to_string(road.viewedUsage.front().size()) + ")")});
    // The parts' Sounds were selected on the player's output before anything played.
    ASSERT_FALSE(road.partMessages.empty());
    EXPECT_EQ(road.partMessages[0], (devices::MidiMessage{0xB0, 0, 121}));
}

} // namespace
} // namespace brovane::viewers
