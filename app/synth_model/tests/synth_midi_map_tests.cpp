#include "app/shell/translator.h"
#include "app/synth_model/tests/synth_window_fixture.h"

#include <filesystem>
#include <unistd.h>

namespace brovane::synth_model {
namespace {

using Json = nlohmann::ordered_json;

TEST(SynthMidiMapReading, BadEntriesAreDroppedOneByOne)
{
    const auto map = SynthMidiMap::fromJson(Json::parse(R"({
        "channels": {"3": "part:2", "4": "not a role", "16": "iso", "-1": "off", "x": "off", "5": 7, "6": "part:x",
                     "7": "chords"},
        "ccs": {"20": "perfNext", "21": "no control", "128": "master", "22": "partVol:12", "23": "partVol:"}})"));
    EXPECT_EQ(map.channels, (std::map<int, std::string>{{3, "part:2"}, {7, "chords"}}));
    EXPECT_EQ(map.ccs, (std::map<int, std::string>{{20, "perfNext"}, {22, "partVol:12"}}));
    EXPECT_EQ(map.partForChannel(3), 2);
    EXPECT_EQ(map.partForChannel(7), std::nullopt);
    EXPECT_EQ(map.roleOf(9), "auto");
    EXPECT_FALSE(map.toJson().contains("vol"));
    EXPECT_EQ(SynthMidiMap::fromJson(map.toJson()), map);

    for (const auto* text : {R"([1, 2])", R"("map")", "null", R"({"channels": [], "ccs": 4, "vol": "no"})"})
        EXPECT_EQ(SynthMidiMap::fromJson(Json::parse(text)), SynthMidiMap{}) << text;
}

TEST(SynthMidiMapReading, ControllerLookupAndTheCc7Flag)
{
    SynthMidiMap map;
    map.masterOnCc7 = false;
    EXPECT_TRUE(map.isDefault());
    EXPECT_EQ(map.toJson(), Json::parse(R"({"channels": {}, "ccs": {}, "vol": false})"));
    EXPECT_EQ(map.controlForCc(7), std::nullopt);
    EXPECT_EQ(map.controlForCc(12), "tercaScan");
    EXPECT_EQ(map.controlForCc(13), "harmonyOn");
    EXPECT_EQ(map.controlForCc(80), "scalaScan");
    EXPECT_EQ(map.controlForCc(81), "scalaOn");
    EXPECT_EQ(map.controlForCc(14), std::nullopt);
    map.ccs[13] = "split";
    EXPECT_EQ(map.controlForCc(13), "split");
    EXPECT_FALSE(map.isDefault());
    map.ccs.clear();
    map.channels[2] = "auto";
    EXPECT_TRUE(map.isDefault());
    map.masterOnCc7 = true;
    EXPECT_EQ(map.controlForCc(7), "master");
}

struct RecordingDecks : DjDeckLink {
    std::vector<std::string>& calls;
    explicit RecordingDecks(std::vector<std::string>& log) : calls(log) {}
    void setDeckVolume(int deck, double volume) override
    {
        calls.push_back("volume " + std::to_string(deck) + " " + std::to_string(volume));
    }
    void setCrossfade(double at) override { calls.push_back("cross " + std::to_string(at)); }
    void toggleDeck(int deck) override { calls.push_back("deck " + std::to_string(deck)); }
};

struct ControlFixture : SynthWindowFixture {
    std::vector<std::string> calls;
    RecordingDecks decks{calls};
    bool terca = false;
    void SetUp() override
    {
        SynthWindowFixture::SetUp();
        SynthWindowLink link = state.windowLink();
        link.stepLiveItem = [this](int step) { calls.push_back("live " + std::to_string(step)); };
        link.setTranspose = [this](int semitones) {
            state.transposeSemitones = std::clamp(semitones, -12, 12);
            calls.push_back("transpose " + std::to_string(state.transposeSemitones));
        };
        link.tercaHold = [this] { return terca; };
        link.setTercaHold = [this](bool on) { terca = on; };
        link.djDecks = [this] { return &decks; };
        state.setWindowLink(std::move(link));
    }
};

TEST_F(ControlFixture, ButtonsActOncePerPressAndLevelsFollowTheValue)
{
    for (int i = 0; i < 14; ++i) {
        state.applyControl("transUp", 127);
        state.applyControl("transUp", 0);
    }
    EXPECT_EQ(state.transposeSemitones, 12);
    EXPECT_EQ(calls.size(), 14u);
    calls.clear();
    state.applyControl("perfPrev", 64);
    state.applyControl("perfNext", 63);
    state.applyControl("djPlayB", 100);
    state.applyControl("djPlayB", 0);
    state.applyControl("djCross", 0);
    state.applyControl("tercaHold", 127);
    state.applyControl("no such control", 127);
    EXPECT_EQ(calls, (std::vector<std::string>{"live -1", "deck 1", "cross 0.000000"}));
    EXPECT_TRUE(terca);

    state.applyControl("master", 127);
    EXPECT_DOUBLE_EQ(state.masterVolume, 1.0);
    EXPECT_DOUBLE_EQ(engine.masterVolume, 1.0);
    state.applyControl("split", 127);
    EXPECT_TRUE(state.splitOn);
}

TEST_F(ControlFixture, PartVolumeSendsController7OnThePartsChannel)
{
    for (const auto* control : {"partVol:12", "partVol:13", "partVol:-1", "partVol:x", "partVol:3"})
        state.applyControl(control, 90);
    EXPECT_EQ(take(), (std::vector<Message>{{0xBD, 7, 90}, {0xB3, 7, 90}}));
}

TEST_F(ControlFixture, HeldTercaScanScansOnlyWhileHeld)
{
    state.applyControl("tercaScan", 127);
    state.noteOn(62, 100);
    EXPECT_EQ(state.harmonyKey, 2);
    state.applyControl("tercaScan", 0); // released while the key is still down
    EXPECT_FALSE(state.harmonyScaleScan);
    state.noteOff(62);
    state.noteOn(64, 100); // sounds again, with the third the scan switched on
    const auto sounded = take();
    ASSERT_EQ(sounded.size(), 2u);
    EXPECT_EQ(sounded.front(), (Message{0x90, 64, 100}));
}

TEST(SynthMidiMapSaving, AFailedSaveSaysSoAndKeepsTheMap)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("brovane-midimap-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    shell::AppSettings settings{folder / "settings.json"};
    settings.set("synthMidiMap", Json::parse(R"({"channels": {"2": "off"}})"));
    testing::ManualUiThread ui;
    shell::Translator translator{"sq"};
    SynthPlayState state{settings, ui, translator};
    EXPECT_EQ(state.midiMap().roleOf(2), "off");

    SynthMidiMap map;
    map.ccs[20] = "split";
    EXPECT_TRUE(state.saveMidiMap(map));
    EXPECT_EQ(shell::AppSettings::load(settings.file()).get("synthMidiMap"), map.toJson());
    EXPECT_FALSE(state.statusText);

    // A folder where the file should be: the save fails, the map stays in use and in the settings in memory.
    shell::AppSettings blocked{folder};
    SynthPlayState other{blocked, ui, translator};
    EXPECT_FALSE(other.saveMidiMap(map));
    EXPECT_EQ(other.statusText, "Cilësimet nuk u ruajtën.");
    EXPECT_EQ(other.midiMap(), map);
    EXPECT_EQ(blocked.get("synthMidiMap"), map.toJson());
    fs::remove_all(folder);
}

} // namespace
} // namespace brovane::synth_model
