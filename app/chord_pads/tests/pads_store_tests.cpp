/*
 * Checks how the chord pads' JSON file is read and written, using a real file on disk. Each test
 * begins and ends with an emptied folder, so the file itself is the only state, and the fixture
 * holds none. Tests plant raw text with store, go through the library's load, save and delete
 * calls, then judge the return values, the raw bytes from stored, or the copies found by
 * keptAside. A save or delete answers with an empty optional when it worked and with a message
 * when it did not.
 */
#include "app/chord_pads/pads_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

namespace brovane::chord_pads {
namespace {

namespace fs = std::filesystem;
using Q = PadQuality;

class PadsStore : public ::testing::Test {
  protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    // Empties the whole folder and not just the JSON file, because copies kept aside, the Python
    // script and its output land there too. That is only acceptable while the folder belongs to
    // this test process alone, which the first test checks.
    static void clear()
    {
        const fs::path file = chordPadsFile();
        // With the error code, a folder that cannot be opened gives an empty loop and not an
        // exception, so SetUp also works before the folder exists.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(file.parent_path(), ec))
            fs::remove_all(entry.path(), ec);
    }
    // Binary mode keeps the bytes exactly as given, which the invalid-text cases need. The
    // temporary stream closes at the end of the statement, so the text is on disk before the next
    // call reads it.
    static void store(const std::string& text) { std::ofstream(chordPadsFile(), std::ios::binary) << text; }
    static std::string stored()
    {
        // A file that is missing reads as an empty string here, since the iterators meet the end
        // at once.
        std::ifstream in(chordPadsFile(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Matches on the ".bad-" part of the name only, so the tests do not depend on what surrounds
    // it. Unlike clear, this throws if the folder is missing.
    static std::vector<fs::path> keptAside()
    {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(chordPadsFile().parent_path()))
            if (entry.path().filename().string().find(".bad-") != std::string::npos)
                out.push_back(entry.path());
        return out;
    }
};

TEST_F(PadsStore, TestModeKeepsTheFileInAFolderOfItsOwn)
{
    const fs::path file = chordPadsFile();
    // The process id keeps test programs that run at the same time on different files.
    EXPECT_EQ(file.filename(), "brovane_prove_chordpads_" + std::to_string(::getpid()) + ".json");
    // If the file lay directly in the temporary folder, clear would delete the files of every
    // other program there.
    EXPECT_NE(file.parent_path(), fs::temp_directory_path());
    struct stat info {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions:
    // everything for the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PadsStore, NoFileGivesNothingAndClosingWritesOnlyTheSession)
{
    EXPECT_EQ(readLastPads(), std::nullopt);
    EXPECT_TRUE(readLastProgression().empty());
    EXPECT_EQ(readStoredFeel(), std::nullopt);
    EXPECT_TRUE(loadPadSets().empty());
    EXPECT_TRUE(loadUserChordPatterns().empty());
    StrumFeel feel;
    feel.accent = 40;
    // The repeated 4 is deliberate: a progression may play one pad twice, so duplicates must
    // survive the round trip.
    EXPECT_EQ(saveLastSession(defaultPadChords(), feel, {0, 4, 4}), std::nullopt);
    const Json written = Json::parse(stored());
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    // Sorted keys would put "feel" first, so this also shows that Json keeps the order of
    // insertion. No empty "sets" or "patterns" key is added by a session save.
    EXPECT_EQ(keys, (std::vector<std::string>{"last", "lastProgression", "feel"}));
    EXPECT_EQ(stored().find(' '), std::string::npos);
    EXPECT_EQ(sixteenPadChords(*readLastPads()), defaultPadChords());
    EXPECT_EQ(readLastProgression(), (std::vector<int>{0, 4, 4}));
    EXPECT_EQ(readStoredFeel(), feel);
}

TEST_F(PadsStore, DefaultPadsAreTheSixteenChordsOfTheGrid)
{
    const auto pads = defaultPadChords();
    std::vector<std::string> symbols;
    for (const auto& pad : pads) {
        // Stops the test before an empty pad is dereferenced on the next line.
        ASSERT_TRUE(pad);
        symbols.push_back(pad->symbol());
    }
    EXPECT_EQ(symbols, (std::vector<std::string>{"Am", "Dm", "E7", "G", "C", "F", "Bdim", "Am7", "Dm7", "E7/b9",
                                                 "Fmaj7", "G7", "C7", "A7", "Bb", "E"}));
}

TEST_F(PadsStore, LastPadsKeepTheirPositions)
{
    Json ten = Json::array();
    for (int i = 0; i < 10; ++i)
        ten.push_back(chordToJson(Chord(i)));
    // Three entries that are no chord: a bare number, an object whose root is text, and null. Each
    // must become an empty pad in its place; if they were dropped, Chord(9) would slide from pad 9
    // to pad 6.
    ten[3] = 7;
    ten[4] = Json{{"r", "x"}};
    ten[5] = nullptr;
    store(Json{{"last", ten}}.dump());
    const auto pads = sixteenPadChords(*readLastPads());
    EXPECT_EQ(pads[2], Chord(2));
    EXPECT_EQ(pads[3], std::nullopt);
    EXPECT_EQ(pads[4], std::nullopt);
    EXPECT_EQ(pads[5], std::nullopt);
    EXPECT_EQ(pads[9], Chord(9));
    for (std::size_t i = 10; i < 16; ++i)
        EXPECT_EQ(pads[i], std::nullopt);

    Json twenty = Json::array();
    for (int i = 0; i < 20; ++i)
        twenty.push_back(chordToJson(Chord(i % 12, Q::min)));
    store(Json{{"last", twenty}}.dump());
    // Reading keeps all twenty stored entries; only sixteenPadChords cuts or fills the list to
    // sixteen. Pad 15 was built from 15 % 12 = 3.
    EXPECT_EQ(readLastPads()->size(), 20u);
    EXPECT_EQ(sixteenPadChords(*readLastPads())[15], Chord(3, Q::min));
    // An object under "last" is no list, yet the progression beside it still reads. There the
    // text, the 2.5 and the -1 are dropped and the rest close up, since order matters in it and
    // position does not; 20 stays although it lies beyond the sixteen pads.
    store(R"({"last": {"0": 1}, "lastProgression": [3, 20, "x", 5, 2.5, -1]})");
    EXPECT_EQ(readLastPads(), std::nullopt);
    EXPECT_EQ(readLastProgression(), (std::vector<int>{3, 20, 5}));
}

TEST_F(PadsStore, ChordEntriesReadWhatTheyCan)
{
    // Root 14 wraps to 2, the unknown quality falls back to maj, the second "7" and the unknown
    // "add9" go, and a bass equal to the root counts as no bass.
    EXPECT_EQ(chordFromJson(Json::parse(R"({"r": 14, "q": "minor", "t": ["7", "7", "add9"], "b": 2})")),
              Chord(2, Q::maj, {"7"}));
    EXPECT_EQ(chordFromJson(Json::parse(R"({"r": -1})")), Chord(11));
    // Extensions and bass of the wrong kind are ignored and the chord survives. Only a root that
    // is no whole number, or an entry that is no object, loses the whole chord, as the next two
    // lines show.
    EXPECT_EQ(chordFromJson(Json::parse(R"({"r": 2, "q": "sus2", "t": "7", "b": "E"})")), Chord(2, Q::sus2));
    EXPECT_EQ(chordFromJson(Json::parse(R"({"r": 2.5})")), std::nullopt);
    EXPECT_EQ(chordFromJson(Json::parse(R"([2])")), std::nullopt);
    const Chord slash(10, Q::maj, {"7", "b9"}, 2);
    // Key order is part of the expected text. "b" is written only for a slash chord, while "t" is
    // written even when it is empty.
    EXPECT_EQ(chordToJson(slash).dump(), R"({"r":10,"q":"maj","t":["7","b9"],"b":2})");
    EXPECT_EQ(chordToJson(Chord(0)).dump(), R"({"r":0,"q":"maj","t":[]})");
    EXPECT_EQ(chordFromJson(chordToJson(slash)), slash);
}

TEST_F(PadsStore, FilesThatDoNotReadGiveDefaultsAndAreKeptAside)
{
    // Covers valid JSON that is not an object, JSON that breaks off early, and bytes that are not
    // UTF-8.
    for (const std::string text :
         {"[]", "null", "", "{\"last\": [", "\xff\xfe{}", "{\"sets\": {\"A\": [{\"r\": 1}]}"}) {
        // Without this, the copy kept aside by the previous text would be counted again.
        clear();
        store(text);
        EXPECT_EQ(readLastPads(), std::nullopt) << text;
        EXPECT_TRUE(loadPadSets().empty()) << text;
        EXPECT_EQ(savePadSet("New", defaultPadChords()), std::nullopt);
        const auto aside = keptAside();
        ASSERT_EQ(aside.size(), 1u) << text;
        std::ifstream in(aside.front(), std::ios::binary);
        // The copy must hold the user's bytes unchanged, so that nothing in an unreadable file is
        // lost when the new one replaces it.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), text);
        ASSERT_EQ(loadPadSets().size(), 1u);
        // The file reads now: the next write keeps nothing else aside.
        EXPECT_EQ(deletePadSet("New"), std::nullopt);
        EXPECT_EQ(keptAside().size(), 1u);
    }
}

TEST_F(PadsStore, AFailedWriteIsReported)
{
    // A directory in the file's place makes the write fail whoever runs the test; permission bits
    // would not stop root.
    fs::create_directory(chordPadsFile());
    const auto failure = savePadSet("A", defaultPadChords());
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find(chordPadsFile().filename().string()), std::string::npos);
    // The failed save must leave what it found in place, neither moving it aside nor replacing it.
    EXPECT_TRUE(fs::is_directory(chordPadsFile()));
}

TEST_F(PadsStore, SetsKeepTheirOrderAndOtherKeysPassThrough)
{
    store(R"({"future": {"x": [1, 2]}, "sets": {"Old": [null, {"r": 4}]}})");
    PadChords pads{};
    pads[0] = Chord(0, Q::maj, {"7"});
    EXPECT_EQ(savePadSet("Blues", pads), std::nullopt);
    // Saving under a name that exists replaces the set where it stands, so "Old" stays ahead of
    // "Blues" though it was written later.
    EXPECT_EQ(savePadSet("Old", defaultPadChords()), std::nullopt);
    const auto sets = loadPadSets();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].first, "Old");
    EXPECT_EQ(sixteenPadChords(sets[0].second), defaultPadChords());
    EXPECT_EQ(sets[1].first, "Blues");
    // Empty pads are stored as well: one chord among sixteen pads still gives sixteen entries,
    // which keeps the positions.
    EXPECT_EQ(sets[1].second.size(), 16u);
    EXPECT_EQ(sets[1].second[0], pads[0]);
    EXPECT_EQ(Json::parse(stored())["future"], Json::parse(R"({"x": [1, 2]})"));

    // Deleting what is not there still writes the file (compactly).
    store(R"({"future": 1,   "sets": {"Old": []}})");
    EXPECT_EQ(deletePadSet("Missing"), std::nullopt);
    EXPECT_EQ(stored(), R"({"future":1,"sets":{"Old":[]}})");
    EXPECT_EQ(deletePadSet("Old"), std::nullopt);
    EXPECT_TRUE(loadPadSets().empty());
}

TEST_F(PadsStore, ValuesOfTheWrongKindAreAbsent)
{
    store(R"({"sets": [1, 2], "patterns": "none", "feel": [1]})");
    EXPECT_TRUE(loadPadSets().empty());
    EXPECT_TRUE(loadUserChordPatterns().empty());
    EXPECT_EQ(readStoredFeel(), std::nullopt);
    // Saving replaces a value of the wrong kind with a proper one, so a damaged "sets" or
    // "patterns" does not block later saves.
    EXPECT_EQ(savePadSet("A", defaultPadChords()), std::nullopt);
    ChordPattern mine = builtInChordPatterns()[0];
    mine.id = "u:Mine";
    EXPECT_EQ(saveUserPattern(mine), std::nullopt);
    EXPECT_EQ(loadPadSets().size(), 1u);
    ASSERT_EQ(loadUserChordPatterns().size(), 1u);
    store(R"({"sets": {"A": 5, "B": [{"r": 1}]}})");
    const auto sets = loadPadSets();
    ASSERT_EQ(sets.size(), 2u);
    // A set whose value is no list keeps its name and place and loads with no pads, whereas an
    // unreadable pattern is left out of the list altogether.
    EXPECT_TRUE(sets[0].second.empty());
    EXPECT_EQ(sets[1].second, (std::vector<std::optional<Chord>>{Chord(1)}));
}

TEST_F(PadsStore, UserPatternsLoadInOrderWithoutTheBadOnes)
{
    // Only "u:B" is bad, because Z is not a step letter; digits are valid steps.
    store(R"({"patterns": {"u:A": {"id": "u:A", "name": "A", "steps": "DUDU"},
                           "u:B": {"id": "u:B", "name": "B", "steps": "DZ"},
                           "u:C": {"id": "u:C", "name": "C", "steps": "0123456789"}}})");
    auto patterns = loadUserChordPatterns();
    ASSERT_EQ(patterns.size(), 2u);
    EXPECT_EQ(patterns[0].id, "u:A");
    EXPECT_EQ(patterns[1].id, "u:C");
    patterns[0].steps = "D-D-";
    EXPECT_EQ(saveUserPattern(patterns[0]), std::nullopt);
    EXPECT_EQ(deleteUserPattern("u:C"), std::nullopt);
    patterns = loadUserChordPatterns();
    ASSERT_EQ(patterns.size(), 1u);
    EXPECT_EQ(patterns[0].steps, "D-D-");
    // The skipped pattern is still in the file after a save and a delete, so loading without it
    // does not erase it.
    EXPECT_NE(stored().find("u:B"), std::string::npos);
}

TEST_F(PadsStore, PythonReadsTheFile)
{
    // Skips where the interpreter is missing or cannot import json, so that the test fails only
    // over the file's contents.
    if (std::system("/usr/bin/python3 -c 'import json' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    PadChords pads = defaultPadChords();
    // The empty pad must reach Python as None, and the slash chord on pad 9 carries all four chord
    // keys for the script to print.
    pads[2] = std::nullopt;
    pads[9] = Chord(10, Q::maj, {"7"}, 2);
    ASSERT_EQ(savePadSet("\u00C7ifteli", pads), std::nullopt);
    ASSERT_EQ(saveLastSession(pads, StrumFeel{}, {9, 1}), std::nullopt);
    const fs::path dir = chordPadsFile().parent_path();
    // The temporary stream closes here, so the script is complete on disk before Python starts.
    std::ofstream(dir / "read.py") << R"(import json, sys
d = json.load(open(sys.argv[1], encoding='utf-8'))
for name, chords in d['sets'].items():
    print(name, len(chords), chords[2], chords[9]['r'], chords[9]['q'], ','.join(chords[9]['t']), chords[9]['b'])
print(d['lastProgression'], d['feel']['swing'], d['last'][0]['r'])
json.dump(d, open(sys.argv[1], 'w', encoding='utf-8'), ensure_ascii=False)
)";
    const std::string command = "/usr/bin/python3 " + (dir / "read.py").string() + " " + chordPadsFile().string() +
                                " > " + (dir / "out.txt").string();
    const int status = std::system(command.c_str());
    std::ifstream in(dir / "out.txt");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << text;
    // First line: set name, 16 entries, empty pad 2, then root 10, maj, "7" and bass 2 of pad 9.
    // Second line: the progression, the default swing of 50 and root 9 of the first pad, Am.
    EXPECT_EQ(text, "\u00C7ifteli 16 None 10 maj 7 2\n[9, 1] 50 9\n");
    // What Python wrote back reads as the same pads.
    const auto sets = loadPadSets();
    // Python's json.dump puts spaces after commas and colons, so this also checks that the reader
    // does not depend on the compact form.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sixteenPadChords(sets[0].second), pads);
    EXPECT_EQ(sixteenPadChords(*readLastPads()), pads);
}

} // namespace
} // namespace brovane::chord_pads
