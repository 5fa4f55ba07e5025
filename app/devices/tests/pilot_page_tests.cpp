#include "app/devices/pilot_page_state.h"
#include "app/devices/tests/audio_midi_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::devices {
namespace {

using shell::Json;
using ::testing::ElementsAre;

std::string hex(const MidiMessage& bytes)
{
    std::string text;
    for (std::uint8_t b : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X", b);
        text += two;
    }
    return text;
}

TEST(TuningMessage, TwelveCentsBytesBetweenTheUniversalHeaderAndTheEnd)
{
    const MidiMessage flat = buildTuningMessage(std::vector<int>(12, 0));
    ASSERT_EQ(flat.size(), 21u);
    EXPECT_EQ(hex(flat), "F07F7F080803"
                         "7F7F"
                         "404040404040404040404040"
                         "F7");

    const MidiMessage rast = buildTuningMessage(maqamCentsTable("Rast", 0));
    EXPECT_EQ(hex(rast).substr(16, 24), "404040400E404040404040"
                                        "0E");
    EXPECT_EQ(buildTuningMessage({63, -63, 100, -100})[8], 0x7F);
    EXPECT_EQ(buildTuningMessage({63, -63, 100, -100})[9], 0x01);
    EXPECT_EQ(buildTuningMessage({63, -63, 100, -100})[10], 0x7F);
    EXPECT_EQ(buildTuningMessage({63, -63, 100, -100})[11], 0x01);
    EXPECT_EQ(buildTuningMessage({63, -63, 100, -100})[12], 0x40); // the missing ones count as 0
}

TEST(TuningMessage, PresetsPutTheirOffsetsOnTheTonicsDegrees)
{
    struct Case {
        const char* preset;
        int tonic;
        std::vector<int> cents;
    };
    const Case cases[] = {
        {"Equal", 7, std::vector<int>(12, 0)},
        {"Rast", 0, {0, 0, 0, 0, -50, 0, 0, 0, 0, 0, 0, -50}},
        {"Rast", 5, {0, 0, 0, 0, -50, 0, 0, 0, 0, -50, 0, 0}}, // F: A and E
        {"Bayati", 2, {0, 0, 0, 0, -50, 0, 0, 0, 0, 0, 0, 0}},
        {"Sikah", 4, {0, 0, 0, 0, -50, 0, 0, 0, 0, 0, 0, -50}},
        {"Minor", 9, std::vector<int>(12, 0)},
        {"E jotja", 0, std::vector<int>(12, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(maqamCentsTable(c.preset, c.tonic), c.cents) << c.preset;
    }
}

TEST(PilotTexts, NotesCellsAndSplitItems)
{
    EXPECT_EQ(pilotNoteNameWithOctave(60), "C4");
    EXPECT_EQ(pilotNoteNameWithOctave(36), "C2");
    EXPECT_EQ(pilotNoteNameWithOctave(3), "Eb-1");
    EXPECT_EQ(centsText(50), "+50");
    EXPECT_EQ(centsText(0), "0");
    EXPECT_EQ(centsText(-50), "-50");
    std::vector<int> taps;
    int cents = 0;
    for (int i = 0; i < 4; ++i) {
        taps.push_back(cents = tappedCents(cents));
    }
    EXPECT_THAT(taps, ElementsAre(-50, 50, 0, -50));
    EXPECT_EQ(tappedCents(-45), 0);

    EXPECT_EQ(splitChoices(-1).size(), 6u);
    EXPECT_EQ(splitChoices(60).size(), 6u);
    ASSERT_EQ(splitChoices(24).size(), 7u);
    EXPECT_EQ(splitChoices(24).back().label, "C1");
    EXPECT_EQ(splitChoices(24).back().note, 24);
}

class PilotPageTest : public ::testing::Test, protected test::AudioMidiFixture {
  protected:
    void SetUp() override
    {
        system.inputs = {{"Pa4X MIDI OUT"}, {"Other IN"}};
        system.outputs = {{"Pa4X MIDI IN"}, {"Other OUT"}};
    }

    std::unique_ptr<PilotPageState> openPage()
    {
        auto state = std::make_unique<PilotPageState>(page.context, PilotPorts{in, outputs});
        state->setShown(true);
        return state;
    }

    std::string status(const PilotPageState& state) const
    {
        return state.status() ? showText(*state.status(), page.translator) : "(none)";
    }

    // What went out to the output, as "short 00504090" and "long f0 ..." lines.
    std::vector<std::string> sent()
    {
        std::vector<std::string> out;
        for (const auto& call : system.calls) {
            if (call.starts_with("short") || call.starts_with("long")) {
                out.push_back(call);
            }
        }
        system.calls.clear();
        return out;
    }

    void play(std::uint32_t packed)
    {
        system.deliver(0, platform::midi::in_message::data, packed, 0);
        page.uiThread.runPending();
    }

    Json stored() const { return page.settings.get(pilotSettingsKey); }
};

TEST_F(PilotPageTest, NotesFromTheKeyboardComeBackWithTheirHarmonyOnTheOutput)
{
    auto state = openPage();
    state->chooseInput("Pa4X MIDI OUT");
    state->chooseOutput("Pa4X MIDI IN");
    state->connect();
    EXPECT_EQ(status(*state), "U lidh: Pa4X MIDI OUT → Pa4X MIDI IN");
    EXPECT_TRUE(state->listening());
    state->changeHarmony([](TercaHarmonizer& m) { m.on = true; });
    sent();

    play(0x00643C90); // note-on 60
    EXPECT_THAT(sent(), ElementsAre("short 00504090"));
    EXPECT_EQ(state->lastNote(), 60);
    play(0x00003C80);
    EXPECT_THAT(sent(), ElementsAre("short 00004080"));

    // A change of the harmony releases what sounds first; panic then silences the port and leaves it open.
    play(0x00643C90);
    sent();
    state->changeHarmony([](TercaHarmonizer& m) { m.outChannel = 3; });
    EXPECT_THAT(sent(), ElementsAre("short 00004080"));
    play(0x00643C90);
    sent();
    state->panic();
    const auto panicked = sent();
    ASSERT_EQ(panicked.size(), 1u + 32u);
    EXPECT_EQ(panicked.front(), "short 00004083");
    EXPECT_EQ(status(*state), "Të gjitha notat u shuan.");
    EXPECT_TRUE(state->connected());

    EXPECT_EQ(stored()["in"], "Pa4X MIDI OUT");
    EXPECT_EQ(stored()["out"], "Pa4X MIDI IN");
    EXPECT_EQ(stored()["outChannel"], 3);
}

TEST_F(PilotPageTest, TuningGoesOutWholeOnDemandOrAfterEveryChange)
{
    auto state = openPage();
    state->setAutoSend(false);
    state->sendTuning();
    EXPECT_EQ(status(*state), "Zgjidh MIDI OUT (drejt organos).");
    state->resetTuning();
    state->sendTuning(true); // silent without an output: nothing changes
    EXPECT_EQ(status(*state), "Zgjidh MIDI OUT (drejt organos).");

    state->chooseOutput("Pa4X MIDI IN");
    state->connect();
    // One way only: not called connected.
    EXPECT_EQ(status(*state), "Vetëm drejt organos: Pa4X MIDI IN. Zgjidh MIDI IN (nga organoja) që programi të "
                              "dëgjojë organon.");
    EXPECT_FALSE(state->listening());
    EXPECT_FALSE(state->connectedBothWays());
    sent();
    state->choosePreset("Rast");
    EXPECT_TRUE(sent().empty()); // auto-send is off
    state->sendTuning();
    EXPECT_THAT(sent(), ElementsAre("long f0 7f 7f 08 08 03 7f 7f 40 40 40 40 0e 40 40 40 40 40 40 0e f7"));
    EXPECT_EQ(status(*state), "Akordimi u dërgua te organoja.");

    state->setAutoSend(true);
    state->chooseTuneTonic(5);
    EXPECT_EQ(state->model().cents, maqamCentsTable("Rast", 5));
    EXPECT_THAT(sent(), ElementsAre("long f0 7f 7f 08 08 03 7f 7f 40 40 40 40 0e 40 40 40 40 0e 40 40 f7"));
    state->choosePreset("Sikah");
    EXPECT_EQ(state->tuneTonic(), 4);
    state->choosePreset("Hijaz");
    EXPECT_EQ(state->tuneTonic(), 2);
    state->choosePreset("Equal");
    EXPECT_EQ(state->tuneTonic(), 2); // Equal brings no tonic

    state->nudgeCell(0, -5);
    EXPECT_EQ(state->model().cents[0], -5);
    for (int i = 0; i < 15; ++i) {
        state->nudgeCell(0, 5);
    }
    EXPECT_EQ(state->model().cents[0], 63);
    EXPECT_EQ(sent().back().substr(0, 29), "long f0 7f 7f 08 08 03 7f 7f ");
    EXPECT_EQ(stored()["cents"][0], 63);
}

TEST_F(PilotPageTest, AMicroScanPressRetunesTheKeyboardOnceAndForgetsThePreset)
{
    auto state = openPage();
    state->chooseInput("Pa4X MIDI OUT");
    state->chooseOutput("Pa4X MIDI IN");
    state->connect();
    state->choosePreset("Bayati");
    state->setMicroScan(true);
    EXPECT_EQ(status(*state), "Scan i mikrotunerit: shtyp notat te organoja.");
    sent();
    play(0x00644090); // note 64 (E): its -50 goes
    const auto out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "long f0 7f 7f 08 08 03 7f 7f 40 40 40 40 40 40 40 40 40 40 40 40 f7");
    EXPECT_EQ(state->tunePreset(), "E jotja");
    EXPECT_FALSE(state->model().centsChanged);
    EXPECT_EQ(stored()["tunePreset"], "E jotja");

    state->chooseTuneTonic(7); // "E jotja" is no preset: every cent back to 0
    EXPECT_EQ(state->model().cents, std::vector<int>(12, 0));
    state->setMicroScan(false);
    EXPECT_EQ(state->status(), std::nullopt);
}

TEST_F(PilotPageTest, StoredPortsMissingOrFailingLeaveThePageUsable)
{
    page.settings.set(pilotSettingsKey, Json::parse(R"({"in": "Gone IN", "out": "Gone OUT", "tuneTonic": 14,
        "autoSend": false, "steps": 9, "cents": "nope"})"));
    auto state = openPage();
    EXPECT_TRUE(state->connectsAtStart());
    EXPECT_EQ(state->tuneTonic(), 2);
    EXPECT_FALSE(state->autoSend());
    EXPECT_EQ(state->model().steps, 7);
    state->connect();
    EXPECT_EQ(status(*state), "Zgjidh MIDI OUT (drejt organos).");
    EXPECT_FALSE(state->connected());
    EXPECT_FALSE(state->listening());
    EXPECT_EQ(system.openInputs(), 0u);
    EXPECT_EQ(stored()["in"], "Gone IN"); // the choice is kept for when the device comes back

    system.refuseOpen = {0};
    state->chooseOutput("Pa4X MIDI IN");
    state->connect();
    EXPECT_EQ(status(*state).rfind("Gabim: ", 0), 0u) << status(*state);
    EXPECT_FALSE(state->connected());
    state->panic(); // nothing to silence
    EXPECT_EQ(status(*state).rfind("Gabim: ", 0), 0u);

    system.refuseOpen.clear();
    state->connect();
    EXPECT_TRUE(state->connected());
    EXPECT_EQ(state->connectsAtStart(), true);
    EXPECT_FALSE(openPage()->connected()); // a new page connects only when asked
}

TEST_F(PilotPageTest, APortThatGoesAndComesBackIsToldAndReconnected)
{
    auto state = openPage();
    // A page that connected nothing only follows the lists, and only while it shows.
    system.inputs.push_back({"New IN"});
    page.uiThread.advance(std::chrono::seconds(2));
    EXPECT_EQ(state->inputs().back(), "New IN");
    EXPECT_EQ(status(*state), "(none)");
    EXPECT_EQ(system.openInputs(), 0u);
    state->setShown(false);
    EXPECT_EQ(page.uiThread.activeTimers(), 0u) << "no watch for a page away and unconnected";
    state->setShown(true);

    state->chooseInput("Pa4X MIDI OUT");
    state->chooseOutput("Pa4X MIDI IN");
    state->connect();
    ASSERT_TRUE(state->connectedBothWays());
    state->changeHarmony([](TercaHarmonizer& m) { m.on = true; });
    sent();

    // The keyboard's MIDI OUT goes: said at once, nothing listens to it any more, the output stays.
    const auto keyboard = system.inputs.front();
    system.inputs.erase(system.inputs.begin());
    page.uiThread.advance(std::chrono::seconds(2));
    EXPECT_EQ(status(*state), "U shkëput: Pa4X MIDI OUT nuk gjendet më. Lidhet sërish vetë kur të kthehet.");
    EXPECT_FALSE(state->listening());
    EXPECT_TRUE(state->connected());
    EXPECT_FALSE(state->connectedBothWays());
    EXPECT_EQ(system.openInputs(), 0u) << "the dead input is closed at once";

    // It comes back at another place in the list while another page shows: a connection asked for is kept up
    // all the same, opened afresh there, and a note gets its harmony again.
    state->setShown(false);
    system.inputs.push_back(keyboard);
    page.uiThread.advance(std::chrono::seconds(2));
    EXPECT_EQ(status(*state), "U rilidh: Pa4X MIDI OUT → Pa4X MIDI IN");
    ASSERT_TRUE(state->connectedBothWays());
    EXPECT_EQ(system.openInputs(), 1u);
    sent();
    system.deliver(static_cast<std::uint32_t>(system.inputs.size() - 1), platform::midi::in_message::data, 0x00643C90,
                   0);
    page.uiThread.runPending();
    EXPECT_THAT(sent(), ElementsAre("short 00504090"));

    // A list change that leaves the chosen ports where they are reconnects nothing.
    const std::size_t opens = system.calls.size();
    system.inputs.push_back({"Third IN"});
    page.uiThread.advance(std::chrono::seconds(2));
    EXPECT_EQ(status(*state), "U rilidh: Pa4X MIDI OUT → Pa4X MIDI IN");
    EXPECT_EQ(system.calls.size(), opens) << "no port closed or opened";

    // The keyboard's MIDI IN goes while every input stays as it was: told, and the connection comes back whole
    // with it, each as soon as the service tells.
    const auto keyboardIn = system.outputs.front();
    system.outputs.erase(system.outputs.begin());
    system.devicesChanged();
    page.uiThread.runPending();
    EXPECT_FALSE(state->connected());
    EXPECT_EQ(status(*state), "U shkëput: Pa4X MIDI IN nuk gjendet më. Lidhet sërish vetë kur të kthehet.");
    system.outputs.push_back(keyboardIn);
    system.devicesChanged();
    page.uiThread.runPending();
    EXPECT_TRUE(state->connectedBothWays());
    EXPECT_EQ(status(*state), "U rilidh: Pa4X MIDI OUT → Pa4X MIDI IN");

    // It goes and comes back under its name before the page looks: the names are as they were, but the open output
    // reaches nothing. It is not said to be connected, it is opened afresh, and the harmony note it held is ended.
    const auto keyboardAt =
        static_cast<std::uint32_t>(std::find_if(system.inputs.begin(), system.inputs.end(),
                                                [](const auto& d) { return d.name == "Pa4X MIDI OUT"; }) -
                                   system.inputs.begin());
    sent();
    system.deliver(keyboardAt, platform::midi::in_message::data, 0x00643C90, 0);
    page.uiThread.runPending();
    ASSERT_THAT(sent(), ElementsAre("short 00504090"));
    const auto cutHandle = system.lastOutHandle;
    system.cutOutputs.insert(cutHandle);
    EXPECT_FALSE(state->connectedBothWays());
    ++system.cutCount;
    system.devicesChanged();
    page.uiThread.runPending();
    EXPECT_NE(system.lastOutHandle, cutHandle) << "opened afresh";
    EXPECT_TRUE(state->connectedBothWays());
    EXPECT_EQ(status(*state), "U rilidh: Pa4X MIDI OUT → Pa4X MIDI IN");
    EXPECT_THAT(sent(), ::testing::Contains("short 00004080"));
}

TEST_F(PilotPageTest, HarmonyScanAndLevelEditTheModelWithoutReleasingNotes)
{
    auto state = openPage();
    state->chooseInput("Pa4X MIDI OUT");
    state->chooseOutput("Pa4X MIDI IN");
    state->connect();
    state->changeHarmony([](TercaHarmonizer& m) { m.on = true; });
    play(0x00643C90);
    sent();
    state->dragLevel(41.6);
    EXPECT_EQ(state->model().level, 42);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(stored()["level"], 80); // saved when the drag ends
    state->endLevelDrag();
    EXPECT_EQ(stored()["level"], 42);

    state->setMicroScan(true);
    state->setHarmonyScan(true);
    EXPECT_FALSE(state->model().microScan);
    play(0x00643E90);
    play(0x00644290);
    play(0x00644590);
    EXPECT_EQ(state->model().scale, "Scan");
    EXPECT_EQ(scaleChoiceText(state->model(), "Scan"), "Scan: D F# A");
    EXPECT_THAT(stored()["scanDegrees"], ElementsAre(0, 4, 7));
    EXPECT_TRUE(sent().empty());

    state.reset(); // the page goes: the still-sounding harmony note is released before the port closes
    const auto last = sent();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.front(), "short 00004080");
}

} // namespace
} // namespace brovane::devices
