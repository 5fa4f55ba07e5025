// The two travelling forms of a synth set: the ".vexsynth" archive as the encoder writes it and the reader takes it,
// and a set folder as the reader takes it, whether the folder writer or a hand made it.
#include "app/shell/own_files.h"
#include "app/shell/safe_write.h"
#include "app/shell/translate.h"
#include "app/synth_model/archive_import.h"
#include "app/synth_model/performance_archive.h"
#include "app/synth_model/synth_set_folder.h"
#include "app/synth_model/tests/archive_bytes.h"

#include "testing/scratch_folder.h"
#include "testing/screens/inline_task_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

#include <sys/stat.h>

#include <sys/mman.h>

namespace brovane::synth_model {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
using Entries = std::vector<std::pair<std::string, std::span<const std::uint8_t>>>;

// Creates the folders on the way and replaces a file that is already there. The stream is a
// temporary, so the file is flushed and closed before the function returns.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads four bytes as a big-endian number, so 00 00 01 02 gives 258. Each byte is widened before
// its shift because a plain byte becomes a signed int, which shifting by 24 could overflow. Four
// bytes must remain from the given position on.
std::uint32_t lengthAt(const Bytes& bytes, std::size_t at)
{
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// Copies the bytes out because spans cannot be compared with ==. The order of the entries is lost,
// and of two with one name the later would win, so order and duplicates need a check of their own.
std::map<std::string, Bytes> entryMap(const PerformanceArchive& archive)
{
    std::map<std::string, Bytes> out;
    for (const auto& [name, data] : archive.entries)
        out[name] = Bytes(data.begin(), data.end());
    return out;
}

TEST(VexSynthArchive, AFillByteKeepsEveryDataLengthAtAnEvenOffset)
{
    const Json set{{"kind", "set"}};
    const std::string header = set.dump();
    const Bytes data{1, 2, 3};
    // "A.sf2" (5 bytes) leaves an odd running length: one fill byte 0; "AB.sf2" (6) leaves it even.
    for (const std::string name : {"A.sf2", "AB.sf2"}) {
        const Bytes bytes = encodeVexSynthArchive(set, {{name, data}});
        // The layout is 8 bytes of magic, 1 of version and 4 of header length, which makes 13,
        // then the header, 4 bytes of entry count, 4 of name length and the name. With this header
        // of 14 bytes "A.sf2" ends at 40 and needs no fill, while "AB.sf2" ends at 41 and gets
        // one, which puts its data length at 42.
        const std::size_t afterName = 13 + header.size() + 4 + 4 + name.size();
        const std::size_t fill = afterName % 2;
        ASSERT_EQ(bytes.size(), afterName + fill + 4 + data.size()) << name;
        if (fill) {
            EXPECT_EQ(bytes[afterName], 0) << name;
        }
        EXPECT_EQ(lengthAt(bytes, afterName + fill), data.size()) << name;
        EXPECT_EQ((afterName + fill) % 2, 0U) << name;
        const auto read = decodeVexSynthArchive(bytes);
        ASSERT_TRUE(read) << name;
        EXPECT_EQ(read->set, set);
        EXPECT_EQ(entryMap(*read), (std::map<std::string, Bytes>{{name, data}}));
    }
    const Bytes empty = encodeVexSynthArchive(set, {});
    // With no entries the archive ends after the entry count, 8 + 1 + 4 + 14 + 4 = 31 bytes. Fill
    // bytes belong to entries, so none is added here.
    EXPECT_EQ(empty.size(), 8 + 1 + 4 + header.size() + 4);
    EXPECT_EQ(std::string(empty.begin(), empty.begin() + 8), "VEXSYNTH");
    EXPECT_EQ(empty[8], 2);
}

TEST(VexSynthArchive, AVersionOneArchiveWithoutFillBytesReadsTheSame)
{
    const Json set{{"performances", {{"Dasma", {{"parts", Json::array()}}}}}};
    const Bytes piano{9, 8, 7, 6, 5};
    const Bytes v2 = encodeVexSynthArchive(set, {{"P.sf2", piano}});
    // Version 1 by hand: the version byte 1 and the fill byte after the odd name taken out.
    const std::size_t afterName = 13 + set.dump().size() + 4 + 4 + 5;
    // The header has 39 bytes, so the name ends at 13 + 39 + 4 + 4 + 5 = 65. Were this even there
    // would be no fill byte, and the erase below would cut into the data length.
    ASSERT_EQ(afterName % 2, 1U);
    Bytes v1 = v2;
    v1[8] = 1;
    v1.erase(v1.begin() + static_cast<std::ptrdiff_t>(afterName));
    const auto a = decodeVexSynthArchive(v2);
    const auto b = decodeVexSynthArchive(v1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->set, b->set);
    EXPECT_EQ(entryMap(*a), entryMap(*b));
}

TEST(VexSynthArchive, AnArchiveOneByteLongerOrCutAnywhereIsRefusedWhole)
{
    const Bytes data(7, 0x55);
    const Bytes good = encodeVexSynthArchive(Json{{"kind", "set"}}, {{"A.sf2", data}, {"Bb.sf2", data}});
    ASSERT_TRUE(decodeVexSynthArchive(good));
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_FALSE(decodeVexSynthArchive(longer));
    // Each shorter prefix must fail, from no bytes at all up to all but the last, so a cut inside
    // a length, a name or the data is noticed alike.
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(decodeVexSynthArchive(std::span(good).first(cut))) << cut;
    // The encoder writes these names without complaint and the reader turns them down: an empty
    // name and names that begin with a dot.
    for (const std::string bad : {".sf2", "", "..", ".hidden.sf2"})
        EXPECT_FALSE(decodeVexSynthArchive(encodeVexSynthArchive(Json::object(), {{bad, data}}))) << bad;
}

TEST(VexSynthArchive, AHeaderNestedTooDeepIsRefusedAndManyEntriesOfOneNameKeepTheLast)
{
    // Deeper than any set of ours, and deep enough that walking it once per level would take the stack.
    for (const std::size_t depth : {std::size_t{65}, std::size_t{100000}}) {
        // The object is one level and the arrays add depth - 1, so the text is nested exactly
        // depth levels. It is handed over as text, which means no JSON value of that depth has to
        // be built or destroyed here.
        const std::string header = "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
        EXPECT_FALSE(decodeVexSynthArchive(test::archive(2, header, {}))) << depth;
    }
    // 100,000 entries, every other one of a single name: one entry per distinct name, each with its last bytes.
    const Bytes one{1};
    const Bytes two{2};
    Entries entries;
    std::vector<std::string> names;
    for (int i = 0; i < 50000; ++i)
        names.push_back("e" + std::to_string(i) + ".sf2");
    // The entries run e0, same, e1, same and so on. Only the very last "same.sf2" holds the byte
    // 2; the spans point into the two vectors above, which must outlive them.
    for (int i = 0; i < 50000; ++i) {
        entries.emplace_back(names[i], one);
        entries.emplace_back("same.sf2", i + 1 == 50000 ? std::span<const std::uint8_t>(two) : one);
    }
    const Bytes bytes = encodeVexSynthArchive(Json::object(), entries);
    const auto read = decodeVexSynthArchive(bytes);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->entries.size(), 50001U);
    // A repeated name keeps the place of its first appearance, index 1, but the bytes of its last.
    // That gives 50000 names of their own and one shared, 50001 in all.
    EXPECT_EQ(read->entries[1].first, "same.sf2");
    EXPECT_EQ(Bytes(read->entries[1].second.begin(), read->entries[1].second.end()), two);
    EXPECT_EQ(read->entries.back().first, "e49999.sf2");
}

TEST(VexSynthArchive, RandomSetsComeBackAsTheyWent)
{
    // The fixed seed makes a failing round repeatable, and the round number in the messages says
    // which one it was.
    std::mt19937 random(84);
    for (int round = 0; round < 40; ++round) {
        Json set{{"kind", "set"}, {"performances", Json::object()}};
        // The limit is drawn again before each pass, so the number of performances varies from
        // none to four. The loop over the files below works the same way and gives three at most.
        for (int p = 0; p < static_cast<int>(random() % 5); ++p)
            set["performances"]["Këngë " + std::to_string(random() % 1000)] = {{"pv", random() % 7}};
        std::vector<std::pair<std::string, Bytes>> files;
        for (int e = 0; e < static_cast<int>(random() % 4); ++e) {
            // The size runs from 0 to 32, so empty files occur as well. The letter in the file
            // name depends on e, which keeps the names in one round distinct and lets the maps be
            // compared.
            Bytes bytes(random() % 33);
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(random());
            files.emplace_back(std::string(1 + random() % 6, static_cast<char>('a' + e)) + ".sf2", std::move(bytes));
        }
        // The entries only view the bytes held in files, which must stay unchanged until the
        // encoding is done.
        Entries entries(files.begin(), files.end());
        const Bytes encoded = encodeVexSynthArchive(set, entries);
        const auto read = decodeVexSynthArchive(encoded);
        ASSERT_TRUE(read) << round;
        EXPECT_EQ(read->set, set);
        EXPECT_EQ(entryMap(*read), (std::map<std::string, Bytes>(files.begin(), files.end())));
        // Encoding what was read must give the same bytes again. This also covers the order of
        // keys and entries, which the map comparison above cannot see.
        Entries again(read->entries.begin(), read->entries.end());
        EXPECT_EQ(encodeVexSynthArchive(read->set, again), encoded) << round;
    }
}

TEST(VexSynthArchive, AFileOfFourGibibytesIsRefusedBeforeAnythingIsBuilt)
{
    // Address space only: the pages are never touched, so nothing of it is ever in memory.
    const std::size_t size = (std::size_t{1} << 32) + 1;
    void* pages = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const std::span<const std::uint8_t> huge(static_cast<const std::uint8_t*>(pages), size);
    EXPECT_THROW(encodeVexSynthArchive(Json::object(), {{"Big.sf2", huge}}), std::length_error);
    // A three-byte view of the same mapping encodes without trouble, so the refusal comes from the
    // length and not from the kind of memory.
    EXPECT_NO_THROW(encodeVexSynthArchive(Json::object(), {{"Small.sf2", huge.first(3)}}));
    ::munmap(pages, size);
}

// The streamed writer gives the encoder's bytes, files read from the drive and held bytes alike, and a file past the
// format's lengths or one that went leaves the target as it was.
TEST(VexSynthArchive, TheStreamedArchiveIsTheEncodedOneAndARefusalWritesNothing)
{
    testing::ScratchFolder scratch;
    const Bytes held{9, 8, 7};
    // Larger than the pieces the writer hands to the disk early, and not a whole number of them.
    Bytes big((17u << 20) + 5);
    // i * 7 alone repeats every 256 bytes. The second term moves the pattern on by one every 64
    // KiB, so byte 0 is 0 and byte 65536 is 1, and pieces written twice or in the wrong order
    // would show.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7 + (i >> 16));
    const fs::path file = scratch.path() / "Big.sf2";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
    const Json set{{"kind", "set"}, {"performances", {{"Dasma", {{"pv", 2}}}}}};
    const fs::path target = scratch.path() / "Sent.vexsynth";
    // Each entry gives a name, bytes held in memory and an optional file. Without a file the held
    // bytes are written; with one they are left empty and the content comes from the drive.
    writeVexSynthArchive(target, set, {{"A.sf2", held, std::nullopt}, {"Big.sf2", {}, file}});
    std::ifstream in(target, std::ios::binary);
    const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, encodeVexSynthArchive(set, {{"A.sf2", held}, {"Big.sf2", big}}));

    const fs::path huge = scratch.path() / "Huge.sf2";
    std::ofstream(huge, std::ios::binary).close();
    // Extending the file sets its length without writing the content, which is enough to pass the
    // 32-bit limit.
    fs::resize_file(huge, (std::uint64_t{1} << 32) + 1);
    EXPECT_THROW(writeVexSynthArchive(target, set, {{"Huge.sf2", {}, huge}}), std::length_error);
    EXPECT_THROW(writeVexSynthArchive(target, set, {{"Gone.sf2", {}, scratch.path() / "Gone.sf2"}}),
                 fs::filesystem_error);
    // Both failed writes aimed at the archive that already exists, and it must still hold the
    // bytes of the first one.
    std::ifstream again(target, std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), written);
    std::vector<std::string> left;
    // The listing shows that a refusal leaves no partial or temporary file beside the target. It
    // is sorted because a directory is listed in no fixed order.
    for (const auto& entry : fs::directory_iterator(scratch.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Big.sf2", "Huge.sf2", "Sent.vexsynth"}));
}

// Only the path is prepared here; each test creates the folder itself or lets the writer do it.
// The upper-case ending is part of that path.
struct SetFolderReadTest : ::testing::Test {
    testing::ScratchFolder scratch;
    fs::path folder = scratch.path() / "Dasma.VEXSYNTH";
};

TEST_F(SetFolderReadTest, AFolderTheWriterMadeReadsBackToItsSetAndLibraries)
{
    // A real SoundFont from the system, so this test needs it installed at this path.
    const fs::path sf2 = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    const Json set = Json::parse(R"({
        "app": "Brovane Synth", "kind": "set",
        "performances": {"Dasma": {"parts": [{"id": "TimGM6mb.sf2|0|1"}]}, "Vals": {"pv": 2.5}},
        "patches": {"Zurna": {"name": "Zurna", "cat": "Fryme"}},
        "osc": {"O": {"a": 1}}, "fxp": {}, "tracks": {"Organo": {"id": "korg|1|2"}}, "bus": {}, "glides": {},
        "harmony": {"H": {"k": [1, 2]}}, "bend": {"range": 2},
        "live": {"folders": [{"name": "Dasma", "items": ["p:Dasma"]}], "colour": {"p:Dasma": 3}},
        "favorites": ["p:Vals"], "libraries": ["TimGM6mb.sf2"], "needsSets": ["Pa5X"]
    })");
    writeSynthSetFolder(folder, set, {{"TimGM6mb.sf2", sf2}});
    ASSERT_TRUE(isSynthSetFolder(folder));
    const SynthSetFolderContent read = readSynthSetFolder(folder);
    EXPECT_EQ(read.set, set);
    ASSERT_EQ(read.libraries.size(), 1U);
    // The library comes back as a path and not as bytes, and only its size is compared with the
    // original.
    EXPECT_EQ(fs::file_size(read.libraries.at("TimGM6mb.sf2")), fs::file_size(sf2));
}

TEST_F(SetFolderReadTest, ASummaryOfTheOlderFormatOrOfNoneReadsAsTheCurrentOne)
{
    const Json set = Json::parse(R"({
        "app": "Brovane Synth", "kind": "set",
        "performances": {"Vals": {"pv": 2}}, "patches": {}, "osc": {}, "fxp": {}, "tracks": {}, "bus": {},
        "glides": {}, "harmony": {}, "bend": {}, "live": {}, "favorites": [], "libraries": [], "needsSets": ["Pa4X"]
    })");
    writeSynthSetFolder(folder, set, {});
    const Json written = Json::parse(shell::readWholeFile(folder / "SET.json"));
    // The writer marks its summary as format 2. Checking this first makes sure that the changed
    // copies below really differ from what it writes.
    ASSERT_EQ(written.at("format"), 2);
    // A folder an older version saved says format 1; a hand-made one may say nothing.
    for (const std::optional<int> format : {std::optional<int>(1), std::optional<int>(2), std::optional<int>()}) {
        Json summary = written;
        if (format)
            summary["format"] = *format;
        else
            summary.erase("format");
        // Only the summary is replaced; the other files of the set stay as the writer left them.
        // Each variant starts again from the written summary, so no change carries over to the
        // next.
        writeText(folder / "SET.json", summary.dump(1));
        EXPECT_EQ(readSynthSetFolder(folder).set, set) << "format " << (format ? std::to_string(*format) : "none");
    }
}

TEST_F(SetFolderReadTest, AHandMadeFolderReadsWithWhatItLacksEmpty)
{
    writeText(folder / "SET.json", R"({"format": 1})");
    // Both files claim the name "Same". b.json is written first and still wins, so the files are
    // taken in order of their names and a later one replaces an earlier one.
    writeText(folder / "PERFORMANCE" / "b.json", R"({"name": "Same", "data": {"from": "b"}})");
    writeText(folder / "PERFORMANCE" / "a.json", R"({"name": "Same", "data": {"from": "a"}})");
    // A file without a name inside takes the one it has on disk, here "Pa emër". The upper-case
    // ending is accepted.
    writeText(folder / "PERFORMANCE" / "Pa emër.JSON", R"({"data": {"pv": 1}})");
    // The data is a list and not an object, so this file is skipped without an error. The text
    // file after it is passed over for its ending.
    writeText(folder / "PERFORMANCE" / "list.json", R"({"name": "List", "data": [1]})");
    writeText(folder / "PERFORMANCE" / "notes.txt", R"({"name": "Txt", "data": {}})");
    // A name that is a number is taken as its text, so the patch is stored under "7".
    writeText(folder / "SOUND" / "n.json", R"({"name": 7, "data": {}})");
    writeText(folder / "LIBRARY" / "Big.SF2", "RIFF");
    writeText(folder / "LIBRARY" / "readme.txt", "x");
    const SynthSetFolderContent read = readSynthSetFolder(folder);
    const Json expected = Json::parse(R"({
        "app": "Brovane Synth", "kind": "set",
        "performances": {"Pa emër": {"pv": 1}, "Same": {"from": "b"}}, "patches": {"7": {}},
        "osc": {}, "fxp": {}, "tracks": {}, "bus": {}, "glides": {}, "harmony": {}, "bend": {},
        "live": {}, "favorites": [], "libraries": ["Big.SF2"], "needsSets": []
    })");
    EXPECT_EQ(read.set, expected);
    EXPECT_EQ(read.set.dump(), expected.dump()); // the keys in their order too
    // The library list follows the files present in LIBRARY, although the summary names none. The
    // file keeps its own spelling and the text file is left out.
    EXPECT_EQ(read.libraries, (std::map<std::string, fs::path>{{"Big.SF2", folder / "LIBRARY" / "Big.SF2"}}));
}

TEST_F(SetFolderReadTest, AFolderThatIsNoSetOrHoldsBrokenJsonFailsWithItsError)
{
    fs::create_directories(folder);
    // An existing but empty folder is no set, since SET.json is what marks one.
    EXPECT_FALSE(isSynthSetFolder(folder));
    try {
        readSynthSetFolder(folder);
        // Reached only when nothing was thrown. A plain try block is used because the message is
        // checked too.
        ADD_FAILURE() << "read a folder without SET.json";
    }
    catch (const SynthSetFolderError& error) {
        EXPECT_STREQ(error.what(), "Kjo dosje nuk është set i Vex Synth (mungon SET.json).");
    }
    const std::vector<std::pair<std::string, std::string>> broken{
        {"SET.json", "{"},         {"SET.json", "[1]"},        {"LIVE/LIVE.json", "[]"},
        {"LIVE/LIVE.json", "{,}"}, {"PRESET/FX.json", "nope"}, {"PRESET/BEND.json", "{\"a\":}"},
        {"SOUND/x.json", "{\"na"},
    };
    for (const auto& [file, text] : broken) {
        fs::remove_all(folder);
        // A good summary is written first, so the broken file is the only reason to fail. Where
        // the case is SET.json itself, the next line overwrites it.
        writeText(folder / "SET.json", "{}");
        writeText(folder / file, text);
        EXPECT_ANY_THROW(readSynthSetFolder(folder)) << file << ": " << text;
    }
}

TEST_F(SetFolderReadTest, EverythingIsReadOnlyInsideTheSetFromRegularFilesOfASizeItsKindAllows)
{
    const fs::path outside = scratch.path() / "private.txt";
    writeText(outside, R"({"name": "Secret", "data": {"pin": 1234}})");
    // This is well-formed JSON, so depth and not syntax has to be the reason for its refusal.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Each case plants one thing in an otherwise good set and names the refusal it expects, along
    // with the file that refusal must mention. An assertion that fails inside plant leaves only
    // that function, not the test.
    const struct Case {
        const char* what;
        std::function<void()> plant;
        const char* refusal; // the source text; empty when the set reads
        std::string file;    // {f} of the refusal
    } cases[] = {
        {"a FIFO as LIVE.json", [&] { ASSERT_EQ(::mkfifo((folder / "LIVE" / "LIVE.json").c_str(), 0600), 0); },
         setFileNotRegularText, "LIVE/LIVE.json"},
        {"SET.json linked to a device",
         [&] {
             fs::remove(folder / "SET.json");
             // The device never comes to an end, so the link has to be refused before anything is
             // read through it. The refusal speaks of the link leaving the set, not of the kind of
             // file it leads to.
             fs::create_symlink("/dev/zero", folder / "SET.json");
         },
         setFileLinkOutsideText, "SET.json"},
        {"a FIFO among the performances",
         [&] { ASSERT_EQ(::mkfifo((folder / "PERFORMANCE" / "x.json").c_str(), 0600), 0); }, setFileNotRegularText,
         "PERFORMANCE/x.json"},
        {"a performance linked to a private file",
         [&] { fs::create_symlink(outside, folder / "PERFORMANCE" / "x.json"); }, setFileLinkOutsideText,
         "PERFORMANCE/x.json"},
        {"a library linked to a private file", [&] { fs::create_symlink(outside, folder / "LIBRARY" / "x.sf2"); },
         setFileLinkOutsideText, "LIBRARY/x.sf2"},
        {"the library folder linked out of the set",
         [&] {
             // The loop has already made a real LIBRARY folder, which must go before a link can
             // take its name. The refusal then names the folder itself and not a file in it.
             fs::remove_all(folder / "LIBRARY");
             fs::create_symlink(scratch.path(), folder / "LIBRARY");
         },
         setFileLinkOutsideText, "LIBRARY"},
        {"a preset file above the cap", [&] { writeText(folder / "PRESET" / "FX.json", std::string(9 << 20, ' ')); },
         setFileTooLargeText, "PRESET/FX.json"},
        {"a performance nested 100,000 deep", [&] { writeText(folder / "PERFORMANCE" / "x.json", deep); },
         setFileTooDeepText, "PERFORMANCE/x.json"},
        {"a sound file that is no JSON", [&] { writeText(folder / "SOUND" / "x.json", "{\"name\":"); },
         setFileNotJsonText, "SOUND/x.json"},
        {"an escape character in a library's name", [&] { writeText(folder / "LIBRARY" / "a\x1b[2Jb.sf2", "RIFF"); },
         setFileHiddenCharactersText, "LIBRARY/a\\x1B[2Jb.sf2"},
        {"a link to a file inside the set reads",
         [&] { fs::create_symlink(folder / "SOUND" / "t.json", folder / "PERFORMANCE" / "x.json"); }, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a fresh set, since what an earlier one planted would be refused
        // again. The subfolders are made up front because plant creates links and pipes directly
        // in them.
        fs::remove_all(folder);
        writeText(folder / "SET.json", "{}");
        writeText(folder / "SOUND" / "t.json", R"({"name": "T", "data": {"a": 1}})");
        fs::create_directories(folder / "PERFORMANCE");
        fs::create_directories(folder / "LIBRARY");
        fs::create_directories(folder / "LIVE");
        c.plant();
        if (*c.refusal == '\0') {
            // The link stays inside the set, so the sound file is read a second time as a
            // performance, under the name "T" from its content.
            EXPECT_EQ(readSynthSetFolder(folder).set.at("performances"), Json::parse(R"({"T": {"a": 1}})"));
            continue;
        }
        try {
            readSynthSetFolder(folder);
            ADD_FAILURE() << "read";
        }
        catch (const SynthSetFolderError& error) {
            // Comparing the source text keeps the check independent of the language in which
            // what() is worded.
            EXPECT_EQ(error.source(), c.refusal) << error.what();
            // front() on an empty list is undefined, so the test stops here if there are no
            // parameters. The first must be {f}, with the path given relative to the set; an
            // escape character in it appears as the visible text \x1B.
            ASSERT_FALSE(error.params().empty());
            EXPECT_EQ(error.params().front(), (std::pair<std::string, std::string>{"f", c.file}));
        }
    }
}

TEST(SynthSetRefusals, EveryRefusalReadsInEnglishWithItsPlaceholders)
{
    for (const char* text :
         {setFileNotRegularText, setFileLinkOutsideText, setFileTooLargeText, setFileTooDeepText, setFileNotJsonText,
          setFileUnreadableText, setFileHiddenCharactersText, libraryNotStagedText, libraryNotPlacedText,
          libraryHiddenCharactersText, setTooLargeForSettingsText, shell::kJsonTooDeepText}) {
        const std::string english = shell::translateTo("en", text);
        // A result equal to the source would mean that the text has no English entry.
        EXPECT_NE(english, text);
        // Each placeholder must be in both texts or in neither. One lost in translation would hide
        // the file name, and one added would be shown unfilled.
        for (const char* placeholder : {"{f}", "{e}", "{m}", "{n}"})
            EXPECT_EQ(english.find(placeholder) == std::string::npos,
                      std::string_view(text).find(placeholder) == std::string_view::npos)
                << text << " / " << placeholder;
    }
}

TEST_F(SetFolderReadTest, TheAsyncReadHandsTheContentOrTheErrorToTheUiThread)
{
    // The results are checked right after the calls without any waiting, which relies on this
    // runner finishing the work and the callback before it returns.
    testing::InlineTaskRunner tasks;
    writeText(folder / "SET.json", R"({"needsSets": ["Pa4X"]})");
    // Stays empty if the callback never runs, so the comparison below also proves that it was
    // called.
    std::optional<Json> needs;
    readSynthSetFolderAsync(tasks, folder, [&](shell::TaskResult<SynthSetFolderContent> result) {
        needs = result.get().set.at("needsSets");
    });
    EXPECT_EQ(needs, Json::array({"Pa4X"}));
    bool failed = false;
    // The folder does not exist. The error arrives as a failed result in the callback and is not
    // thrown at the caller.
    readSynthSetFolderAsync(tasks, scratch.path() / "none",
                            [&](shell::TaskResult<SynthSetFolderContent> result) { failed = result.failed(); });
    EXPECT_TRUE(failed);
}

} // namespace
} // namespace brovane::synth_model
