// Both Style Player recordings as files on disk, read by an independent reader (Debian's python3-mido): the
// division, the one tempo, and the right hand on channel 16 at its ticks.
#include "app/players/style_player_state.h"
#include "app/players/tests/player_test_support.h"
#include "app/shell/translator.h"

#include "testing/list_midi_port.h"
#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace brovane::players {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SaveTo final : public shell::FileDialogs {
  public:
    std::optional<std::string> pickFolder(const std::string&) override { return std::nullopt; }
    std::optional<std::string> pickFile(const std::string&) override { return std::nullopt; }
    std::optional<std::string> pickFiles(const std::string&) override { return std::nullopt; }
    std::optional<std::string> saveFile(const std::string&, const std::string&) override
    {
        auto path = paths.front();
        paths.pop_front();
        return path;
    }
    std::deque<std::string> paths;
};

std::string readWithMido(const fs::path& dir, const fs::path& file)
{
    std::ofstream(dir / "read.py") << R"(import sys, mido
m = mido.MidiFile(sys.argv[1])
print(m.type, m.ticks_per_beat, len(m.tracks))
tick = 0
for msg in m.tracks[0]:
    tick += msg.time
    if msg.type == 'set_tempo':
        print(tick, 'tempo', msg.tempo)
    elif hasattr(msg, 'channel') and msg.channel == 15:
        print(tick, msg.type, getattr(msg, 'note', getattr(msg, 'program', '')))
)";
    const fs::path out = dir / (file.stem().string() + ".txt");
    const std::string command =
        "/usr/bin/python3 " + (dir / "read.py").string() + " '" + file.string() + "' > " + out.string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return status == 0 ? text : "failed: " + text;
}

TEST(StylePlayerPeer, MidoReadsThePlaybackAndTheKeyboardRecordings)
{
    if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    const fs::path dir = fs::temp_directory_path() / ("brovane_style_player_mido_" + std::to_string(::getpid()));
    fs::create_directories(dir);

    testing::ManualUiThread ui;
    shell::Translator translate;
    SaveTo dialogs;
    dialogs.paths = {(dir / "keyboard.mid").string(), (dir / "playback.mid").string()};
    std::vector<devices::MidiMessage> sent;
    devices::MidiListener keyboard;
    StylePlayerDevices d;
    d.listOutputs = [] { return std::vector<std::string>{"Pa4X MIDI OUT"}; };
    d.openOutput = [&sent](std::size_t) { return std::make_unique<testing::ListMidiPort>(sent); };
    d.listInputs = [] { return std::vector<std::string>{"Pa4X MIDI IN"}; };
    d.listen = [&keyboard](int, devices::MidiListener listener) {
        keyboard = std::move(listener);
        return std::function<void()>([] {});
    };
    StylePlayerScreenState state(ui, translate, {"Pop Ballad 2", test::kickStyle(), &dialogs, {}, {}}, std::move(d));
    state.selectInput(0);
    state.setTempo(120);

    state.toggleKeyboardRecording();
    ui.advance(500ms);
    keyboard({0x90, 72, 100});
    ui.advance(500ms);
    keyboard({0x80, 72, 0});
    state.toggleKeyboardRecording();

    state.start();
    ui.advance(200ms);
    state.togglePlaybackRecording();
    ui.advance(300ms);
    keyboard({0x90, 76, 100});
    state.setUpperProgram(48);
    state.setTempo(100);
    state.togglePlaybackRecording();
    state.close();
    ASSERT_FALSE(state.errorText()) << *state.errorText();

    const std::string keyboardText = readWithMido(dir, dir / "keyboard.mid");
    const std::string playbackText = readWithMido(dir, dir / "playback.mid");
    fs::remove_all(dir);
    EXPECT_EQ(keyboardText, "0 480 1\n"
                            "0 tempo 500000\n"
                            "0 program_change 0\n"
                            "480 note_on 72\n"
                            "960 note_off 72\n");
    // The playback's right hand lands at its own tick; the first recorded event is at 0.
    EXPECT_EQ(playbackText.substr(0, playbackText.find('\n', playbackText.find("tempo")) + 1), "0 384 1\n"
                                                                                               "0 tempo 600000\n");
    EXPECT_NE(playbackText.find(" note_on 76\n"), std::string::npos) << playbackText;
    EXPECT_NE(playbackText.find(" program_change 48\n"), std::string::npos) << playbackText;
}

} // namespace
} // namespace brovane::players
