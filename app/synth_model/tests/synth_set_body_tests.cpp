// The set body from settings of the test's own: every key present when nothing is stored, the libraries its
// content plays split into those that travel and those that cannot, names from sound keys never joined to a folder
// unless they are one plain file name, and the full set's SF2 files of the designs folder.
#include "app/synth_model/archive_import.h"
#include "app/synth_model/synth_set_body.h"
#include "platform/temporary_folders.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::synth_model {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Gives each test its own settings file and library folder. The folder is declared first because
// the paths after it are derived from it. The environment variable points the library lookup at
// this folder for the length of one test.
class SynthSetBody : public ::testing::Test {
  protected:
    platform::OwnTemporaryFolder folder{"brovane-setbody-", fs::temp_directory_path()};
    fs::path library = folder.path() / "Synth Library";
    shell::AppSettings settings{folder.path() / "settings.json"};
    // One set library is known by name, with a null pointer in place of its content. The name is
    // enough for the checks here.
    SynthSetSources sources{settings, {{"My Set", nullptr}}};

    void SetUp() override
    {
        fs::create_directories(library);
        ::setenv("BROVANE_SYNTH_LIBRARY", library.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("BROVANE_SYNTH_LIBRARY");
        // Files left in the designs folder would appear among the libraries of the next test that
        // builds a full set, so it is emptied after each one.
        for (const auto& entry : fs::directory_iterator(synthDesignsFolder())) {
            fs::remove_all(entry.path());
        }
    }
};

TEST_F(SynthSetBody, EveryKeyIsThereWhenNothingIsStored)
{
    const Json full = buildSetDocument(sources, true);
    std::vector<std::string> keys;
    // The ordered JSON type keeps keys in the order they were added, so this comparison fixes the
    // order of the document as well as its content.
    for (const auto& [key, value] : full.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"app", "kind", "osc", "fxp", "tracks", "bus", "glides", "bend", "performances",
                                        "live", "patches", "harmony", "favorites", "libraries", "needsSets"}));
    EXPECT_EQ(full["app"], "Brovane Synth");
    EXPECT_EQ(full["kind"], "set");
    EXPECT_EQ(full["performances"], Json::object());
    EXPECT_EQ(full["favorites"], Json::array());
    EXPECT_EQ(full["libraries"], Json::array());
    EXPECT_EQ(full["needsSets"], Json::array());
    EXPECT_EQ(full["live"], LiveLayout{}.toJson());
    const Json exported = buildSetDocument(sources, false);
    EXPECT_FALSE(exported.contains("kind"));
    EXPECT_FALSE(exported.contains("bend"));
}

TEST_F(SynthSetBody, LibrariesThatTravelAndThoseThatCannot)
{
    std::ofstream(library / "Strings.sf2") << "x";
    // This file lies outside the library folder and is found only through the "soundFonts"
    // setting.
    const fs::path added = folder.path() / "Added.sf2";
    std::ofstream(added) << "x";
    settings.set("soundFonts", Json::array({added.string()}));
    std::ofstream(synthDesignsFolder() / "Design.sf2") << "x";
    // The ids cover the cases one by one: a file that exists, built-in sounds, a "korg" id, a set
    // library, an entry that is no object, a missing file and names holding path separators. A
    // performance without "parts" must not stop the scan.
    settings.set("synthPresets", Json::parse(R"({
        "One": {"parts": [{"id": "Strings.sf2|0|4"}, {"id": "Brovane Sounds.sf2|0|1"}, {"id": "Vex Patches|0|20331"},
                          {"id": "korg|1153|4"}, {"id": "SET (Pa4X)|1153|2"}, 7, {"id": "Gone.sf2|0|1"}]},
        "Two": {"parts": [{"id": "Strings.sf2|0|5"}, {"id": "../x.sf2|0|1"}, {"id": "a/b.sf2|0|1"}]},
        "Three": {}})"));
    // Only the oscillators in use count: the third is past "count".
    settings.set("toneDesigns", Json::parse(R"({"Pad": {"count": 2, "osc2": {"type": "sample", "sample":
        "Added.sf2|0|0"}, "osc3": {"on": true, "type": "sample", "sample": "Unused.sf2|0|0"}}})"));
    // The file exists, so its absence from the list below can only come from the oscillator being
    // out of use.
    std::ofstream(library / "Unused.sf2") << "x";
    // "p:One" refers to a performance and names no library. The other two favorites each add one:
    // Design.sf2 can travel, My Set cannot.
    settings.set("synthFavorites", Json::array({"p:One", "Design.sf2|0|3", "My Set|1|1"}));
    settings.set("trackPresets", Json::parse(R"({"Upper": {"id": "C:evil.sf2|0|1"}})"));

    const Json body = buildSetDocument(sources, false);
    EXPECT_EQ(body["libraries"], Json::array({"Added.sf2", "Design.sf2", "Strings.sf2"}));
    // Whatever cannot be packed is listed here, sorted by bytes: names that are no plain file
    // name, the missing Gone.sf2 and the set libraries. "korg", "Vex Patches" and "Brovane
    // Sounds.sf2" appear in neither list. Strings.sf2 is used twice but listed once.
    EXPECT_EQ(body["needsSets"],
              Json::array({"../x.sf2", "C:evil.sf2", "Gone.sf2", "My Set", "SET (Pa4X)", "a/b.sf2"}));
    EXPECT_EQ(libraryFileToPack(sources, "Strings.sf2"), library / "Strings.sf2");
    EXPECT_EQ(libraryFileToPack(sources, "Added.sf2"), added);
    EXPECT_EQ(libraryFileToPack(sources, "Design.sf2"), synthDesignsFolder() / "Design.sf2");
    // The lookup refuses names that would leave the folder, the built-in sounds, a set library and
    // a file of another type.
    for (const char* never : {"../x.sf2", "a/b.sf2", "..", "Brovane Sounds.sf2", "Vex Patches", "My Set", "x.txt"}) {
        EXPECT_FALSE(libraryFileToPack(sources, never)) << never;
    }
    EXPECT_TRUE(hasSetLibrary(sources, "My Set"));
    EXPECT_FALSE(hasSetLibrary(sources, "Other"));
}

TEST_F(SynthSetBody, AFullSetCarriesTheSoundFontsOfTheDesignsFolder)
{
    for (const char* name : {"Brovane Sounds.sf2", "lower.sf2", "UPPER.SF2", "notes.txt"}) {
        std::ofstream(synthDesignsFolder() / name) << "x";
    }
    // A folder can carry the ending too, but only files count. The ending matches in either case,
    // and "Brovane Sounds.sf2" is left out although it is there.
    fs::create_directory(synthDesignsFolder() / "folder.sf2");
    EXPECT_EQ(buildSetDocument(sources, true)["libraries"], Json::array({"UPPER.SF2", "lower.sf2"}));
    // Without the full flag only libraries that stored content plays are listed, and nothing is
    // stored here.
    EXPECT_EQ(buildSetDocument(sources, false)["libraries"], Json::array());
}

TEST_F(SynthSetBody, TheLiveLayoutIsStoredAndAStoredOneOfTheWrongShapeGivesTheDefault)
{
    LiveLayout layout;
    layout.per = 24;
    layout.folders = {{"Live", {"p:One"}}};
    ASSERT_TRUE(saveLiveLayout(settings, layout));
    EXPECT_EQ(LiveLayout::fromJson(shell::AppSettings::load(settings.file()).get("synthLive")), layout);
    EXPECT_EQ(buildSetDocument(sources, false)["live"], layout.toJson());
    // A number where the list of folders belongs makes the whole layout fall back to the default,
    // not just that part.
    settings.set("synthLive", Json::parse(R"({"folders": 3})"));
    EXPECT_EQ(buildSetDocument(sources, false)["live"], LiveLayout{}.toJson());
}

// Performances compare by their JSON text; one holding text that is no UTF-8 still has one, where encoding it as it
// stands would throw.
TEST(JsonTextOf, GivesTheEncodedTextAndNeverThrows)
{
    EXPECT_EQ(jsonTextOf(Json::parse(R"({"b": [1, 2.5, "x"], "a": null})")), R"({"b":[1,2.5,"x"],"a":null})");
    // The byte E9 opens a UTF-8 sequence that never continues. In the text it becomes EF BF BD,
    // the replacement character, so the result still differs from the one for "Dasma".
    const Json broken = {{"name", std::string("Dasm\xE9")}};
    EXPECT_EQ(jsonTextOf(broken), "{\"name\":\"Dasm\xEF\xBF\xBD\"}");
    EXPECT_NE(jsonTextOf(broken), jsonTextOf(Json{{"name", "Dasma"}}));
}

TEST_F(SynthSetBody, AStoredPerformanceThatIsNoUtf8IsComparedAndTheNewOneRenamed)
{
    // The stored performance has the same key as the incoming one but different text. The stored
    // one keeps its name and the new one becomes "Dasma (2)", so both remain. The rename map uses
    // the "p:" form in which favorites and live items refer to performances.
    settings.set("synthPresets", Json{{"Dasma", {{"name", std::string("Dasm\xE9")}}}});
    const SetMerge merge =
        mergeSynthSet(settings, Json::parse(R"({"kind": "set", "performances": {"Dasma": {"name": "Dasma"}}})"));
    EXPECT_EQ(merge.renames, (std::map<std::string, std::string>{{"p:Dasma", "p:Dasma (2)"}}));
    EXPECT_EQ(settings.get("synthPresets").size(), 2U);
}

} // namespace
} // namespace brovane::synth_model
