// The program's own outputs without the engine library: the General MIDI mapping, the built-in synth with its
// hardware fallback, and how both are offered.
#include "app/devices/virtual_outputs.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/library_banks.h"
#include "audio_fakes.h"
#include "fake_synth_engine.h"
#include "recording_midi_system.h"

#include <gtest/gtest.h>

#include <thread>

namespace brovane::devices {
namespace {

using test::FakeSynthEngine;
using test::RecordingPort;

GmMappedMidiPort mapped(RecordingPort*& target, GmMappedMidiPort::Accepts accepts = nullptr)
{
    auto port = std::make_unique<RecordingPort>();
    target = port.get();
    return GmMappedMidiPort(
        std::move(port), std::move(accepts),
        [](int msb, int lsb, int program) {
            return MappedAddress{msb == 121 ? 0 : msb, lsb + 1, program + 2};
        },
        [](int note) { return note == 38 ? 40 : note; });
}

TEST(GmMapping, BankSelectDecidesTheDrumChannels)
{
    struct Case {
        const char* what;
        MidiMessage message;
        int channel;
        bool drum;
    };
    const std::vector<Case> cases{
        {"channel 10 stays a drum channel at 121", {0xB9, 0, 121}, 9, true},
        {"120 on channel 3", {0xB2, 0, 120}, 2, true},
        {"127 on channel 16", {0xBF, 0, 127}, 15, true},
        {"0 on channel 1 clears", {0xB0, 0, 0}, 0, false},
        {"LSB leaves it", {0xB2, 32, 0}, 2, true},
    };
    RecordingPort* target = nullptr;
    auto port = mapped(target);
    port.send({0xB0, 0, 120});
    ASSERT_TRUE(port.drumChannel(0));
    for (const Case& k : cases) {
        port.send(k.message);
        EXPECT_EQ(port.drumChannel(k.channel), k.drum) << k.what;
        EXPECT_EQ(target->messages.back(), k.message) << k.what << ": bank selects pass on";
    }
}

TEST(GmMapping, RefusedProgramChangesBecomeTheMappedAddress)
{
    RecordingPort* target = nullptr;
    auto port = mapped(target, [](int msb, int, int) { return msb == 5; });
    port.send({0xB3, 0, 121});
    port.send({0xB3, 32, 13});
    target->messages.clear();
    port.send({0xC3, 7});
    EXPECT_EQ(target->messages, (std::vector<MidiMessage>{{0xB3, 0, 0}, {0xB3, 32, 14}, {0xC3, 9}}));
    // An accepted address goes on as it came.
    port.send({0xB3, 0, 5});
    target->messages.clear();
    port.send({0xC3, 7});
    EXPECT_EQ(target->messages, (std::vector<MidiMessage>{{0xC3, 7}}));
}

TEST(GmMapping, DrumKeysAreRedirectedOnDrumChannelsOnly)
{
    RecordingPort* target = nullptr;
    auto port = mapped(target);
    port.send({0x99, 38, 100});
    port.send({0x89, 38, 0});
    port.send({0x90, 38, 100});
    port.send({});
    port.send({0xE0, 0, 64});
    EXPECT_EQ(target->messages,
              (std::vector<MidiMessage>{{0x99, 40, 100}, {0x89, 40, 0}, {0x90, 38, 100}, {0xE0, 0, 64}}));
    port.close();
    EXPECT_EQ(target->closes, 1);
}

TEST(GmMapping, TheSettingsSoundMapAndDrumMapAreUsed)
{
    shell::AppSettings settings{std::filesystem::path("unused.json")};
    settings.set("soundMap", shell::Json{{"121.13.0", "0.0.5"}});
    settings.set("drumKeyMap", shell::Json{{"38", 40}});
    auto target = std::make_unique<RecordingPort>();
    RecordingPort* seen = target.get();
    GmMappedMidiPort port(std::move(target), nullptr, settings);
    port.send({0xB0, 0, 121});
    port.send({0xB0, 32, 13});
    port.send({0xC0, 0});
    port.send({0x99, 38, 90});
    EXPECT_EQ(seen->messages,
              (std::vector<MidiMessage>{
                  {0xB0, 0, 121}, {0xB0, 32, 13}, {0xB0, 0, 0}, {0xB0, 32, 0}, {0xC0, 5}, {0x99, 40, 90}}));
}

struct SynthPort : ::testing::Test {
    std::vector<MidiMessage> engineLog;
    RecordingPort* fallback = nullptr;

    std::unique_ptr<SynthMidiPort> make(bool microsoft, std::optional<std::pair<int, bool>> gm = std::nullopt)
    {
        auto engine = std::make_unique<FakeSynthEngine>();
        engine->playable = {60, 62};
        engine->log = &engineLog;
        engine->gm = gm;
        auto port = std::make_unique<RecordingPort>();
        fallback = port.get();
        return std::make_unique<SynthMidiPort>(std::move(engine), nullptr, std::move(port), microsoft);
    }
};

TEST_F(SynthPort, MissedNotesAndTheirNoteOffsGoToTheFallback)
{
    auto port = make(false);
    port->send({0x90, 60, 100});       // played by the synth
    port->send({0x91, 30, 100, 0x55}); // missed: forwarded as three bytes
    port->send({0x80, 60, 0});         // the synth's own note: not forwarded
    port->send({0x91, 30, 0, 0x55});   // note-on velocity 0 ends the missed note
    port->send({0x81, 30, 0});         // already ended
    EXPECT_EQ(fallback->messages, (std::vector<MidiMessage>{{0x91, 30, 100}, {0x91, 30, 0}}));
    EXPECT_EQ(engineLog.size(), 5u) << "the synth hears everything";
}

TEST_F(SynthPort, ProgramChangesAndBankSelectsOnTheFallback)
{
    struct Case {
        const char* what;
        bool microsoft;
        std::optional<std::pair<int, bool>> gm;
        std::vector<MidiMessage> sent;
        std::vector<MidiMessage> fallback;
    };
    const std::vector<Case> cases{
        {"set drum kit", false, std::pair{25, true}, {{0xC2, 4}}, {{0xB2, 0, 120}, {0xB2, 32, 0}, {0xC2, 25}}},
        {"set sound", false, std::pair{11, false}, {{0xC2, 4}}, {{0xB2, 0, 0}, {0xB2, 32, 0}, {0xC2, 11}}},
        {"software synth: never a bank select",
         true,
         std::pair{11, false},
         {{0xB2, 0, 121}, {0xB2, 32, 3}, {0xC2, 4}},
         {{0xC2, 11}}},
        {"unknown to the sets", false, std::nullopt, {{0xB2, 0, 121}, {0xC2, 4}}, {{0xB2, 0, 121}, {0xC2, 4}}},
        {"other messages pass", true, std::nullopt, {{0xB2, 7, 100}, {0xE2, 0, 64}}, {{0xB2, 7, 100}, {0xE2, 0, 64}}},
    };
    for (const Case& k : cases) {
        auto port = make(k.microsoft, k.gm);
        for (const auto& m : k.sent)
            port->send(m);
        EXPECT_EQ(fallback->messages, k.fallback) << k.what;
    }
}

TEST_F(SynthPort, WithoutAFallbackEverythingGoesToTheSynthAndCloseSilencesIt)
{
    auto engine = std::make_unique<FakeSynthEngine>();
    engine->log = &engineLog;
    SynthMidiPort port(std::move(engine), nullptr, nullptr, false);
    port.send({0x90, 30, 100});
    port.send({});
    port.close();
    port.close();
    port.send({0x90, 31, 100});
    EXPECT_EQ(engineLog, (std::vector<MidiMessage>{{0x90, 30, 100}, {0xB0, 120, 0}}));
}

struct Bank final : synth_engine::SoundSource {
    std::string name() const override { return "Brovane Sounds.sf2"; }
};

struct SynthOutputs : ::testing::Test {
    testing::ManualUiThread ui;
    test::RecordingMidiSystem system;
    test::FakeWaveOut wave;
    shell::AppSettings settings{std::filesystem::path("unused.json")};
    std::unique_ptr<MidiOutputs> outputs;
    synth_engine::SoundSourceList setSources;
    std::vector<FakeSynthEngine*> engines;
    bool engineInstalled = true;

    void SetUp() override
    {
        setAudioEnvironment({&ui, &wave, nullptr, nullptr, nullptr});
        synth_engine::installSynthEngineServices(
            {[this](const synth_engine::SoundSourceList&, int) -> std::unique_ptr<synth_engine::SynthEngine> {
                 if (!engineInstalled)
                     return nullptr;
                 auto e = std::make_unique<FakeSynthEngine>();
                 engines.push_back(e.get());
                 return e;
             },
             [this] { return setSources; }, [](int, int, int) { return false; }});
        outputs = std::make_unique<MidiOutputs>(
            MidiOutputs::Options{&system, &ui, [this] { return settings.midiOut(); }, std::chrono::milliseconds(0)});
    }
    void TearDown() override
    {
        outputs.reset();
        synth_engine::installSynthEngineServices({});
        synth_model::setLoadedLibraryBanks({});
        setAudioEnvironment({});
    }
};

TEST_F(SynthOutputs, TheFallbackPortIsChosenAsTheSettingsSay)
{
    struct Case {
        const char* what;
        std::vector<std::string> devices;
        std::optional<std::string> midiOut;
        std::set<std::uint32_t> refused;
        std::optional<std::string> opened; // "open N" call
        bool microsoft;
    };
    const std::vector<Case> cases{
        {"first device that is not the software synth",
         {"Microsoft GS Wavetable Synth", "USB MIDI"},
         std::nullopt,
         {},
         "open 1",
         false},
        {"the chosen output",
         {"Microsoft GS Wavetable Synth", "USB MIDI"},
         "Microsoft GS Wavetable Synth",
         {},
         "open 0",
         true},
        {"a chosen name not listed", {"USB MIDI", "Pa5X"}, "Gone", {}, "open 0", false},
        {"only the software synth", {"MICROSOFT GS"}, std::nullopt, {}, "open 0", true},
        {"no device", {}, std::nullopt, {}, std::nullopt, false},
        {"refused", {"USB MIDI"}, std::nullopt, {0}, "open 0", false},
    };
    for (const Case& k : cases) {
        system.outputs.clear();
        for (const auto& name : k.devices)
            system.outputs.push_back({name});
        system.refuseOpen = k.refused;
        system.calls.clear();
        if (k.midiOut)
            settings.set("midiOut", *k.midiOut);
        else
            settings.remove("midiOut");
        auto port = openSynthMidiPort(*outputs, settings);
        std::vector<std::string> opens;
        for (const auto& call : system.calls)
            if (call.rfind("open ", 0) == 0)
                opens.push_back(call);
        EXPECT_EQ(opens, k.opened ? std::vector<std::string>{*k.opened} : std::vector<std::string>{}) << k.what;
        EXPECT_EQ(port->fallback() != nullptr, k.opened.has_value() && k.refused.empty()) << k.what;
        EXPECT_EQ(port->microsoftSynth(), k.microsoft && k.refused.empty()) << k.what;
        ASSERT_TRUE(port->output()) << k.what;
        EXPECT_FALSE(port->output()->isEngineStream());
        port->close();
        EXPECT_FALSE(port->output()) << k.what << ": the output goes with the port";
    }
}

TEST_F(SynthOutputs, SynthAudioFollowsTheSettings)
{
    wave.list = {std::string("Speakers"), std::string("USB Audio")};
    settings.set("audioOut", "USB Audio");
    settings.set("sampleRate", 44100);
    settings.set("bufferFrames", 256);
    settings.set("bitDepth", 24);
    auto port = openSynthMidiPort(*outputs, settings);
    EXPECT_EQ(wave.openedIds, std::vector<std::uint32_t>{1});
    EXPECT_EQ(port->output()->sampleRate(), 44100);
    EXPECT_EQ(port->output()->bufferFrames(), 256);
    EXPECT_EQ(port->output()->bits(), 24);
    // The engine renders into the output from the first refill.
    ASSERT_FALSE(wave.writtenBytes.empty());
    EXPECT_EQ(wave.writtenBytes[0][1] | wave.writtenBytes[0][2] << 8, 1000);
    // An output the card refuses fails the whole port.
    wave.refuseCode = 32;
    EXPECT_THROW(openSynthMidiPort(*outputs, settings), AudioStateError);
}

TEST_F(SynthOutputs, WrapWithSetSoundsGivesThePortItselfWithoutSetsOrAudio)
{
    auto bare = std::make_unique<RecordingPort>();
    MidiOutPort* raw = bare.get();
    auto same = wrapWithSetSounds(std::move(bare), settings);
    EXPECT_EQ(same.get(), raw) << "no open set";

    setSources = {std::make_shared<Bank>()};
    wave.refuseCode = 32;
    auto kept = wrapWithSetSounds(std::move(same), settings);
    EXPECT_EQ(kept.get(), raw) << "the set synth's audio cannot open";

    wave.refuseCode = 0;
    auto wrapped = wrapWithSetSounds(std::move(kept), settings);
    auto* synth = dynamic_cast<SynthMidiPort*>(wrapped.get());
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->fallback(), raw);
    EXPECT_FALSE(synth->microsoftSynth());
}

TEST_F(SynthOutputs, BrovaneSynthIsListedOnlyWithBanks)
{
    installSynthOutput(*outputs, settings);
    outputs->updateSynthMidiOutput();
    EXPECT_EQ(outputs->listMidiOutputs(), std::vector<std::string>{});
    synth_model::setLoadedLibraryBanks({std::make_shared<Bank>()});
    outputs->updateSynthMidiOutput();
    ASSERT_EQ(outputs->listMidiOutputs(), std::vector<std::string>{"Brovane Synth"});
    auto port = outputs->openMidiOutput(0);
    auto* gm = dynamic_cast<GmMappedMidiPort*>(port.get());
    ASSERT_NE(gm, nullptr);
    EXPECT_NE(dynamic_cast<SynthMidiPort*>(&gm->target()), nullptr);
    port->close();
    synth_model::setLoadedLibraryBanks({});
    outputs->updateSynthMidiOutput();
    EXPECT_EQ(outputs->listMidiOutputs(), std::vector<std::string>{});
}

} // namespace
} // namespace brovane::devices

namespace brovane::devices {
namespace {

TEST_F(SynthOutputs, WithoutTheEngineThereIsNoVstOutputAndLoadingSaysSo)
{
    updateVstMidiOutput(*outputs, settings);
    EXPECT_EQ(outputs->listMidiOutputs(), std::vector<std::string>{});
    VstMidiPort port;
    EXPECT_NO_THROW(port.send({0x90, 60, 100}));
    port.close();
    EXPECT_FALSE(port.isOpen());

    std::optional<std::optional<std::string>> answer;
    loadSynthPlugin(ui, *outputs, settings, [&](std::optional<std::string> r) { answer = r; });
    while (!answer) {
        ui.runPending();
        std::this_thread::yield();
    }
    EXPECT_EQ(*answer, std::string("Moduli VST mungon."));
    EXPECT_EQ(outputs->listMidiOutputs(), std::vector<std::string>{});
}

} // namespace
} // namespace brovane::devices
