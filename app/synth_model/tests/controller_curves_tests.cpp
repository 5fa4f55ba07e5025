#include "app/synth_model/controller_dialog_state.h"
#include "app/synth_model/tests/synth_window_fixture.h"

namespace brovane::synth_model {
namespace {

using Json = nlohmann::ordered_json;
using synth_engine::ControllerResponse;

TEST(ControllerCurves, KeyboardVelocity)
{
    const struct {
        int shape, lo, hi, in, out;
    } cases[] = {
        {0, 1, 127, 1, 1},      {0, 1, 127, 64, 64},  {0, 1, 127, 127, 127},   {0, 1, 127, 0, 1},
        {0, 40, 100, 1, 40},    {0, 40, 100, 64, 70}, {0, 40, 100, 127, 100},  {50, 1, 127, 64, 9},
        {-50, 1, 127, 64, 107}, {0, 100, 40, 64, 70}, {100, 1, 127, 126, 112},
    };
    for (const auto& c : cases) {
        ControllerResponse r;
        r.velShape = c.shape;
        r.velMin = c.lo;
        r.velMax = c.hi;
        EXPECT_EQ(r.shapeVelocity(c.in), c.out) << c.shape << " " << c.lo << ".." << c.hi << " at " << c.in;
    }
}

TEST(ControllerCurves, Aftertouch)
{
    const struct {
        int gain, floor;
        const char* curve;
        int in, out;
    } cases[] = {
        {100, 0, "linear", 90, 90},    {100, 0, "linear", 200, 127}, {100, 20, "linear", 25, 0},
        {100, 20, "linear", 127, 127}, {200, 0, "linear", 40, 80},   {200, 0, "linear", 100, 127},
        {100, 0, "soft", 32, 64},      {100, 0, "hard", 64, 32},
    };
    for (const auto& c : cases) {
        ControllerResponse r;
        r.atGain = c.gain;
        r.atFloor = c.floor;
        r.atCurve = c.curve;
        EXPECT_EQ(r.shapeAftertouch(c.in), c.out) << c.gain << " " << c.floor << " " << c.curve << " at " << c.in;
    }
}

using CurveFixture = SynthWindowFixture;

TEST_F(CurveFixture, StoredSettingsReadLenientlyAndFeedTheReadouts)
{
    settings.set("synthControllers", Json::parse(R"({"source": 3, "velShape": "hard", "velMin": 40, "velMax": 100,
        "breath": {"volume": 150, "tone": 40, "glide": "x"}, "atFloor": null})"));
    const auto& record = state.controllerResponse();
    EXPECT_EQ(record.source, "off");
    EXPECT_EQ(record.velShape, 0);
    EXPECT_EQ(record.breathAmount("volume"), 1.0);
    EXPECT_EQ(record.breath.amounts, (std::array<int, 6>{100, 0, 0, 0, 0, 0}));
    EXPECT_EQ(state.keyboardVelocity(64), 70);
    EXPECT_EQ(state.velocityReadout, (std::pair<int, int>{64, 70}));
    EXPECT_EQ(state.applyControllerCurve(90), 90);
    EXPECT_EQ(state.aftertouchReadout, (std::pair<int, int>{90, 90}));
}

TEST_F(CurveFixture, TheRibbonReachesEveryPartByItsMode)
{
    const struct {
        const char* mode;
        int value;
        Message first;
    } cases[] = {
        {"pitch", 0, {0xE0, 0, 0}},         {"pitch", 64, {0xE0, 0, 64}},   {"pitch", 127, {0xE0, 127, 127}},
        {"pitch", 32, {0xE0, 0, 32}},       {"vibrato", 20, {0xB0, 1, 20}}, {"filter", 20, {0xB0, 74, 20}},
        {"expression", 20, {0xB0, 11, 20}},
    };
    for (const auto& c : cases) {
        settings.set("ribbonMode", c.mode);
        state.applyRibbon(c.value);
        const auto sent = take();
        ASSERT_EQ(sent.size(), 13u) << c.mode;
        EXPECT_EQ(sent.front(), c.first) << c.mode << " " << c.value;
        EXPECT_EQ(sent.back()[0] & 0x0F, 13) << "the Lower's channel comes last";
    }
}

TEST_F(CurveFixture, DialogChangesReachTheEngineAndTheFileAtMostOnceASecond)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("brovane-controllers-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    shell::AppSettings onDisk{folder / "settings.json"};
    SynthPlayState play{onDisk, ui, translator};
    play.setWindowLink({.engine = [this] { return EngineAccess::unshared(&engine); }});
    const auto stored = [&] { return shell::AppSettings::load(onDisk.file()).get("synthControllers"); };
    {
        ControllerDialogState dialog(play);
        dialog.pickSource("cc11");
        EXPECT_EQ(engine.controllerResponse.source, "cc11");
        EXPECT_EQ(dialog.record().breathAmount("volume"), 1.0);
        EXPECT_EQ(stored()["source"], "cc11");
        dialog.setBreath("volume", 0);
        EXPECT_TRUE(dialog.showsBreathHint());
        dialog.pickSource("cc2"); // not over "off": the volume amount stays 0
        EXPECT_EQ(dialog.record().breathAmount("volume"), 0.0);
        EXPECT_TRUE(dialog.showsCc2Note());
        EXPECT_EQ(stored()["source"], "cc11") << "the second change within a second waits";
        ui.advance(std::chrono::milliseconds(1000));
        dialog.setVelMin(120);
        dialog.setVelMax(90);
        EXPECT_EQ(stored()["source"], "cc2");
        EXPECT_EQ(dialog.record().velMax, 120) << "the strongest note never goes below the softest";
        EXPECT_EQ(play.keyboardVelocity(1), 120);
        dialog.reset();
        EXPECT_EQ(dialog.record(), ControllerResponse{});
        EXPECT_EQ(engine.controllerResponse, ControllerResponse{});
    }
    EXPECT_EQ(stored(), ControllerResponse{}.toJson()) << "closing writes the file once";
    fs::remove_all(folder);
}

} // namespace
} // namespace brovane::synth_model
