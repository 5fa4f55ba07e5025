// The catalogue's files read by independent readers: libsndfile's sndfile-info reads every demo WAV as 16-bit stereo
// at 32,000 Hz, Python's html.parser finds one row per style and a file in "demo/" behind every player, and
// python3-mido reads a demo's MIDI with the 16 All Notes Off at each element boundary, and FluidSynth renders the
// same sequence with TimGM6mb to the same length within the 2-second tail.
#include "app/analysis/sales_catalogue.h"

#include "app/synth_model/sound_font_bank.h"

#include "testing/fluid_song_render.h"
#include "testing/scratch_folder.h"
#include "testing/sound_usage_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace brovane::analysis {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

struct Catalogue {
    Catalogue()
    {
        bt::writeTree(set, bt::usageSetFiles());
        folder = createCatalogueFolder(scratch.path() / "out", set.string());
        runCatalogueJob({set.string(), folder.string(), {}, {0, 1, 2}, ""},
                        [this](const CatalogueRecord& record) { records.push_back(record); });
    }
    bt::ScratchFolder scratch;
    fs::path set = scratch.path() / "Usage.SET";
    fs::path folder;
    std::vector<CatalogueRecord> records;
};

TEST(CataloguePeer, SndfileReadsEveryDemoAsSixteenBitStereoAt32000Hz)
{
    if (std::system("command -v sndfile-info >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sndfile-programs is not installed";
    Catalogue c;
    ASSERT_EQ(c.records.back().kind, "end");
    int wavs = 0;
    for (const auto& entry : fs::directory_iterator(c.folder / "demo")) {
        const std::string info = output("sndfile-info " + quoted(entry.path()) + " 2>&1");
        EXPECT_NE(info.find("Sample Rate : 32000"), std::string::npos) << info;
        EXPECT_NE(info.find("Channels    : 2"), std::string::npos) << info;
        EXPECT_NE(info.find("Format      : 0x00010002"), std::string::npos) << info; // WAV, PCM 16-bit
        ++wavs;
    }
    EXPECT_EQ(wavs, c.records.back().number);
    EXPECT_GT(wavs, 0);
}

TEST(CataloguePeer, HtmlParserFindsOneRowPerStyleAndEveryPlayersFile)
{
    if (std::system("/usr/bin/python3 -c 'import html.parser' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    Catalogue c;
    const fs::path script = c.scratch.path() / "rows.py";
    std::ofstream(script) << R"(import sys, os, urllib.parse
from html.parser import HTMLParser
class Rows(HTMLParser):
    def __init__(self):
        super().__init__(); self.rows = 0; self.missing = []; self.sources = 0
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'div' and a.get('class') == 'st': self.rows += 1
        if tag == 'audio':
            self.sources += 1
            src = a.get('src', '')
            path = os.path.join(sys.argv[2], urllib.parse.unquote(src))
            if not src.startswith('demo/') or not os.path.isfile(path): self.missing.append(src)
p = Rows(); p.feed(open(sys.argv[1], encoding='utf-8').read())
print(p.rows, p.sources, len(p.missing))
)";
    const std::string result =
        output("/usr/bin/python3 " + quoted(script) + " " + quoted(c.folder / "index.html") + " " + quoted(c.folder));
    EXPECT_EQ(result, "3 " + std::to_string(c.records.back().number) + " 0\n");
}

TEST(CataloguePeer, MidoReadsTheDemoWithAllNotesOffOnEveryChannelAtEachBoundary)
{
    if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    const CatalogueSet set = [] {
        bt::ScratchFolder scratch;
        bt::writeTree(scratch.path() / "Usage.SET", bt::usageSetFiles());
        return readCatalogueSet((scratch.path() / "Usage.SET").string());
    }();
    const auto midi = buildDemoMidi(*set.styles.at(0).demo);
    ASSERT_TRUE(midi);
    bt::ScratchFolder scratch;
    const auto bytes = formats::writeMidiFile(*midi);
    std::ofstream(scratch.path() / "demo.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(scratch.path() / "count.py") << R"(import sys, mido
m = mido.MidiFile(sys.argv[1])
tick = 0; offs = {}
for msg in m.tracks[0]:
    tick += msg.time
    if msg.type == 'control_change' and msg.control == 123: offs.setdefault(tick, set()).add(msg.channel)
print(m.type, m.ticks_per_beat, all(len(c) == 16 for c in offs.values()), len(offs) > 0)
)";
    EXPECT_EQ(
        output("/usr/bin/python3 " + quoted(scratch.path() / "count.py") + " " + quoted(scratch.path() / "demo.mid")),
        "0 " + std::to_string(midi->division) + " True True\n");
}

TEST(CataloguePeer, FluidSynthRendersTheDemoToTheSameLengthWithinTheTail)
{
    const fs::path gm = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!fs::exists(gm))
        GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    bt::ScratchFolder scratch;
    bt::writeTree(scratch.path() / "Usage.SET", bt::usageSetFiles());
    const CatalogueSet set = readCatalogueSet((scratch.path() / "Usage.SET").string());
    const DemoSource& demo = *set.styles.at(1).demo;
    const shell::AppSettings settings(scratch.path() / "s.json");
    const formats::SharedBytes bytes = formats::readFileBytes(gm);
    const auto ours =
        renderStyleDemo(demo, set.index, {synth_model::parseSoundFont("TimGM6mb", bytes.view())}, settings);
    ASSERT_TRUE(ours);
    const double ourSeconds = static_cast<double>(ours->size() - 44) / 4 / kDemoSampleRate;
    const formats::MidiFile mapped = mapDemoSounds(*buildDemoMidi(demo), set.index, settings);
    const std::vector<std::int16_t> theirs = bt::FluidSongRenderer(gm, kDemoSampleRate).render(mapped, demo.tempo);
    const double theirSeconds = static_cast<double>(theirs.size()) / 2 / kDemoSampleRate;
    EXPECT_NEAR(ourSeconds, theirSeconds, 2.0);
    EXPECT_GT(std::count_if(theirs.begin(), theirs.end(), [](std::int16_t v) { return v != 0; }), 0);
}

} // namespace
} // namespace brovane::analysis
