// The settings page's state: the keyboard model and its sample memory as the readers of the settings then find
// them, the merge switches, and the diagnostics file, which must not give away the user's home folder or work.
#include "app/shell/settings_page_state.h"

#include "app/shell/safe_write.h"
#include "testing/scoped_environment.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::shell {
namespace {

// Covers both kinds of model: two with a fixed sample memory in MB and one without, whose size the
// user enters.
SettingsPageServices someModels()
{
    SettingsPageServices services;
    services.models = {{"pa5x", "Pa5X", 4096}, {"pa4x", "Pa4X", 1536}, {"pa3x", "Pa3X", std::nullopt}};
    services.version = "1.2.3";
    return services;
}

TEST(SettingsPage, TheModelAndTheMemorySizeAreStoredAndReadBack)
{
    testing::PageContextFixture fx;
    SettingsPageState page(fx.context, someModels(), {});
    // Nothing was chosen yet, so this is the default model; it does not come from the list's
    // order, where pa5x stands first.
    EXPECT_EQ(page.model(), "pa4x");
    EXPECT_EQ(page.sampleMemoryMb(), 1536);
    EXPECT_FALSE(page.sampleMemoryEditable());
    EXPECT_EQ(page.setSampleMemoryMb(2000).kind, OutcomeKind::refused) << "Pa4X has a size of its own";
    // A refused size must leave nothing behind, or it could turn up later as the size of a model
    // without one of its own.
    EXPECT_FALSE(fx.settings.contains("customSampleMb"));

    EXPECT_TRUE(page.chooseModel("pa3x").ok());
    EXPECT_TRUE(page.sampleMemoryEditable());
    EXPECT_EQ(page.sampleMemoryMb(), std::nullopt);
    struct Case {
        int mb;
        OutcomeKind kind;
    };
    // The upper limit itself is accepted and one more is refused, as are zero and negative sizes.
    // 600 has to stay last, because the checks below expect the last accepted size.
    for (const Case& c : std::vector<Case>{{0, OutcomeKind::refused},
                                           {-5, OutcomeKind::refused},
                                           {kMaxSampleMb + 1, OutcomeKind::refused},
                                           {4096, OutcomeKind::done},
                                           {kMaxSampleMb, OutcomeKind::done},
                                           {600, OutcomeKind::done}}) {
        SCOPED_TRACE(c.mb);
        EXPECT_EQ(page.setSampleMemoryMb(c.mb).kind, c.kind);
    }
    EXPECT_EQ(page.sampleMemoryMb(), 600);
    // What the next start reads.
    const AppSettings stored = AppSettings::load(fx.settings.file());
    EXPECT_EQ(stored.targetModel(), "pa3x");
    EXPECT_EQ(stored.getInt("customSampleMb"), 600);
    EXPECT_EQ(page.chooseModel("pa9000").kind, OutcomeKind::refused);
    // A refused model leaves the earlier choice in place.
    EXPECT_EQ(fx.settings.targetModel(), "pa3x");
}

TEST(SettingsPage, TheMergeSwitchesAreTheSettingsTheMergeReads)
{
    testing::PageContextFixture fx;
    SettingsPageState page(fx.context, someModels(), {});
    EXPECT_TRUE(page.setPlayedOnly(true).ok());
    EXPECT_TRUE(fx.settings.getBool("mergePlayedOnly"));
    // Each switch has its own key, so turning one on must not show in the other.
    EXPECT_FALSE(fx.settings.getBool("mergeUsedDrumSamplesOnly"));
    EXPECT_TRUE(page.setUsedDrumSamplesOnly(true).ok());
    EXPECT_TRUE(page.setPlayedOnly(false).ok());
    // The two switches end with opposite values, so keys mixed up in saving would show here.
    const AppSettings stored = AppSettings::load(fx.settings.file());
    EXPECT_FALSE(stored.getBool("mergePlayedOnly"));
    EXPECT_TRUE(stored.getBool("mergeUsedDrumSamplesOnly"));
}

TEST(SettingsPage, ASettingThatCannotBeWrittenIsNotReportedAsSaved)
{
    testing::PageContextFixture fx;
    // The settings file's place is taken by a folder the save cannot replace.
    AppSettings blocked(fx.folder / "blocked" / "cilesimet.json");
    // Made after the settings object, so that the save is what meets it. The inner folder keeps it
    // from being empty, so that a simple remove cannot clear the way either.
    std::filesystem::create_directories(fx.folder / "blocked" / "cilesimet.json" / "inside");
    // Takes the fixture's services, but with the blocked settings in place of the fixture's own.
    PageContext context{.fileDialogs = fx.fileDialogs,
                        .interaction = fx.interaction,
                        .tasks = fx.tasks,
                        .uiThread = fx.uiThread,
                        .settings = blocked,
                        .translator = fx.translator,
                        .modes = {},
                        .log = {}};
    SettingsPageState page(context, someModels(), {});
    EXPECT_EQ(page.setPlayedOnly(true).kind, OutcomeKind::failed);
}

TEST(SettingsPage, TheDiagnosticsFileMasksTheHomeFolderAndHoldsNoWork)
{
    testing::PageContextFixture fx;
    // The test's folder stands for the user's home, which holds the data folder and the sets.
    const std::string home = fx.folder.path().string();
    // The home folder to mask is found through the environment. Both variables are fixed, one to
    // the scratch folder and one to unset, so the real home of whoever runs the test plays no
    // part.
    testing::ScopedEnvironment fakeHome("HOME", home);
    testing::ScopedEnvironment noProfile("USERPROFILE");
    noProfile.set(std::nullopt);
    // One set lies under the home folder and must appear masked; the other lies outside it and
    // must appear whole.
    fx.settings.set("library", Json::array({home + "/sets/Shows.SET", "/media/usb/Gig.SET"}));
    fx.settings.set("convertTemplatePa4", home + "/templates/Base.SET");
    // Presets and favourites are the user's work. Their names are easy to search for, and only a
    // count such as "synthPresets: 1" may reach the file.
    fx.settings.set("synthPresets", Json::object({{"SecretShowPerformance", Json::object({{"parts", 3}})}}));
    fx.settings.set("favorites", Json::array({"FavouriteSoundName"}));
    writeFileSafely(fx.folder / "logs" / "brovane-20261201.log", "2026-12-01 10:00:00  old day\n");
    writeFileSafely(fx.folder / "logs" / "brovane-20261227.log", "2026-12-27 09:00:00  U hap SET A: " + home +
                                                                     "/sets/Shows.SET\n" +
                                                                     "2026-12-27 09:01:00  last line\n");
    SettingsPageServices services = someModels();
    services.devices = [] { return std::vector<std::string>{"MIDI in: Keyboard"}; };
    services.libraries = [home] { return std::vector<std::string>{"brovane_vst: " + home + "/lib/libbrovane_vst.so"}; };
    SettingsPageState page(fx.context, services, {});
    const auto target = fx.folder / "out" / "diagnostika.txt";
    fx.fileDialogs.answerNext(target.string());
    page.writeDiagnostics();
    // Tasks run at once on the test's thread, so the status is there as soon as writeDiagnostics()
    // returns.
    ASSERT_TRUE(page.status().has_value());
    ASSERT_TRUE(page.status()->ok()) << page.status()->text;
    ASSERT_EQ(fx.fileDialogs.requests().size(), 1u);
    EXPECT_EQ(fx.fileDialogs.requests()[0].kind, "saveFile");
    EXPECT_TRUE(fx.fileDialogs.requests()[0].suggestedName.starts_with("brovane-diagnostika-"));

    const std::string text = readWholeFile(target);
    // One search over the whole text covers the settings, the library paths and the log lines
    // together.
    EXPECT_EQ(text.find(home), std::string::npos) << text;
    for (const char* work : {"SecretShowPerformance", "FavouriteSoundName"})
        EXPECT_EQ(text.find(work), std::string::npos) << work;
    for (const std::string& shown :
         {std::string("1.2.3"), std::string("MIDI in: Keyboard"), std::string("brovane_vst: ~/lib/libbrovane_vst.so"),
          std::string("U hap SET A: ~/sets/Shows.SET"), std::string("last line"), std::string("old day"),
          std::string("\"~/templates/Base.SET\""), std::string("/media/usb/Gig.SET"), std::string("synthPresets: 1"),
          std::string("favorites: 1")})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    EXPECT_LT(text.find("old day"), text.find("last line")) << "the log's lines in their order";

    // Cancelling the picker writes nothing.
    fx.fileDialogs.answerNext(std::nullopt);
    // The first run left a successful status, so this also shows that a cancelled run replaces it.
    page.writeDiagnostics();
    EXPECT_EQ(page.status()->kind, OutcomeKind::cancelled);
}

TEST(Diagnostics, InEnglishTheNameIsEnglishAndAFolderThatCannotTakeTheFileIsNamedWithWhy)
{
    testing::PageContextFixture fx;
    fx.translator.setLanguage("en");
    writeFileSafely(fx.folder / "plain.txt", "a file where a folder should be\n");
    SettingsPageState page(fx.context, someModels(), {});
    // The path leads through plain.txt, which is a file, so no folder can be made there and the
    // write has to fail.
    const auto target = fx.folder / "plain.txt" / "diagnostics.txt";
    fx.fileDialogs.answerNext(target.string());
    page.writeDiagnostics();
    ASSERT_EQ(fx.fileDialogs.requests().size(), 1u);
    EXPECT_TRUE(fx.fileDialogs.requests()[0].suggestedName.starts_with("brovane-diagnostics-"))
        << fx.fileDialogs.requests()[0].suggestedName;
    ASSERT_TRUE(page.status().has_value());
    EXPECT_EQ(page.status()->kind, OutcomeKind::failed);
    const std::string shown = fx.translator(page.status()->text, page.status()->params);
    EXPECT_NE(shown.find((fx.folder / "plain.txt").string()), std::string::npos) << shown;
    // A message with a code is what a system error without a text of its own gets, so the word's
    // absence shows that the cause was recognised.
    EXPECT_EQ(shown.find("code"), std::string::npos) << shown;
    EXPECT_NE(shown.find("not a folder"), std::string::npos) << shown;
}

TEST(Diagnostics, OnlyWholeHomeFoldersAreMasked)
{
    const std::vector<std::string> homes = {"/home/al", "C:\\Users\\al"};
    // A match counts only where the folder's name ends: a separator, a quote or the end of the
    // text may follow, but in /home/alba and /home/al.old the name goes on.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/al/sets/A.SET", "~/sets/A.SET"},
        {"/home/al", "~"},
        {"in \"/home/al\".", "in \"~\"."},
        {"/home/alba/sets", "/home/alba/sets"},
        {"/home/al.old/x", "/home/al.old/x"},
        {"C:\\Users\\al\\Music\\x.sf2", "~\\Music\\x.sf2"},
        {"/home/al/a and /home/al/b", "~/a and ~/b"},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(maskHomeFolders(text, homes), masked) << text;
    // A root or empty home is ignored; masking "/" would otherwise hit every separator of /x/y.
    EXPECT_EQ(maskHomeFolders("/x/y", {"/", ""}), "/x/y");
}

TEST(Diagnostics, TheLogTailTakesTheNewestLinesAcrossDays)
{
    testing::ScratchFolder folder;
    writeFileSafely(folder / "brovane-20261225.log", "a\nb\nc\n");
    writeFileSafely(folder / "brovane-20261226.log", "d\ne\n");
    writeFileSafely(folder / "other.log", "not the work log\n");
    // The tail is gathered across files: d and e fill two of the three places and c, the last line
    // of the day before, the third. The result still runs from oldest to newest.
    EXPECT_EQ(lastWorkLogLines(folder.path(), 3), (std::vector<std::string>{"c", "d", "e"}));
    // Asking for more lines than there are gives all five; other.log adds none, as its name is not
    // that of a daily log.
    EXPECT_EQ(lastWorkLogLines(folder.path(), 10), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // A folder that does not exist gives an empty list and no error.
    EXPECT_TRUE(lastWorkLogLines(folder / "none", 10).empty());
}

} // namespace
} // namespace brovane::shell
