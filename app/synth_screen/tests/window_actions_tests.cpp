// The synth window's top-bar actions: Panic, the live view, hiding the bar, the set name and the plug-in window.
#include "app/devices/engine_binding.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"

#include <filesystem>

namespace brovane::synth_screen {
namespace {

using namespace fixture;

TEST_F(SynthScreenTest, PanicSilencesEveryChannelAtThePortAndForgetsHeldKeys)
{
    // Sets up each thing Panic has to end: the sustain, a held key, a sounding iso pad. A running
    // take is there to show that Panic is not recorded.
    auto& s = on();
    s.window().play().parts[0].sound = synth_model::PartSound{"GM.sf2:0"};
    s.keyboard().setSustain(true);
    s.keyboard().keyDown(60);
    s.isoPads().toggle(2);
    s.window().play().recorder().start();
    const auto recordedBefore = s.window().play().recorder().events().size();
    sent.clear();

    s.panic();
    // Each channel gets controller 64 with 0 (sustain up) and then controller 120 (all sound off),
    // 32 messages in all. The comparison is exact, so an added Note Off or another order fails as
    // well.
    Messages expected;
    for (int channel = 0; channel < 16; ++channel) {
        expected.push_back({0xB0 | channel, 64, 0});
        expected.push_back({0xB0 | channel, 120, 0});
    }
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(s.window().play().recorder().events().size(), recordedBefore); // the take keeps what was played
    EXPECT_FALSE(s.keyboard().sustainOn());
    EXPECT_TRUE(s.window().play().heldKeys.empty());
    EXPECT_TRUE(s.window().play().soundingByKey.empty());
    EXPECT_TRUE(s.isoPads().held().empty());
    EXPECT_EQ(s.statusLine(), "Të gjitha notat u ndalën.");
    sent.clear();
    s.keyboard().keyUp(60); // a silenced note sends nothing more
    EXPECT_TRUE(sent.empty());

    // Switching the synth off may send messages of its own, so sent is cleared after it. Panic
    // with the synth off must send nothing.
    s.window().setEngineOn(false);
    sent.clear();
    s.panic();
    EXPECT_TRUE(sent.empty());
}

TEST_F(SynthScreenTest, TheLiveViewKeepsTheCurrentPartAmongTheUppersInUse)
{
    auto& s = make();
    // Three Uppers in use are parts 0 to 2. Part 4 is outside them, so entering the live view
    // falls back to part 0, while part 2 survives leaving and entering again.
    s.keyboard().setUppersInUse(3);
    s.setCurrentPart(4);
    s.toggleLiveMode();
    EXPECT_TRUE(s.liveMode());
    EXPECT_EQ(s.currentPart(), 0);
    s.setCurrentPart(2);
    s.toggleLiveMode();
    s.toggleLiveMode();
    EXPECT_EQ(s.currentPart(), 2);
    s.setCurrentPart(lowerPart);
    s.toggleLiveMode(); // back to editing: the Lower may stay current
    EXPECT_FALSE(s.liveMode());
    EXPECT_EQ(s.currentPart(), lowerPart);
}

TEST_F(SynthScreenTest, TheSlimBarNeedsTheLiveViewAndAHiddenBarThatWasSaved)
{
    auto& s = make();
    EXPECT_EQ(s.currentSynthSetName(), "Set i ri (pa ruajtur)");
    // The name shown is the file name without folder and extension, whatever the letter case of
    // the extension.
    fx.settings.set("synthSetPath", (fx.settings.file().parent_path() / "Dasma.VEXSYNTH").string());
    EXPECT_EQ(s.currentSynthSetName(), "Dasma");

    // The return value is the new state, here hidden. Hiding alone does not bring the slim bar,
    // since the live view is still off.
    EXPECT_TRUE(s.toggleTopBarHidden());
    EXPECT_TRUE(fx.settings.getBool("synthHideTop"));
    EXPECT_FALSE(s.compactTopBarShown());
    s.toggleLiveMode();
    EXPECT_TRUE(s.compactTopBarShown());
    EXPECT_TRUE(shell::AppSettings::load(fx.settings.file()).getBool("synthHideTop"));

    // The settings file cannot be replaced: the flip stands for this session and the status line says so.
    std::filesystem::remove(fx.settings.file());
    std::filesystem::create_directories(fx.settings.file());
    EXPECT_FALSE(s.toggleTopBarHidden());
    EXPECT_FALSE(s.compactTopBarShown());
    // rfind with position 0 tests for the prefix alone; the rest of the message is left open and
    // printed on failure.
    EXPECT_EQ(s.statusLine().rfind("Gabim: ", 0), 0u) << s.statusLine();
}

// Holds the plug-in load open. The service stores the callback instead of loading, and the test
// answers later: a text is an error, an empty optional is success.
struct PluginWindowTest : SynthScreenTest {
    PluginWindowTest()
    {
        services.loadSynthPlugin = [this](std::function<void(std::optional<std::string>)> done) {
            answer = std::move(done);
        };
        services.showPluginEditor = [this](int slot) { editors.push_back(slot); };
    }
    // The callback of the load in progress, empty when none was asked for.
    std::function<void(std::optional<std::string>)> answer;
    // The slots whose editor was opened, in order.
    std::vector<int> editors;
};

TEST_F(PluginWindowTest, AFailedLoadKeepsTheOutputsAndASuccessPlaysThroughThePlugin)
{
    auto& s = make();
    fx.settings.set("midiOut", "Pa-700");
    // Slot 3 holds another plug-in that has to survive both the failed and the successful load of
    // slot 0.
    fx.settings.set("vst", shell::Json{{"3", "/plugins/Strings.vst3|Strings"}});
    s.openSynthPluginWindow();
    ASSERT_TRUE(answer);
    // exchange empties answer before calling it, so the next ASSERT_TRUE proves that a second load
    // was really asked for.
    std::exchange(answer, nullptr)("Moduli VST mungon.");
    EXPECT_EQ(s.statusLine(), "Moduli VST mungon.");
    EXPECT_EQ(fx.settings.getText("midiOut"), "Pa-700");
    EXPECT_EQ(fx.settings.get("vst"), (shell::Json{{"3", "/plugins/Strings.vst3|Strings"}}));
    EXPECT_TRUE(editors.empty());

    s.openSynthPluginWindow();
    ASSERT_TRUE(answer);
    std::exchange(answer, nullptr)(std::nullopt);
    // Success switches the MIDI output to the plug-in host and writes slot 0 as path, bar, name.
    EXPECT_EQ(fx.settings.getText("midiOut"), "Brovane VST");
    EXPECT_EQ(fx.settings.get("vst").value("3", ""), "/plugins/Strings.vst3|Strings");
    EXPECT_EQ(fx.settings.get("vst").value("0", ""), devices::synthPluginPath().string() + "|Brovane Synth");
    EXPECT_EQ(editors, std::vector<int>{0});
    EXPECT_EQ(s.statusLine(), "U hap dritarja e plugin-it. Editori dhe Player-i tani dëgjohen me Brovane Synth.");

    // The answer comes after the window closed: nothing more happens.
    s.openSynthPluginWindow();
    s.dispose();
    std::exchange(answer, nullptr)(std::nullopt);
    EXPECT_EQ(editors.size(), 1u);
}

} // namespace
} // namespace brovane::synth_screen

namespace brovane::synth_screen {
namespace {

using namespace fixture;

TEST_F(SynthScreenTest, AfterTheAudioMidiDialogOnlyWhatChangedIsReapplied)
{
    ports.names = {"Keys", "Pad"};
    fx.settings.set("midiIn", "Keys");
    auto& s = on();
    ASSERT_EQ(audioOpens, 1);
    ASSERT_EQ(s.midiInputs().name(), "Keys");
    // The third field follows bufferFrames: 512 here and 256 after the second dialog. The MIDI
    // input has no place in the signature, which is why changing it leaves the audio output open.
    const std::string before = s.audioSignature();
    EXPECT_EQ(before, "null|48000|512|16|true");

    // A new input: the inputs reopen, the audio output stays.
    s.openAudioMidiSettings([&] { fx.settings.set("midiIn", "Pad"); });
    EXPECT_EQ(audioOpens, 1);
    EXPECT_TRUE(ports.closed["Keys"]);
    EXPECT_EQ(s.midiInputs().name(), "Pad");
    EXPECT_TRUE(s.window().engineOn());

    // A new buffer: a whole restart.
    s.openAudioMidiSettings([&] { fx.settings.set("bufferFrames", 256); });
    EXPECT_EQ(audioOpens, 2);
    EXPECT_TRUE(s.window().engineOn());
    EXPECT_EQ(s.audioSignature(), "null|48000|256|16|true");

    // The synth off: only a redraw.
    s.window().setEngineOn(false);
    // Read after the synth went off, so a higher number later can only come from the dialog's
    // closing.
    const int revision = s.window().revision();
    s.openAudioMidiSettings([&] {
        fx.settings.set("bufferFrames", 1024);
        fx.settings.set("midiIn", "Keys");
    });
    EXPECT_EQ(audioOpens, 2);
    EXPECT_FALSE(s.window().engineOn());
    // midiIn was changed as well, but with the synth off no input is opened.
    EXPECT_EQ(s.midiInputs().openCount(), 0u);
    EXPECT_GT(s.window().revision(), revision);

    // The window closes while the dialog is up: nothing is re-applied.
    on();
    const int opens = audioOpens;
    s.openAudioMidiSettings([&] {
        fx.settings.set("bufferFrames", 128);
        s.dispose();
    });
    EXPECT_EQ(audioOpens, opens);
}

TEST_F(SynthScreenTest, ThePopupsSwitchesStoreAtOnce)
{
    auto& s = make();
    s.mixer().setLockReverb(true);
    s.mixer().setLockDelay(true);
    s.setMasterOnCc7(false);
    // The switches are read from the file, so each setter must have saved without waiting for the
    // popup to close.
    const auto stored = shell::AppSettings::load(fx.settings.file());
    EXPECT_TRUE(stored.getBool("synthLockReverb"));
    EXPECT_TRUE(stored.getBool("synthLockDelay"));
    EXPECT_FALSE(synth_model::SynthMidiMap::fromJson(stored.get("synthMidiMap")).masterOnCc7);
    // With the master switched off controller 7, no other control may take its place.
    EXPECT_FALSE(s.window().play().midiMap().controlForCc(7).has_value());

    // The Breath / AT dialog's first change saves at once, a quick second one waits, and closing saves it.
    const auto storedShape = [&] {
        // Loads the file on each call, so it gives what is on disk at that moment and not the
        // value in use.
        return synth_engine::ControllerResponse::fromJson(
                   shell::AppSettings::load(fx.settings.file()).get("synthControllers"))
            .velShape;
    };
    // The last save is set to this very moment, which would make the next change wait. The 40 must
    // be stored all the same, so opening the dialog has to lift that wait. The 60 comes right
    // behind it and reaches the file when the dialog closes.
    s.window().play().lastControllerSave = fx.uiThread.now();
    s.openControllerSettings([&] {
        s.window().play().updateControllerSettings([](synth_engine::ControllerResponse& r) { r.velShape = 40; });
        EXPECT_EQ(storedShape(), 40);
        s.window().play().updateControllerSettings([](synth_engine::ControllerResponse& r) { r.velShape = 60; });
        EXPECT_EQ(storedShape(), 40);
    });
    EXPECT_EQ(storedShape(), 60);
}

} // namespace
} // namespace brovane::synth_screen
