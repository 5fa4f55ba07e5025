// Keyboard sampling on a JACK server of the test's own: a virtual organ client hears the notes through the
// system's MIDI output and plays them into the Bluetooth library's capture, which the run records take by take.
#include "app/devices/capture.h"
#include "app/sampler/sampler_screen_state.h"
#include "platform/midi/midi_system.h"
#include "testing/jack_capture.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/virtual_organ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <thread>

namespace brovane::sampler {
namespace {

namespace bt = brovane::testing;
using Voice = bt::VirtualOrgan::Voice;
using namespace std::chrono_literals;

// A sampler page wired to the real MIDI output and capture, with the dialog answered from
// `settings`. The members are built in declared order, so `state` comes last: its constructor
// argument calls inputs(), which already reads `fx`. `settings` is read only when the dialog runs,
// so a test may change it up to sampleKeyboard().
struct OrganRoad {
    explicit OrganRoad(Voice voice) : organ(voice), state(fx.context, inputs()) {}
    SamplerDialogInputs inputs()
    {
        SamplerDialogInputs in;
        in.preview.isRunning = [] { return false; };
        in.libraryFolder = fx.folder / "library";
        KeyboardRig rig;
        rig.midiOutputs = [] { return platform::midi::listOutputDevices(platform::midi::systemMidi()).names; };
        rig.openMidiOutput = [](std::size_t position) -> std::unique_ptr<devices::MidiOutPort> {
            platform::midi::MidiSystem& system = platform::midi::systemMidi();
            // The position is looked up in a fresh listing; a position without an id, or a port
            // that fails to open, gives null instead of a port.
            const std::optional<std::uint32_t> id = platform::midi::listOutputDevices(system).idAt(position);
            platform::midi::MidiOutHandle handle = 0;
            if (!id || system.outOpen(handle, *id) != platform::midi::result::ok) {
                return nullptr;
            }
            return std::make_unique<devices::MidiOutPort>(system, handle);
        };
        rig.capture = [] { return devices::captureLibrary(); };
        in.keyboardRig = rig;
        in.organSamplingDialog = [this](const KeyboardRig& r) -> std::optional<OrganSamplingSettings> {
            const std::vector<std::string> outputs = r.midiOutputs();
            const auto at = std::find(outputs.begin(), outputs.end(), organ.name() + ":midi_in");
            if (at == outputs.end()) {
                ADD_FAILURE() << "the organ's MIDI input is not listed";
                return std::nullopt;
            }
            // The place in the list of names is the position that openMidiOutput later resolves
            // with idAt, so both must come from the same device order.
            settings.outputIndex = static_cast<int>(at - outputs.begin());
            settings.inputDeviceId = organ.name();
            return settings;
        };
        return in;
    }
    // The run on its real clock: the timers fire as the wall clock passes.
    void runUntilIdle(std::chrono::milliseconds limit = 60s)
    {
        // Each turn moves the fixture's clock by 10 ms and sleeps as long, so timers keep pace
        // with the real audio. The limit counts those steps, 60 s being 6000 of them, and reaching
        // it raises no failure here; the checks after the call must notice an unfinished run.
        for (auto spent = 0ms; state.busy() && spent < limit; spent += 10ms) {
            fx.uiThread.advance(10ms);
            std::this_thread::sleep_for(10ms);
        }
    }
    std::vector<std::string> statusSources() const
    {
        std::vector<std::string> out;
        for (const StatusPart& part : state.status()) {
            out.push_back(part.text);
        }
        return out;
    }
    bool organSaw(std::array<std::uint8_t, 3> message) const
    {
        // Matches all three bytes exactly, anywhere in what the organ has received so far.
        const auto received = organ.received();
        return std::find(received.begin(), received.end(), message) != received.end();
    }

    bt::PageContextFixture fx;
    bt::VirtualOrgan organ;
    // Notes 48, 54 and 60 at two velocities make six takes, each 1.0 s held and 0.2 s of tail.
    OrganSamplingSettings settings = [] {
        OrganSamplingSettings s;
        s.lowNote = 48;
        s.highNote = 60;
        s.step = 6;
        s.velocities = {50, 100};
        s.holdSeconds = 1.0;
        s.tailSeconds = 0.2;
        s.name = "Organo";
        return s;
    }();
    SamplerScreenState state;
};

// One server serves the whole suite, started before its first test and deleted after its last;
// each test first checks that it runs.
class KeyboardJack : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server = new bt::JackServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->running()); }
    static bt::JackServer* server;
};
bt::JackServer* KeyboardJack::server = nullptr;

TEST_F(KeyboardJack, TheOrganIsSampledIntoLoopedLayersAndThePianoIsNot)
{
    for (const Voice voice : {Voice::organ, Voice::piano}) {
        OrganRoad road(voice);
        ASSERT_TRUE(road.organ.ok());
        road.state.sampleKeyboard();
        road.runUntilIdle();
        const auto& zones = road.state.multisample().zones;
        ASSERT_EQ(zones.size(), 6u) << road.state.statusText();
        std::map<int, std::vector<std::pair<int, int>>> layers;
        for (const SamplerZone& z : zones) {
            layers[z.rootKey].emplace_back(z.lowVelocity, z.highVelocity);
            // The same settings must give a loop on every organ zone and on no piano zone.
            EXPECT_EQ(z.loop, voice == Voice::organ) << z.name;
        }
        EXPECT_EQ(layers.size(), 3u);
        for (const int root : {48, 54, 60}) {
            auto& ranges = layers[root];
            std::sort(ranges.begin(), ranges.end());
            // Each layer reaches up to its own velocity and the last one to 127, so 50 and 100
            // split the range into 0-50 and 51-127.
            EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{0, 50}, {51, 127}})) << root;
        }
        // Control change 123 on the first channel is All Notes Off, so no key is left sounding.
        EXPECT_TRUE(road.organSaw({0xB0, 123, 0}));
    }
}

TEST_F(KeyboardJack, ClippingIsCountedAndASilentOrganGivesItsText)
{
    {
        OrganRoad road(Voice::clipping);
        road.settings.autoLoop = false;
        road.state.sampleKeyboard();
        road.runUntilIdle();
        EXPECT_EQ(road.state.multisample().zones.size(), 6u);
        ASSERT_EQ(road.statusSources().size(), 2u) << road.state.statusText();
        // The second status part carries the count as text: all six takes clipped.
        EXPECT_EQ(road.state.status()[1].params.at(0).second, "6");
    }
    {
        OrganRoad road(Voice::silent);
        road.state.sampleKeyboard();
        road.runUntilIdle();
        EXPECT_TRUE(road.state.multisample().zones.empty());
        EXPECT_EQ(road.statusSources(),
                  std::vector<std::string>{"Nuk erdhi zë nga organoja. Kontrollo kabllon e audios, hyrjen e zgjedhur, "
                                           "daljen MIDI dhe kanalin."});
    }
}

TEST_F(KeyboardJack, StopDuringTheThirdOfTenTakesKeepsTwo)
{
    OrganRoad road(Voice::organ);
    // Notes 48 to 57 in steps of 1 at a single velocity make ten takes.
    road.settings.lowNote = 48;
    road.settings.highNote = 57;
    road.settings.step = 1;
    road.settings.velocities = {100};
    road.state.sampleKeyboard();
    // The number of finished takes, read as text from the second value of the first status part;
    // empty while the status has no such value.
    const auto done = [&road] {
        const auto& status = road.state.status();
        return status.empty() || status[0].params.size() < 2 ? std::string() : status[0].params[1].second;
    };
    // Ends at two finished takes or after 30 s, so the assertion below tells the two apart.
    for (auto spent = 0ms; done() != "2" && spent < 30s; spent += 10ms) {
        road.fx.uiThread.advance(10ms);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(done(), "2");
    for (int i = 0; i < 40; ++i) { // 0.4 s into the third take
        road.fx.uiThread.advance(10ms);
        std::this_thread::sleep_for(10ms);
    }
    road.state.requestStop();
    road.runUntilIdle();
    // The take under way when the stop came adds no zone.
    EXPECT_EQ(road.state.multisample().zones.size(), 2u);
    ASSERT_FALSE(road.statusSources().empty());
    EXPECT_EQ(road.statusSources().back(), "Kampionimi u ndal para fundit.");
    EXPECT_TRUE(road.organSaw({0xB0, 123, 0}));
    // Takes go 48, 49, 50, so a note-on for 51 would mean the run went on after the stop.
    EXPECT_FALSE(road.organSaw({0x90, 51, 100})); // the fourth note was never played
}

} // namespace
} // namespace brovane::sampler

int main(int argc, char** argv)
{
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::setenv("BROVANE_BLE_DLL", BROVANE_BLE_LIBRARY, 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
