/*
 * Checks the code that surrounds the program's main work: translated texts, the data folder and
 * its log, launch arguments, the self-test over copied sets, the removal of leftovers at the
 * start, and small text helpers. Tests that create files work in a TempFolder, and several point
 * BROVANE_DATA at it so that logs and settings land there too. The environment, the current
 * language and the shared settings belong to the whole process, so a test that changes them
 * affects later ones unless it sets them back.
 */
#include "app/shell/app_modes.h"
#include "app/shell/app_settings.h"
#include "app/shell/data_folder.h"
#include "app/shell/leftovers.h"
#include "app/shell/safe_write.h"
#include "app/shell/self_test.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/work_log.h"
#include "platform/file_io.h"
#include "platform/temporary_folders.h"
#include "testing/scoped_environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace brovane::shell {
namespace {

namespace fs = std::filesystem;

// Clears any earlier folder of the same name on the way in and removes its own on the way out,
// also when an ASSERT or a skip leaves the test early. The name holds just the tag and the process
// number, so two objects alive at once need different tags.
struct TempFolder {
    fs::path path;
    explicit TempFolder(const std::string& tag)
        : path(fs::temp_directory_path() / ("brovane-" + tag + "-" + std::to_string(::getpid())))
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
};

TEST(Translate, LanguagesFallbacksAndPlaceholders)
{
    // The Albanian texts in the source are themselves the keys, so sq gives them back as written
    // and fills the placeholders.
    setCurrentLanguage("sq");
    EXPECT_EQ(translate("Mbetu"), "Mbetu");
    EXPECT_EQ(translate("Gabim: {e}", {{"e", "disk full"}}), "Gabim: disk full");

    setCurrentLanguage("en");
    EXPECT_EQ(translate("Mbetu"), "Stay");
    EXPECT_EQ(translate("Gabim: {e}", {{"e", "disk full"}}), "Error: disk full");
    EXPECT_EQ(translate("Tekst që s'ka përkthim {x}", {{"x", "7"}}), "Tekst që s'ka përkthim 7");
    // Unknown placeholders and lone braces stay as written; a value is not searched for placeholders again.
    EXPECT_EQ(translate("{a} {b} {", {{"a", "{b}"}}), "{b} {b} {");

    // Plural forms by the count, in the source and in its English row alike.
    const struct {
        const char* language;
        const char* count;
        const char* shown;
    } plurals[] = {
        {"sq", "1", "1 skedar nuk u lexua: X."},   {"sq", "2", "2 skedarë nuk u lexuan: X."},
        {"sq", "0", "0 skedarë nuk u lexuan: X."}, {"en", "1", "1 file did not read: X."},
        {"en", "11", "11 files did not read: X."}, {"en", "21", "21 files did not read: X."},
    };
    // The count picks the first form for 1 and the second for the other counts here. 21 takes the
    // English plural, so the whole number decides and not its last digit.
    for (const auto& p : plurals)
        EXPECT_EQ(translateTo(p.language, "{k} {k|skedar nuk u lexua|skedarë nuk u lexuan}: {l}.",
                              {{"k", p.count}, {"l", "X"}}),
                  p.shown);
    // A choice whose count is no parameter, or with one form only, stays as written.
    EXPECT_EQ(fillPlaceholders("{x|a|b} {k|a}", {{"k", "1"}}), "{x|a|b} {k|a}");

    setCurrentLanguage("tr"); // every other language reads the English table
    EXPECT_EQ(translate("Dil pa ruajtur"), "Leave without saving");
    // An unknown code falls back to sq. This also leaves sq as the current language for tests that
    // follow.
    setCurrentLanguage("xx");
    EXPECT_EQ(currentLanguage(), "sq");
    EXPECT_EQ(uiLanguages().size(), 9u);
}

TEST(Translate, TranslatorKeepsItsOwnLanguage)
{
    const std::string programWide = currentLanguage();
    Translator translator("en");
    EXPECT_EQ(translator("Mbetu"), "Stay");
    int heard = 0;
    // Two calls but one notice: en was already set, and the unknown xx turns into sq, which is a
    // change. The program-wide language stays as it was.
    Subscription watch = translator.onLanguageChanged([&] { ++heard; });
    translator.setLanguage("en");
    translator.setLanguage("xx");
    EXPECT_EQ(translator.language(), "sq");
    EXPECT_EQ(translator("Gabim: {e}", {{"e", "disk full"}}), "Gabim: disk full");
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(currentLanguage(), programWide);
}

TEST(DataFolder, EnvironmentVariableIsUsedUnchanged)
{
    testing::ScopedEnvironment data("BROVANE_DATA", "/some/where/data");
    testing::ScopedEnvironment xdg("XDG_DATA_HOME");
    testing::ScopedEnvironment home("HOME");
    EXPECT_EQ(dataFolderPath(), fs::path("/some/where/data"));
    EXPECT_EQ(dataFilePath("sesioni.json"), fs::path("/some/where/data/sesioni.json"));
    EXPECT_EQ(settingsFile(), fs::path("/some/where/data/cilesimet.json"));

    // The path is worked out again at each call: BROVANE_DATA comes first and is used as it
    // stands, then XDG_DATA_HOME with Brovane added. With HOME gone as well, the system's
    // temporary folder takes their place.
    data.set(std::nullopt);
    xdg.set("/xdg");
    EXPECT_EQ(dataFolderPath(), fs::path("/xdg/Brovane"));
    xdg.set(std::nullopt);
    home.set(std::nullopt);
    EXPECT_EQ(dataFolderPath().filename(), "Brovane");
    EXPECT_EQ(dataFolderPath().parent_path(), fs::temp_directory_path());
}

TEST(DataFolder, UncreatableFolderIsReported)
{
    TempFolder tmp("datafolder");
    std::ofstream(tmp.path / "file") << "x";
    // A regular file where a parent folder should be stops the creation for root too, unlike
    // missing permissions. The result is the path that failed, or nullopt on success.
    testing::ScopedEnvironment data("BROVANE_DATA", (tmp.path / "file" / "sub").string());
    EXPECT_EQ(ensureDataFolder(), tmp.path / "file" / "sub");
    data.set((tmp.path / "ok").string());
    EXPECT_EQ(ensureDataFolder(), std::nullopt);
    EXPECT_TRUE(fs::is_directory(tmp.path / "ok"));
}

TEST(WorkLog, LinesAndPruningToTenFiles)
{
    TempFolder tmp("worklog");
    testing::ScopedEnvironment data("BROVANE_DATA", tmp.path.string());
    fs::create_directories(logsFolder());
    // Fourteen old days and today's log make fifteen work logs, so five have to go.
    // midi-lidhja.log follows another name pattern, is not counted and stays.
    for (int day = 1; day <= 14; ++day) {
        char name[32];
        std::snprintf(name, sizeof name, "brovane-202601%02d.log", day);
        std::ofstream(logsFolder() / name) << "old\n";
    }
    std::ofstream(logsFolder() / "midi-lidhja.log") << "not a work log\n";

    appendLog("Hapa SET A");
    const fs::path today = logFileFor(std::chrono::system_clock::now());
    std::ifstream in(today);
    std::string line;
    std::getline(in, line);
    // Nineteen characters of date and time and two spaces make 21. This is an ASSERT because
    // substr(19) throws on a line shorter than that.
    ASSERT_GE(line.size(), 21u);
    EXPECT_EQ(line.substr(19), "  Hapa SET A");
    EXPECT_EQ(line[4], '-');
    EXPECT_EQ(line[13], ':');

    int workLogs = 0;
    for (const auto& e : fs::directory_iterator(logsFolder()))
        workLogs += e.path().filename().string().starts_with("brovane-");
    EXPECT_EQ(workLogs, 10);
    EXPECT_TRUE(fs::exists(today));
    EXPECT_TRUE(fs::exists(logsFolder() / "midi-lidhja.log"));
    EXPECT_FALSE(fs::exists(logsFolder() / "brovane-20260101.log"));
}

TEST(LaunchOptions, ModesAndSelfTestArguments)
{
    auto o = parseArguments({"--synth"});
    // Synth mode brings bridge mode with it, but not the other way round. The unknown arguments in
    // the next call are passed over.
    EXPECT_TRUE(o.synthMode);
    EXPECT_TRUE(o.bridgeMode);
    o = parseArguments({"--bridge", "--other", "x"});
    EXPECT_TRUE(o.bridgeMode);
    EXPECT_FALSE(o.synthMode);
    o = parseArguments({"--selftest", "A.SET", "B.SET", "r.txt"});
    EXPECT_TRUE(o.selfTest);
    EXPECT_EQ(o.setB, "B.SET");
    // Too few values, or an empty one such as the second set here, ask for the usage text instead
    // of starting a self-test with a blank path.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--selftest"}, {"--selftest", "A", "B"}, {"--selftest", "A", "", "r.txt"}}) {
        o = parseArguments(args);
        EXPECT_FALSE(o.selfTest);
        EXPECT_TRUE(o.selfTestUsage);
    }
}

TEST(LaunchOptions, InvalidUtf8BecomesEmpty)
{
    EXPECT_EQ(utf8OrEmpty("Ë ç € 𝄞"), "Ë ç € 𝄞");
    // In order: a lone byte, a sequence cut short, an overlong form, a surrogate and a code point
    // above U+10FFFF. One bad sequence empties the whole text, so the abc before the cut one is
    // lost too.
    for (std::string bad : {"\xff", "abc\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"})
        EXPECT_EQ(utf8OrEmpty(bad), "") << bad;
}

TEST(SelfTest, UsageAndReport)
{
    std::ostringstream out;
    std::ostringstream err;
    // Wrong arguments end with code 2 and the usage text on err. A failed copy further down gives
    // 1, and a run without failures 0.
    EXPECT_EQ(runSelfTest(parseArguments({"--selftest", "A"}), {}, out, err), 2);
    EXPECT_NE(err.str().find("--selftest"), std::string::npos);

    TempFolder tmp("selftest");
    fs::create_directories(tmp.path / "A.SET" / "STYLE");
    std::ofstream(tmp.path / "A.SET" / "STYLE" / "BANK01.STY") << "bytes";
    const fs::path report = tmp.path / "raporti.txt";
    const auto options =
        parseArguments({"--selftest", (tmp.path / "A.SET").string(), (tmp.path / "A.SET").string(), report.string()});

    fs::path seen;
    int code = runSelfTest(
        options,
        [&](const SelfTestSets& sets, SelfTestRun& run) {
            seen = sets.setA;
            // Another instance starting now must not take the copies for a leftover.
            EXPECT_TRUE(platform::temporaryFolderIsHeld(sets.workFolder.parent_path()));
            // A check reports failure by throwing, hence the exception in place of an EXPECT: the
            // result has to reach the report.
            run.check("copy holds the bank", [&] {
                if (readWholeFile(sets.setA / "STYLE" / "BANK01.STY") != "bytes")
                    throw std::runtime_error("different bytes");
            });
            fs::remove_all(sets.setA); // a check may change its copy freely
        },
        out, err);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen.filename(), "A.SET");
    EXPECT_TRUE(fs::exists(tmp.path / "A.SET" / "STYLE" / "BANK01.STY"));
    // The two copies count as checks themselves, so one check of the suite makes 3 passed.
    EXPECT_EQ(readWholeFile(report),
              "OK  copy SET A\nOK  copy SET B\nOK  copy holds the bank\n3 passed, 0 failed, 0 skipped\n");

    // A check with nothing to work on is a SKIP line, counted apart, and fails nothing; a warning fails nothing.
    code = runSelfTest(
        options,
        [&](const SelfTestSets&, SelfTestRun& run) {
            run.skip("copy a Pad of SET B into SET A", "SET B has no Pad");
            run.check("structure SET A", [&] { run.warn("structure SET A", "USER01.STY/2"); });
        },
        out, err);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readWholeFile(report), "OK  copy SET A\nOK  copy SET B\nSKIP  copy a Pad of SET B into SET A: SET B has "
                                     "no Pad\nOK  structure SET A\nWARN  structure SET A: USER01.STY/2\n"
                                     "3 passed, 0 failed, 1 skipped\n");

    const auto missing =
        parseArguments({"--selftest", (tmp.path / "none").string(), (tmp.path / "A.SET").string(), report.string()});
    // A missing set is a failed copy, with code 1 and a FAIL line in the report, and not a usage
    // error.
    EXPECT_EQ(runSelfTest(missing, {}, out, err), 1);
    EXPECT_NE(readWholeFile(report).find("FAIL  copy SET A: "), std::string::npos);
}

// A set with a file of 3 GiB that holds 8 KiB of data: its copies take kilobytes, and copies that cannot fit the
// free space are never begun.
TEST(SelfTest, CopiesSparseFilesSparselyAndRefusesCopiesThatDoNotFit)
{
    TempFolder tmp("selftest-sparse");
    const fs::path sample = tmp.path / "A.SET" / "PCM" / "RAM01.PCM";
    fs::create_directories(sample.parent_path());
    constexpr std::uint64_t apparent = std::uint64_t{3} << 30;
    {
        std::fstream file(sample, std::ios::out | std::ios::binary);
        file << std::string(4096, 'a');
        // Seeking past the end before writing leaves a hole in the middle, and resize_file adds
        // another at the end. The block closes the stream, so both pieces are written before the
        // file is resized and measured.
        file.seekp(static_cast<std::streamoff>(apparent / 2));
        file << std::string(4096, 'b');
    }
    fs::resize_file(sample, apparent);
    // Two pieces of 4 KiB should take far less than 1 MiB. More than that means the holes were
    // filled, and the test could say nothing about sparse copies.
    if (platform::allocatedBytes(sample) > (std::uint64_t{1} << 20))
        GTEST_SKIP() << "the temporary folder's file system keeps no holes";
    const fs::path report = tmp.path / "raporti.txt";
    const auto options =
        parseArguments({"--selftest", (tmp.path / "A.SET").string(), (tmp.path / "A.SET").string(), report.string()});
    std::ostringstream out, err;

    int runs = 0;
    EXPECT_EQ(runSelfTest(
                  options,
                  [&](const SelfTestSets& sets, SelfTestRun&) {
                      ++runs;
                      const fs::path copy = sets.setA / "PCM" / "RAM01.PCM";
                      EXPECT_EQ(fs::file_size(copy), apparent);
                      EXPECT_LT(platform::allocatedBytes(copy), std::uint64_t{1} << 20);
                      std::ifstream in(copy, std::ios::binary);
                      std::string head(4096, '\0');
                      in.read(head.data(), 4096);
                      EXPECT_EQ(head, std::string(4096, 'a'));
                      // Filled with x first, so a read that fails cannot pass for a hole read as
                      // zeros.
                      std::string hole(4096, 'x');
                      in.read(hole.data(), 4096);
                      EXPECT_EQ(hole, std::string(4096, '\0'));
                      in.seekg(static_cast<std::streamoff>(apparent / 2));
                      std::string middle(4096, '\0');
                      in.read(middle.data(), 4096);
                      EXPECT_EQ(middle, std::string(4096, 'b'));
                  },
                  out, err),
              0);
    EXPECT_EQ(runs, 1);

    // Room for less than one copy's data is refused; 1 GiB, far below the files' length twice over but far above the
    // data they hold, is enough.
    struct Case {
        std::uint64_t free;
        bool refused;
    };
    // The last argument of runSelfTest answers how much space is free. One copy's allocated bytes
    // are too few for two copies; 1 GiB is enough although the two copies have a length of 6 GiB
    // together.
    for (const Case& c :
         {Case{platform::allocatedBytes(sample), true}, Case{0, true}, Case{std::uint64_t{1} << 30, false}}) {
        SCOPED_TRACE(c.free);
        fs::path askedAt;
        runs = 0;
        const int code = runSelfTest(
            options, [&](const SelfTestSets&, SelfTestRun&) { ++runs; }, out, err,
            [&](const fs::path& folder) {
                // Remembers the folder asked about, which is the one for the copies: its name must
                // be recognised as the program's own, and it must be gone afterwards in both
                // outcomes.
                askedAt = folder;
                return c.free;
            });
        EXPECT_EQ(code, c.refused ? 1 : 0);
        EXPECT_EQ(runs, c.refused ? 0 : 1);
        EXPECT_TRUE(platform::isOwnTemporaryFolderName(askedAt.filename().string())) << askedAt;
        const std::string text = readWholeFile(report);
        EXPECT_EQ(text.find("FAIL  copy SET A: Kopjet e seteve nuk zënë vend në dosjen e përkohshme: duhen ") !=
                      std::string::npos,
                  c.refused)
            << text;
        EXPECT_EQ(text.find("FAIL  copy SET B: Kopjet e seteve nuk zënë vend") != std::string::npos, c.refused);
        EXPECT_FALSE(fs::exists(askedAt)) << "the copies' folder is removed";
    }
}

TEST(SelfTest, SaysWhatIsWrongWithItsPaths)
{
    TempFolder tmp("selftest-paths");
    fs::create_directories(tmp.path / "A.SET");
    std::ofstream(tmp.path / "file.SET") << "not a folder";
    const fs::path report = tmp.path / "raporti.txt";
    // SET B is the same good folder in every run, so a failure comes from the SET A path or the
    // report path given here.
    const auto args = [&](const fs::path& setA, const fs::path& reportFile) {
        return parseArguments({"--selftest", setA.string(), (tmp.path / "A.SET").string(), reportFile.string()});
    };
    int suiteRuns = 0;
    const SelfTestSuite suite = [&](const SelfTestSets&, SelfTestRun&) { ++suiteRuns; };

    // A run that completes prints its count line and where the report is.
    std::ostringstream out, err;
    EXPECT_EQ(runSelfTest(args(tmp.path / "A.SET", report), suite, out, err), 0);
    EXPECT_EQ(out.str(), "2 passed, 0 failed, 0 skipped\nRaporti: " + report.string() + "\n");

    // A set path that is a file says so.
    EXPECT_EQ(runSelfTest(args(tmp.path / "file.SET", report), suite, out, err), 1);
    EXPECT_NE(
        readWholeFile(report).find("FAIL  copy SET A: " + (tmp.path / "file.SET").string() + ": Nuk është dosje\n"),
        std::string::npos)
        << readWholeFile(report);

    // A report that cannot be written is a usage error, found before any check runs, told in one line.
    const struct {
        const char* name;
        fs::path report;
    } unwritable[] = {
        {"a folder", tmp.path / "A.SET"},
        {"below a file", tmp.path / "file.SET" / "raporti.txt"},
    };
    for (const auto& c : unwritable) {
        // Fresh streams for each case, so that out can be checked for silence and err for a single
        // line.
        std::ostringstream quiet, why;
        const int before = suiteRuns;
        EXPECT_EQ(runSelfTest(args(tmp.path / "A.SET", c.report), suite, quiet, why), 2) << c.name;
        EXPECT_EQ(suiteRuns, before) << c.name;
        EXPECT_TRUE(quiet.str().empty()) << c.name;
        const std::string line = why.str();
        // rfind with position 0 tests the start of the text. The first line break being the last
        // character shows that there is exactly one line.
        EXPECT_EQ(line.rfind("Raporti nuk mund të shkruhet: " + c.report.string() + " (", 0), 0u) << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    }
    EXPECT_TRUE(fs::is_directory(tmp.path / "A.SET"));
    EXPECT_EQ(readWholeFile(tmp.path / "file.SET"), "not a folder");
}

TEST(SelfTest, CopiesLinksAsLinksAndSkipsTheChecksWhenACopyFails)
{
    TempFolder tmp("selftest-copy");
    const fs::path set = tmp.path / "A.SET";
    fs::create_directories(set / "STYLE");
    std::ofstream(set / "STYLE" / "BANK01.STY") << "bytes";
    // One link to a file and one to a folder, both leading out of the set: following them would
    // pull foreign data into the copy. The FIFO would block a copier that opened it to read.
    fs::create_directories(tmp.path / "outside");
    std::ofstream(tmp.path / "outside" / "secret.txt") << "not of the set";
    fs::create_symlink(tmp.path / "outside" / "secret.txt", set / "STYLE" / "LINK.STY");
    fs::create_directory_symlink(tmp.path / "outside", set / "PCM");
    ASSERT_EQ(::mkfifo((set / "PIPE").c_str(), 0600), 0);
    const fs::path report = tmp.path / "raporti.txt";
    std::ostringstream out, err;

    int runs = 0;
    const SelfTestSuite look = [&](const SelfTestSets& sets, SelfTestRun& run) {
        ++runs;
        run.check("links stay links", [&] {
            const fs::path copy = sets.setA;
            if (!fs::is_symlink(copy / "STYLE" / "LINK.STY") || !fs::is_symlink(copy / "PCM") ||
                fs::read_symlink(copy / "STYLE" / "LINK.STY") != tmp.path / "outside" / "secret.txt" ||
                !fs::is_fifo(fs::symlink_status(copy / "PIPE")) ||
                readWholeFile(copy / "STYLE" / "BANK01.STY") != "bytes")
                throw std::runtime_error("the copy differs");
        });
    };
    const auto both = parseArguments({"--selftest", set.string(), set.string(), report.string()});
    EXPECT_EQ(runSelfTest(both, look, out, err), 0) << readWholeFile(report);
    EXPECT_EQ(runs, 1);

    // SET B cannot be copied: nothing runs over the partial copies, and the report says so.
    fs::create_directories(tmp.path / "B.SET");
    const fs::path unreadable = tmp.path / "B.SET" / "socket";
    // On Linux a socket node can be created without root and cannot be opened as a file, so the
    // copy of SET B fails for every user.
    ASSERT_EQ(::mknod(unreadable.c_str(), S_IFSOCK | 0600, 0), 0);
    const auto broken = parseArguments({"--selftest", set.string(), (tmp.path / "B.SET").string(), report.string()});
    EXPECT_EQ(runSelfTest(broken, look, out, err), 1);
    EXPECT_EQ(runs, 1);
    const std::string text = readWholeFile(report);
    EXPECT_NE(text.find("FAIL  copy SET B: " + unreadable.string() + ": "), std::string::npos) << text;
    // SET A was copied, SET B failed, and the suite that did not run counts as one skipped line.
    EXPECT_NE(text.find("\nSKIP  checks over the copies: a copy failed\n1 passed, 1 failed, 1 skipped\n"),
              std::string::npos)
        << text;
}

TEST(Leftovers, TheStartRemovesUnheldTemporaryFoldersOlderThanTenMinutes)
{
    TempFolder tmp("leftovers");
    testing::ScopedEnvironment data("BROVANE_DATA", tmp.path.string());
    // Kept as a string of its own, since setenv may invalidate the pointer getenv returned. An
    // empty text stands for a variable that was not set.
    const std::string oldTmpDir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    // A system temporary folder of the test's own, so that the sweep does not touch what lies in
    // the real one.
    const fs::path systemTemp = tmp.path / "tmp";
    fs::create_directories(systemTemp);
    ::setenv("TMPDIR", systemTemp.c_str(), 1);
    const fs::path library = tmp.path / "library";
    struct Case {
        fs::path folder;
        std::chrono::minutes age;
        bool locked;
        bool removed;
    };
    // The limit is ten minutes, so 20 is old enough and 5 is not. A folder goes when three things
    // hold: a temporary name, enough age and no lock. C.SET has an ordinary name and stays even
    // after 30 hours.
    const std::vector<Case> cases = {
        {library / "A.SET.saving-0a1b2c3d", std::chrono::minutes(20), false, true},
        {library / "B.SET.saving-0a1b2c3e", std::chrono::minutes(20), true, false},
        {library / "D.SET.saving-0a1b2c3f", std::chrono::minutes(5), false, false},
        {systemTemp / "brovane_ts_a1B2c3", std::chrono::minutes(20), false, true},
        {systemTemp / "brovane-selftest-x1", std::chrono::minutes(20), false, true},
        {systemTemp / "brovane_ts_d4E5f6", std::chrono::minutes(20), true, false},
        {library / "C.SET", std::chrono::hours(30), false, false},
    };
    std::vector<std::unique_ptr<platform::TemporaryFolderLock>> locks;
    for (const Case& each : cases) {
        fs::create_directories(each.folder / "STYLE");
        std::ofstream(each.folder / "STYLE" / "USER01.STY") << "bank";
        if (each.locked)
            locks.push_back(std::make_unique<platform::TemporaryFolderLock>(each.folder));
        // Set last, because creating STYLE inside makes the folder new again.
        fs::last_write_time(each.folder, fs::file_time_type::clock::now() - each.age);
    }
    // Comes after BROVANE_DATA is set, so the shared settings use this test's folder. The library
    // key tells the sweep where to look besides the temporary folder.
    AppSettings::resetShared(settingsFile());
    AppSettings::shared().set("library", Json::array({library.string()}));

    const auto removed = removeOwnLeftovers();
    const std::string log = readWholeFile(logFileFor(std::chrono::system_clock::now()));
    for (const Case& each : cases) {
        SCOPED_TRACE(each.folder.string());
        // The returned list, the disk and the log must agree on each folder.
        EXPECT_EQ(std::find(removed.begin(), removed.end(), each.folder) != removed.end(), each.removed);
        EXPECT_EQ(fs::exists(each.folder / "STYLE" / "USER01.STY"), !each.removed);
        EXPECT_EQ(log.find(each.folder.string()) != std::string::npos, each.removed);
    }
    if (oldTmpDir.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", oldTmpDir.c_str(), 1);
    // Points the shared settings at a file that does not exist, so later tests do not get this
    // library.
    AppSettings::resetShared(tmp.path / "none.json");
}

// A number no process has: a child's, once it has ended and been waited for.
pid_t endedProcess()
{
    const pid_t child = ::fork();
    // _exit ends the child without running exit handlers or flushing output buffers copied from
    // the parent, which could print test output twice.
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(Leftovers, TheStartRemovesKilledWritersFilesAndDiscardedSynthSetBackups)
{
    TempFolder tmp("leftover-files");
    ::setenv("BROVANE_DATA", tmp.path.c_str(), 1);
    const fs::path library = tmp.path / "library";
    const fs::path synthLibrary = tmp.path / "Synth Library";
    const std::string dead = std::to_string(endedProcess());
    // This test's own process is certainly running, so its number marks a file whose writer may
    // still be at work.
    const std::string alive = std::to_string(::getpid());
    struct Case {
        fs::path path;
        bool folder;
        std::chrono::minutes age;
        bool removed;
    };
    // A temporary file name ends in the writer's process number, a counter and .tmp. The file goes
    // when that process has ended and ten minutes have passed: dead at 20 goes, dead at 5 and
    // alive at 20 stay. A synth set's backup goes when it is old enough, its ending is a save's
    // number and the set itself is still beside it.
    const std::vector<Case> cases = {
        {synthLibrary / (".Vex Sampler - Piano.sf2." + dead + "-0.tmp"), false, std::chrono::minutes(20), true},
        {synthLibrary / (".Vex Sampler - Organ.sf2." + alive + "-3.tmp"), false, std::chrono::minutes(20), false},
        {synthLibrary / (".Vex Sampler - Flute.sf2." + dead + "-1.tmp"), false, std::chrono::minutes(5), false},
        {synthLibrary / "Piano.sf2.tmp.keep", false, std::chrono::minutes(20), false},
        {library / (".SET.json." + dead + "-7.tmp"), false, std::chrono::minutes(20), true},
        {library / "LIVE.VEXSYNTH", true, std::chrono::minutes(20), false},
        {library / "LIVE.VEXSYNTH.backup-20260101120000", true, std::chrono::minutes(20), true},
        {library / "LIVE.VEXSYNTH.backup-20260101120001", true, std::chrono::minutes(5), false},
        {library / "LIVE.VEXSYNTH.backup-20260101120002-2", true, std::chrono::minutes(20), true},
        {library / "LIVE.VEXSYNTH.backup-mine", true, std::chrono::minutes(20), false}, // not a save's name
        // No set beside it: the only copy left of that synth set.
        {library / "GONE.VEXSYNTH.backup-20260101120000", true, std::chrono::minutes(20), false},
        // A set's backup is the user's to keep.
        {library / "A.SET", true, std::chrono::minutes(20), false},
        {library / "A.SET.backup-20260101120000", true, std::chrono::minutes(20), false},
    };
    for (const Case& each : cases) {
        fs::create_directories(each.folder ? each.path : each.path.parent_path());
        if (each.folder)
            std::ofstream(each.path / "SET.json") << "{}";
        else
            std::ofstream(each.path) << "bytes";
    }
    // A loop of its own, after everything is created: writing SET.json into a folder would make it
    // new again.
    for (const Case& each : cases)
        fs::last_write_time(each.path, fs::file_time_type::clock::now() - each.age);

    // Synth Library is not in the list passed here, yet its files are swept too: BROVANE_DATA
    // points at the folder that holds it.
    const auto removed = removeOwnLeftoversIn({library});
    for (const Case& each : cases) {
        SCOPED_TRACE(each.path.string());
        EXPECT_EQ(std::find(removed.begin(), removed.end(), each.path) != removed.end(), each.removed);
        EXPECT_EQ(fs::exists(each.path), !each.removed);
    }
    ::unsetenv("BROVANE_DATA");
}

TEST(TextHelpers, NoteNamesAndMemorySizes)
{
    // Twelve keys to an octave, starting at -1: 127 is 10 * 12 + 7, so it is G in octave 10 - 1 =
    // 9.
    EXPECT_EQ(keyNoteName(60), "C4");
    EXPECT_EQ(keyNoteName(61), "C#4");
    EXPECT_EQ(keyNoteName(0), "C-1");
    EXPECT_EQ(keyNoteName(127), "G9");
    EXPECT_EQ(formatMemorySize(0), "0.0 MB");
    EXPECT_EQ(formatMemorySize(1572864), "1.5 MB");
    // One byte below 1 GiB stays in MB and rounds up to 1024.0. The next value, 1,610,612,736
    // bytes, is shown in GB with two decimals; the ull keeps the multiplication by 3 from
    // overflowing an int.
    EXPECT_EQ(formatMemorySize(1073741823), "1024.0 MB");
    EXPECT_EQ(formatMemorySize(1073741824ull * 3 / 2), "1.50 GB");
}

TEST(TextHelpers, JoinedUpperAndQuoted)
{
    EXPECT_EQ(joined({}, "; "), "");
    EXPECT_EQ(joined({"a"}, "; "), "a");
    EXPECT_EQ(joined({"a", "b", "c"}, ", "), "a, b, c");
    // Empty parts keep their separators, so the number of parts can still be seen.
    EXPECT_EQ(joined({"", "b", ""}, "; "), "; b; ");

    EXPECT_EQ(upperAscii("user01.sty"), "USER01.STY");
    EXPECT_EQ(upperAscii("Këngë é"), "KëNGë é"); // UTF-8 bytes pass through untouched

    EXPECT_EQ(inQuotes("Pop Ballad"), "\"Pop Ballad\"");
}

TEST(TextHelpers, SearchKeysFoldCaseAndMarks)
{
    // One letter may become two, as ß to ss or Œ to oe, so a key can have more letters than its
    // text. × and ÷ lie among the accented letters in Unicode and have to be left out of the
    // folding.
    const std::pair<std::string, std::string> cases[] = {
        {"Këngë Çamërie", "kenge camerie"},
        {"ÀÉÎÕÜ àéîõü", "aeiou aeiou"},
        {"Straße Œuvre Æther", "strasse oeuvre aether"},
        {"Łódź Šťastný Ğüzel İzmir", "lodz stastny guzel izmir"},
        {"3×4 ÷", "3×4 ÷"},       // signs stay
        {"Дом 日本", "Дом 日本"}, // letters of other scripts stay as they are
        {"a\xC3", "a\xC3"},       // a cut sequence stays
        {"\xC3(b", "\xC3(b"},     // a lead byte without its follower stays
        {"", ""},
    };
    for (const auto& [text, key] : cases)
        EXPECT_EQ(searchKey(text), key) << text;
}

} // namespace
} // namespace brovane::shell
