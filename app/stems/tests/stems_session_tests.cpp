// Chord segments and stems sessions: names, pitch classes, the session file as written and read back, and the
// folder a song's identity gives.
#include "app/shell/safe_write.h"
#include "app/stems/chord_segment.h"
#include "app/stems/stems_session.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace brovane::stems {
namespace {

using Json = nlohmann::ordered_json;

// Chord segments are checked as plain values: label, pitch classes, quality table and JSON form.
// Stems sessions are then checked through real files, with the Sessions fixture pointing
// BROVANE_DATA at a scratch folder and putting six stem files there. A session built in memory is
// written or turned to JSON, edited in one place, stored and read back, so both the reader's
// defaults and its refusals show. The stem files must exist before a read, since a session with a
// missing stem reads as none.
TEST(ChordSegment, LabelsAndPitchClasses)
{
    struct Case {
        int root;
        const char* quality;
        int bass;
        const char* label;
        std::vector<int> classes;
    };
    // Classes come in interval order from the root, not sorted: root 11 with "7" gives 11, 15, 18,
    // 21, which modulo 12 are 11, 3, 6, 9. The bass changes only the label: in the last row 13
    // becomes 1, shown as C#, yet 1 is not among the classes.
    const std::vector<Case> cases = {
        {9, "m", -1, "Am", {9, 0, 4}},
        {7, "7", -1, "G7", {7, 11, 2, 5}},
        {0, "", 4, "C/E", {0, 4, 7}},
        {0, "", 0, "C", {0, 4, 7}},         // a bass equal to the root adds no slash
        {0, "", -3, "C", {0, 4, 7}},        // any negative bass adds none
        {11, "7", -1, "B7", {11, 3, 6, 9}}, // wraps past B
        {10, "maj7", -1, "Bbmaj7", {10, 2, 5, 9}},
        {0, "6", -1, "C6", {0, 4, 7}},     // unknown quality: shown as written, sounds as a major triad
        {-1, "m7", 4, "N", {}},            // no chord whatever quality and bass say
        {14, "m", 13, "Dm/C#", {2, 5, 9}}, // a hand-edited root above 11 is its pitch class
    };
    for (const auto& c : cases) {
        const ChordSegment segment{0.0, 1.0, c.root, c.quality, c.bass};
        EXPECT_EQ(segment.label(), c.label) << c.label;
        EXPECT_EQ(segment.pitchClasses(), c.classes) << c.label;
    }
    // Times are shown with two decimals, so 1.5 is padded to 1.50 and 3.254 becomes 3.25.
    EXPECT_EQ((ChordSegment{1.5, 3.254, 9, "m", -1}).toString(), "1.50-3.25 Am");
}

TEST(ChordSegment, QualityTableAndFamilies)
{
    // The checks go by index, so reordering the table or adding a quality fails here. Intervals
    // are semitones above the root.
    const auto& table = chordQualities();
    ASSERT_EQ(table.size(), 9u);
    EXPECT_EQ(table[0].name, "");
    EXPECT_EQ(table[4].name, "m7");
    EXPECT_EQ(table[8].intervals, (std::vector<int>{0, 2, 7}));
    EXPECT_DOUBLE_EQ(table[6].weight, 0.94);
    // Both predicates are asked for each quality, so one that counted as major and minor at once
    // would fail. "aug" goes with the major family and "dim" with the minor.
    for (const char* major : {"", "7", "maj7", "aug"})
        EXPECT_TRUE(isMajorQuality(major) && !isMinorQuality(major)) << major;
    for (const char* minor : {"m", "m7", "dim"})
        EXPECT_TRUE(isMinorQuality(minor) && !isMajorQuality(minor)) << minor;
    // A suspended chord has no third, so it belongs to neither family and callers can't treat "not
    // major" as minor.
    for (const char* suspended : {"sus4", "sus2"})
        EXPECT_FALSE(isMajorQuality(suspended) || isMinorQuality(suspended)) << suspended;
    // Spelling is mixed: 3, 8 and 10 are flats (Eb, Ab, Bb), while 1 is C#, as the label cases
    // above show.
    EXPECT_EQ(rootNames[3], "Eb");
    EXPECT_EQ(rootNames[8], "Ab");
}

TEST(ChordSegment, JsonFormAndReading)
{
    // 0.5 and 2.25 are exact in binary, so the text stays short and the round trip can be compared
    // for equality.
    const ChordSegment segment{0.5, 2.25, 2, "sus4", 9};
    EXPECT_EQ(segment.toJson().dump(), R"({"start":0.5,"end":2.25,"root":2,"quality":"sus4","bass":9})");
    EXPECT_EQ(ChordSegment::fromJson(segment.toJson()), segment);

    struct Case {
        const char* json;
        bool reads;
        ChordSegment expected;
    };
    // Start, end and root must be numbers. Quality and bass may be missing or null and then read
    // as "" and -1, but a quality of another type throws. Fractions are cut, not rounded: 5.9
    // reads as 5 and 3.7 as 3.
    const std::vector<Case> cases = {
        {R"({"start":0,"end":1,"root":5})", true, {0, 1, 5, "", -1}},
        {R"({"start":0,"end":1,"root":5.9,"bass":null,"quality":null})", true, {0, 1, 5, "", -1}},
        {R"({"start":0,"end":1,"root":-1,"bass":3.7})", true, {0, 1, -1, "", 3}},
        {R"({"end":1,"root":5})", false, {}},
        {R"({"start":0,"end":"1","root":5})", false, {}},
        {R"({"start":0,"end":1,"root":"C"})", false, {}},
        {R"({"start":0,"end":1,"root":0,"quality":7})", false, {}},
        {R"([0,1,5])", false, {}},
    };
    for (const auto& c : cases) {
        // Rows that must throw leave the expected segment at its default, and it isn't looked at.
        if (c.reads)
            EXPECT_EQ(ChordSegment::fromJson(Json::parse(c.json)), c.expected) << c.json;
        else
            EXPECT_ANY_THROW(ChordSegment::fromJson(Json::parse(c.json))) << c.json;
    }
}

// A data folder of its own, with one stored session.
struct Sessions : ::testing::Test {
    testing::ScratchFolder scratch;
    // Stays empty when BROVANE_DATA was not set, and TearDown then removes the variable instead of
    // setting it to an empty text.
    std::string oldData;
    std::filesystem::path folder;

    void SetUp() override
    {
        // The environment belongs to the whole process, so the old value is kept before it is
        // replaced; otherwise later tests would see a scratch folder that is gone.
        if (const char* data = std::getenv("BROVANE_DATA"))
            oldData = data;
        ::setenv("BROVANE_DATA", (scratch / "data").c_str(), 1);
        // The name need not be a digest: the reader accepts a session in a folder whose name does
        // not match its source.
        folder = scratch / "data" / "Stems" / "0123";
        std::filesystem::create_directories(folder);
        // One byte per stem is enough, because a read succeeds on these files although the session
        // claims 88200 frames.
        for (const char* file : {"vocals.f32", "drums.f32", "bass.f32", "piano.f32", "guitar.f32", "other.f32"})
            std::ofstream(folder / file) << "x";
    }
    void TearDown() override
    {
        if (oldData.empty())
            ::unsetenv("BROVANE_DATA");
        else
            ::setenv("BROVANE_DATA", oldData.c_str(), 1);
    }

    // A consistent session without chords: 2.0 seconds at 44100 frames a second are 88200 frames.
    // Rate and mix are left at their defaults, and only the guitar, index 4, is marked quiet.
    StemsSession session() const
    {
        StemsSession s;
        s.source = "/songs/Këngë.wav";
        s.folder = folder;
        s.frames = 88200;
        s.seconds = 2.0;
        const StemKind kinds[] = {StemKind::vocals, StemKind::drums,  StemKind::bass,
                                  StemKind::piano,  StemKind::guitar, StemKind::other};
        const char* labels[] = {"Vocal", "Drums", "Bass", "Acc 1", "Acc", "Acc 2"};
        for (int i = 0; i < 6; ++i)
            s.stems.push_back(StemInfo{kinds[i], labels[i], stemFileName(kinds[i]), 0.1 * i, i == 4});
        return s;
    }

    // These two go round writeStemsSession, so a test can change the JSON between them and put on
    // disk a file the writer would not produce.
    static Json stored(const StemsSession& s) { return Json::parse(stemsSessionJson(s)); }
    void store(const Json& json) const { shell::writeFileSafely(stemsSessionFile(folder), json.dump()); }
};

TEST_F(Sessions, WrittenCompactInKeyOrderAndReadBack)
{
    StemsSession s = session();
    // In order: chords, beats, tempo, tuning, key, minor and downbeat. The values differ from the
    // defaults, so a field lost on the way shows up in the comparison below.
    s.scan = ChordScan{{{0, 1.5, 9, "m", -1}, {1.5, 3, 0, "", 4}}, {0.5, 1.0, 1.5}, 120.0, -12.5, 9, true, 2};
    writeStemsSession(s);
    const std::string text = shell::readWholeFile(stemsSessionFile(folder));
    // rfind from position 0 can match only at the start, which makes this a prefix test. It pins
    // the key order, the absence of spaces and the ë written as itself, not as an escape.
    EXPECT_EQ(text.rfind(R"({"version":1,"source":"/songs/Këngë.wav","rate":44100,"frames":88200,"mix":"mix.f32",)"
                         R"("seconds":2.0,"stems":[{"kind":"vocals","label":"Vocal","file":"vocals.f32","level":0.0,)"
                         R"("quiet":false},)",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(R"("chords":{"tempo":120.0,"tuning":-12.5,"key":9,"minor":true,"beats":[0.5,1.0,1.5],)"
                        R"("downbeat":2,"list":[{"start":0.0,"end":1.5,"root":9,"quality":"m","bass":-1},)"),
              std::string::npos)
        << text;
    // A finished write leaves no temporary file beside the session.
    EXPECT_FALSE(std::filesystem::exists(stemsSessionFile(folder).string() + ".tmp"));

    // The folder is not among the keys written, so the reader has to take it from the path it was
    // given.
    const auto back = readStemsSession(folder);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->source, s.source);
    EXPECT_EQ(back->folder, folder);
    EXPECT_EQ(back->frames, 88200);
    EXPECT_EQ(back->stems, s.stems);
    EXPECT_EQ(back->scan, s.scan);
}

TEST_F(Sessions, PythonReadsTheFileWithItsKeysInOrder)
{
    // This session has no scan, and the key list expected below therefore has no "chords": the
    // writer leaves the key out.
    writeStemsSession(session());
    // Joining a Python dict joins its keys in the order they stood in the file, so another JSON
    // reader confirms the order.
    const std::string command = "/usr/bin/python3 -c \"import json,sys; d=json.load(open(sys.argv[1], "
                                "encoding='utf-8')); print(','.join(d)); print(','.join(d['stems'][3]))\" '" +
                                stemsSessionFile(folder).string() + "'";
    // pclose is the deleter, so the pipe is closed and the child waited for on an early return
    // too.
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    ASSERT_TRUE(pipe);
    char buffer[512] = {};
    // fread goes on until the buffer is full or the output ends, so one call gets both lines; the
    // last byte stays zero.
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe.get());
    EXPECT_EQ(std::string(buffer, n), "version,source,rate,frames,mix,seconds,stems\nkind,label,file,level,quiet\n");
}

TEST_F(Sessions, EditedFilesReadAsTheirFieldsSay)
{
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        std::function<void(const StemsSession&)> check;
    };
    // Missing optional values get defaults, fractions are cut, and only a JSON boolean can be
    // true: "true" as a string and 1 as a number both read as false.
    const std::vector<Case> cases = {
        {"no chords", [](Json& j) { j.erase("chords"); }, [](const StemsSession& s) { EXPECT_FALSE(s.scan); }},
        {"chords null", [](Json& j) { j["chords"] = nullptr; }, [](const StemsSession& s) { EXPECT_FALSE(s.scan); }},
        {"downbeat missing", [](Json& j) { j["chords"].erase("downbeat"); },
         [](const StemsSession& s) { EXPECT_EQ(s.scan->downbeat, -1); }},
        {"segment without quality and bass",
         [](Json& j) { j["chords"]["list"] = Json::parse(R"([{"start":0,"end":2,"root":7}])"); },
         [](const StemsSession& s) {
             EXPECT_EQ(s.scan->chords.at(0), (ChordSegment{0, 2, 7, "", -1}));
         }},
        {"quiet as a string", [](Json& j) { j["stems"][0]["quiet"] = "true"; },
         [](const StemsSession& s) { EXPECT_FALSE(s.stems[0].quiet); }},
        {"minor as a number", [](Json& j) { j["chords"]["minor"] = 1; },
         [](const StemsSession& s) { EXPECT_FALSE(s.scan->minor); }},
        {"rate and frames as floats",
         [](Json& j) {
             j["rate"] = 44100.0;
             // The base has 88200 frames, so 44100 can only come from this edit, with the .9 cut
             // off.
             j["frames"] = 44100.9;
         },
         [](const StemsSession& s) {
             EXPECT_EQ(s.rate, 44100);
             EXPECT_EQ(s.frames, 44100);
         }},
        {"key truncated", [](Json& j) { j["chords"]["key"] = 4.8; },
         [](const StemsSession& s) { EXPECT_EQ(s.scan->key, 4); }},
    };
    StemsSession base = session();
    // The edits reach into "chords", so the base needs a scan: erasing a key from a missing, hence
    // null, value would throw. Downbeat and key are 0, unlike the -1 and 4 expected after the
    // edits.
    base.scan = ChordScan{{{0, 2, 0, "", -1}}, {0.5}, 100.0, 0.0, 0, false, 0};
    for (const auto& c : cases) {
        // Fresh JSON for each case keeps one edit from carrying over into the next.
        Json json = stored(base);
        c.edit(json);
        store(json);
        const auto read = readStemsSession(folder);
        // The checks dereference the result, so a failed read must stop the test here.
        ASSERT_TRUE(read) << c.name;
        c.check(*read);
    }
}

TEST_F(Sessions, DamagedOrForeignFilesGiveNone)
{
    // Each edit spoils one thing in a file that otherwise reads. Being inside the folder is not
    // enough for a stem: drums.f32 exists there, yet the vocals entry may not name it.
    const std::vector<std::pair<const char*, std::function<void(Json&)>>> cases = {
        {"kind strings", [](Json& j) { j["stems"][1]["kind"] = "strings"; }},
        {"file outside the folder", [](Json& j) { j["stems"][0]["file"] = "../../secret.f32"; }},
        {"absolute file", [](Json& j) { j["stems"][0]["file"] = "/etc/passwd"; }},
        {"another stem's file", [](Json& j) { j["stems"][0]["file"] = "drums.f32"; }},
        {"mix elsewhere", [](Json& j) { j["mix"] = "../mix.f32"; }},
        {"stems not an array", [](Json& j) { j["stems"] = Json::object(); }},
        {"level a string", [](Json& j) { j["stems"][2]["level"] = "0.5"; }},
        {"source missing", [](Json& j) { j.erase("source"); }},
        {"seconds a string", [](Json& j) { j["seconds"] = "2"; }},
        {"chords list missing",
         [](Json& j) { j["chords"] = Json::parse(R"({"tempo":1,"tuning":0,"key":0,"beats":[]})"); }},
        {"top level an array",
         [](Json& j) {
             j = Json::array({1, 2});
         }},
        // Deeper than any file of ours: refused before it is built, since a copy walks it once per level.
        {"a value nested 66 deep",
         [](Json& j) {
             // The innermost array is one level, 64 wraps make 65, and the top-level object is the
             // 66th.
             Json deep = Json::array();
             for (int i = 0; i < 64; ++i)
                 deep = Json::array({std::move(deep)});
             j["extra"] = std::move(deep);
         }},
    };
    for (const auto& [name, edit] : cases) {
        Json json = stored(session());
        edit(json);
        store(json);
        EXPECT_FALSE(readStemsSession(folder)) << name;
    }
    // Text that does not parse must give an empty result too; an exception escaping the reader
    // would fail the test.
    shell::writeFileSafely(stemsSessionFile(folder), "{\"version\":1,\"source\":");
    EXPECT_FALSE(readStemsSession(folder)) << "cut short";
    shell::writeFileSafely(stemsSessionFile(folder), std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_FALSE(readStemsSession(folder)) << "nested 100,000 deep";

    // A deleted stem makes the song count as not separated; a deleted mix does not matter.
    writeStemsSession(session());
    // The mix file was never created by SetUp, so this read already shows that it isn't needed.
    EXPECT_TRUE(readStemsSession(folder));
    std::filesystem::remove(folder / "guitar.f32");
    EXPECT_FALSE(readStemsSession(folder));
    EXPECT_FALSE(readStemsSession(scratch / "nowhere"));
}

// Gets the digest from the command-line tool, apart from the code under test. The text goes
// through a file, so its "|" never reaches the shell. On failure the result is empty, which no
// real folder name equals.
std::string sha1sum(const std::string& text)
{
    testing::ScratchFolder scratch;
    std::ofstream(scratch / "identity", std::ios::binary) << text;
    const std::string command = "sha1sum '" + (scratch / "identity").string() + "'";
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    char digest[41] = {};
    // The tool prints the file name after the digest; only the 40 hex digits are read.
    if (!pipe || std::fread(digest, 1, 40, pipe.get()) != 40)
        return {};
    return std::string(digest, 40);
}

TEST_F(Sessions, FolderNameIsTheDigestOfPathSizeAndTime)
{
    const auto song = scratch / "Songs" / "Song.wav";
    std::filesystem::create_directories(song.parent_path());
    std::ofstream(song, std::ios::binary) << "twelve bytes";
    // The identity holds milliseconds, cut from the microseconds: 1700000000 s and 123456 µs give
    // 1700000000123.
    const timeval times[2] = {{1700000000, 123456}, {1700000000, 123456}};
    ASSERT_EQ(::utimes(song.c_str(), times), 0);

    const std::string identity = stemsIdentityText(song);
    EXPECT_EQ(identity, song.string() + "|12|1700000000123");
    const auto folderName = stemsFolderFor(song);
    EXPECT_EQ(folderName.parent_path(), scratch / "data" / "Stems");
    // The folder name keeps the first 32 of the 40 digits.
    EXPECT_EQ(folderName.filename().string(), sha1sum(identity).substr(0, 32));

    // The same file through other path texts maps to the same folder; letter case names another file here.
    const auto cwd = std::filesystem::current_path();
    // Relative paths resolve against the working directory, which is shared by the process and so
    // is put back right after the two checks.
    std::filesystem::current_path(scratch.path());
    EXPECT_EQ(stemsFolderFor("Songs/./Song.wav"), folderName);
    EXPECT_EQ(stemsFolderFor("Songs/../Songs//Song.wav"), folderName);
    std::filesystem::current_path(cwd);
    std::filesystem::copy_file(song, scratch / "Songs" / "song.wav");
    std::filesystem::copy_file(song, scratch / "Song.wav");
    // With size and time equal to the original's, only the path can make the folders differ.
    ASSERT_EQ(::utimes((scratch / "Songs" / "song.wav").c_str(), times), 0);
    ASSERT_EQ(::utimes((scratch / "Song.wav").c_str(), times), 0);
    EXPECT_NE(stemsFolderFor(scratch / "Songs" / "song.wav"), folderName);
    EXPECT_NE(stemsFolderFor(scratch / "Song.wav"), folderName) << "a copy elsewhere";

    // Contents and size stay the same here, so the time alone changes the folder.
    const timeval touched[2] = {{1700000001, 0}, {1700000001, 0}};
    ASSERT_EQ(::utimes(song.c_str(), touched), 0);
    EXPECT_NE(stemsFolderFor(song), folderName) << "touching gives a new folder";
    // A missing file has no size or time to build an identity from, so the call throws and gives
    // no folder.
    EXPECT_THROW(stemsFolderFor(scratch / "gone.wav"), std::filesystem::filesystem_error);
}

} // namespace
} // namespace brovane::stems
