// A progression written by the chord pads into the edited clip, exported with the editor's "Eksporto MIDI" and read
// back by an independent reader (Debian's python3-mido): every written note at its tick, pitch and velocity.
#include "app/chord_pads/pads_panel.h"
#include "app/midi_editor/tests/midi_editor_fixture.h"

#include "testing/screens/scripted_file_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>

#include <unistd.h>

namespace brovane::chord_pads::test {
namespace {

namespace fs = std::filesystem;

TEST(ChordPadsPeer, MidoReadsAWrittenProgressionAtItsTicksAndVelocities)
{
    if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    const auto dir = fs::temp_directory_path() / ("brovane_pads_mido_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    testing::ScriptedFileDialogs dialogs;
    midi_editor::MidiEditorServices services;
    services.fileDialogs = &dialogs;
    midi_editor::test::ClipPage page(4 * 1536, {}, services);
    ASSERT_TRUE(page.state.transport().canOpenChordPads());

    std::vector<formats::ClipNote> written;
    ChordPadsHost host = page.state.transport().chordPadsHost();
    auto insert = host.insertNotes;
    host.insertNotes = [&written, insert](const std::vector<ClipNote>& notes, std::int64_t from, std::int64_t to,
                                          PadOverlap overlap, PadFilter filter) {
        written = insert(notes, from, to, overlap, filter);
        return written;
    };
    ChordPadsPanelState pads(host);
    pads.player = PadPlayer::guitar;
    pads.mode = PadMode::pattern;
    pads.patternId = "strumPop";
    pads.bass = PadBass::rootFifth;
    pads.velocity = 96;
    pads.progression = {0, 1, 2, 3};
    pads.writePads(pads.progression);
    ASSERT_FALSE(written.empty());

    dialogs.answerNext((dir / "pads.mid").string());
    page.state.document().exportMidi();
    std::ofstream(dir / "read.py") << R"(import sys, mido
m = mido.MidiFile(sys.argv[1])
tick = 0
for msg in m.tracks[0]:
    tick += msg.time
    if msg.type == 'note_on' and msg.velocity > 0:
        print('on', tick, msg.note, msg.velocity)
    elif msg.type == 'note_off' or msg.type == 'note_on':
        print('off', tick, msg.note, 0)
)";
    const std::string command = "/usr/bin/python3 " + (dir / "read.py").string() + " " + (dir / "pads.mid").string() +
                                " > " + (dir / "out.txt").string();
    const int status = std::system(command.c_str());
    std::ifstream in(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(dir);
    ASSERT_EQ(status, 0) << text;

    using Event = std::tuple<std::string, std::int64_t, int, int>;
    std::vector<Event> read;
    std::istringstream lines(text);
    for (Event e; lines >> std::get<0>(e) >> std::get<1>(e) >> std::get<2>(e) >> std::get<3>(e);)
        read.push_back(e);
    std::vector<Event> expected;
    for (const formats::ClipNote& note : written) {
        expected.emplace_back("on", note.start, note.pitch, note.velocity);
        expected.emplace_back("off", note.start + note.length, note.pitch, 0);
    }
    std::ranges::sort(read);
    std::ranges::sort(expected);
    EXPECT_EQ(read, expected);
}

} // namespace
} // namespace brovane::chord_pads::test
