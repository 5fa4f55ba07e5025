// The engine library binding on the stand-in library: each wrapper, plug-in loading and the hosted-instrument
// output; the once-per-process decision in child processes.
#include "app/devices/audio_start.h"
#include "app/devices/engine_binding.h"
#include "app/devices/tests/engine/stub_fixture.h"
#include "app/devices/tests/recording_midi_system.h"
#include "app/devices/virtual_outputs.h"
#include "app/shell/translator.h"
#include "testing/manual_ui_thread.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <thread>

extern char** environ;

namespace brovane::devices {
namespace {

using test::resetStub;
using test::stub;

// Runs the probe with exactly the given environment and reads its "key=value" lines.
std::map<std::string, std::string> probe(const std::vector<std::string>& env, const char* argument = nullptr)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args{ENGINE_PROBE_PATH};
    if (argument != nullptr)
        args.emplace_back(argument);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    std::vector<char*> envp;
    for (auto& e : envCopy)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, ENGINE_PROBE_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    while (spawned == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (spawned == 0)
        ::waitpid(pid, &status, 0);
    std::map<std::string, std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const auto end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            lines[line.substr(0, eq)] = line.substr(eq + 1);
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

TEST(EngineDecision, WhereTheLibraryComesFrom)
{
    const std::string full = std::string("BROVANE_VST_DLL=") + ENGINE_STUB_PATH;
    struct Case {
        const char* what;
        std::vector<std::string> env;
        const char* available;
    };
    const std::vector<Case> cases{
        {"test mode without the variable", {"BROVANE_TEST_MODE=1"}, "0"},
        {"a relative name is not searched for",
         {"BROVANE_TEST_MODE=1", "BROVANE_VST_DLL=libbrovane_vst_stub.so",
          "LD_LIBRARY_PATH=" + std::filesystem::path(ENGINE_STUB_PATH).parent_path().string()},
         "0"},
        {"an absolute path that is not there", {"BROVANE_VST_DLL=/nonexistent/libbrovane_vst.so"}, "0"},
        {"an absolute path, also in test mode", {"BROVANE_TEST_MODE=1", full}, "1"},
    };
    for (const Case& k : cases) {
        auto lines = probe(k.env);
        ASSERT_FALSE(lines.empty()) << k.what;
        EXPECT_EQ(lines["available"], k.available) << k.what;
        if (std::string(k.available) == "0") {
            EXPECT_EQ(lines["stream"], "-2") << k.what;
            EXPECT_EQ(lines["sincePull"], "-2") << k.what;
            EXPECT_EQ(lines["pullFrames"], "0") << k.what;
            EXPECT_EQ(lines["master"], "0") << k.what;
            EXPECT_EQ(lines["drivers"], "0") << k.what;
            EXPECT_EQ(lines["slot"], "none") << k.what;
            EXPECT_EQ(lines["load"], "Moduli VST mungon.") << k.what;
        }
    }
}

TEST(EngineDecision, OutsideTestModeTheLibraryBesideTheExecutableIsOpenedByItsFullPath)
{
    auto lines = probe({"BROVANE_VST_SILENT=1"}, "decide");
    const auto beside = std::filesystem::path(ENGINE_PROBE_PATH).parent_path() / "libbrovane_vst.so";
    EXPECT_EQ(lines["path"], beside.string());
    EXPECT_EQ(lines["available"], std::filesystem::exists(beside) ? "1" : "0");
    EXPECT_EQ(probe({"BROVANE_TEST_MODE=1"}, "decide")["path"], "none");
}

TEST(EngineDecision, SilentRunsNeverAskForExclusiveModeUnlessAllowed)
{
    const std::string full = std::string("BROVANE_VST_DLL=") + ENGINE_STUB_PATH;
    struct Case {
        std::vector<std::string> env;
        const char* silent;
        const char* exclusive;
    };
    for (const Case& k : std::vector<Case>{{{full}, "-1", "1"},
                                           {{full, "BROVANE_VST_SILENT=1"}, "1", "0"},
                                           {{full, "BROVANE_VST_SILENT=", "BROVANE_VST_EXCLUSIVE=1"}, "1", "1"}}) {
        auto lines = probe(k.env);
        EXPECT_EQ(lines["silent"], k.silent);
        EXPECT_EQ(lines["exclusive"], k.exclusive);
    }
}

TEST(EngineDecision, OneDecisionForManyThreads)
{
    auto lines = probe({std::string("BROVANE_VST_DLL=") + ENGINE_STUB_PATH, "BROVANE_VST_SILENT=1"}, "threads");
    EXPECT_EQ(lines["same"], "1");
    EXPECT_EQ(lines["available"], "1");
    EXPECT_EQ(lines["silentCalls"], "1");
}

TEST(EngineDecision, OptionalExportsMayBeMissing)
{
    auto lines = probe({std::string("BROVANE_VST_DLL=") + ENGINE_STUB_PARTIAL_PATH});
    EXPECT_EQ(lines["available"], "1");
    EXPECT_EQ(lines["stream"], "0");
    EXPECT_EQ(lines["sincePull"], "-2");
    EXPECT_EQ(lines["pullFrames"], "0");
    EXPECT_EQ(lines["asioOn"], "0");
    EXPECT_EQ(lines["master"], "0");
    EXPECT_EQ(lines["drivers"], "0");
    EXPECT_EQ(lines["program"], "none");
    EXPECT_EQ(lines["load"], "none");
}

struct Binding : ::testing::Test {
    void SetUp() override
    {
        resetStub();
        ASSERT_TRUE(engineAvailable());
    }
};

TEST_F(Binding, WrappersPassTheirArgumentsAndResults)
{
    configureEngineAudio("ASIO: Fake", 44100, 256, 24, true);
    EXPECT_STREQ(stub().device, "ASIO: Fake");
    EXPECT_EQ(stub().rate, 44100);
    EXPECT_EQ(stub().frames, 256);
    EXPECT_EQ(stub().bits, 24);
    EXPECT_EQ(stub().exclusive, 1);
    configureEngineAudio("", 48000, 512, 16, false);
    EXPECT_STREQ(stub().device, "");
    EXPECT_EQ(stub().exclusive, 0);

    stub().sincePullUs = 1234;
    stub().pullFrames = 480;
    stub().latencyMs = 10.5f;
    stub().exclusiveActive = 1;
    stub().asioOn = 1;
    stub().asioFrames = 128;
    EXPECT_EQ(engineSincePullUs(), 1234);
    EXPECT_EQ(enginePullFrames(), 480);
    EXPECT_DOUBLE_EQ(engineLatencyMs(), 10.5);
    EXPECT_TRUE(engineExclusiveActive());
    EXPECT_TRUE(engineAsioOn());
    EXPECT_EQ(engineAsioFrames(), 128);
    EXPECT_EQ(callEngineInt("bv_not_there"), 0);
    EXPECT_TRUE(setEngineMasterGain(0.75));
    EXPECT_FLOAT_EQ(stub().master, 0.75f);
}

TEST_F(Binding, DriverSlotAndProgramNames)
{
    stub().asioCount = 3;
    std::strcpy(stub().asioNames[0], "Fake ASIO");
    std::strcpy(stub().asioNames[1], "Busy");
    std::strcpy(stub().asioNames[2], "Other");
    stub().asioNameRefused = 1;
    EXPECT_EQ(listEngineAsioDrivers(), (std::vector<std::string>{"Fake ASIO", "Other"}));

    std::strcpy(stub().slotNames[3], "Grand Piano");
    std::strcpy(stub().programNames[3], "  Bright  ");
    std::strcpy(stub().programNames[4], "   ");
    struct Case {
        int slot;
        std::optional<std::string> name, program;
    };
    for (const Case& k : std::vector<Case>{{3, "Grand Piano", "Bright"},
                                           {4, std::nullopt, std::nullopt},
                                           {0, std::nullopt, std::nullopt},
                                           {17, std::nullopt, std::nullopt}}) {
        EXPECT_EQ(vstSlotName(k.slot), k.name) << k.slot;
        EXPECT_EQ(pluginProgramName(k.slot), k.program) << k.slot;
    }
}

TEST_F(Binding, LoadingAPluginGivesTheLibrarysErrorText)
{
    EXPECT_EQ(loadVstPluginNow(2, "/plugins/Ünë.vst3", std::string("Synth A")), std::nullopt);
    EXPECT_EQ(stub().loadSlot, 2);
    EXPECT_STREQ(stub().loadClass, "Synth A");
    stub().loadResult = 3;
    std::strcpy(stub().loadError, "Moduli nuk u hap");
    EXPECT_EQ(loadVstPluginNow(1, "/plugins/x.vst3", std::nullopt), std::string("Moduli nuk u hap"));
    EXPECT_STREQ(stub().loadClass, "");
}

TEST_F(Binding, SynthPluginPathIsAbsoluteOnly)
{
    ::setenv("BROVANE_SYNTH_VST", "/opt/Brovane Synth.vst3", 1);
    EXPECT_EQ(synthPluginPath(), std::filesystem::path("/opt/Brovane Synth.vst3"));
    ::setenv("BROVANE_SYNTH_VST", "Brovane Synth.vst3", 1);
    EXPECT_TRUE(synthPluginPath().is_absolute());
    ::unsetenv("BROVANE_SYNTH_VST");
    EXPECT_EQ(synthPluginPath().filename(), "Brovane Synth.vst3");
}

TEST_F(Binding, TheVstPortSendsShortMessagesAndSilencesOnClose)
{
    {
        VstMidiPort port;
        port.send({0x90, 60, 100});
        port.send({0xC3, 5});
        port.send({0xB0, 7, 100, 0x55});
        port.send({});
        port.close();
        port.close();
        port.send({0x90, 61, 100});
    }
    ASSERT_EQ(stub().midiCount, 3);
    const int expected[3][3] = {{0x90, 60, 100}, {0xC3, 5, 0}, {0xB0, 7, 100}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(stub().midi[i][j], expected[i][j]) << i << "," << j;
    EXPECT_EQ(stub().allOffCalls, 1);
}

struct VstOutput : Binding {
    testing::ManualUiThread ui;
    test::RecordingMidiSystem system;
    shell::AppSettings settings{std::filesystem::path("unused.json")};
    std::unique_ptr<MidiOutputs> outputs;
    void SetUp() override
    {
        Binding::SetUp();
        outputs = std::make_unique<MidiOutputs>(MidiOutputs::Options{
            &system, &ui, [] { return std::optional<std::string>(); }, std::chrono::milliseconds(0)});
    }
    // Waits for the worker's answer to reach the UI thread; a failure as a page in `language` reads it.
    std::optional<std::string> load(int slot, const std::string& language = "sq")
    {
        bool done = false;
        std::optional<std::string> result;
        loadVstPlugin(ui, *outputs, settings, slot, "/plugins/a.vst3", std::string("Synth A"),
                      [&](std::optional<shell::FailureText> r) {
                          done = true;
                          if (r)
                              result = shell::translateTo(language, r->source, r->params);
                      });
        while (!done) {
            ui.runPending();
            std::this_thread::yield();
        }
        return result;
    }
};

// Each refusal the engine library writes reads in English on an English page, the loader's own words kept.
TEST_F(VstOutput, ALoadFailureReadsInThePagesLanguage)
{
    const struct {
        int code;
        const char* library;
        const char* english;
    } cases[] = {
        {1, "Plugin-i nuk u hap: libfoo.so: cannot open shared object file",
         "The plug-in did not open: libfoo.so: cannot open shared object file"},
        {2, "Ky skedar s'ka synth (Instrument) VST3.", "This file holds no VST3 synth (Instrument)."},
        {3, "Plugin-i nuk u nis.", "The plug-in did not start."},
        {4, "Plugin-i s'ka përpunues audio.", "The plug-in has no audio processor."},
        {5, "Karta e zërit nuk u hap.", "The sound card did not open."},
        {6, "Plugin-i nuk pranoi formatin audio.", "The plug-in did not accept the audio format."},
        {7, "Plugin-i nuk u aktivizua.", "The plug-in did not activate."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        stub().loadResult = c.code;
        std::strcpy(stub().loadError, c.library);
        EXPECT_EQ(load(4, "en"), std::string(c.english));
        EXPECT_EQ(load(4, "sq"), std::string(c.library));
    }
}

TEST_F(VstOutput, ASuccessfulLoadRegistersTheOutputAndAFailureLeavesIt)
{
    stub().loadResult = 2;
    std::strcpy(stub().loadError, "Klasa nuk u gjet");
    EXPECT_EQ(load(4), std::string("Klasa nuk u gjet"));
    EXPECT_EQ(outputs->listMidiOutputs(), std::vector<std::string>{});

    stub().loadResult = 0;
    EXPECT_EQ(load(4), std::nullopt);
    ASSERT_EQ(outputs->listMidiOutputs(), std::vector<std::string>{"Brovane VST"});

    stub().loadResult = 2;
    EXPECT_EQ(load(5), std::string("Klasa nuk u gjet"));
    EXPECT_EQ(outputs->listMidiOutputs(), std::vector<std::string>{"Brovane VST"});

    // The output plays through the mapping into the hosted instrument.
    auto port = outputs->openMidiOutput(0);
    port->send({0x91, 64, 90});
    EXPECT_EQ(stub().midiCount, 1);
    port->close();
    EXPECT_EQ(stub().allOffCalls, 1);

    stub().slotNames[4][0] = 0;
    updateVstMidiOutput(*outputs, settings);
    EXPECT_EQ(outputs->listMidiOutputs(), std::vector<std::string>{});
}

} // namespace
} // namespace brovane::devices

namespace brovane::devices {
namespace {

TEST_F(VstOutput, StartAppliesTheStoredConfigurationAndLoadsExistingSlots)
{
    testing::ScratchFolder folder;
    const auto module = folder / "Piano.vst3";
    std::filesystem::create_directories(module);
    settings.set("audioOut", "USB Audio");
    settings.set("sampleRate", 44100);
    settings.set("bufferFrames", 256);
    settings.set("bitDepth", 24);
    settings.set("exclusiveAudio", false);
    settings.set("vst", shell::Json{{"2", module.string() + "|Grand|Piano"},
                                    {"3", (folder / "missing.vst3").string()},
                                    {"17", module.string()},
                                    {"x", module.string()},
                                    {"5", module.string()}});
    std::vector<std::string> reports;
    stub().loadResult = 0;
    startAudioDevices(settings, {&ui, outputs.get(), nullptr, [&](const std::string& r) { reports.push_back(r); }});
    EXPECT_STREQ(stub().device, "USB Audio");
    EXPECT_EQ(stub().rate, 44100);
    EXPECT_EQ(stub().frames, 256);
    EXPECT_EQ(stub().bits, 24);
    EXPECT_EQ(stub().exclusive, 0);
    // Two loads (slots 2 and 5) run on workers; wait for both answers on the UI thread.
    while (outputs->listMidiOutputs().empty() || !(vstSlotName(2) && vstSlotName(5))) {
        ui.runPending();
        std::this_thread::yield();
    }
    ui.runPending();
    EXPECT_EQ(stub().loadCalls, 2);
    EXPECT_EQ(vstSlotName(2), std::string("Grand|Piano")) << "the class is all after the first bar";
    EXPECT_EQ(vstSlotName(5), std::string("Plugin"));
    EXPECT_FALSE(vstSlotName(3));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(outputs->listMidiOutputs(), std::vector<std::string>{"Brovane VST"});
}

} // namespace
} // namespace brovane::devices
