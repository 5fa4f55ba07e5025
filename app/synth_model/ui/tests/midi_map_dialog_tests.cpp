#include "app/shell/translator.h"
#include "app/synth_model/ui/midi_map_dialog.h"

#include "testing/manual_ui_thread.h"
#include "testing/qt/choose_entry.h"
#include "testing/qt/screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace brovane::synth_model {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

void settle()
{
    testing::runPendingEvents();
}

template <class W> W* child(QWidget& root, const std::string& key)
{
    settle();
    return root.findChild<W*>(QString::fromStdString(key));
}

void choose(QWidget& root, const std::string& key, const QString& text)
{
    testing::chooseEntry(root, QString::fromStdString(key), text);
}

struct MidiMapDialogTest : ::testing::Test {
    fs::path folder = fs::temp_directory_path() / ("brovane-midimap-ui-" + std::to_string(::getpid()));
    shell::AppSettings settings{folder / "settings.json"};
    testing::ManualUiThread ui;
    shell::Translator translator{"sq"};
    SynthPlayState play{settings, ui, translator};

    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }
    Json stored() const { return shell::AppSettings::load(settings.file()).get("synthMidiMap"); }
};

TEST_F(MidiMapDialogTest, ChannelsControllersLearnAndReset)
{
    settings.set("synthMidiMap", Json::parse(R"({"channels": {"5": "part:9"}, "ccs": {"20": "perfNext"}})"));
    play.uppersInUse = 2;
    MidiMapDialog dialog(play, translator);
    dialog.show();
    settle();
    EXPECT_EQ(dialog.windowTitle(), "MIDI Map");
    const auto shot = testing::saveScreenshot(dialog, "midi-map", "default");
    ASSERT_TRUE(shot);
    EXPECT_GT(testing::distinctColours(*shot), 2);

    // Only usable parts are offered; a stored part that is not usable shows as Auto and stays stored.
    auto* channel5 = child<QComboBox>(dialog, "mapCh5");
    ASSERT_NE(channel5, nullptr);
    EXPECT_EQ(channel5->currentText(), "Auto (tastiera)");
    EXPECT_EQ(channel5->count(), 6);
    EXPECT_EQ(channel5->itemText(2), "Upper 2");
    EXPECT_EQ(play.midiMap().roleOf(5), "part:9");
    for (int channel = 0; channel < 16; ++channel)
        EXPECT_NE(child<QComboBox>(dialog, "mapCh" + std::to_string(channel)), nullptr) << channel;

    choose(dialog, "mapCh0", "Injoro");
    choose(dialog, "mapCh1", "Upper 1");
    EXPECT_EQ(stored()["channels"], Json::parse(R"({"0": "off", "1": "part:0", "5": "part:9"})"));
    choose(dialog, "mapCc20", "Volumi i Upper 2");
    EXPECT_EQ(stored()["ccs"]["20"], "partVol:1");

    // Learning: the button waits, a controller already assigned keeps its control, a new one becomes "master".
    auto* learn = child<QPushButton>(dialog, "mapLearn");
    ASSERT_NE(learn, nullptr);
    learn->click();
    settle();
    EXPECT_EQ(child<QPushButton>(dialog, "mapLearn")->text(), "Lëviz potenciometrin…");
    ASSERT_TRUE(testing::saveScreenshot(dialog, "midi-map", "learning"));
    EXPECT_TRUE(play.learnController(20));
    EXPECT_EQ(play.midiMap().ccs.at(20), "partVol:1");
    EXPECT_FALSE(play.controllerLearn);
    child<QPushButton>(dialog, "mapLearn")->click();
    EXPECT_TRUE(play.learnController(74));
    settle();
    EXPECT_EQ(stored()["ccs"]["74"], "master");
    ASSERT_NE(child<QComboBox>(dialog, "mapCc74"), nullptr);
    EXPECT_EQ(child<QPushButton>(dialog, "mapLearn")->text(), "Mëso (lëviz një potenciometër)");

    child<QToolButton>(dialog, "mapCcDel74")->click();
    EXPECT_EQ(child<QComboBox>(dialog, "mapCc74"), nullptr);
    EXPECT_FALSE(stored()["ccs"].contains("74"));

    child<QPushButton>(dialog, "mapReset")->click();
    EXPECT_TRUE(play.midiMap().isDefault());
    EXPECT_EQ(stored(), Json::parse(R"({"channels": {}, "ccs": {}})"));
    EXPECT_EQ(child<QComboBox>(dialog, "mapCh0")->currentText(), "Auto (tastiera)");

    // Closing ends a waiting learn.
    child<QPushButton>(dialog, "mapLearn")->click();
    EXPECT_TRUE(play.controllerLearn);
    dialog.reject();
    EXPECT_FALSE(play.controllerLearn);
}

} // namespace
} // namespace brovane::synth_model
