// Opening performance archives into the synth's own set: performances under free names with their favourites and
// LIVE items following, sounds and libraries of the user's kept, the same archive twice, malformed archives that
// change nothing, a settings file that cannot be written, and an archive on a stick read directly, whose sound
// reads its samples ahead when a part takes it.
#include "app/synth_model/library_banks.h"
#include "app/synth_model/library_sound_font.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/synth_streaming.h"
#include "app/synth_model/tests/archive_bytes.h"
#include "app/synth_model/tone_categories.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"
#include "platform/drives.h"

#include "testing/fake_drives.h"

#include <filesystem>
#include <fstream>

namespace brovane::synth_screen {
namespace {

using namespace fixture;
using shell::Json;
namespace fs = std::filesystem;
namespace model = synth_model;

const char* const dasmaSet = R"({
    "performances": {"Dasma": {"pv": 2, "parts": [{"id": "Band.sf2|0|0", "on": true}]},
                     "Vals": {"pv": 2}},
    "patches": {"Pad": {"osc": [1]}, "Bell": {"osc": [2]}},
    "favorites": ["p:Dasma", "Band.sf2|0|0"],
    "live": {"folders": [{"name": "Dasma", "items": ["p:Dasma", "p:Vals"]}], "colour": {"p:Dasma": 3}},
    "needsSets": ["MY.SET"]
})";

struct SoundLibraryTest : SynthScreenTest {
    SoundLibraryTest()
    {
        // The designs folder of a test run is a private one; outside test mode it would be the user's library.
        ::setenv("BROVANE_TEST_MODE", "1", 1);
        // The window's own list: the loaded banks.
        services.soundList = nullptr;
    }
    ~SoundLibraryTest() override
    {
        fs::remove(model::synthDesignsFolder() / "Band.sf2");
        model::setLoadedLibraryBanks({});
        model::setLibraryStreamPaths({});
        platform::setDriveTables({});
    }
    fs::path writeArchive(const std::string& name, const std::string& json, const model::test::ArchiveEntries& entries)
    {
        const fs::path path = fx.folder.path() / name;
        model::test::writeBytes(path, model::test::archive(2, json, entries));
        return path;
    }
    void store(const char* key, const std::string& name, Json value)
    {
        Json all = fx.settings.get(key);
        all[name] = std::move(value);
        fx.settings.set(key, std::move(all));
    }
    // The report as the page shows it in the language chosen then; `lastReport` keeps its source texts.
    std::string open(SynthScreenState& s, const fs::path& path, ArchiveOpen how = {})
    {
        std::optional<model::StatusText> ready;
        lastReport = s.synthSetSession().openPerformanceArchive(path.string(), how,
                                                                [&ready](const model::StatusText& r) { ready = r; });
        EXPECT_EQ(ready, lastReport);
        return model::shownStatusText(lastReport, fx.translator);
    }
    model::StatusText lastReport;
};

TEST_F(SoundLibraryTest, AnArchiveAddsUnderFreeNamesAndKeepsWhatTheUserHas)
{
    auto& s = make();
    store("synthPresets", "Dasma", Json::parse(R"({"pv": 2, "parts": []})"));
    store("toneDesigns", "Bell", Json::parse(R"({"osc": [9]})"));
    fx.settings.set("synthLive", Json::parse(R"({"folders": [{"name": "Dasma", "items": ["p:Vals", "x"]}]})"));
    const fs::path path = writeArchive("Dasma.vexsynth", dasmaSet, {{"Band.sf2", model::test::soundFont()}});

    EXPECT_EQ(open(s, path), "U hap \"Dasma.vexsynth\": 2 performanca, 2 tinguj Tone Generator, 1 biblioteka të "
                             "reja. 1 me emër të njëjtë u lanë si i ke ti. Për disa tinguj hap setin: MY.SET.");
    // A language chosen after the report was written shows all of it in that language.
    fx.translator.setLanguage("en");
    EXPECT_EQ(model::shownStatusText(lastReport, fx.translator),
              "Opened \"Dasma.vexsynth\": 2 performances, 2 Tone Generator sounds, 1 new library. 1 of the same name "
              "were left as you have them. For some sounds open the set: MY.SET.");
    fx.translator.setLanguage("sq");
    const Json presets = fx.settings.get("synthPresets");
    EXPECT_EQ(presets["Dasma"], Json::parse(R"({"pv": 2, "parts": []})"));
    EXPECT_EQ(presets["Dasma (2)"]["parts"][0]["id"], "Band.sf2|0|0");
    EXPECT_TRUE(presets.contains("Vals"));
    EXPECT_EQ(fx.settings.get("toneDesigns")["Bell"], Json::parse(R"({"osc": [9]})"));
    EXPECT_EQ(fx.settings.get("toneDesigns")["Pad"], Json::parse(R"({"osc": [1]})"));
    EXPECT_EQ(fx.settings.get("synthFavorites"), Json::array({"p:Dasma (2)", "Band.sf2|0|0"}));
    const auto live = model::LiveLayout::fromJson(fx.settings.get("synthLive"));
    ASSERT_EQ(live.folders.size(), 1u);
    EXPECT_EQ(live.folders[0].items, (std::vector<std::string>{"p:Vals", "x", "p:Dasma (2)"}));
    EXPECT_EQ(live.colour.at("p:Dasma (2)"), 3);
    EXPECT_EQ(s.liveGrid().liveFolder(), "Dasma");
    // The library was unpacked and loaded; its sound is in the browser.
    EXPECT_TRUE(fs::exists(model::synthDesignsFolder() / "Band.sf2"));
    const auto& list = s.soundList().sounds();
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const auto& sound) { return sound.library == "Band.sf2"; }));
    // The settings file holds it all.
    EXPECT_TRUE(shell::AppSettings::load(fx.settings.file()).get("synthPresets").contains("Dasma (2)"));

    // The same archive again adds nothing: same texts, same library bytes.
    const Json before = fx.settings.values();
    EXPECT_EQ(open(s, path), "U hap \"Dasma.vexsynth\": 2 performanca, 2 tinguj Tone Generator, 0 biblioteka të "
                             "reja. 1 me emër të njëjtë u lanë si i ke ti. Për disa tinguj hap setin: MY.SET.");
    EXPECT_EQ(fx.settings.values(), before);
}

TEST_F(SoundLibraryTest, ALibraryOfTheSameLengthAndOtherBytesIsKeptUnlessReplaced)
{
    auto& s = make();
    const auto own = model::test::soundFont(64, 1000);
    const auto incoming = model::test::soundFont(64, 2000);
    ASSERT_EQ(own.size(), incoming.size());
    fs::create_directories(model::synthDesignsFolder());
    const fs::path target = model::synthDesignsFolder() / "Band.sf2";
    model::test::writeBytes(target, own);
    const fs::path path = writeArchive("B.vexsynth", "{}", {{"Band.sf2", incoming}});
    const auto bytesOf = [&target] {
        std::ifstream in(target, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };

    EXPECT_EQ(open(s, path), "U hap \"B.vexsynth\": 0 performanca, 0 tinguj Tone Generator, 0 biblioteka të reja. "
                             "1 me emër të njëjtë u lanë si i ke ti.");
    EXPECT_EQ(bytesOf(), own);
    ArchiveOpen replace;
    replace.replace = true;
    EXPECT_EQ(open(s, path, replace),
              "U hap \"B.vexsynth\": 0 performanca, 0 tinguj Tone Generator, 1 biblioteka të reja.");
    EXPECT_EQ(bytesOf(), incoming);
    // Nothing but the library is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(model::synthDesignsFolder()), fs::directory_iterator()), 1);

    // A library that cannot be put in place refuses the whole archive, by its name: nothing else goes in either.
    fs::create_directory(model::synthDesignsFolder() / "Folder.sf2");
    const fs::path two = writeArchive("T.vexsynth", R"({"patches": {"Pad": {"osc": [1]}}})",
                                      {{"Band.sf2", own}, {"Folder.sf2", incoming}});
    try {
        open(s, two, replace);
        ADD_FAILURE() << "opened";
    }
    catch (const std::runtime_error& error) {
        // The reason in the user's words too, never the system's English.
        EXPECT_STREQ(error.what(), "Biblioteka \"Folder.sf2\" nuk u vendos dot në bibliotekë (Shtegu është dosje, jo "
                                   "skedar); seti nuk u hap dhe asgjë nuk ndryshoi.");
    }
    EXPECT_EQ(bytesOf(), incoming);
    EXPECT_FALSE(fx.settings.get("toneDesigns").contains("Pad"));
    EXPECT_EQ(std::distance(fs::directory_iterator(model::synthDesignsFolder()), fs::directory_iterator()), 2);
    fs::remove(model::synthDesignsFolder() / "Folder.sf2");
}

TEST_F(SoundLibraryTest, ASetFolderAlreadyReadAddsItsContentAndCopiesItsLibraries)
{
    auto& s = make();
    const fs::path folder = fx.folder.path() / "Dasma.VEXSYNTH";
    fs::create_directories(folder / "libraries");
    const auto bytes = model::test::soundFont(100);
    model::test::writeBytes(folder / "libraries" / "Band.sf2", bytes);
    ArchiveOpen how;
    how.setRecord = model::SynthSetRecord{Json::parse(dasmaSet), {{"Band.sf2", folder / "libraries" / "Band.sf2"}}};
    EXPECT_EQ(open(s, folder.string() + "/", how),
              "U hap \"Dasma.VEXSYNTH\": 2 performanca, 2 tinguj Tone Generator, 1 biblioteka të reja. Për disa "
              "tinguj hap setin: MY.SET.");
    std::ifstream in(model::synthDesignsFolder() / "Band.sf2", std::ios::binary);
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), bytes);
    EXPECT_TRUE(fx.settings.get("synthPresets").contains("Dasma"));
}

TEST_F(SoundLibraryTest, AReloadTakesTheSettingsLinksAndAddedFiles)
{
    const fs::path added = fx.folder.path() / "Added.sf2";
    const fs::path linked = fx.folder.path() / "Linked";
    fs::create_directories(linked);
    model::test::writeBytes(added, model::test::soundFont());
    model::test::writeBytes(linked / "Streamed.sf2", model::test::soundFont());
    fx.settings.set("soundFonts", Json::array({added.string()}));
    fx.settings.set("streamPaths", Json::array({linked.string()}));
    auto& s = make();
    const int generation = s.soundList().generation();
    bool done = false;
    s.soundLibrary().reloadSoundLibrary([&done] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_GT(s.soundList().generation(), generation);
    EXPECT_EQ(model::libraryStreamPaths(), std::vector<std::string>{linked.string()});
    std::vector<std::string> names;
    for (const auto& bank : model::loadedLibraryBanks())
        names.push_back(bank->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Added.sf2", "Streamed.sf2"}));
}

TEST_F(SoundLibraryTest, AMalformedArchiveChangesNothing)
{
    auto& s = make();
    const Json before = fx.settings.values();
    const fs::path junk = fx.folder.path() / "junk.vexsynth";
    std::ofstream(junk) << "not an archive at all";
    const std::vector<std::string> badSets = {
        // A LIVE layout that does not read, after sections that would have been added.
        R"({"performances": {"P": {"pv": 2}}, "live": {"folders": 3}})",
        R"({"performances": ["P"]})",
        R"({"performances": {"P": {"pv": 2}}, "favorites": {"a": 1}})",
    };
    for (const std::string& text : badSets) {
        const fs::path path = writeArchive("bad.vexsynth", text, {{"Band.sf2", model::test::soundFont()}});
        EXPECT_EQ(open(s, path), "Ky skedar nuk është performancë Vex Synth.") << text;
    }
    EXPECT_EQ(open(s, junk), "Ky skedar nuk është performancë Vex Synth.");
    EXPECT_EQ(fx.settings.values(), before);
    EXPECT_FALSE(fs::exists(model::synthDesignsFolder() / "Band.sf2"));
}

TEST_F(SoundLibraryTest, ASettingsFileThatCannotBeWrittenShowsTheError)
{
    auto& s = make();
    const fs::path path = writeArchive("D.vexsynth", dasmaSet, {});
    // A folder where the settings file should be.
    fs::create_directories(fx.settings.file());
    fx.fileDialogs.answerNext(path.string());
    s.synthSetSession().openPerformanceFile();
    EXPECT_EQ(s.window().play().statusText, "Gabim: cilësimet nuk u ruajtën në " + fx.settings.file().string());
    EXPECT_FALSE(s.window().busy());
}

TEST_F(SoundLibraryTest, AnArchiveOnAStickIsLinkedOrCopiedAsTheUserAnswers)
{
    const fs::path stick = fx.folder.path() / "STICK";
    fs::create_directories(stick);
    testing::useFakeDrives(fx.folder.path(), stick.string());
    const fs::path path = stick / "Dasma.vexsynth";
    model::test::writeBytes(path, model::test::archive(2, dasmaSet, {{"Band.sf2", model::test::soundFont()}}));
    auto& s = make();

    fx.interaction.answerNext(std::nullopt);
    s.synthSetSession().openPerformanceFile(path.string());
    EXPECT_FALSE(fx.settings.get("synthPresets").contains("Dasma"));

    fx.interaction.answerNext("perfImportStream");
    s.synthSetSession().openPerformanceFile(path.string());
    // Linked, not unpacked: the library plays from the stick.
    EXPECT_EQ(fx.settings.get("streamPaths"), Json::array({path.string()}));
    EXPECT_FALSE(fs::exists(model::synthDesignsFolder() / "Band.sf2"));
    const auto banks = model::banksStreamingFrom(path.string());
    ASSERT_EQ(banks.size(), 1u);
    EXPECT_EQ(banks[0]->name(), "Band.sf2");
    EXPECT_EQ(s.soundBrowser().libraryFilter(), "Band.sf2");
    EXPECT_NE(s.window().play().statusText->find("U hap \"Dasma.vexsynth\": 2 performanca, 2 tinguj Tone Generator, 1 "
                                                 "biblioteka të reja."),
              std::string::npos);
    EXPECT_TRUE(fx.settings.get("synthPresets").contains("Dasma"));
    // Choosing its sound reads the first pages of its samples ahead.
    const auto& list = s.soundList().sounds();
    const auto band =
        std::find_if(list.begin(), list.end(), [](const auto& sound) { return sound.library == "Band.sf2"; });
    ASSERT_NE(band, list.end());
    const std::uint64_t fetched = model::prefetchedSampleBytes();
    s.partActions().pickSoundForPart(*band);
    EXPECT_EQ(model::prefetchedSampleBytes(), fetched + 2 * 64);

    fx.interaction.answerNext("perfImportCopy");
    s.synthSetSession().openPerformanceFile(path.string());
    EXPECT_TRUE(fs::exists(model::synthDesignsFolder() / "Band.sf2"));
}

TEST_F(SoundLibraryTest, LinkingAFolderCountsItsFilesAndTheLibrariesOfItsArchives)
{
    const fs::path folder = fx.folder.path() / "Sounds";
    fs::create_directories(folder);
    model::test::writeBytes(folder / "A.sf2", model::test::soundFont());
    model::test::writeBytes(folder / "B.sf2", model::test::soundFont());
    model::test::writeBytes(folder / "Set.vexsynth", model::test::archive(2, R"({"performances": {"Vals": {"pv": 2}}})",
                                                                          {{"C.sf2", model::test::soundFont()},
                                                                           {"D.sf2", model::test::soundFont()},
                                                                           {"E.sf2", model::test::soundFont()}}));
    auto& s = make();
    s.soundLibrary().linkDiskLibraries(folder.string());
    const std::string status = *s.window().play().statusText;
    EXPECT_EQ(status.rfind("U lidh \"" + folder.string() + "\": 5 biblioteka lexohen direkt nga disku (", 0), 0u)
        << status;
    // The archive's own report follows the link's; the folder is on no removable drive.
    EXPECT_NE(status.find("RAM. U hap \"Set.vexsynth\": 1 performanca, 0 tinguj Tone Generator, 3 biblioteka të "
                          "reja."),
              std::string::npos)
        << status;
    EXPECT_EQ(status.find("Mos e hiq"), std::string::npos) << status;
    EXPECT_EQ(model::banksStreamingFrom(folder.string()).size(), 5u);
    EXPECT_EQ(s.soundBrowser().libraryFilter(), "A.sf2");
    EXPECT_FALSE(s.window().busy());

    // A settings file that cannot be written: the link holds for this run and the error shows.
    fs::remove(fx.settings.file());
    fs::create_directories(fx.settings.file());
    const fs::path other = fx.folder.path() / "Other.sf2";
    model::test::writeBytes(other, model::test::soundFont());
    s.soundLibrary().linkDiskLibraries(other.string());
    EXPECT_EQ(s.window().play().statusText, "Gabim: cilësimet nuk u ruajtën në " + fx.settings.file().string());
    EXPECT_EQ(fx.settings.get("streamPaths").size(), 2u);
}

// The window's own list puts the user's designed tones first, under "Vex Patches", and takes a new one in once the
// list is rebuilt.
TEST_F(SoundLibraryTest, DesignedTonesComeFirstInTheWindowsOwnList)
{
    store("toneDesigns", "Zë i ri", model::factoryTone("Saw Lead")->toJson());
    auto& s = make();
    ASSERT_FALSE(s.soundList().sounds().empty());
    EXPECT_EQ(s.soundList().sounds().front().library, model::designedLibraryName);
    EXPECT_EQ(s.soundList().sounds().front().name, "Zë i ri");

    store("toneDesigns", "A tjetër", model::factoryTone("Kawala Air")->toJson());
    s.soundList().invalidate();
    const auto& list = s.soundList().sounds();
    ASSERT_GE(list.size(), 2U);
    EXPECT_EQ(list[0].name, "A tjetër");
    EXPECT_EQ(list[1].name, "Zë i ri");
    EXPECT_EQ(list[1].library, model::designedLibraryName);
}

} // namespace
} // namespace brovane::synth_screen
