// The marked file that song to style writes, read by an independent reader (Debian's python3-mido).
#include "app/style_ops/song_style.h"

#include "testing/song_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace brovane::style_ops {
namespace {

TEST(SongStylePeer, MidoReadsTheMarkedFileAsWritten)
{
    if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    const SongStyleResult result = styleFromSong(testing::twelveChannelSong());
    const auto dir = std::filesystem::temp_directory_path() / ("brovane_song_mido_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<std::uint8_t> bytes = formats::writeMidiFile(result.midiFile);
    std::ofstream(dir / "song.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(dir / "dump.py") << R"(import sys, mido
m = mido.MidiFile(sys.argv[1])
print(m.type, m.ticks_per_beat, len(m.tracks))
for t in m.tracks:
    tick = 0
    for msg in t:
        tick += msg.time
        print(tick, ' '.join('%d' % x for x in msg.bytes()))
)";
    const std::string cmd = "/usr/bin/python3 " + (dir / "dump.py").string() + " " + (dir / "song.mid").string() +
                            " > " + (dir / "out.txt").string();
    const int status = std::system(cmd.c_str());
    std::ifstream in(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    ASSERT_EQ(status, 0) << text;

    // Meta events come as their file bytes: FF, type, length, data.
    std::string expected = "0 384 1\n";
    for (const formats::MidiEvent& e : result.midiFile.tracks.at(0).events) {
        std::string line = std::to_string(e.tick) + " " + std::to_string(e.status);
        if (e.isMeta())
            line += " " + std::to_string(e.metaType) + " " + std::to_string(e.data.size());
        for (const int d : e.data)
            line += " " + std::to_string(d);
        expected += line + "\n";
    }
    EXPECT_EQ(text, expected);
    EXPECT_GT(result.midiFile.tracks.at(0).events.size(), 1000u);
}

} // namespace
} // namespace brovane::style_ops
