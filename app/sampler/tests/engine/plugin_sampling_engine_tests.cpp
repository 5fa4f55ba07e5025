// Plug-in sampling through the real engine library and its test instrument: the instrument is loaded into the
// sampling slot, every note is rendered offline with its articulation's messages first, the zones land on the page
// or in a library file of their own, and FluidSynth plays that file back at each zone's pitch.
#include "app/devices/engine_binding.h"
#include "app/sampler/import/tests/peer/fluid_peer.h"
#include "app/sampler/plugin_sampling.h"
#include "app/sampler/sampler_screen_state.h"
#include "platform/dynlib.h"
#include "testing/audio_measures.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace brovane::sampler {
namespace {

namespace bt = brovane::testing;

const std::string moduleDir = BROVANE_TEST_VST3_DIR;

// What the test instrument logged for its class since the last clear, read through the same module file.
struct InstrumentLog {
    explicit InstrumentLog(const std::string& bundle)
    {
        library.open(moduleDir + "/" + bundle + ".vst3/Contents/x86_64-linux/" + bundle + ".so");
        read = library.function<int (*)(char*, int)>("brovane_test_log");
        clear = library.function<void (*)()>("brovane_test_log_clear");
    }
    // Parameter changes and notes, in the order the instrument got them.
    std::vector<std::string> events() const
    {
        std::string text(static_cast<std::size_t>(read(nullptr, 0)) + 1, '\0');
        read(text.data(), static_cast<int>(text.size()));
        std::vector<std::string> lines;
        std::istringstream in(text.c_str());
        for (std::string line; std::getline(in, line);) {
            const std::size_t bar = line.find('|');
            const std::string action = bar == std::string::npos ? line : line.substr(bar + 1);
            if (action.rfind("param ", 0) == 0 || action.rfind("on ", 0) == 0 || action.rfind("off ", 0) == 0) {
                // Without the sample offset and value: what arrived, not when.
                std::istringstream words(action);
                std::string kind, a, b;
                words >> kind >> a >> b;
                lines.push_back(kind == "param" ? kind + " " + a : kind + " " + b);
            }
        }
        return lines;
    }
    platform::DynamicLibrary library;
    int (*read)(char*, int) = nullptr;
    void (*clear)() = nullptr;
};

std::string bundlePath(const std::string& bundle)
{
    return moduleDir + "/" + bundle + ".vst3";
}

struct EnginePage {
    EnginePage() : state(fx.context, inputs()) {}
    SamplerDialogInputs inputs()
    {
        SamplerDialogInputs in;
        in.preview.isRunning = [] { return false; };
        in.libraryFolder = fx.folder / "library";
        in.addLibraryFile = [this](const std::filesystem::path& path) { added.push_back(path); };
        in.pluginSamplingDialog = [this](const PluginHost& host) {
            PluginSamplingState dialog = PluginSamplingState::opened(host);
            dialog.lowNote = 57;
            dialog.highNote = 69;
            dialog.step = 12;
            dialog.velocitiesText = "100";
            dialog.holdSeconds = 0.3;
            dialog.tailSeconds = 0.0;
            dialog.articulationsText = articulations;
            return dialog.settings(host);
        };
        return in;
    }
    bt::PageContextFixture fx;
    std::string articulations;
    std::vector<std::filesystem::path> added;
    SamplerScreenState state;
};

TEST(PluginSamplingEngine, RendersEachNoteWithItsArticulationMessagesFirst)
{
    ASSERT_EQ(devices::loadSamplingPluginNow(bundlePath("BrovaneTest")), std::nullopt);
    EXPECT_EQ(devices::vstSlotName(devices::samplingPluginSlot), "Brovane Synth");
    InstrumentLog log("BrovaneTest");
    ASSERT_NE(log.read, nullptr);

    const auto render = renderPluginNote(devices::samplingPluginSlot, 60, 100, 14400, 14400, {});
    ASSERT_TRUE(render);
    EXPECT_EQ(render->size(), 2u * 14400);
    EXPECT_FALSE(renderPluginNote(devices::samplingPluginSlot, 128, 100, 100, 100, {})); // the engine refuses
    EXPECT_FALSE(renderPluginNote(devices::samplingPluginSlot, 60, 100, 0, 0, {}));

    log.clear();
    EnginePage p;
    p.articulations = "Mix = PC5 + CC1:64 + 24";
    p.state.samplePlugin();
    EXPECT_FALSE(p.state.busy());
    const std::vector<std::string> events = log.events();
    const std::vector<std::string> perNote = {"param 100", "param 1001", "on 24", "off 24"};
    std::vector<std::string> expected;
    for (const int note : {57, 69}) {
        expected.insert(expected.end(), perNote.begin(), perNote.end());
        expected.push_back("on " + std::to_string(note));
        expected.push_back("off " + std::to_string(note)); // released at the end of a render without a tail
    }
    EXPECT_EQ(events, expected);
    ASSERT_EQ(p.state.multisample().zones.size(), 2u);
    EXPECT_EQ(p.state.multisample().zones[0].rootKey, 57);
    EXPECT_EQ(p.state.multisample().zones[0].sampleRate, 48000);
}

TEST(PluginSamplingEngine, ALaterArticulationIsSavedAndPlaysAtEachZonesPitch)
{
    ASSERT_EQ(devices::loadSamplingPluginNow(bundlePath("BrovaneTest")), std::nullopt);
    EnginePage p;
    p.articulations = "Sustain = C0\nStaccato = D0";
    p.state.samplePlugin();
    EXPECT_EQ(p.state.multisample().zones.size(), 2u);
    ASSERT_EQ(p.added.size(), 1u);
    EXPECT_EQ(p.added[0].filename(), "Vex Sampler - Program A Staccato.sf2");
    ASSERT_FALSE(p.state.status().empty());
    EXPECT_EQ(p.state.status().back().text, "U ruajtën vetë te biblioteka: {s}.");

    test::FluidPlayer player(p.added[0]);
    ASSERT_TRUE(player.loaded());
    for (const int key : {57, 69}) {
        const std::vector<float> heard = player.play(key, 0.05, 0.25, 0, 0);
        const double hz = bt::dominantFrequency({heard.begin(), heard.end()}, test::renderRate);
        EXPECT_LT(std::abs(bt::centsBetween(hz, 440.0 * std::pow(2.0, (key - 69) / 12.0))), 10.0) << key;
    }
}

TEST(PluginSamplingEngine, ASilentInstrumentGivesNoZone)
{
    ASSERT_EQ(devices::loadSamplingPluginNow(bundlePath("BrovaneTestSilent")), std::nullopt);
    EnginePage p;
    p.state.samplePlugin();
    EXPECT_TRUE(p.state.multisample().zones.empty());
    ASSERT_EQ(p.state.status().size(), 1u);
    EXPECT_EQ(p.state.status()[0].text,
              "Plugin-i nuk nxori zë. Kontrollo që preset-i tingëllon kur luan te editori i tij.");
}

} // namespace
} // namespace brovane::sampler

int main(int argc, char** argv)
{
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::setenv("BROVANE_VST_DLL", BROVANE_VST_LIBRARY, 1);
    ::setenv("BROVANE_VST_SILENT", "1", 1);
    // The engine opens its device on the first load: the null endpoint, without a sound server.
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ::setenv("JACK_DEFAULT_SERVER", ("brovane-none-" + std::to_string(::getpid())).c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
