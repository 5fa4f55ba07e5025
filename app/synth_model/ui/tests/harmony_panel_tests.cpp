#include "app/shell/translator.h"
#include "app/synth_model/ui/harmony_panel.h"
#include "app/synth_model/ui/mini_keyboard.h"

#include "testing/manual_ui_thread.h"
#include "testing/qt/screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace brovane::synth_model {
namespace {

std::vector<std::string> qtWarnings;

void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // The offscreen platform says so whenever a top-level window's size limits change; the panel is top-level
    // only in these tests.
    if (text.contains("propagateSizeHints"))
        return;
    if (type != QtDebugMsg && type != QtInfoMsg)
        qtWarnings.push_back(text.toStdString());
}

template <class W> W* child(QWidget& root, const QString& key)
{
    auto* found = root.findChild<W*>(key);
    if (found == nullptr)
        ADD_FAILURE() << "no control " << key.toStdString();
    return found;
}

struct PanelUi : ::testing::Test {
    shell::AppSettings settings{std::filesystem::path("unused.json")};
    testing::ManualUiThread ui;
    shell::Translator translator{"sq"};
    SynthPlayState play{settings, ui, translator};
    HarmonyPanelState state{play, translator};
    std::unique_ptr<HarmonyPanel> panel;

    void SetUp() override
    {
        qtWarnings.clear();
        qInstallMessageHandler(keepWarnings);
        harmonyPresetsShown().set(true);
        panel = std::make_unique<HarmonyPanel>(state, translator);
        panel->resize(960, panel->sizeHint().height());
        panel->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        panel.reset();
        qInstallMessageHandler(nullptr);
        EXPECT_TRUE(qtWarnings.empty()) << qtWarnings.front();
    }

    QString text(const char* key) { return child<QLabel>(*panel, key)->text(); }
    QWidget* key(int note) { return child<QWidget>(*panel, QStringLiteral("hpKey%1").arg(note)); }
    void tap(int note)
    {
        QTest::mouseClick(key(note), Qt::LeftButton);
        QApplication::processEvents();
    }
    void shoot(const char* name)
    {
        QApplication::processEvents();
        const auto image = testing::saveScreenshot(*panel, "harmony-panel", name);
        ASSERT_TRUE(image);
        EXPECT_GT(testing::distinctColours(*image), 8);
    }
    // The colour at the middle of a key, near its foot above the label.
    QColor faceOf(int note)
    {
        auto* k = key(note);
        const QImage image = k->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 4);
    }
};

TEST_F(PanelUi, NoHarmony)
{
    EXPECT_EQ(child<QPushButton>(*panel, "hpOn")->text(), "HARMONIA: OFF");
    EXPECT_FALSE(child<QComboBox>(*panel, "hpIsoNote")->isVisible());
    EXPECT_EQ(text("hpInfo"), "Melodia C4 → -");
    EXPECT_EQ(text("hpName"), "Pa harmoni");
    EXPECT_EQ(faceOf(60), QColor("#E0A030"));
    const int before = play.keyboardRevision();
    tap(64);
    EXPECT_EQ(play.keyboardRevision(), before) << "outside build mode and without a drone a tap does nothing";
    shoot("off");
}

TEST_F(PanelUi, ThirdAboveAtE4)
{
    QTest::mouseClick(child<QPushButton>(*panel, "hpPreset_Tercë sipër"), Qt::LeftButton);
    play.setStateAndNotify([&] { play.harmonyMelodyNote = 64; });
    EXPECT_EQ(child<QPushButton>(*panel, "hpOn")->text(), "HARMONIA: ON");
    EXPECT_EQ(text("hpInfo"), "Melodia E4 → G4");
    EXPECT_EQ(faceOf(67), QColor("#26C6DA"));
    EXPECT_EQ(faceOf(64), QColor("#E0A030"));
    EXPECT_EQ(faceOf(65), QColor(Qt::white));
    EXPECT_EQ(faceOf(66), QColor("#1E1E1E"));

    // The preset list: every name, the Balkan ones in amber, the active one on the voices colour.
    auto* list = child<QScrollArea>(*panel, "hpPresets");
    int balkan = 0;
    for (const auto& name : play.harmonyPresetNames()) {
        auto* tile = child<QPushButton>(*list, QString::fromStdString("hpPreset_" + name));
        ASSERT_NE(tile, nullptr);
        if (name.starts_with("Ballkan")) {
            ++balkan;
            EXPECT_TRUE(tile->styleSheet().contains("color: #E0A030")) << name;
        }
    }
    EXPECT_EQ(balkan, 13);
    EXPECT_TRUE(child<QPushButton>(*list, "hpPreset_Tercë sipër")->styleSheet().contains("background: #26C6DA"));
    shoot("third");

    QTest::mouseClick(child<QToolButton>(*panel, "hpNext"), Qt::LeftButton);
    EXPECT_EQ(text("hpName"), "Tercë poshtë");
    QTest::mouseClick(child<QToolButton>(*panel, "hpPresetsToggle"), Qt::LeftButton);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(child<QToolButton>(*panel, "hpPresetsToggle")->toolTip(), "Shfaq presetet");
    harmonyPresetsShown().set(true);
}

TEST_F(PanelUi, DroneFollowsTheKeyAndTheMenu)
{
    play.applyHarmonyNamed("Iso (burdon)");
    QApplication::processEvents();
    EXPECT_EQ(child<QPushButton>(*panel, "hpOn")->text(), "HARMONIA: OFF");
    EXPECT_TRUE(child<QPushButton>(*panel, "hpIso")->isChecked());
    auto* menu = child<QComboBox>(*panel, "hpIsoNote");
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(faceOf(48), QColor("#B388FF"));
    tap(55);
    EXPECT_EQ(play.harmony.isoNote, 7);
    EXPECT_EQ(play.harmony.isoOctave, -1);
    EXPECT_EQ(menu->currentText(), "Iso: G");
    shoot("iso");

    const int follow = menu->findText("Iso: ndjek melodinë");
    menu->setCurrentIndex(follow);
    Q_EMIT menu->activated(follow);
    EXPECT_TRUE(play.harmony.isoFollow);
    EXPECT_EQ(play.harmony.isoNote, -1);
    EXPECT_EQ(menu->currentIndex(), follow);
}

TEST_F(PanelUi, BuildingByTouch)
{
    play.applyHarmonyNamed("Tercë sipër");
    QTest::mouseClick(child<QPushButton>(*panel, "hpBuild"), Qt::LeftButton);
    EXPECT_TRUE(play.buildByTouch);
    EXPECT_EQ(text("hpInfo"), "NDËRTO: prek një tast për të shtuar ose hequr zërin (melodia: C4)");
    tap(57);
    tap(53);
    EXPECT_EQ(state.voiceNotes(), (std::vector<int>{64, 57, 53}));
    EXPECT_EQ(text("hpName"), "Tercë sipër +");
    EXPECT_EQ(faceOf(57), QColor("#26C6DA"));
    shoot("build");

    QTest::mouseClick(child<QPushButton>(*panel, "hpWrite"), Qt::LeftButton);
    EXPECT_EQ(child<QPushButton>(*panel, "hpWrite")->text(), "WRITE: luaj akordin");
    EXPECT_FALSE(child<QPushButton>(*panel, "hpBuild")->isChecked());
    QTest::mouseClick(child<QToolButton>(*panel, "hpClose"), Qt::LeftButton);
    EXPECT_FALSE(play.harmonyKeyboardShown);
}

TEST(MiniKeyboardUi, BlackKeysSitAcrossTheWhiteBorders)
{
    int tapped = -1;
    MiniKeyboard board(
        "k", 48, {{50, QColor("#64B5F6")}}, {{50, "2"}}, [&](int note) { tapped = note; }, 86);
    board.resize(21 * 30, 86);
    board.show();
    QApplication::processEvents();
    const QImage image = board.grab().toImage();
    const double w = 30.0;
    // The black key 49 lies after the first white key: its left edge 0.32 w before the second white key's.
    int left = -1, right = -1;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, 10).red() < 80) {
            if (left < 0)
                left = x;
            right = x;
        }
        else if (left >= 0)
            break;
    EXPECT_NEAR(left, w - 0.32 * w, 1.5);
    EXPECT_NEAR(right - left + 1, 0.64 * w, 1.5);
    int bottom = 0;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(static_cast<int>(w) - 5, y).red() < 80)
            bottom = y;
    EXPECT_NEAR(bottom + 1, 0.6 * 86, 1.5);
    EXPECT_EQ(image.pixelColor(static_cast<int>(1.5 * w), 70), QColor("#64B5F6")) << "the coloured D";

    QTest::mouseClick(board.findChild<QWidget*>("k52"), Qt::LeftButton);
    EXPECT_EQ(tapped, 52);
    board.setKeys(48, {}, {}, {});
    tapped = -1;
    QTest::mouseClick(board.findChild<QWidget*>("k52"), Qt::LeftButton);
    EXPECT_EQ(tapped, -1) << "without a tap the keys do not react";
    EXPECT_EQ(board.findChildren<QWidget*>().size(), 36);
}

} // namespace
} // namespace brovane::synth_model
