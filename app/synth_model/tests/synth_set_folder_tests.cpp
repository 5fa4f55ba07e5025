// The ".VEXSYNTH" set folder: its layout and names, re-saves that link unchanged libraries, and failures and a
// killed save that leave the previous set whole.
#include "app/synth_model/synth_set_folder.h"

#include "app/shell/user_error.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brovane::synth_model {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Reads raw bytes. A missing file gives an empty string rather than an error, so a failed
// comparison against "" can mean that the file is not there.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates missing parent folders and replaces old content. The unnamed stream closes at the end of
// the statement, so the bytes can be read back right after the call.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Tells a link from a copy: hard links to one file share an inode number, while a copy has its
// own. Numbers are compared only within the scratch folder, since they mean nothing across file
// systems.
ino_t inodeOf(const fs::path& path)
{
    // `struct` is needed because `stat` also names the function. The braces zero the result, so a
    // failed call returns 0 after reporting the failure.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// What lies beside the target: no work or old folder may stay after a save that ended.
std::vector<std::string> siblingsOf(const fs::path& target)
{
    std::vector<std::string> names;
    // Matches on the target's name as a prefix, so the `src` folder beside it is not counted.
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
        if (entry.path() != target && entry.path().filename().string().starts_with(target.filename().string()))
            names.push_back(entry.path().filename().string());
    return names;
}

// Puts two small libraries outside the set folder. `scratch` must stay the first member, as the
// paths after it are built from it. The target itself does not exist until a test saves to it.
struct SetFolderTest : ::testing::Test {
    testing::ScratchFolder scratch;
    fs::path target = scratch.path() / "Dasma.VEXSYNTH";
    fs::path pianoSource = scratch.path() / "src" / "Piano.sf2";
    fs::path stringsSource = scratch.path() / "src" / "Strings.sf2";

    SetFolderTest()
    {
        writeText(pianoSource, "RIFF piano bytes");
        writeText(stringsSource, "RIFF strings bytes");
    }
    // Maps the file name a library gets inside the set to the place its bytes come from.
    std::map<std::string, fs::path> fromSources() const
    {
        return {{"Piano.sf2", pianoSource}, {"Strings.sf2", stringsSource}};
    }
    // The libraries as an opened set has them: the sources lie inside the very folder the save
    // replaces, so they must be read or linked before the old folder goes.
    std::map<std::string, fs::path> fromTarget() const
    {
        return {{"Piano.sf2", target / "LIBRARY" / "Piano.sf2"}, {"Strings.sf2", target / "LIBRARY" / "Strings.sf2"}};
    }
};

TEST(SynthSetFolderNames, SafeFileNamesAndSetNames)
{
    // Forbidden characters and control characters each become one underscore, outer spaces and
    // trailing dots go, and a name left empty becomes "_". Windows device names get a leading
    // underscore in either case, but only the exact ones: "com1" does, "com" and "com10" do not.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a/b?c", "a_b_c"},
        {"  Këngë.. . ", "Këngë"},
        {"", "_"},
        {"...", "_"},
        {"CON", "_CON"},
        {"com1", "_com1"},
        {"com", "com"},
        {"lpt", "lpt"},
        {"com10", "com10"},
        {"x\ty", "x_y"},
        {"<>:\"\\|*", "_______"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(safeFileName(in), out) << in;
    std::string long_;
    for (int i = 0; i < 100; ++i)
        long_ += "ë";
    EXPECT_EQ(safeFileName(long_), long_.substr(0, 160)); // 80 characters, two bytes each
    // The leading "a" puts the limit of 80 code units in the middle of a surrogate pair. A cut
    // there would leave half a character, so the whole character has to go.
    std::string notes = "a";
    for (int i = 0; i < 50; ++i)
        notes += "\U0001D11E"; // a character beyond the BMP: two UTF-16 code units, four UTF-8 bytes
    EXPECT_EQ(safeFileName(notes), notes.substr(0, 1 + 39 * 4)); // 1 + 39 * 2 = 79 code units; one more is 81

    // The extension is dropped in either case and a trailing slash is ignored; a folder without
    // the extension keeps its full name.
    EXPECT_EQ(vexSynthSetName("/sets/Dasma.VEXSYNTH"), "Dasma");
    EXPECT_EQ(vexSynthSetName("/sets/dasma.vexsynth/"), "dasma");
    EXPECT_EQ(vexSynthSetName("/sets/Plain"), "Plain");
}

TEST_F(SetFolderTest, TheFolderHoldsEveryPartOfTheSetInItsFiles)
{
    // "Dasma" and "dasma" would be one file on a file system that ignores case, and "a/b?" cannot
    // be a file name at all.
    const Json set = Json::parse(R"({
        "app": "Brovane Synth", "kind": "set",
        "performances": {"Dasma": {"pv": 2}, "dasma": {"pv": 2, "key": 48}, "a/b?": {}},
        "tracks": {"Organo": {"vol": 90}},
        "live": {"per": 16}, "favorites": ["GM|0|1"], "needsSets": ["Pa5X"]
    })");
    writeSynthSetFolder(target, set, fromSources());

    EXPECT_TRUE(hasSetJsonObject(target));
    EXPECT_TRUE(fs::is_directory(target / "SOUND"));
    EXPECT_TRUE(fs::is_empty(target / "SOUND"));
    const Json dasma = Json::parse(readText(target / "PERFORMANCE" / "Dasma.json"));
    // The second of two names that differ only in case gets " (2)" on its file. The real name is
    // kept inside the file, so "dasma" and "a/b?" can be restored exactly.
    const Json second = Json::parse(readText(target / "PERFORMANCE" / "dasma (2).json"));
    EXPECT_EQ(dasma, (Json{{"name", "Dasma"}, {"data", {{"pv", 2}}}}));
    EXPECT_EQ(second["name"], "dasma");
    EXPECT_EQ(second["data"]["key"], 48);
    EXPECT_EQ(Json::parse(readText(target / "PERFORMANCE" / "a_b_.json"))["name"], "a/b?");
    EXPECT_EQ(Json::parse(readText(target / "PRESET" / "UPPER.json")), set["tracks"]);
    // Parts the set does not have are still written, as empty objects.
    EXPECT_EQ(readText(target / "PRESET" / "OSC.json"), "{}");
    EXPECT_EQ(readText(target / "PRESET" / "MASTER BUS.json"), "{}");
    EXPECT_EQ(Json::parse(readText(target / "LIVE" / "LIVE.json")),
              (Json{{"live", {{"per", 16}}}, {"favorites", {"GM|0|1"}}}));
    EXPECT_EQ(readText(target / "LIBRARY" / "Strings.sf2"), "RIFF strings bytes");

    const Json summary = Json::parse(readText(target / "SET.json"));
    // Collected into a vector because the order of the keys is part of the format checked here.
    std::vector<std::string> keys;
    for (const auto& [key, value] : summary.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "format", "name", "saved", "performances", "sounds", "libraries",
                                              "needsSets"}));
    EXPECT_EQ(summary["app"], "Brovane Synth");
    EXPECT_EQ(summary["format"], 2);
    EXPECT_EQ(summary["name"], "Dasma");
    // A date, a "T" and a time with milliseconds take 10 + 1 + 12 = 23 characters; a zone suffix
    // may follow.
    EXPECT_EQ(summary["saved"].get<std::string>().size() >= 23, true);
    EXPECT_EQ(summary["saved"].get<std::string>()[10], 'T');
    EXPECT_EQ(summary["performances"], 3);
    EXPECT_EQ(summary["sounds"], 0);
    // Braces around plain strings make a JSON array, so the single name below is compared as
    // ["Pa5X"], not as a string.
    EXPECT_EQ(summary["libraries"], (Json{"Piano.sf2", "Strings.sf2"}));
    EXPECT_EQ(summary["needsSets"], (Json{"Pa5X"}));
    EXPECT_TRUE(siblingsOf(target).empty());

    // Python's own encoder with the same indent gives the same text: indent, separators and key order.
    writeText(scratch.path() / "same.py", R"(import json, sys
for path in sys.argv[1:]:
    text = open(path, encoding='utf-8').read()
    if json.dumps(json.loads(text), indent=' ', ensure_ascii=False) != text:
        sys.exit(path)
)");
    // Each path stands in single quotes because the shell would otherwise trip over the space and
    // parentheses of "dasma (2).json". The script exits with a nonzero status at the first file
    // whose text differs, and that includes a stray newline at the end.
    std::string check = "/usr/bin/python3 '" + (scratch.path() / "same.py").string() + "'";
    for (const auto& file :
         {target / "SET.json", target / "PERFORMANCE" / "dasma (2).json", target / "LIVE" / "LIVE.json"})
        check += " '" + file.string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST_F(SetFolderTest, AReSaveLinksUnchangedLibrariesAndCopiesAnEditedOne)
{
    writeSynthSetFolder(target, Json::object(), fromSources());
    const ino_t piano = inodeOf(target / "LIBRARY" / "Piano.sf2");
    const ino_t strings = inodeOf(target / "LIBRARY" / "Strings.sf2");

    // The whole folder is replaced, yet both inodes stay the same: the new folder holds hard links
    // to the old library files.
    writeSynthSetFolder(target, Json::object(), fromTarget());
    EXPECT_EQ(inodeOf(target / "LIBRARY" / "Piano.sf2"), piano);
    EXPECT_EQ(inodeOf(target / "LIBRARY" / "Strings.sf2"), strings);
    EXPECT_EQ(readText(target / "LIBRARY" / "Piano.sf2"), "RIFF piano bytes");
    EXPECT_TRUE(siblingsOf(target).empty());

    // Equal bytes elsewhere still link; an edit that keeps the size is copied.
    writeText(pianoSource, "RIFF piano bytes");
    // Same length as before, 18 bytes, so comparing sizes alone would miss the edit.
    writeText(stringsSource, "RIFF STRINGS BYTES");
    writeSynthSetFolder(target, Json::object(), fromSources());
    EXPECT_EQ(inodeOf(target / "LIBRARY" / "Piano.sf2"), piano);
    EXPECT_NE(inodeOf(target / "LIBRARY" / "Strings.sf2"), strings);
    EXPECT_EQ(readText(target / "LIBRARY" / "Strings.sf2"), "RIFF STRINGS BYTES");
}

// A library compared piece by piece: a difference in its last byte, past the first piece or at a piece's edge, is an
// edit; equal bytes of any length link.
TEST_F(SetFolderTest, AReSaveComparesALargeLibraryToItsLastByte)
{
    constexpr std::size_t piece = std::size_t{128} << 10;
    // With pieces of 131072 bytes: 262144 ends exactly on an edge, 262145 leaves a single byte for
    // a third piece, 393215 stops one short of an edge, and 1 is less than a piece.
    const struct {
        std::size_t size;
        bool editLastByte;
    } cases[] = {{2 * piece, false}, {2 * piece, true}, {2 * piece + 1, true}, {3 * piece - 1, false}, {1, true}};
    for (const auto& c : cases) {
        std::string bytes(c.size, '\0');
        // i * 31 alone repeats every 256 bytes. The shifted term adds 1 every 4096 bytes, so the
        // second piece differs from the first by 32 at each offset and comparing the wrong pieces
        // would show.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 31 + (i >> 12));
        writeText(pianoSource, bytes);
        writeSynthSetFolder(target, Json::object(), {{"Piano.sf2", pianoSource}});
        const ino_t saved = inodeOf(target / "LIBRARY" / "Piano.sf2");
        // Flipping one bit is sure to change the byte and keeps the size.
        if (c.editLastByte)
            bytes.back() = static_cast<char>(bytes.back() ^ 0x40);
        writeText(pianoSource, bytes);
        writeSynthSetFolder(target, Json::object(), {{"Piano.sf2", pianoSource}});
        // The inode must survive exactly when nothing was edited.
        EXPECT_EQ(inodeOf(target / "LIBRARY" / "Piano.sf2") == saved, !c.editLastByte) << c.size;
        EXPECT_EQ(readText(target / "LIBRARY" / "Piano.sf2"), bytes) << c.size;
    }
}

TEST_F(SetFolderTest, AFolderWithoutASetFileIsReplacedWithCopies)
{
    writeText(target / "notes.txt", "mine");
    // Same bytes as the source, so only the missing set object can explain why it is copied below
    // instead of linked.
    writeText(target / "LIBRARY" / "Piano.sf2", "RIFF piano bytes");
    // Valid JSON but an array, and only an object marks the folder as a set.
    writeText(target / "SET.json", "[1, 2]");
    const ino_t old = inodeOf(target / "LIBRARY" / "Piano.sf2");
    EXPECT_FALSE(hasSetJsonObject(target));
    writeSynthSetFolder(target, Json::object(), fromSources());
    EXPECT_FALSE(fs::exists(target / "notes.txt"));
    EXPECT_NE(inodeOf(target / "LIBRARY" / "Piano.sf2"), old);
    EXPECT_TRUE(hasSetJsonObject(target));
}

TEST_F(SetFolderTest, AFailureAtTheSecondLibraryLeavesTheSetAsItWas)
{
    writeSynthSetFolder(target, Json{{"performances", {{"A", {{"pv", 2}}}}}}, fromSources());
    const std::string before = readText(target / "SET.json");
    // The map is sorted by name, so Piano.sf2 comes before the failure and the new folder is
    // already partly filled when the hook throws.
    const auto failAtStrings = [](formats::SaveStep step, const fs::path& path) {
        if (step == formats::SaveStep::write && path.filename() == "Strings.sf2")
            throw fs::filesystem_error("disk full", path, std::make_error_code(std::errc::no_space_on_device));
    };
    // The new set has no performances, so A.json still being there shows that the old folder
    // stayed in place.
    EXPECT_THROW(writeSynthSetFolder(target, Json{{"performances", Json::object()}}, fromTarget(), failAtStrings),
                 fs::filesystem_error);
    EXPECT_EQ(readText(target / "SET.json"), before);
    EXPECT_TRUE(fs::exists(target / "PERFORMANCE" / "A.json"));
    EXPECT_EQ(readText(target / "LIBRARY" / "Piano.sf2"), "RIFF piano bytes");
    EXPECT_EQ(readText(target / "LIBRARY" / "Strings.sf2"), "RIFF strings bytes");
    EXPECT_TRUE(siblingsOf(target).empty());

    // A library name that leaves the folder or does not end in .sf2 is refused with an error meant
    // for the user, and the saved set stays as it was.
    EXPECT_THROW(writeSynthSetFolder(target, Json::object(), {{"../Piano.sf2", pianoSource}}), shell::UserError);
    EXPECT_THROW(writeSynthSetFolder(target, Json::object(), {{"Piano.txt", pianoSource}}), shell::UserError);
    EXPECT_EQ(readText(target / "SET.json"), before);
}

TEST_F(SetFolderTest, ASaveKilledWhileWritingLeavesTheSetWhole)
{
    writeSynthSetFolder(target, Json::object(), fromSources());
    const std::string before = readText(target / "SET.json");
    // The save runs in a child process because SIGKILL cannot be caught: no destructor or handler
    // gets to tidy up, unlike after the exception in the test above.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto dieAtStrings = [](formats::SaveStep step, const fs::path& path) {
            if (step == formats::SaveStep::write && path.filename() == "Strings.sf2")
                ::raise(SIGKILL);
        };
        // Nothing may escape into the child's copy of the test runner, which would go on to run
        // tests a second time. `_exit` also skips the exit handlers and buffered output inherited
        // from the parent.
        try {
            writeSynthSetFolder(target, Json::object(), fromTarget(), dieAtStrings);
        }
        catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Proves the hook was reached. A child that finished its save would exit normally, and the
    // checks below would then say nothing about a killed one.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(readText(target / "SET.json"), before);
    EXPECT_EQ(readText(target / "LIBRARY" / "Piano.sf2"), "RIFF piano bytes");
    EXPECT_EQ(readText(target / "LIBRARY" / "Strings.sf2"), "RIFF strings bytes");
}

} // namespace
} // namespace brovane::synth_model
