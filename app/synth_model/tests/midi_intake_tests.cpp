#include "app/synth_model/native_routing_table.h"
#include "app/synth_model/tests/synth_window_fixture.h"

namespace brovane::synth_model {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

struct IntakeFixture : SynthWindowFixture {
    std::vector<int> liveItems;
    std::vector<int> isoPads;
    std::vector<int> seen;
    std::vector<Message> audition;
    bool toneGenerator = false;
    bool native = false;
    std::vector<std::uint8_t> table;

    void SetUp() override
    {
        SynthWindowFixture::SetUp();
        SynthWindowLink link = state.windowLink();
        link.liveMode = [] { return true; };
        link.toneGeneratorOpen = [this] { return toneGenerator; };
        link.goToLiveItem = [this](int item) { liveItems.push_back(item); };
        link.toggleIsoPad = [this](int pc) { isoPads.push_back(pc); };
        link.controllerSeen = [this](int n) { seen.push_back(n); };
        link.sendAudition = [this](const Message& m) { audition.push_back(m); };
        link.fromNativeInput = [this] { return native; };
        link.nativeRoutingBytes = [this] { return table.empty() ? nullptr : &table; };
        state.setWindowLink(std::move(link));
    }
    // Before the first message: the play state reads the stored map on first use.
    void mapChannels(const char* channels) { settings.set("synthMidiMap", Json{{"channels", Json::parse(channels)}}); }
};

TEST_F(IntakeFixture, AFloodPassesFourThenOneEvery6msAndTheLastValueArrives)
{
    int dispatched = 0;
    int lastBend = -1;
    state.setMidiSink([&](const Message& m) {
        if (m[0] == 0xE0) { // the first part's copy stands for the whole message
            ++dispatched;
            lastBend = m[2];
        }
    });
    for (int i = 0; i < 100; ++i) {
        if (i > 0 && i % 10 == 0)
            ui.advance(1ms);
        state.handleMidiInput({0xE0, 0, i});
        if (i == 9) {
            EXPECT_EQ(dispatched, 4) << "a burst of four passes at once";
        }
    }
    ui.advance(6ms);
    EXPECT_EQ(lastBend, 99);
    EXPECT_EQ(dispatched + state.ccCoalesced, 100) << "every bend passed or was replaced by a newer one";
    EXPECT_LE(dispatched, 4 + 3);
    EXPECT_EQ(state.midiActivity, 100);
    // Another controller has its own credit; notes are never held back.
    state.handleMidiInput({0xE1, 0, 5});
    state.handleMidiInput({0x90, 60, 100});
    EXPECT_EQ(lastBend, 5);
    EXPECT_FALSE(state.soundingByKey.empty());
}

TEST_F(IntakeFixture, ControllersTakeTheirAssignmentsOrReachEveryPart)
{
    state.handleMidiInput({0xB0, 7, 127});
    EXPECT_DOUBLE_EQ(state.masterVolume, 1.0);
    state.handleMidiInput({0xB0, 10, 20});
    EXPECT_TRUE(take().empty()) << "an unassigned controller is dropped";
    state.handleMidiInput({0xB0, 64, 127});
    const auto sustain = take();
    ASSERT_EQ(sustain.size(), 13u);
    EXPECT_EQ(sustain[9], (Message{0xBA, 64, 127}));
    EXPECT_EQ(seen, (std::vector<int>{7, 10, 64}));

    // Bad input: nothing happens, nothing throws.
    for (const Message& bad : {Message{}, Message{0xB0}, Message{0xB0, 64}, Message{0x90, 60}})
        state.handleMidiInput(bad);
    EXPECT_TRUE(take().empty());
}

TEST_F(IntakeFixture, ChannelRolesOffPartAndLearn)
{
    mapChannels(R"({"2": "off", "3": "part:4", "5": "chords", "6": "iso"})");
    usePart(4);
    state.parts[4].on = false;
    state.parts[4].oct = 1;
    state.handleMidiInput({0x92, 60, 100});
    state.handleMidiInput({0xB2, 64, 127});
    state.handleMidiInput({0xE2, 0, 80});
    state.handleMidiInput({0xD2, 90});
    EXPECT_TRUE(take().empty());
    state.handleMidiInput({0xC2, 7});
    EXPECT_EQ(liveItems, std::vector<int>{7}) << "program changes come before the roles";

    state.handleMidiInput({0x93, 60, 100});
    state.handleMidiInput({0x93, 60, 0});
    EXPECT_EQ(take(), (std::vector<Message>{{0x94, 72, 100}, {0x84, 72, 0}}));
    state.handleMidiInput({0x95, 50, 100});
    state.handleMidiInput({0x95, 53, 100});
    state.handleMidiInput({0x95, 57, 100});
    EXPECT_EQ(state.chordName, "Dm");
    state.handleMidiInput({0x96, 62, 100});
    state.handleMidiInput({0x86, 62, 0});
    EXPECT_EQ(isoPads, std::vector<int>{2}) << "a key switches its pad, its release does nothing";
    EXPECT_TRUE(take().empty());

    bool learned = false;
    state.controllerLearn = [&](int n) {
        EXPECT_EQ(n, 30);
        learned = true;
    };
    state.handleMidiInput({0xB2, 20, 1}); // an "off" channel does not teach
    EXPECT_TRUE(state.controllerLearn);
    state.handleMidiInput({0xB0, 30, 1});
    EXPECT_TRUE(learned);
    EXPECT_FALSE(state.controllerLearn);
}

TEST_F(IntakeFixture, TheToneGeneratorTakesTheKeysOnTheAuditionChannel)
{
    toneGenerator = true;
    state.recorder().start();
    state.handleMidiInput({0x90, 60, 100});
    state.handleMidiInput({0xB0, 74, 30});
    state.handleMidiInput({0xE0, 0, 70});
    state.handleMidiInput({0xA0, 60, 70});
    state.handleMidiInput({0xC0, 3});
    EXPECT_EQ(audition, (std::vector<Message>{{0x9F, 60, 100}, {0xBF, 74, 30}, {0xEF, 0, 70}}));
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(state.recorder().events().empty());
    EXPECT_TRUE(liveItems.empty());
    state.handleMidiInput({0xD0, 90});
    EXPECT_EQ(take().size(), 13u) << "pressure still reaches every part";
}

TEST_F(IntakeFixture, TheBreathControllerMovesTheLevelAndIsSentOnce)
{
    engine.controllerResponse.source = "cc11";
    engine.controllerResponse.setBreath("volume", 100);
    state.handleMidiInput({0xB3, 11, 127});
    EXPECT_EQ(take(), (std::vector<Message>{{0xB0, 11, 127}}));
    EXPECT_DOUBLE_EQ(state.breathLevel, 1.0);
    // From a breath port only the breath controller passes.
    state.handleBreathPortMidi({0xB0, 2, 50});
    state.handleBreathPortMidi({0x90, 60, 50});
    state.handleBreathPortMidi({0xB0, 11});
    EXPECT_TRUE(take().empty());
    state.handleBreathPortMidi({0xB5, 11, 64});
    EXPECT_EQ(take(), (std::vector<Message>{{0xB0, 11, 64}}));
}

TEST_F(IntakeFixture, TheNativeShortcutSkipsBendsAndMarkedControllersNeverNotes)
{
    table.assign(NativeRoutingTable::breathControllerAt + 1, 0);
    table[NativeRoutingTable::activeAt] = 1;
    table[1 + 0] = 1;
    table[NativeRoutingTable::controllersAt + 64] = 1;
    table[NativeRoutingTable::breathControllerAt] = 2;
    native = true;
    const struct {
        Message message;
        bool handled;
    } cases[] = {
        {{0xE0, 0, 64}, true}, {{0xD0, 30}, true},     {{0xA0, 60, 30}, true},   {{0xB0, 64, 127}, true},
        {{0xB0, 2, 10}, true}, {{0xB0, 1, 10}, false}, {{0x90, 60, 100}, false}, {{0xE1, 0, 64}, false},
        {{0xE0}, false},       {{0xC0, 5}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NativeRoutingTable::handlesMessage(table, c.message), c.handled)
            << ::testing::PrintToString(c.message);
    EXPECT_FALSE(NativeRoutingTable::handlesMessage({1, 2, 3}, {0xE0, 0, 64})) << "a short table handles nothing";

    state.handleMidiInput({0xE0, 0, 64});
    state.handleMidiInput({0xD0, 100});
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(state.aftertouchReadout, (std::pair<int, int>{100, 100}));
    EXPECT_EQ(state.midiActivity, 2);
    state.handleMidiInput({0x90, 60, 100});
    EXPECT_EQ(take(), (std::vector<Message>{{0x90, 60, 100}}));
}

} // namespace
} // namespace brovane::synth_model
