// The outside engine's session over the stand-in engine library, on a hand clock: what reaches the engine and
// when. The audio engine library is a fake that writes down what it is handed. One process per test.
#include "app/synth_engine/engine_library.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/tests/engine_log.h"
#include "app/synth_engine/tests/synth_test_sources.h"
#include "app/synth_live/native_engine_session.h"
#include "platform/dynlib.h"
#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace brovane::synth_live {
namespace {

using synth_engine::SynthEngine;
using synth_engine::ZoneList;
using synth_engine::test::clearLog;
using synth_engine::test::engineLog;
using synth_engine::test::linesStarting;

struct SessionTest : ::testing::Test {
    explicit SessionTest(const char* library = BROVANE_VEX_ENGINE)
    {
        ::setenv("BROVANE_ENGINE_DLL", library, 1);
        auto source = std::make_shared<synth_engine::test::ScriptedSource>();
        source->answer = [this](int, int, int, int note, int, bool) {
            return note == 60 ? ZoneList{zone} : ZoneList{};
        };
        synth = std::make_unique<SynthEngine>(synth_engine::SoundSourceList{source}, 48000);
        host.loaded = [this] { return vstLoaded; };
        host.setCallback = [this](void* render, void* context) {
            const bool freed = !linesStarting("ve_free").empty();
            registrations.push_back(render == nullptr ? (freed ? "null after free" : "null") : "render");
            (void)context;
            return acceptRender;
        };
    }

    std::unique_ptr<NativeEngineSession> open()
    {
        return NativeEngineSession::open(
            *synth, ui, [this] { return routing ? &*routing : nullptr; }, [](int) { return nullptr; }, host);
    }

    synth_engine::ZonePtr zone = std::make_shared<const synth_engine::SynthZone>(synth_engine::test::sineZone());
    std::unique_ptr<SynthEngine> synth;
    brovane::testing::ManualUiThread ui;
    FastEngineHost host;
    bool vstLoaded = true;
    bool acceptRender = true;
    std::optional<std::vector<std::uint8_t>> routing;
    std::vector<std::string> registrations;
};

TEST_F(SessionTest, OpeningMapsThePartsPushesOnceAndAnIdleSynthMakesNoCalls)
{
    routing = std::vector<std::uint8_t>(6563, 2);
    auto session = open();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(registrations, std::vector<std::string>{"render"});
    // Fifteen melodic parts share one key, the drum channel has its own.
    EXPECT_EQ(linesStarting("ve_unmap"), (std::vector<std::string>{"ve_unmap 0 0 0 0", "ve_unmap 0 0 0 1"}));
    EXPECT_EQ(linesStarting("ve_set_strip").size(), 16u);
    EXPECT_EQ(linesStarting("ve_set_bend").size(), 16u);
    EXPECT_TRUE(linesStarting("ve_set_voice").empty());
    EXPECT_EQ(linesStarting("ve_route"), std::vector<std::string>{"ve_route table 6563"});
    EXPECT_EQ(linesStarting("ve_in_attach"), std::vector<std::string>{"ve_in_attach instance"});
    EXPECT_TRUE(synth->nativeMidiTap);
    clearLog();
    ui.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(engineLog().empty());
}

TEST_F(SessionTest, NoTableClearsTheEnginesRoutingOnceAndATableIsSentOnlyWhenItChanges)
{
    auto session = open();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(linesStarting("ve_route"), std::vector<std::string>{"ve_route null 0"});
    EXPECT_EQ(session->routingBytes(), nullptr);
    clearLog();
    ui.advance(std::chrono::milliseconds(200));
    session->syncRoutingTable();
    EXPECT_TRUE(linesStarting("ve_route").empty());

    routing = std::vector<std::uint8_t>(6563, 0);
    ui.advance(std::chrono::milliseconds(40));
    EXPECT_EQ(linesStarting("ve_route"), std::vector<std::string>{"ve_route table 6563"});
    ASSERT_NE(session->routingBytes(), nullptr);
    EXPECT_EQ(*session->routingBytes(), *routing);
    clearLog();
    ui.advance(std::chrono::milliseconds(120));
    EXPECT_TRUE(linesStarting("ve_route").empty());
    (*routing)[77] = 3;
    ui.advance(std::chrono::milliseconds(40));
    EXPECT_EQ(linesStarting("ve_route"), std::vector<std::string>{"ve_route table 6563"});
    EXPECT_EQ((*session->routingBytes())[77], 3);

    clearLog();
    routing.reset();
    ui.advance(std::chrono::milliseconds(120));
    EXPECT_EQ(linesStarting("ve_route"), std::vector<std::string>{"ve_route null 0"});
    clearLog();
    session->close();
    routing = std::vector<std::uint8_t>(6563, 1);
    session->syncRoutingTable();
    EXPECT_TRUE(linesStarting("ve_route").empty());
}

TEST_F(SessionTest, OneChangedStripIsSentOnceAndAgainWhenMovedBack)
{
    auto session = open();
    ASSERT_NE(session, nullptr);
    clearLog();
    synth->strips[3].low = 6;
    ui.advance(std::chrono::milliseconds(40));
    EXPECT_EQ(engineLog(), std::vector<std::string>{"ve_set_strip 3 13 6"});
    clearLog();
    ui.advance(std::chrono::milliseconds(80));
    EXPECT_TRUE(engineLog().empty());
    synth->strips[3].low = 0;
    ui.advance(std::chrono::milliseconds(40));
    EXPECT_EQ(engineLog(), std::vector<std::string>{"ve_set_strip 3 13 0"});
}

TEST_F(SessionTest, VoiceSettingsAreSentOnlyForPartsThatHaveThem)
{
    auto session = open();
    ASSERT_NE(session, nullptr);
    clearLog();
    synth_engine::VoiceGlideSettings mono;
    mono.mono = true;
    synth->voiceSettings[2] = mono;
    synth->parts[4].tuneCents = 3000;
    ui.advance(std::chrono::milliseconds(40));
    EXPECT_EQ(engineLog(), (std::vector<std::string>{"ve_set_voice 2 25 1", "ve_set_fine 4 1200", "ve_set_tuned 4 1"}));
}

TEST_F(SessionTest, AProgramChangeMapsTheNewSoundOnceAfterTheEvent)
{
    auto session = open();
    ASSERT_NE(session, nullptr);
    clearLog();
    synth->handleMidi({0xC1, 5});
    EXPECT_EQ(engineLog(), std::vector<std::string>{"ve_midi 193 5 0 0"});
    ui.runPending();
    EXPECT_EQ(linesStarting("ve_unmap"), std::vector<std::string>{"ve_unmap 0 0 5 0"});
    EXPECT_EQ(linesStarting("ve_map"), std::vector<std::string>{"ve_map 0 0 5 0 60 1 127 1 [0]"});
    clearLog();
    synth->handleMidi({0xC2, 5});
    ui.runPending();
    EXPECT_EQ(engineLog(), std::vector<std::string>{"ve_midi 194 5 0 0"});
    // A note reaches the engine after its part's sound.
    synth->handleMidi({0x92, 60, 90});
    EXPECT_EQ(linesStarting("ve_midi").back(), "ve_midi 146 60 90 0");
}

TEST_F(SessionTest, ClosingUnregistersBeforeFreeingAndASecondCloseOrAQueuedRefreshDoesNothing)
{
    auto session = open();
    ASSERT_NE(session, nullptr);
    synth->handleMidi({0xC0, 7});
    clearLog();
    session->close();
    EXPECT_EQ(engineLog(), (std::vector<std::string>{"ve_in_attach null", "ve_free"}));
    EXPECT_EQ(registrations, (std::vector<std::string>{"render", "null"}));
    EXPECT_FALSE(synth->nativeMidiTap);
    EXPECT_EQ(ui.activeTimers(), 0u);
    session->close();
    ui.runPending();
    ui.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(engineLog().size(), 2u);
    EXPECT_EQ(session->voiceCount(), 0);
}

TEST_F(SessionTest, PeaksFollowTheEngine)
{
    auto session = open();
    ASSERT_NE(session, nullptr);
    synth->handleMidi({0x90, 60, 100});
    auto render = reinterpret_cast<void (*)(void*, std::int16_t*, std::int32_t)>(session->engine().renderFunction());
    std::vector<std::int16_t> block(512);
    render(session->engine().instance(), block.data(), 256);
    ui.advance(std::chrono::milliseconds(40));
    EXPECT_GT(synth->partPeaks[0], 0.1);
    EXPECT_GT(synth->outputPeak, 0.1);
    EXPECT_EQ(synth->partPeaks[1], 0);
    EXPECT_EQ(session->voiceCount(), 1);
}

TEST_F(SessionTest, WithoutTheAudioLibraryOrItsConsentThereIsNoSession)
{
    vstLoaded = false;
    EXPECT_EQ(open(), nullptr);
    EXPECT_TRUE(linesStarting("ve_create").empty());
    vstLoaded = true;
    acceptRender = false;
    clearLog();
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(linesStarting("ve_free").size(), 1u);
    EXPECT_FALSE(synth->nativeMidiTap);
}

struct RefusingSessionTest : SessionTest {
    RefusingSessionTest() : SessionTest(BROVANE_VEX_ENGINE_REFUSE_ZONE) {}
};

TEST_F(RefusingSessionTest, ARefusedZoneEndsTheOpenWithItsErrorAndFreesTheInstance)
{
    try {
        open();
        ADD_FAILURE() << "the refused zone did not end the open";
    }
    catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Zona nuk u pranua nga motori");
    }
    EXPECT_EQ(linesStarting("ve_free").size(), 1u);
    EXPECT_TRUE(registrations.empty());
    EXPECT_FALSE(synth->nativeMidiTap);
    EXPECT_EQ(ui.activeTimers(), 0u);

    // Through the switch: the error goes on, no session is kept and the built-in renderer is left as it was.
    NativeEngineSwitch engines(ui, {}, {}, host);
    NativeEngineConditions c;
    c.useEngine = true;
    c.synth = synth.get();
    c.hasAudioOutput = true;
    c.engineStreamOutput = true;
    c.partCount = 13;
    synth->loadGovernorOn = true;
    EXPECT_THROW(engines.syncNativeEngine(c), std::exception);
    EXPECT_FALSE(engines.active());
    EXPECT_TRUE(synth->loadGovernorOn);
    EXPECT_EQ(linesStarting("ve_free").size(), 2u);
    EXPECT_EQ(engines.voiceCount(), 0);
}

TEST_F(SessionTest, TheSwitchOpensOnlyOverAnEngineStreamAndResendsHeldNotes)
{
    NativeEngineSwitch engines(ui, {}, {}, host);
    NativeEngineConditions c;
    c.useEngine = true;
    c.synth = synth.get();
    c.hasAudioOutput = true;
    c.engineStreamOutput = false; // a wave output
    c.partCount = 13;
    engines.syncNativeEngine(c);
    EXPECT_FALSE(engines.active());
    EXPECT_TRUE(linesStarting("ve_create").empty());

    synth->handleMidi({0x90, 60, 77});
    synth->handleMidi({0x9A, 60, 50}); // part 9 plays on channel 10
    c.engineStreamOutput = true;
    c.heldNotes = {{0, 60, 0}, {9, 60, 2}, {1, 64, 0}};
    synth->loadGovernorOn = true;
    engines.syncNativeEngine(c);
    ASSERT_TRUE(engines.active());
    EXPECT_FALSE(synth->loadGovernorOn);
    EXPECT_EQ(linesStarting("ve_midi"),
              (std::vector<std::string>{"ve_midi 144 60 77 0", "ve_midi 154 60 50 2", "ve_midi 145 64 100 0"}));

    // Back to the built-in renderer: released voices dropped, bends centred, pressure 0.
    synth->parts[1].pitchBend = 0.5;
    synth->parts[11].channelPressure = 0.5;
    synth->handleMidi({0x80, 60, 0});
    const auto releasing = std::count_if(synth->voices.begin(), synth->voices.end(),
                                         [](const synth_engine::SynthVoice& v) { return v.releasing; });
    ASSERT_GT(releasing, 0);
    c.useEngine = false;
    engines.syncNativeEngine(c);
    EXPECT_FALSE(engines.active());
    EXPECT_TRUE(synth->loadGovernorOn);
    EXPECT_TRUE(std::none_of(synth->voices.begin(), synth->voices.end(),
                             [](const synth_engine::SynthVoice& v) { return v.releasing; }));
    EXPECT_FALSE(synth->voices.empty()); // the note of channel 10 still sounds
    EXPECT_EQ(synth->parts[1].pitchBend, 0);
    EXPECT_EQ(synth->parts[11].channelPressure, 0);
    EXPECT_EQ(engines.voiceCount(), 0);
}

} // namespace
} // namespace brovane::synth_live
