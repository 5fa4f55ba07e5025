// The editor's clip as a Standard MIDI File, read by an independent reader (Debian's python3-mido): one track, the
// meter, drum notes on channel 10 with a repeated note whose note-off comes before the next note-on.
#include "app/midi_editor/tests/midi_editor_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace brovane::midi_editor::test {
namespace {

TEST(MidiEditorPeer, MidoReadsTheClipAsOneTrackWithItsMeterAndDrumChannel)
{
    if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    Pa4xWorkspace set;
    MidiEditorState state(set.page(1, 0)); // Var2 in 6/8, the drum track
    ASSERT_TRUE(state.document().clip());
    state.document().clearNotes();
    state.document().addNotes({EditNote::from({0, 96, 42, 100, 64}), EditNote::from({96, 96, 42, 90, 64})});

    const auto dir = std::filesystem::temp_directory_path() / ("brovane_clip_mido_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<std::uint8_t> bytes = formats::writeMidiFile(state.document().clipAsMidiFile());
    std::ofstream(dir / "clip.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(dir / "read.py") << R"(import sys, mido
m = mido.MidiFile(sys.argv[1])
print(m.type, m.ticks_per_beat, len(m.tracks))
tick = 0
for msg in m.tracks[0]:
    tick += msg.time
    if msg.type == 'time_signature':
        print(tick, 'meter', msg.numerator, msg.denominator)
    elif msg.type in ('note_on', 'note_off'):
        print(tick, msg.type, msg.channel + 1, msg.note)
    elif msg.type == 'end_of_track':
        print(tick, 'end')
)";
    const std::string command = "/usr/bin/python3 " + (dir / "read.py").string() + " " + (dir / "clip.mid").string() +
                                " > " + (dir / "out.txt").string();
    const int status = std::system(command.c_str());
    std::ifstream in(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    ASSERT_EQ(status, 0) << text;
    EXPECT_EQ(text, "1 384 1\n"
                    "0 meter 6 8\n"
                    "0 note_on 10 42\n"
                    "96 note_off 10 42\n"
                    "96 note_on 10 42\n"
                    "192 note_off 10 42\n"
                    "1152 end\n");
}

} // namespace
} // namespace brovane::midi_editor::test
