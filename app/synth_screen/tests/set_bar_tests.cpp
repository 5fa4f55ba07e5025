// The synth's own set: the set menu's texts, New Set and Load Set behind the question about unsaved work, Save Set to
// a folder and Load Set of it, archives, folders that are no set, and failures that leave the set as it was.
#include "app/shell/safe_write.h"
#include "app/shell/unsaved_work.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/performance_archive.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/synth_set_folder.h"
#include "app/synth_model/tests/archive_bytes.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"
#include "platform/file_io.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

namespace brovane::synth_screen {
namespace {

using namespace fixture;
using shell::Json;
namespace fs = std::filesystem;
namespace model = synth_model;

// Reads in binary mode so that two calls can be compared byte for byte. The empty braces make the
// end-of-stream iterator, and a file that cannot be opened reads as an empty string.
std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The settings keys whose values make up the set. New Set must empty every one of them and a
// failed load must restore them. soundFonts and synthSetPath are left out on purpose of this list:
// the added libraries outlive a new set, and the path is checked on its own.
constexpr const char* collections[] = {"synthPresets",   "toneDesigns",  "harmonyPresets", "glidePresets",
                                       "fxPresets",      "trackPresets", "oscPresets",     "busPresets",
                                       "synthFavorites", "synthLive",    "synthBend"};

// Base of the set tests: the question, the folder dialog and the name box are answered by the
// test, so a whole save or load runs inside one call. Answers are queued before the call that uses
// them.
struct SetBarTest : SynthScreenTest {
    SetBarTest()
    {
        ::setenv("BROVANE_TEST_MODE", "1", 1);
        services.soundList = nullptr;
        // The lambda reads setName when the name is asked for, not when it is installed, so a test
        // can assign another name between two saves.
        services.askText = [this](const std::string&, const std::string&) { return setName; };
    }
    // The loaded banks are set through a free function and not through the fixture, so they are
    // emptied here to keep one test's libraries out of the next.
    ~SetBarTest() override { model::setLoadedLibraryBanks({}); }
    // The user's set: two performances, a sound, a favourite and a LIVE folder, and an added library.
    void fillUserSet()
    {
        // Called before make() in these tests, so the window starts with this content already in
        // the settings.
        fx.settings.set("synthPresets", Json::parse(R"({"Dasma": {"pv": 2}, "Vals": {"pv": 2, "vol": 0.5}})"));
        fx.settings.set("toneDesigns", Json::parse(R"({"Pad": {"osc": [1]}})"));
        fx.settings.set("synthFavorites", Json::array({"p:Dasma"}));
        fx.settings.set("synthLive", Json::parse(R"({"folders": [{"name": "Dasma", "items": ["p:Dasma"]}]})"));
        fx.settings.set("soundFonts", Json::array({"/libraries/Band.sf2"}));
        // Made since the set was last saved: unsaved work at the start.
        fx.settings.set("synthSetSig", std::string(40, '0'));
    }
    // A copy of the whole set at one moment. Comparing two of them shows a change in any
    // collection at once, where a check of single keys could miss one that was emptied or half
    // restored.
    Json collectionsNow() const
    {
        Json all = Json::object();
        for (const char* key : collections)
            all[key] = fx.settings.get(key);
        return all;
    }
    std::optional<std::string> setName = "Dasma Live";
};

// The entries are made afresh from the settings at each call, so the list is fetched again after
// synthSetPath changes. The position matters here: index 3 is the plain save and index 4 is Save
// Set As.
TEST_F(SetBarTest, TheMenuNamesTheSetAndItsSaveEntryFollowsThePath)
{
    auto& s = make();
    EXPECT_EQ(s.currentSynthSetName(), "Set i ri (pa ruajtur)");
    auto entries = s.synthSetSession().synthSetMenuEntries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].value, "new");
    EXPECT_EQ(entries[1].value, "load");
    EXPECT_EQ(entries[2].value, "");
    EXPECT_EQ(entries[3].subtitle, "Ruaje për herë të parë");
    fx.settings.set("synthSetPath", (fx.folder.path() / "Dasma.VEXSYNTH").string());
    entries = s.synthSetSession().synthSetMenuEntries();
    // The name shown is the last part of the path without its .VEXSYNTH ending.
    EXPECT_EQ(entries[3].subtitle, "Mbishkruan \"Dasma\"");
    EXPECT_EQ(entries[4].value, "saveAs");
}

TEST_F(SetBarTest, NewSetAsksBeforeUnsavedWorkGoesAndKeepsTheLibraries)
{
    fillUserSet();
    auto& s = make();
    const Json before = collectionsNow();
    // Choosing cancel and closing the question without a choice must both keep the set, so each is
    // tried and compared against the same snapshot.
    fx.interaction.answerNext("cancel");
    s.synthSetSession().onSetMenuChoice("new");
    EXPECT_EQ(collectionsNow(), before);
    fx.interaction.answerNext(std::nullopt);
    s.synthSetSession().newSynthSet();
    EXPECT_EQ(collectionsNow(), before);

    // The answer "no" gives the unsaved work up and lets the new set go ahead.
    fx.interaction.answerNext("no");
    s.synthSetSession().onSetMenuChoice("new");
    // Three keys for three calls: the two kept sets were still unsaved, so the question came again
    // each time.
    EXPECT_EQ(fx.interaction.askedKeys(),
              (std::vector<std::string>{"synthSetUnsaved", "synthSetUnsaved", "synthSetUnsaved"}));
    EXPECT_EQ(fx.interaction.asked().back().params, (shell::TextParams{{"n", "Set i ri (pa ruajtur)"}}));
    for (const char* key : collections)
        EXPECT_TRUE(fx.settings.get(key).empty()) << key;
    // The libraries belong to the user and not to the set, so the list of added files comes
    // through untouched.
    EXPECT_EQ(fx.settings.get("soundFonts"), Json::array({"/libraries/Band.sf2"}));
    EXPECT_FALSE(s.synthSetSession().unsaved());
    EXPECT_EQ(s.liveGrid().liveFolder(), "*");
    EXPECT_EQ(s.window().play().statusText,
              "U krijua një set i ri bosh. Shto performanca, pastaj \"Save Set As\" për t'i dhënë emër.");
    // The new empty set was written: it is the saved one after a restart too.
    EXPECT_EQ(shell::AppSettings::load(fx.settings.file()).getText("synthSetSig"),
              s.synthSetSession().synthSetSignature());
    // Saved and empty: no question the next time.
    s.synthSetSession().newSynthSet();
    // Still three questions after a fourth call, so the last one went through without asking.
    EXPECT_EQ(fx.interaction.asked().size(), 3u);
}

TEST_F(SetBarTest, ANewSetThatCannotBeWrittenStaysUnsavedAndSaysWhy)
{
    fillUserSet();
    auto& s = make();
    // A folder standing at the settings file's own path makes the write fail. This works directly
    // because no settings file has been written there yet; the tests that have saved before must
    // remove the file first.
    fs::create_directories(fx.settings.file());
    fx.interaction.answerNext("no");
    s.synthSetSession().newSynthSet();
    EXPECT_TRUE(s.synthSetSession().unsaved());
    EXPECT_EQ(s.window().play().statusText, "Gabim: cilësimet nuk u ruajtën në " + fx.settings.file().string());
    // A poll after the failed write must not turn the set into a saved one: the flag has to stay
    // up until the settings really reach the disk.
    s.synthSetSession().pollUnsaved();
    EXPECT_TRUE(s.synthSetSession().unsaved());
}

TEST_F(SetBarTest, AnEmptyNeverSavedSetLoadsWithoutTheQuestionAndAFolderWithoutSetJsonChangesNothing)
{
    // One tone design is present but no synthSetSig is stored, unlike in fillUserSet. In this
    // state the load goes straight to the folder dialog, which is why no answer to the question is
    // queued.
    fx.settings.set("toneDesigns", Json::parse(R"({"Pad": {"osc": [1]}})"));
    auto& s = make();
    const Json before = collectionsNow();
    const fs::path plain = fx.folder.path() / "Plain";
    fs::create_directories(plain);
    fx.fileDialogs.answerNext(plain.string());
    s.synthSetSession().onSetMenuChoice("load");
    EXPECT_TRUE(fx.interaction.asked().empty());
    EXPECT_EQ(s.window().play().statusText,
              "Kjo dosje nuk është set i Vex Synth. Zgjidh dosjen që mbaron me .VEXSYNTH (ka "
              "brenda SET.json).");
    // The folder is refused before the current set is touched, so the tone design is still there.
    EXPECT_EQ(collectionsNow(), before);
}

// The question's "save" runs a save inside the load. With no synthSetPath that save has to ask for
// a folder, and when it gets none it reports failure, which must end the load as well; otherwise
// the unsaved set would be replaced.
TEST_F(SetBarTest, SaveAskedForThenCancelledStopsTheLoad)
{
    fillUserSet();
    auto& s = make();
    const Json before = collectionsNow();
    fx.interaction.answerNext("save");
    fx.fileDialogs.answerNext(std::nullopt); // Save Set As: no folder chosen
    s.synthSetSession().loadSynthSet();
    EXPECT_EQ(collectionsNow(), before);
    EXPECT_EQ(fx.settings.getText("synthSetPath"), std::nullopt);
}

TEST_F(SetBarTest, ASavedSetLoadsBackWithItsPerformancesAndTheFolderAsItsPlace)
{
    fillUserSet();
    auto& s = make();
    // With no path stored, the dialog gives the parent folder and setName the set's own name, so
    // the set lands in "Dasma Live.VEXSYNTH" below it. That folder then becomes synthSetPath.
    fx.fileDialogs.answerNext(fx.folder.path().string());
    ASSERT_TRUE(s.synthSetSession().saveSynthSet());
    const fs::path folder = fx.folder.path() / "Dasma Live.VEXSYNTH";
    EXPECT_EQ(fx.settings.getText("synthSetPath"), folder.string());
    // No library is counted although soundFonts lists one: neither of the two performances has a
    // part that plays from it.
    EXPECT_EQ(s.window().play().statusText,
              "Seti \"Dasma Live\" u ruajt: 2 performanca, 1 tinguj Tone Generator, 0 biblioteka.");
    EXPECT_FALSE(s.synthSetSession().unsaved());
    // Taken after the save, so it holds what the folder should give back.
    const Json performances = fx.settings.get("synthPresets");

    // Changed since: Ruaje saves to the set's own folder without asking where, then the load goes on.
    fx.settings.set("synthPresets", Json::parse(R"({"Tjeter": {"pv": 2}})"));
    fx.interaction.answerNext("no");
    // One dialog answer is enough, for the choice of the set to load. Unlike the save above, which
    // was given the parent folder, a load is given the .VEXSYNTH folder itself.
    fx.fileDialogs.answerNext(folder.string());
    s.synthSetSession().loadSynthSet();
    // The performance "Tjeter" is gone as well: loading replaces the collections and does not
    // merge into them.
    EXPECT_EQ(fx.settings.get("synthPresets"), performances);
    EXPECT_EQ(fx.settings.get("synthFavorites"), Json::array({"p:Dasma"}));
    EXPECT_EQ(fx.settings.getText("synthSetPath"), folder.string());
    EXPECT_FALSE(s.synthSetSession().unsaved());
    EXPECT_FALSE(s.window().busy());
}

// An archive is a single file and no place to save a set back to, so loading one clears
// synthSetPath and the menu returns to its first-save text. The junk file comes first, while the
// old set is still in place, to show that a refusal changes nothing.
TEST_F(SetBarTest, AnArchiveLeavesNoSetPathAndAFileThatIsNoArchiveLeavesTheSet)
{
    fillUserSet();
    fx.settings.set("synthSetPath", (fx.folder.path() / "Old.VEXSYNTH").string());
    auto& s = make();
    const fs::path junk = fx.folder.path() / "junk.vexsynth";
    std::ofstream(junk) << "not an archive";
    const Json before = collectionsNow();
    fx.interaction.answerNext("no");
    fx.fileDialogs.answerNext(junk.string());
    s.synthSetSession().loadSynthSet();
    EXPECT_EQ(s.window().play().statusText, "Ky skedar nuk është performancë Vex Synth.");
    EXPECT_EQ(collectionsNow(), before);

    const fs::path archive = fx.folder.path() / "Vals.vexsynth";
    model::test::writeBytes(archive, model::test::archive(2, R"({"performances": {"Vals": {"pv": 2}}})", {}));
    fx.interaction.answerNext("no");
    fx.fileDialogs.answerNext(archive.string());
    s.synthSetSession().loadSynthSet();
    EXPECT_EQ(fx.settings.get("synthPresets"), Json::parse(R"({"Vals": {"pv": 2}})"));
    // The archive brings no tone designs, so the "Pad" of the old set must go: what a set does not
    // hold ends up empty.
    EXPECT_EQ(fx.settings.get("toneDesigns"), Json::object());
    EXPECT_EQ(fx.settings.getText("synthSetPath"), std::nullopt);
    EXPECT_EQ(s.synthSetSession().synthSetMenuEntries()[3].subtitle, "Ruaje për herë të parë");
}

TEST_F(SetBarTest, AFailedReadOrApplyPutsTheElevenCollectionsBack)
{
    fillUserSet();
    auto& s = make();
    fx.fileDialogs.answerNext(fx.folder.path().string());
    ASSERT_TRUE(s.synthSetSession().saveSynthSet());
    const fs::path folder = fx.folder.path() / "Dasma Live.VEXSYNTH";
    // Makes the set differ from the saved folder, so a wrong restore, for example from that
    // folder, would show in the comparison with before.
    fx.settings.set("synthPresets", Json::parse(R"({"Tjeter": {"pv": 2}})"));
    const Json before = collectionsNow();

    // A performance file that is no JSON: the read fails before anything is emptied.
    std::ofstream(folder / "PERFORMANCE" / "broken.json") << "{ not json";
    // The set has changed since it was saved, so the question comes first and needs its own answer
    // ahead of the dialog's.
    fx.interaction.answerNext("no");
    fx.fileDialogs.answerNext(folder.string());
    s.synthSetSession().loadSynthSet();
    const std::string status = s.window().play().statusText.value_or("");
    EXPECT_EQ(status.rfind("Gabim: ", 0), 0u) << status;
    EXPECT_EQ(collectionsNow(), before);
    // The folder must be readable again, or the next load would stop at the same file and never
    // reach the write.
    fs::remove(folder / "PERFORMANCE" / "broken.json");

    // The set reads, but its adding cannot write the settings: the emptied set is put back.
    fs::remove(fx.settings.file());
    fs::create_directories(fx.settings.file());
    fx.interaction.answerNext("no");
    fx.fileDialogs.answerNext(folder.string());
    s.synthSetSession().loadSynthSet();
    EXPECT_EQ(s.window().play().statusText, "Gabim: cilësimet nuk u ruajtën në " + fx.settings.file().string());
    EXPECT_EQ(collectionsNow(), before);
    // The path still names the folder of the earlier save; the failed load must not drop it.
    EXPECT_EQ(fx.settings.getText("synthSetPath"), folder.string());
    EXPECT_FALSE(s.window().busy());
}

// Every file under a folder with its bytes, folders as themselves: what a failed load must leave exactly as it was.
std::map<std::string, std::string> folderBytes(const fs::path& folder)
{
    // The map sorts by relative path, so two snapshots compare equal whatever order the file
    // system lists its entries in.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).generic_string();
        // Folders get a fixed marker in place of bytes, so an empty folder left behind by a load
        // still shows as a difference.
        out[name] = entry.is_regular_file() ? shell::readWholeFile(entry.path()) : std::string("<folder>");
    }
    return out;
}

// Runs a table of sets that each fail at a different stage, against one window and one library
// folder. After each, the library, the settings file and the collections must equal their
// snapshots. Then a good set is loaded three times: with the settings unwritable, normally, and
// with the one-step exchange refused.
TEST_F(SetBarTest, ALoadThatFailsAnywhereLeavesTheLibraryAndTheSettingsFileByteForByte)
{
    fillUserSet();
    auto& s = make();
    const fs::path library = model::synthDesignsFolder();
    fs::create_directories(library);
    // The designs folder outlives the test: what it puts there goes, however it ends.
    struct Tidy {
        // Held by a local object because a failed ASSERT returns from the test at once; the
        // destructor still runs then.
        fs::path folder;
        ~Tidy()
        {
            // remove_all takes a file, a folder or a missing name alike. Zurna.sf2 is made as a
            // folder below, and the other two may or may not be there depending on where the test
            // ended.
            for (const char* name : {"Band.sf2", "New.sf2", "Zurna.sf2"})
                fs::remove_all(folder / name);
        }
    } tidy{library};
    const auto mine = model::test::soundFont(32, 1000);
    const auto theirs = model::test::soundFont(32, 2000);
    // The user already has a Band.sf2, so a set that brings one would replace a file, while
    // New.sf2 would be an addition. Undoing a load has to cover both.
    model::test::writeBytes(library / "Band.sf2", mine);
    // 1,048,576 characters, which is 1 MiB for the text alone. The JSON around it takes the
    // settings over the limit.
    const std::string bigText(std::size_t{1} << 20, 'x');

    // The makers capture by reference and run later, in the loop, so whatever they use must be
    // alive and on disk by then, not at this point.
    const struct Case {
        const char* what;
        // Makes the set to load (an archive or a folder) and whatever the case needs beside it; returns its path.
        std::function<fs::path(const fs::path& at)> make;
        // Looked for anywhere in the status line, so the text before and after it is free to vary.
        const char* statusHas;
    } cases[] = {
        {"an archive cut short",
         [&](const fs::path& at) {
             auto bytes = model::test::archive(2, R"({"performances": {"Vals": {"pv": 2}}})", {{"Band.sf2", theirs}});
             // The start of the archive stays intact and just its last three bytes are gone, so
             // the damage shows at the very end.
             bytes.resize(bytes.size() - 3);
             model::test::writeBytes(at / "cut.vexsynth", bytes);
             return at / "cut.vexsynth";
         },
         "Ky skedar nuk është performancë Vex Synth."},
        {"a performance file that is no JSON, read last",
         [&](const fs::path& at) {
             const fs::path folder = at / "Late.VEXSYNTH";
             // A complete and valid set is written first, then one bad file is put beside its
             // performances. Two braces are left open in that file, so its JSON stops short.
             model::writeSynthSetFolder(folder, Json::parse(R"({"performances": {"A": {"pv": 2}}})"),
                                        {{"Band.sf2", fx.folder.path() / "theirs.sf2"}});
             std::ofstream(folder / "PERFORMANCE" / "zz.json") << "{\"name\": \"Z\", \"data\": {";
             return folder;
         },
         "\"PERFORMANCE/zz.json\" në set nuk është JSON i rregullt"},
        {"performances too large for the settings file",
         [&](const fs::path& at) {
             // A braced pair that begins with a string becomes an object entry, so this reads as
             // performances, then "Big", then its pv and note fields.
             const Json set{{"performances", {{"Big", {{"pv", 2}, {"note", bigText}}}}}};
             model::test::writeBytes(at / "big.vexsynth",
                                     model::test::archive(2, set.dump(), {{"Band.sf2", theirs}, {"New.sf2", theirs}}));
             return at / "big.vexsynth";
         },
         "Performancat e këtij seti nuk hyjnë në skedarin e cilësimeve (do të kalonte 1 MiB)"},
        {"a library whose name is taken by a folder, after one that would go in",
         [&](const fs::path& at) {
             // Made in the user's library, not in the set. Band.sf2 comes first in the archive and
             // could go in by itself, so the user's own Band.sf2 must be kept or put back when
             // Zurna.sf2 fails.
             fs::create_directories(library / "Zurna.sf2");
             model::test::writeBytes(at / "lib.vexsynth",
                                     model::test::archive(2, R"({"performances": {"Vals": {"pv": 2}}})",
                                                          {{"Band.sf2", theirs}, {"Zurna.sf2", theirs}}));
             return at / "lib.vexsynth";
         },
         "Biblioteka \"Zurna.sf2\" nuk u vendos dot në bibliotekë"},
        {"a library linked to a file outside the set",
         [&](const fs::path& at) {
             const fs::path folder = at / "Linked.VEXSYNTH";
             model::writeSynthSetFolder(folder, Json::parse(R"({"performances": {"A": {"pv": 2}}})"), {});
             fs::create_directories(folder / "LIBRARY");
             // The link points to a real, readable SoundFont, so the refusal comes from where it
             // leads and not from what it holds.
             fs::create_symlink(fx.folder.path() / "theirs.sf2", folder / "LIBRARY" / "Band.sf2");
             return folder;
         },
         "\"LIBRARY/Band.sf2\" në set është lidhje që të çon jashtë dosjes së setit"},
        {"a library with a direction character in its name",
         [&](const fs::path& at) {
             model::test::writeBytes(at / "rtl.vexsynth",
                                     model::test::archive(2, R"({"performances": {"Vals": {"pv": 2}}})",
                                                          {{"New.sf2", theirs}, {"evil\u202Efs2.sf2", theirs}}));
             return at / "rtl.vexsynth";
         },
         "Biblioteka \"evil\\u{202E}fs2.sf2\" ka në emër shenja kontrolli ose drejtimi"},
        {"more libraries than a set may bring, each of one byte",
         [&](const fs::path& at) {
             model::test::ArchiveEntries entries;
             // The limit is 256, so 257 entries are one too many, and counting from 1 makes the
             // first extra one "L257.sf2". One byte is no SoundFont, yet the message is about the
             // number: the count is checked before the contents.
             for (int i = 1; i <= 257; ++i)
                 entries.push_back({"L" + std::to_string(i) + ".sf2", {0x52}});
             model::test::writeBytes(at / "many.vexsynth",
                                     model::test::archive(2, R"({"performances": {"Vals": {"pv": 2}}})", entries));
             return at / "many.vexsynth";
         },
         "Seti sjell më shumë se 256 biblioteka (e tepërta e parë: \"L257.sf2\")"},
        {"a library that is no SoundFont, after one that would go in",
         [&](const fs::path& at) {
             // New.sf2 is valid and stands first, so the failure comes after one library has
             // already passed, and New.sf2 must still not appear in the folder.
             model::test::writeBytes(at / "junk.vexsynth",
                                     model::test::archive(2, R"({"performances": {"Vals": {"pv": 2}}})",
                                                          {{"New.sf2", theirs}, {"Junk.sf2", {0x52}}}));
             return at / "junk.vexsynth";
         },
         "Biblioteka \"Junk.sf2\" e setit nuk është SoundFont që lexohet (Skedari nuk është SoundFont (.sf2))"},
    };
    // Written before the loop because two makers need the file: one copies it into a set folder
    // and one links to it.
    model::test::writeBytes(fx.folder.path() / "theirs.sf2", theirs);
    // The settings file must exist on disk, since its bytes are compared before and after each
    // load.
    ASSERT_TRUE(fx.settings.save());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case keeps one case's files from being found by another.
        const fs::path at = fx.folder.path() / ("case" + std::to_string(n++));
        fs::create_directories(at);
        // The set is made before the snapshots are taken, because a maker may change the library
        // itself: the Zurna.sf2 folder has to count as part of the state before the load.
        const fs::path set = c.make(at);
        const auto libraryBefore = folderBytes(library);
        const std::string settingsBefore = shell::readWholeFile(fx.settings.file());
        const Json collectionsBefore = collectionsNow();
        // No case succeeds, so the user's set stays unsaved and the question comes in every round.
        fx.interaction.answerNext("no");
        fx.fileDialogs.answerNext(set.string());
        s.synthSetSession().loadSynthSet();
        EXPECT_NE(s.window().play().statusText.value_or("").find(c.statusHas), std::string::npos)
            << s.window().play().statusText.value_or("");
        // A staged file left behind would show here too, as an extra name in the map.
        EXPECT_EQ(folderBytes(library), libraryBefore);
        EXPECT_EQ(shell::readWholeFile(fx.settings.file()), settingsBefore);
        EXPECT_EQ(collectionsNow(), collectionsBefore);
        EXPECT_FALSE(s.window().busy());
    }

    // The settings cannot be written once the libraries are in: they are taken back out.
    const fs::path good = fx.folder.path() / "good.vexsynth";
    model::test::writeBytes(good, model::test::archive(2, R"({"performances": {"Vals": {"pv": 2}}})",
                                                       {{"Band.sf2", theirs}, {"New.sf2", theirs}}));
    const auto libraryBefore = folderBytes(library);
    // The loop needed a real settings file; it is now swapped for a folder, so the failure comes
    // at the last step, with a set that is sound in itself.
    fs::remove(fx.settings.file());
    fs::create_directories(fx.settings.file());
    fx.interaction.answerNext("no");
    fx.fileDialogs.answerNext(good.string());
    s.synthSetSession().loadSynthSet();
    EXPECT_EQ(s.window().play().statusText, "Gabim: cilësimet nuk u ruajtën në " + fx.settings.file().string());
    // Both ways of undoing are covered: Band.sf2 has its old bytes again and New.sf2 is gone.
    EXPECT_EQ(folderBytes(library), libraryBefore);

    // And once they can, the same set goes in whole: the library replaced, the new one beside it, nothing staged left.
    fs::remove(fx.settings.file());
    fx.interaction.answerNext("no");
    fx.fileDialogs.answerNext(good.string());
    s.synthSetSession().loadSynthSet();
    EXPECT_EQ(fx.settings.get("synthPresets"), Json::parse(R"({"Vals": {"pv": 2}})"));
    // The comparison is of whole contents, since the name Band.sf2 was there before and its
    // presence alone would prove nothing.
    EXPECT_EQ(shell::readWholeFile(library / "Band.sf2"), std::string(theirs.begin(), theirs.end()));
    EXPECT_TRUE(fs::exists(library / "New.sf2"));
    for (const auto& [name, bytes] : folderBytes(library))
        EXPECT_FALSE(name.starts_with(".vexsynth-load-")) << name;

    // Where the file system refuses the one-step exchange (a network share), the set still replaces the library:
    // the user's file steps aside, then the new one goes in.
    model::test::writeBytes(library / "Band.sf2", mine);
    fs::remove(library / "New.sf2");
    // The switch is a free function that acts beyond this window, so it is set back straight after
    // the load, before anything is checked.
    platform::setFolderExchangeRefused(true);
    // No answer to the question is queued this time: the load before succeeded, so the set counts
    // as saved.
    fx.fileDialogs.answerNext(good.string());
    s.synthSetSession().loadSynthSet();
    platform::setFolderExchangeRefused(false);
    EXPECT_EQ(s.window().play().statusText.value_or("").find("Gabim"), std::string::npos)
        << s.window().play().statusText.value_or("");
    EXPECT_EQ(shell::readWholeFile(library / "Band.sf2"), std::string(theirs.begin(), theirs.end()));
    EXPECT_TRUE(fs::exists(library / "New.sf2"));
    for (const auto& [name, bytes] : folderBytes(library))
        EXPECT_FALSE(name.starts_with(".vexsynth-load-")) << name;
}

TEST_F(SetBarTest, APerformanceSavedIntoALiveFolderIsFiledThereOnceAndFavouredInTheFavouritesView)
{
    fillUserSet();
    sounds = {librarySound("Fizarmonika", 0, 21, "Band.sf2")};
    auto& s = make();
    // With no sound on any part there is nothing to save: no offer is made and the status line
    // says what is missing.
    EXPECT_EQ(s.performances().saveOffer(std::nullopt), std::nullopt);
    EXPECT_EQ(s.window().play().statusText, "Zgjidh fillimisht të paktën një tingull.");

    s.partActions().setPartSound(0, std::make_shared<synth_engine::SynthSound>(sounds[0]));
    // The open LIVE folder becomes the proposed folder of the offer, while the proposed name comes
    // from the sound on the first part.
    s.liveGrid().setLiveFolder("Dasma");
    auto offer = s.performances().saveOffer(std::nullopt);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->initialName, "Fizarmonika");
    EXPECT_EQ(offer->folders, std::vector<std::string>{"Dasma"});
    EXPECT_EQ(offer->initialFolder, "Dasma");
    EXPECT_EQ(offer->existingNames, (std::set<std::string>{"Dasma", "Vals"}));
    // A folder named by the caller wins over the open one, and it need not exist yet: "Festa" is
    // in no list at this point.
    EXPECT_EQ(s.performances().saveOffer("Festa")->initialFolder, "Festa");

    // Stored twice under one name, yet the folder below lists it once. store() writes without
    // asking, unlike saveNamed().
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(s.performances().store("Fizarmonika", "Dasma"));
    // Filing into a folder that does not exist creates it, after the ones already there.
    ASSERT_TRUE(s.performances().store("Kolo", "Festa"));
    EXPECT_EQ(fx.settings.get("synthLive")["folders"],
              Json::parse(R"([{"name": "Dasma", "items": ["p:Dasma", "p:Fizarmonika"]},
                              {"name": "Festa", "items": ["p:Kolo"]}])"));
    EXPECT_TRUE(fx.settings.get("synthPresets").contains("Fizarmonika"));
    EXPECT_EQ(s.window().play().statusText,
              "Performanca \"Kolo\" u ruajt te: Vex Synth › Performancat › Festa › Kolo.");
    // Read back from disk: Dasma, Vals, Fizarmonika and Kolo make four, as storing the same name
    // twice adds nothing.
    EXPECT_EQ(shell::AppSettings::load(fx.settings.file()).get("synthPresets").size(), 4u);

    s.liveGrid().setLiveFolder("★");
    // With the favourites view open and no folder given, the performance becomes a favourite. Vals
    // is already stored, so this replaces its data and adds just the favourite entry.
    ASSERT_TRUE(s.performances().store("Vals", std::nullopt));
    EXPECT_EQ(fx.settings.get("synthFavorites"), Json::array({"p:Dasma", "p:Vals"}));
}

// The save dialog's name is that of a stored performance: the question comes before anything is written, "Anulo"
// (or closing it) leaves the stored one and the settings file as they were, "Zëvendëso" replaces it, "Ruaj si kopje"
// stores the new one as "Vals (2)" beside it. A new name asks nothing.
TEST_F(SetBarTest, SavingAPerformanceUnderAStoredNameAsksFirst)
{
    sounds = {librarySound("Fizarmonika", 0, 21, "Band.sf2")};
    struct Case {
        std::optional<std::string> answer;
        std::optional<std::string> storedAs;
    };
    // The general unsaved-work choices serve this question too: discard gives up the stored
    // performance, save keeps it and writes a copy. An empty storedAs means that nothing may be
    // written.
    const std::vector<Case> cases = {
        {std::string(shell::kUnsavedCancelChoice), std::nullopt},
        {std::nullopt, std::nullopt},
        {std::string(shell::kUnsavedDiscardChoice), "Vals"},
        {std::string(shell::kUnsavedSaveChoice), "Vals (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.value_or("dismissed"));
        // Set back in every round, because the replacing case would otherwise leave its own "Vals"
        // for the copying case.
        fx.settings.set("synthPresets", Json::parse(R"({"Dasma": {"pv": 2}, "Vals": {"pv": 2, "vol": 0.5}})"));
        ASSERT_TRUE(fx.settings.save());
        auto& s = make();
        s.partActions().setPartSound(0, std::make_shared<synth_engine::SynthSound>(sounds[0]));
        const std::string onDisk = fileText(fx.settings.file());
        // The list of questions grows over the rounds, so the count is taken before the call and
        // compared with one more after it.
        const std::size_t asked = fx.interaction.asked().size();
        fx.interaction.answerNext(c.answer);
        EXPECT_EQ(s.performances().saveNamed("Vals", std::nullopt), c.storedAs.has_value());
        ASSERT_EQ(fx.interaction.asked().size(), asked + 1);
        const shell::Question& question = fx.interaction.asked().back();
        EXPECT_EQ(question.key, "performanceExists");
        // n is the name asked about and c the free name a copy would get, so the user sees it
        // before choosing.
        EXPECT_EQ(question.params, (shell::TextParams{{"n", "Vals"}, {"c", "Vals (2)"}}));
        const Json stored = fx.settings.get("synthPresets");
        if (!c.storedAs) {
            EXPECT_EQ(stored, Json::parse(R"({"Dasma": {"pv": 2}, "Vals": {"pv": 2, "vol": 0.5}})"));
            EXPECT_EQ(fileText(fx.settings.file()), onDisk) << "nothing written";
            continue;
        }
        // Replacing keeps the two names; a copy makes three.
        EXPECT_EQ(stored.size(), *c.storedAs == "Vals" ? 2u : 3u);
        // The part set above makes the new data differ from the old "Vals", so unequal JSON shows
        // that the new performance was written under this name.
        EXPECT_NE(stored.at(*c.storedAs), Json::parse(R"({"pv": 2, "vol": 0.5})")) << "the new one under that name";
        if (*c.storedAs != "Vals") {
            EXPECT_EQ(stored.at("Vals"), Json::parse(R"({"pv": 2, "vol": 0.5})")) << "the stored one kept";
        }
    }
    auto& s = make();
    s.partActions().setPartSound(0, std::make_shared<synth_engine::SynthSound>(sounds[0]));
    // No answer is queued, and the count must not move: "Kolo" is not stored, so saveNamed writes
    // at once.
    const std::size_t asked = fx.interaction.asked().size();
    EXPECT_TRUE(s.performances().saveNamed("Kolo", std::nullopt));
    EXPECT_EQ(fx.interaction.asked().size(), asked);
}

TEST_F(SetBarTest, AnExportKeepsAChosenSuffixAndPacksOnlyAddedLibraries)
{
    auto& s = make();
    s.synthSetSession().exportPerformances();
    EXPECT_EQ(s.window().play().statusText,
              "Ruaj fillimisht të paktën një performancë (Regjistrimet) ose një tingull te Tone Generator.");

    const fs::path band = fx.folder.path() / "Band.sf2";
    const auto bandBytes = model::test::soundFont(64);
    model::test::writeBytes(band, bandBytes);
    // This list is what makes a library an added one. The part before the first bar in an id is
    // the library's file name: Dasma plays from Band.sf2, which is listed, and Piano from Brovane
    // Sounds.sf2, which is not. Both performances travel, but one library is packed.
    fx.settings.set("soundFonts", Json::array({band.string()}));
    fx.settings.set("synthPresets", Json::parse(R"({"Dasma": {"pv": 2, "parts": [{"id": "Band.sf2|0|0", "on": true}]},
                                                   "Piano": {"pv": 2, "parts": [{"id": "Brovane Sounds.sf2|0|0"}]}})"));
    const struct {
        const char* chosen;
        // A suffix that matches .vexsynth in any case is kept as typed. Another one is not
        // replaced but added to, so x.bak becomes x.bak.vexsynth.
        const char* written;
    } cases[] = {{"x.VEXSYNTH", "x.VEXSYNTH"}, {"x.bak", "x.bak.vexsynth"}};
    for (const auto& c : cases) {
        fx.fileDialogs.answerNext((fx.folder.path() / c.chosen).string());
        s.synthSetSession().exportPerformances();
        EXPECT_EQ(s.window().play().statusText,
                  std::string("U ruajt ") + c.written + ": 2 performanca, 0 tinguj Tone Generator, 1 biblioteka.");
        const std::string bytes = shell::readWholeFile(fx.folder.path() / c.written);
        const auto archive =
            model::decodeVexSynthArchive({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        ASSERT_TRUE(archive) << c.written;
        ASSERT_EQ(archive->entries.size(), 1u);
        EXPECT_EQ(archive->entries[0].first, "Band.sf2");
        EXPECT_TRUE(archive->set["performances"].contains("Piano"));
    }
    EXPECT_FALSE(fs::exists(fx.folder.path() / "x.bak"));

    // A library that would make the archive 4 GiB or more (a sparse file): refused before anything is read.
    const fs::path big = fx.folder.path() / "Big.sf2";
    {
        // Opening the stream creates the file, and the inner block closes it before resize_file,
        // which needs a file that exists.
        std::ofstream touch(big);
    }
    // 4,294,967,280 bytes, 16 short of 4 GiB. The library alone would still fit below the limit;
    // Band.sf2 and the archive's own data take the total over it. The widened 1 is needed because
    // a 32-place shift does not fit an int.
    fs::resize_file(big, (std::uintmax_t{1} << 32) - 16);
    fx.settings.set("soundFonts", Json::array({band.string(), big.string()}));
    fx.settings.set("synthPresets", Json::parse(R"({"Dasma": {"pv": 2, "parts": [{"id": "Band.sf2|0|0", "on": true},
                                                                                {"id": "Big.sf2|0|0", "on": true}]}})"));
    fx.fileDialogs.answerNext((fx.folder.path() / "big.vexsynth").string());
    s.synthSetSession().exportPerformances();
    EXPECT_EQ(s.window().play().statusText,
              "Gabim: Eksporti do të kishte 4 GiB ose më shumë; Vex Synth nuk e lexon dot.");
    EXPECT_FALSE(fs::exists(fx.folder.path() / "big.vexsynth"));
    fs::remove(big);

    // A library gone since it was added: the export fails and writes nothing.
    fs::remove(band);
    fx.fileDialogs.answerNext((fx.folder.path() / "gone.vexsynth").string());
    s.synthSetSession().exportPerformances();
    EXPECT_EQ(s.window().play().statusText.value_or("").rfind("Gabim: ", 0), 0u);
    // The name chosen in the dialog must not be left behind as an empty or partial archive.
    EXPECT_FALSE(fs::exists(fx.folder.path() / "gone.vexsynth"));
    EXPECT_FALSE(s.window().busy());
}

// A library the list marks as damaged stays out of what is written, in a saved set and in an export alike, and the
// status line says so; the good library beside it travels.
TEST_F(SetBarTest, ADamagedLibraryIsLeftOutOfASavedSetAndAnExportAndSaidSo)
{
    const fs::path band = fx.folder.path() / "Band.sf2";
    const fs::path broken = fx.folder.path() / "Broken.sf2";
    model::test::writeBytes(band, model::test::soundFont(64));
    model::test::writeBytes(broken, formats::ByteVector{'R', 'I', 'F', 'F'});
    // The error is recorded under the same path string that soundFonts lists below, so the entry
    // and its mark can be matched.
    model::recordLibraryLoadError(broken.string(), {"SoundFont i dëmtuar", {}});
    fx.settings.set("soundFonts", Json::array({band.string(), broken.string()}));
    fx.settings.set("synthPresets", Json::parse(R"({"Dasma": {"pv": 2, "parts": [{"id": "Band.sf2|0|0", "on": true},
                                                                                {"id": "Broken.sf2|0|0", "on": true}]}})"));
    auto& s = make();
    const std::string leftOut = "1 biblioteka të dëmtuara u lanë jashtë: Broken.sf2.";

    fx.fileDialogs.answerNext(fx.folder.path().string());
    setName = "Dasma Live";
    ASSERT_TRUE(s.synthSetSession().saveSynthSetAs());
    const fs::path set = fx.folder.path() / "Dasma Live.VEXSYNTH";
    // value() with a default lets a missing key pass as an empty list. That makes no difference
    // for libraries, where one name is expected, but for needsSets both forms are accepted.
    const Json written = Json::parse(fileText(set / "SET.json"));
    EXPECT_EQ(written.value("libraries", Json::array()), Json::array({"Band.sf2"})) << written.dump();
    // The damaged library must not be named as something the receiver needs either; it is simply
    // left out.
    EXPECT_EQ(written.value("needsSets", Json::array()), Json::array()) << written.dump();
    std::vector<std::string> files;
    // Gathers file names at any depth, so the check does not depend on the subfolder the libraries
    // are written to.
    for (const auto& entry : fs::recursive_directory_iterator(set))
        files.push_back(entry.path().filename().string());
    EXPECT_NE(std::find(files.begin(), files.end(), "Band.sf2"), files.end());
    EXPECT_EQ(std::find(files.begin(), files.end(), "Broken.sf2"), files.end());
    EXPECT_NE(s.window().play().statusText.value_or("").find(leftOut), std::string::npos)
        << s.window().play().statusText.value_or("");

    fx.fileDialogs.answerNext((fx.folder.path() / "Dasma.vexsynth").string());
    s.synthSetSession().exportPerformances();
    EXPECT_NE(s.window().play().statusText.value_or("").find(leftOut), std::string::npos)
        << s.window().play().statusText.value_or("");
    const std::string bytes = shell::readWholeFile(fx.folder.path() / "Dasma.vexsynth");
    const auto archive =
        model::decodeVexSynthArchive({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->entries.size(), 1u);
    // The packed files and the list inside the set must agree, so both are checked for Band.sf2
    // alone.
    EXPECT_EQ(archive->entries[0].first, "Band.sf2");
    EXPECT_EQ(archive->set.value("libraries", Json::array()), Json::array({"Band.sf2"}));
}

TEST_F(SetBarTest, SaveSetAsMakesASafeFolderNameAndAsksOnlyBeforeReplacingAnotherSet)
{
    fillUserSet();
    auto& s = make();
    const struct {
        std::string typed;
        std::string folder;
    } names[] = {{"con", "_con.VEXSYNTH"}, {std::string(100, 'a'), std::string(80, 'a') + ".VEXSYNTH"}};
    for (const auto& n : names) {
        setName = n.typed;
        fx.fileDialogs.answerNext(fx.folder.path().string());
        ASSERT_TRUE(s.synthSetSession().saveSynthSetAs()) << n.folder;
        EXPECT_TRUE(fs::exists(fx.folder.path() / n.folder / "SET.json")) << n.folder;
    }
    // A name of spaces alone leaves nothing to call the folder, so the save reports failure.
    setName = "   ";
    fx.fileDialogs.answerNext(fx.folder.path().string());
    EXPECT_FALSE(s.synthSetSession().saveSynthSetAs());

    // Into its own folder: no question. Into another set's folder: asked, and "Anulo" keeps that set.
    setName = std::string(100, 'a');
    fx.fileDialogs.answerNext(fx.folder.path().string());
    EXPECT_TRUE(s.synthSetSession().saveSynthSetAs());
    setName = "con";
    fx.interaction.answerNext("cancel");
    fx.fileDialogs.answerNext(fx.folder.path().string());
    EXPECT_FALSE(s.synthSetSession().saveSynthSetAs());
    // One question in the whole test: neither the first two saves nor the save into the set's own
    // folder asked anything.
    EXPECT_EQ(fx.interaction.askedKeys(), std::vector<std::string>{"synthSetExists"});
    // A refused save leaves the path at the set that was last written.
    EXPECT_EQ(fx.settings.getText("synthSetPath"), (fx.folder.path() / (std::string(80, 'a') + ".VEXSYNTH")).string());
}

// The system's temporary folder inside the test's own, so that what a ready-made set leaves there shows.
struct ReadyMadeSetTest : SetBarTest {
    // Initialised after the base class, which owns fx, so the folder it is built from exists
    // already.
    fs::path temporary = fx.folder.path() / "tmp";
    ReadyMadeSetTest()
    {
        fs::create_directories(temporary);
        ::setenv("TMPDIR", temporary.c_str(), 1);
    }
    // The variable belongs to the process, so it must go before another test asks for the
    // temporary folder; that folder disappears with this fixture.
    ~ReadyMadeSetTest() override { ::unsetenv("TMPDIR"); }
    // What the ready-made sets' folders left (the designs folder the library makes in test mode is not theirs).
    std::string readyMadeLeftovers() const
    {
        // Returns the names joined and not a count, so a failed comparison with the empty string
        // shows what was left.
        std::string names;
        for (const auto& entry : fs::directory_iterator(temporary))
            if (entry.path().filename().string().starts_with("vexsynth_"))
                names += entry.path().filename().string() + " ";
        return names;
    }
    static std::string status(const SynthScreenState& s) { return s.window().play().statusText.value_or(""); }
    std::vector<std::string> liveFolderItems(const std::string& name) const
    {
        // value() returns the list by copy and the loop keeps that copy alive. A name that is not
        // found gives an empty list, so a size check fails plainly.
        for (const Json& folder : fx.settings.get("synthLive").value("folders", Json::array()))
            if (folder.value("name", "") == name)
                return folder["items"].get<std::vector<std::string>>();
        return {};
    }
};

TEST_F(ReadyMadeSetTest, TheFactorySetAddsItsPerformancesOnceEvenWhenLoadedTwice)
{
    auto& s = make();
    s.synthSetSession().loadFactorySet();
    const std::string done = "Set-i Factory: 10 performanca model te dosja \"Factory\" (Performancat dhe LIVE). ";
    EXPECT_TRUE(status(s).starts_with(done)) << status(s);
    // The fixed text is followed by more, whose wording is left open; this checks just that
    // something comes after it.
    EXPECT_GT(status(s).size(), done.size());
    EXPECT_FALSE(s.window().busy());
    EXPECT_EQ(fx.settings.get("synthPresets").size(), 10U);
    // The ten performances bring 13 tone designs between them, so the two counts need not match.
    EXPECT_EQ(fx.settings.get("toneDesigns").size(), 13U);
    EXPECT_EQ(liveFolderItems("Factory").size(), 10U);
    EXPECT_EQ(readyMadeLeftovers(), "");

    const Json before = fx.settings.get("synthPresets");
    // The second load meets its own performances under the same names. They must be recognised as
    // the same, without copies such as "name (2)" and without second entries in the LIVE folder.
    s.synthSetSession().loadFactorySet();
    EXPECT_EQ(fx.settings.get("synthPresets"), before); // the same performances keep their names
    EXPECT_EQ(liveFolderItems("Factory").size(), 10U);
    EXPECT_EQ(readyMadeLeftovers(), "");
}

TEST_F(ReadyMadeSetTest, TheBaseSetFillsItsFiveFoldersAndIsMarkedLoaded)
{
    auto& s = make();
    s.synthSetSession().loadBaseSet();
    EXPECT_TRUE(
        status(s).starts_with("Set-i Bazë: 24 performanca me tingujt realë të Brovane, te LIVE në dosjet \"Bazë\". "))
        << status(s);
    EXPECT_EQ(fx.settings.get("synthPresets").size(), 24U);
    // The mark that the first start looks at to decide whether the set still has to be loaded.
    EXPECT_EQ(fx.settings.get("synthBaseSet"), 1);
    EXPECT_EQ(liveFolderItems("Bazë · Etno & Frymë").size(), 9U);
    EXPECT_EQ(liveFolderItems("Bazë · Bas & Bateri"),
              (std::vector<std::string>{"p:Bazë · Bas Akustik", "p:Bazë · Bateri Standard"}));
    EXPECT_EQ(readyMadeLeftovers(), "");
}

TEST_F(ReadyMadeSetTest, ASetThatCannotBeStoredSaysWhyAndLeavesNoTemporaryFolder)
{
    auto& s = make();
    // Nothing has been saved yet, so the folder can take the settings file's place directly. It
    // stays there for both loads, which must each clean up after the failed write.
    fs::create_directories(fx.settings.file());
    s.synthSetSession().loadBaseSet();
    EXPECT_TRUE(status(s).starts_with("Gabim: ")) << status(s);
    EXPECT_FALSE(s.window().busy());
    EXPECT_EQ(readyMadeLeftovers(), "");
    s.synthSetSession().loadFactorySet();
    EXPECT_TRUE(status(s).starts_with("Gabim: ")) << status(s);
    EXPECT_EQ(readyMadeLeftovers(), "");
}

// Outside test mode the first frame loads the base set once; once it is marked loaded it never comes again.
TEST_F(ReadyMadeSetTest, TheFirstStartLoadsTheBaseSetUntilItWasLoadedOnce)
{
    auto& s = make();
    ::unsetenv("BROVANE_TEST_MODE");
    // Asks for the load but does not run it: the work is queued on the UI thread, so the first
    // frame is not held up, and it happens at runPending().
    s.firstFrameShown();
    EXPECT_TRUE(fx.settings.get("synthPresets").empty()); // after the frame, not during it
    fx.uiThread.runPending();
    EXPECT_EQ(fx.settings.get("synthPresets").size(), 24U);
    EXPECT_EQ(fx.settings.get("synthBaseSet"), 1);

    // The performances are emptied but synthBaseSet stays, so the next start shows that the mark
    // decides and not an empty list. A user who deletes the set does not get it back.
    fx.settings.set("synthPresets", Json::object());
    // The window goes before a new one is made over the same settings, as in a restart of the
    // program.
    state.reset();
    auto& again = make();
    again.firstFrameShown();
    fx.uiThread.runPending();
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    EXPECT_TRUE(fx.settings.get("synthPresets").empty());
}

} // namespace
} // namespace brovane::synth_screen
