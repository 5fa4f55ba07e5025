// The sound library in a temporary folder: which files load and in which order, their failures listed per file,
// the program's library installed only when needed, loads asked for during a load, designed sounds and their
// numbers, the sound list kept while nothing changes, and the LIVE layout's JSON.
#include "app/shell/translate.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/synth_model/synth_library.h"
#include "platform/temporary_folders.h"

#include "testing/screens/held_task_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace brovane::synth_model {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> oneSoundFont(const std::string& preset)
{
    SoundFontZoneSpec zone;
    return buildSoundFontBytes("Lib", {std::vector<std::int16_t>(64, 100)}, {44100}, {}, {{preset, 0, 4, {zone}}});
}

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> loadedNames()
{
    std::vector<std::string> names;
    for (const auto& bank : loadedLibraryBanks()) {
        names.push_back(bank->name());
    }
    return names;
}

class SynthLibrary : public ::testing::Test {
  protected:
    platform::OwnTemporaryFolder folder{"brovane-synthlib-", fs::temp_directory_path()};
    fs::path library = folder.path() / "Synth Library";
    testing::HeldTaskRunner tasks;

    void SetUp() override
    {
        fs::create_directory(library);
        ::setenv("BROVANE_SYNTH_LIBRARY", library.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("BROVANE_SYNTH_LIBRARY");
        setLoadedLibraryBanks({});
    }
    void load(std::vector<std::string> added = {})
    {
        loadSynthLibrary(tasks, std::move(added));
        while (tasks.held() > 0) {
            tasks.runAll();
        }
    }
};

TEST_F(SynthLibrary, LoadsTheFolderAndTheAddedFilesInOrderAndListsFailuresPerFile)
{
    EXPECT_EQ(synthLibraryFolder(), library);
    for (const char* name : {"z.SF2", "Brovane Sounds.sf2", "A.sf2", "notes.txt"}) {
        write(library / name, oneSoundFont(name));
    }
    fs::create_directory(library / "deeper.sf2");
    const fs::path added = folder.path() / "Added.sf2";
    write(added, oneSoundFont("Added"));
    const fs::path notRiff = folder.path() / "text.sf2";
    std::ofstream(notRiff) << "not a sound font";
    const fs::path missing = folder.path() / "gone.sf2";
    // The same file under the text the folder gives it, and under another case, which is another path.
    const std::string sameFile = (library / "A.sf2").string();
    const std::string otherCase = (library / "a.SF2").string();

    load({added.string(), notRiff.string(), sameFile, missing.string(), otherCase});
    EXPECT_EQ(loadedNames(), (std::vector<std::string>{"Added.sf2", "A.sf2", "z.SF2", "Brovane Sounds.sf2"}));
    const auto& errors = libraryLoadErrors();
    EXPECT_EQ(errors.size(), 3u);
    EXPECT_EQ(formats::filledSourceText(errors.at(notRiff.string())), "Skedari nuk është SoundFont (.sf2)");
    // A file that is not there is named in the program's words, not the system library's English.
    EXPECT_EQ(formats::filledSourceText(errors.at(missing.string())), "Nuk ekziston: " + missing.string());
    // Kept as source texts: a screen shows them in the language it is in, whatever it was at the load.
    for (const auto& [file, english] : {std::pair{notRiff.string(), std::string("The file is not a SoundFont (.sf2)")},
                                        std::pair{missing.string(), "Does not exist: " + missing.string()}}) {
        const formats::SourceText& error = errors.at(file);
        EXPECT_EQ(shell::translateTo("en", error.text, error.params), english) << file;
    }
    EXPECT_TRUE(errors.contains(otherCase));
    EXPECT_FALSE(synthLibraryLoading().value());

    // The errors are those of the last load only.
    load();
    EXPECT_TRUE(libraryLoadErrors().empty());
    EXPECT_EQ(loadedNames(), (std::vector<std::string>{"A.sf2", "z.SF2", "Brovane Sounds.sf2"}));
}

TEST_F(SynthLibrary, OrdersTheProgramsLibraryLast)
{
    const std::vector<std::string> given{"/x/Brovane Sounds.sf2", "/x/b.sf2", "/y/Brovane Sounds.sf2", "/x/a.sf2"};
    auto sorted = given;
    std::stable_sort(sorted.begin(), sorted.end(), compareLibraryFiles);
    EXPECT_EQ(sorted,
              (std::vector<std::string>{"/x/b.sf2", "/x/a.sf2", "/x/Brovane Sounds.sf2", "/y/Brovane Sounds.sf2"}));
}

TEST_F(SynthLibrary, InstallsTheProgramsLibraryOnlyWhenMissingOrOfAnotherLength)
{
    const fs::path shipped = folder.path() / "Synth";
    fs::create_directory(shipped);
    const auto bytes = oneSoundFont("Shipped");
    write(shipped / defaultLibraryName, bytes);
    const fs::path installed = library / defaultLibraryName;

    installDefaultLibrary(shipped);
    EXPECT_EQ(fs::file_size(installed), bytes.size());
    // Same length: left as it is, even when its bytes differ.
    auto same = bytes;
    same.back() ^= 1;
    write(installed, same);
    installDefaultLibrary(shipped);
    std::ifstream in(installed, std::ios::binary);
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), same);
    // Another length: copied again.
    write(installed, {1, 2, 3});
    installDefaultLibrary(shipped);
    EXPECT_EQ(fs::file_size(installed), bytes.size());
    // A folder the copy cannot write to is a failure of its own, under the library's name.
    write(installed, {1, 2, 3});
    ::chmod(library.c_str(), 0500);
    ::chmod(installed.c_str(), 0400);
    installDefaultLibrary(shipped);
    ::chmod(library.c_str(), 0700);
    ::chmod(installed.c_str(), 0600);
    if (::geteuid() != 0) {
        EXPECT_TRUE(libraryLoadErrors().contains(defaultLibraryName));
    }
    // Without a shipped library nothing is installed.
    fs::remove(installed);
    installDefaultLibrary(folder.path() / "none");
    EXPECT_FALSE(fs::exists(installed));
}

TEST_F(SynthLibrary, TheLoadCopiesTheProgramsLibraryOnItsWorkerAndLoadsItLast)
{
    const fs::path shipped = folder.path() / "Synth";
    fs::create_directory(shipped);
    write(shipped / defaultLibraryName, oneSoundFont("Shipped"));
    write(library / "Mine.sf2", oneSoundFont("Mine"));
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::setenv("BROVANE_SYNTH_SHIPPED", shipped.c_str(), 1);
    ASSERT_EQ(shippedLibraryFolder(), shipped);

    loadSynthLibrary(tasks, {});
    // The copy is many megabytes in the program: nothing is copied before the worker runs.
    EXPECT_FALSE(fs::exists(library / defaultLibraryName));
    EXPECT_TRUE(synthLibraryLoading().value());
    while (tasks.held() > 0) {
        tasks.runAll();
    }
    EXPECT_EQ(fs::file_size(library / defaultLibraryName), fs::file_size(shipped / defaultLibraryName));
    EXPECT_EQ(loadedNames(), (std::vector<std::string>{"Mine.sf2", defaultLibraryName}));
    EXPECT_TRUE(libraryLoadErrors().empty());
    ::unsetenv("BROVANE_SYNTH_SHIPPED");
}

TEST_F(SynthLibrary, ATestRunWithoutAFolderOfItsOwnLoadsOnlyTheAddedFiles)
{
    write(library / "InFolder.sf2", oneSoundFont("InFolder"));
    const fs::path added = folder.path() / "Added.sf2";
    write(added, oneSoundFont("Added"));
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::unsetenv("BROVANE_SYNTH_LIBRARY");
    // No installation either: the shipped library is not copied anywhere.
    const fs::path shipped = folder.path() / "Synth";
    fs::create_directory(shipped);
    write(shipped / defaultLibraryName, oneSoundFont("Shipped"));
    const bool installedBefore = fs::exists(synthLibraryFolder() / defaultLibraryName);
    installDefaultLibrary(shipped);
    EXPECT_EQ(fs::exists(synthLibraryFolder() / defaultLibraryName), installedBefore);
    load({added.string()});
    EXPECT_EQ(loadedNames(), (std::vector<std::string>{"Added.sf2"}));
}

TEST_F(SynthLibrary, ALoadAskedForDuringALoadRunsOnceAfterItWithTheLastFiles)
{
    write(library / "A.sf2", oneSoundFont("A"));
    const fs::path first = folder.path() / "First.sf2";
    const fs::path last = folder.path() / "Last.sf2";
    write(first, oneSoundFont("First"));
    write(last, oneSoundFont("Last"));
    int updates = 0;
    const auto earlier = setLibraryOutputUpdater([&updates] { ++updates; });

    loadSynthLibrary(tasks, {});
    EXPECT_TRUE(synthLibraryLoading().value());
    loadSynthLibrary(tasks, {first.string()});
    loadSynthLibrary(tasks, {last.string()});
    while (tasks.held() > 0) {
        tasks.runAll();
    }
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(loadedNames(), (std::vector<std::string>{"Last.sf2", "A.sf2"}));
    EXPECT_FALSE(synthLibraryLoading().value());
    setLibraryOutputUpdater(earlier);
}

TEST(SynthSoundKeys, DesignedSoundsAndLibraryKeys)
{
    EXPECT_EQ(patchKeyNumber("abc"), 20331);
    synth_engine::SynthSound factory;
    factory.library = "Korg (fabrikë)";
    factory.isKorgFactory = true;
    factory.programCode = 1153;
    factory.program = 4;
    EXPECT_EQ(factory.libraryKey(), "korg|1153|4");
    synth_engine::SynthSound preset;
    preset.library = "Strings.sf2";
    preset.program = 4;
    EXPECT_EQ(preset.libraryKey(), "Strings.sf2|0|4");

    const auto designs = nlohmann::ordered_json::parse(R"({"b": {"cat": "Pads"}, "abc": {}, "Ä": {"cat": ""}})");
    SoundListCache cache([designs] { return designs; });
    const auto list = cache.soundList(0, {});
    ASSERT_GE(list->size(), 3u);
    const struct {
        const char* name;
        int program;
        const char* category;
    } expected[] = {{"abc", 20331, "Vex Patch"},
                    {"b", patchKeyNumber("b"), "Vex Patch · Pads"},
                    {"Ä", patchKeyNumber("Ä"), "Vex Patch"}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& s = (*list)[i];
        EXPECT_EQ(s.name, expected[i].name);
        EXPECT_EQ(s.library, "Vex Patches");
        EXPECT_EQ(s.program, expected[i].program);
        EXPECT_EQ(s.programCode, 0);
        EXPECT_EQ(s.categoryText, expected[i].category);
        EXPECT_FALSE(s.fromSet);
        // An empty patch still sounds one zone.
        EXPECT_EQ(s.zoneSource(60, 100).size(), 1u) << s.name;
    }
    EXPECT_TRUE(cache.zoneSourceForKey("Vex Patches|0|20331"));
}

TEST_F(SynthLibrary, TheSoundListStaysOneObjectUntilABankOrTheRevisionChanges)
{
    const auto designs = nlohmann::ordered_json::object();
    SoundListCache cache([designs] { return designs; });
    write(library / "Strings.sf2", oneSoundFont("Strings"));
    load();
    const auto first = cache.soundList(0, {});
    EXPECT_EQ(cache.soundList(0, {}), first);
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ(first->front().libraryKey(), "Strings.sf2|0|4");
    EXPECT_TRUE(cache.zoneSourceForKey("Strings.sf2|0|4"));

    load();
    const auto reloaded = cache.soundList(0, {});
    EXPECT_NE(reloaded, first);
    EXPECT_NE(cache.soundList(1, {}), reloaded);
}

TEST(LiveLayoutJson, ReadsWhatItCanAndWritesOnlyWhatDiffers)
{
    EXPECT_EQ(LiveLayout{}.toJson().dump(), R"({"folders":[],"colour":{}})");
    const struct {
        const char* json;
        int per;
        bool list;
        std::map<std::string, int> colour;
    } cases[] = {
        {R"({"per": 14})", 16, false, {}},
        {R"({"per": 24, "list": true})", 24, true, {}},
        {R"({"per": "24", "list": "true"})", 16, false, {}},
        {R"({"colour": {"Pad 1": 12, "Pad 2": -1, "Pad 3": "red", "Pad 4": 3}})",
         16,
         false,
         {{"Pad 1", 9}, {"Pad 2", 0}, {"Pad 4", 3}}},
    };
    for (const auto& c : cases) {
        const auto layout = LiveLayout::fromJson(nlohmann::ordered_json::parse(c.json));
        EXPECT_EQ(layout.per, c.per) << c.json;
        EXPECT_EQ(layout.list, c.list) << c.json;
        EXPECT_EQ(layout.colour, c.colour) << c.json;
    }
    const auto layout = LiveLayout::fromJson(nlohmann::ordered_json::parse(
        R"({"folders": [{"name": "A", "items": ["x", 3, "y"]}, {"name": 5}, 7, {"name": "B"}], "per": 8})"));
    EXPECT_EQ(layout.folders, (std::vector<LiveLayout::Folder>{{"A", {"x", "y"}}, {"B", {}}}));
    EXPECT_EQ(LiveLayout::fromJson(layout.toJson()), layout);
    EXPECT_EQ(layout.toJson().dump(),
              R"({"folders":[{"name":"A","items":["x","y"]},{"name":"B","items":[]}],"colour":{},"per":8})");
    for (const char* wrong :
         {R"({"folders": {}})", R"({"folders": [{"name": "A", "items": "x"}]})", R"({"colour": []})"}) {
        EXPECT_THROW(LiveLayout::fromJson(nlohmann::ordered_json::parse(wrong)), nlohmann::json::type_error) << wrong;
    }
}

TEST(ArchiveImportRules, PresetsOnlyUnderFreeNamesAndColoursOnlyForTilesWithoutOne)
{
    shell::AppSettings settings("unused.json");
    settings.set("oscPresets", nlohmann::ordered_json::parse(R"({"Mine": {"a": 1}})"));
    settings.set("synthLive", nlohmann::ordered_json::parse(R"({"colour": {"p:One": 2}})"));
    const auto set = nlohmann::ordered_json::parse(R"({
        "osc": {"Mine": {"a": 2}, "New": {"a": 3}, "Bad": 5},
        "harmony": {"Terca": {"voices": []}},
        "live": {"colour": {"p:One": 7, "p:Two": 4, "p:Old": 1}}})");
    EXPECT_EQ(applyArchiveImportRules(settings, set, {{"p:Old", "p:Old (2)"}}), 2);
    EXPECT_EQ(settings.get("oscPresets"), nlohmann::ordered_json::parse(R"({"Mine": {"a": 1}, "New": {"a": 3}})"));
    EXPECT_TRUE(settings.get("harmonyPresets").contains("Terca"));
    EXPECT_EQ(LiveLayout::fromJson(settings.get("synthLive")).colour,
              (std::map<std::string, int>{{"p:One", 2}, {"p:Old (2)", 1}, {"p:Two", 4}}));
}

} // namespace
} // namespace brovane::synth_model
