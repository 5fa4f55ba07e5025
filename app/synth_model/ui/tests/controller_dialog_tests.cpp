#include "app/shell/translator.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/ui/controller_dialog.h"

#include "testing/manual_ui_thread.h"
#include "testing/qt/choose_entry.h"
#include "testing/qt/screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace brovane::synth_model {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

template <class W> W* child(QWidget& root, const std::string& key)
{
    testing::runPendingEvents();
    return root.findChild<W*>(QString::fromStdString(key));
}

struct ControllerDialogTest : ::testing::Test {
    fs::path folder = fs::temp_directory_path() / ("brovane-controllers-ui-" + std::to_string(::getpid()));
    shell::AppSettings settings{folder / "settings.json"};
    testing::ManualUiThread ui;
    shell::Translator translator{"sq"};
    synth_engine::SynthEngine engine;
    SynthPlayState play{settings, ui, translator};

    void SetUp() override
    {
        fs::create_directories(folder);
        play.setWindowLink({.engine = [this] { return EngineAccess::unshared(&engine); }});
    }
    void TearDown() override { fs::remove_all(folder); }
    Json stored() const { return shell::AppSettings::load(settings.file()).get("synthControllers"); }
};

TEST_F(ControllerDialogTest, EveryControlStoresItsChangeAndTheReadoutsFollow)
{
    ControllerDialog dialog(play, translator);
    dialog.show();
    testing::runPendingEvents();
    EXPECT_EQ(dialog.windowTitle(), "Breath Controller dhe Aftertouch");
    EXPECT_EQ(child<QWidget>(dialog, "ctlBreathMeter"), nullptr) << "no source, no meter";

    testing::chooseEntry(dialog, "ctlSource", "CC2 (Breath)");
    EXPECT_EQ(stored()["source"], "cc2");
    EXPECT_EQ(stored()["breath"]["volume"], 100);
    EXPECT_NE(child<QLabel>(dialog, "ctlCc2Note"), nullptr);
    EXPECT_EQ(child<QLabel>(dialog, "ctlBreathHint"), nullptr);
    engine.controllerValue = 0.5;
    child<QSlider>(dialog, "ctlB_growl")->setValue(40);
    auto* meter = child<QProgressBar>(dialog, "ctlBreathMeter");
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->value(), 500);
    ASSERT_TRUE(testing::saveScreenshot(dialog, "synth-controllers", "cc2"));

    child<QSlider>(dialog, "ctlB_volume")->setValue(0);
    auto* hint = child<QLabel>(dialog, "ctlBreathHint");
    ASSERT_NE(hint, nullptr);
    dialog.findChild<QScrollArea*>()->ensureWidgetVisible(hint);
    testing::runPendingEvents();
    ASSERT_TRUE(testing::saveScreenshot(dialog, "synth-controllers", "hint"));

    child<QPushButton>(dialog, "ctlCurve_soft")->click();
    child<QPushButton>(dialog, "ctlAtCurve_hard")->click();
    child<QSlider>(dialog, "ctlA_pitch")->setValue(35);
    child<QSlider>(dialog, "ctlAtGain")->setValue(150);
    child<QSlider>(dialog, "ctlAtFloor")->setValue(20);
    child<QSlider>(dialog, "ctlVelShape")->setValue(50);
    child<QSlider>(dialog, "ctlVelMax")->setValue(100);
    child<QSlider>(dialog, "ctlVelMin")->setValue(110); // never above the strongest note
    EXPECT_TRUE(child<QPushButton>(dialog, "ctlCurve_soft")->isChecked());
    const auto& record = play.controllerResponse();
    EXPECT_EQ(record.curve, "soft");
    EXPECT_EQ(record.atCurve, "hard");
    EXPECT_EQ(record.aftertouchAmount("pitch"), 0.35);
    EXPECT_EQ(record.breathAmount("growl"), 0.4);
    EXPECT_EQ(record.atGain, 150);
    EXPECT_EQ(record.atFloor, 20);
    EXPECT_EQ(record.velShape, 50);
    EXPECT_EQ(record.velMin, 100);
    EXPECT_EQ(engine.controllerResponse, record);

    play.keyboardVelocity(64);
    play.applyControllerCurve(127);
    EXPECT_EQ(child<QLabel>(dialog, "ctlVelNow")->text().toStdString(),
              "Nota e fundit: vjen 64, lexohet " + std::to_string(record.shapeVelocity(64)));
    EXPECT_EQ(child<QLabel>(dialog, "ctlAtNow")->text(), "Tani: vjen 127, lexohet 127");

    child<QPushButton>(dialog, "ctlReset")->click();
    EXPECT_EQ(play.controllerResponse(), synth_engine::ControllerResponse{});
    dialog.accept();
    EXPECT_EQ(stored(), synth_engine::ControllerResponse{}.toJson()) << "closing writes what waited";
}

} // namespace
} // namespace brovane::synth_model
