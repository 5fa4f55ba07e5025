/*
 * Checks how the bridge finds, recognises and starts the app, using a scratch tree in place of the
 * real machine. The tests build registry hives from text, put small programs where the app would
 * be installed and fake running processes as numbered folders with an exe link. They pass all this
 * to the launch code through LaunchPlaces, while HOME points into the scratch folder so that the
 * user's own installation is looked for there too. The results of openApp checked here are 1 for
 * an app already running, 2 for one just started, -1 for nothing found and -2 for a start that
 * failed.
 */
#include "plugins/bridge/launch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace brovane::plugins::bridge {
namespace {

namespace fs = std::filesystem;

// A scratch folder of app candidates, hive files and a process folder, with DISPLAY unset so nothing is raised.
struct LaunchTest : ::testing::Test {
    void SetUp() override
    {
        // mkdtemp writes the folder's final name over the X's, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/brovane-launch-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "proc");
        // Running apps are looked for here, so a test sees only the processes it makes up itself.
        places.procFolder = root / "proc";
        ::unsetenv("DISPLAY");
        // The value is copied before setenv below replaces it, because the pointer from getenv
        // need not survive that.
        if (const char* home = std::getenv("HOME"))
            savedHome = home;
        ::setenv("HOME", (root / "home").c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("HOME", savedHome.c_str(), 1);
        fs::remove_all(root);
    }
    // The stream is a temporary that closes at the end of its statement, so the text is complete
    // and the file no longer open for writing when something runs it. The mode is set afterwards
    // and exactly: the umask would strip write bits given at creation.
    fs::path program(const fs::path& path, const std::string& text = "#!/bin/sh\n", fs::perms mode = fs::perms(0755))
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        fs::permissions(path, mode);
        return path;
    }
    // Gives one key with one text value in the .reg form; an empty name writes @, the key's
    // default value. Quotes and backslashes in the value get a backslash, so "/a/brovane" -x in
    // quotes is stored as \"/a/brovane\" -x. The key is not escaped and takes single backslashes.
    static std::string regText(const std::string& key, const std::string& name, const std::string& value)
    {
        std::string escaped;
        for (char c : value) {
            if (c == '"' || c == '\\')
                escaped += '\\';
            escaped += c;
        }
        return "[HKEY_CURRENT_USER\\" + key + "]\n" + (name.empty() ? "@" : "\"" + name + "\"") + "=\"" + escaped +
               "\"\n";
    }
    // This value names the program file itself, where installLocation below names the folder that
    // holds it.
    static std::string appPaths(const std::string& value)
    {
        return regText("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\brovane", "", value);
    }
    static std::string installLocation(const std::string& value)
    {
        return regText("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brovane", "InstallLocation", value);
    }

    fs::path root;
    std::string savedHome;
    LaunchPlaces places;
};

TEST_F(LaunchTest, CandidatesComeInOrderAndOnlyAStartableBrovaneCounts)
{
    const fs::path app = program(root / "apps" / "one" / "brovane");
    // A quoted App Paths value with arguments gives the path alone.
    places.userHive = platform::RegistryHive::fromText(appPaths("\"" + app.string() + "\" --flag \"x\""));
    EXPECT_EQ(findAppPath(places), app.string());

    // A folder, with and without its trailing slash; never the folder itself, even one named brovane.
    const fs::path nested = program(root / "apps" / "brovane" / "brovane");
    for (const std::string& folder : {(root / "apps" / "one").string() + "/", (root / "apps" / "one").string(),
                                      (root / "apps" / "brovane").string()}) {
        places.userHive = platform::RegistryHive::fromText(installLocation(folder));
        // Joining adds no second separator, so apps/one/ and apps/one both expect
        // apps/one/brovane.
        EXPECT_EQ(findAppPath(places), fs::path(folder) / "brovane") << folder;
    }
    EXPECT_EQ(appFileFrom((root / "apps" / "brovane").string()), nested.string());

    // Wrongly named, not executable, or writable by others: skipped for the next candidate, the machine's.
    const fs::path wrongName = program(root / "apps" / "two" / "Brovane");
    const fs::path notExecutable = program(root / "apps" / "three" / "brovane", "#!/bin/sh\n", fs::perms(0644));
    // Mode 0777 differs from the accepted 0755 only in the write bits for group and others.
    const fs::path writable = program(root / "apps" / "four" / "brovane", "#!/bin/sh\n", fs::perms(0777));
    places.machineHive = platform::RegistryHive::fromText(appPaths(app.string()));
    for (const fs::path& bad : {wrongName, notExecutable, writable}) {
        places.userHive = platform::RegistryHive::fromText(appPaths(bad.string()));
        EXPECT_EQ(findAppPath(places), app.string()) << bad;
    }

    // The user's installation under the home folder when the hives name nothing.
    places.userHive = {};
    // Both hives must be empty here: the machine's still names a good app from the step above and
    // would answer before the home folder.
    places.machineHive = {};
    const fs::path home = program(root / "home" / ".local" / "lib" / "brovane" / "brovane");
    EXPECT_EQ(findAppPath(places), home.string());
}

TEST_F(LaunchTest, RegistryAndEnvironmentTextsHaveTheirLimits)
{
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brovane";
    // 519 characters are the longest text that is read. One more gives an empty text, not one cut
    // to fit, since a cut path could name something else.
    places.userHive = platform::RegistryHive::fromText(installLocation(std::string(519, 'a')));
    EXPECT_EQ(readRegistryText(places.userHive, key, std::string("InstallLocation")).size(), 519u);
    places.userHive = platform::RegistryHive::fromText(installLocation(std::string(520, 'a')));
    EXPECT_EQ(readRegistryText(places.userHive, key, std::string("InstallLocation")), "");
    EXPECT_EQ(readRegistryText(places.userHive, key, std::nullopt), "");

    ::setenv("BROVANE_TEST_PLACE", std::string(259, 'b').c_str(), 1);
    // The limit is on the variable's value, not on the joined path: 259 characters pass although
    // the result with /x has 261.
    EXPECT_EQ(environmentPath("BROVANE_TEST_PLACE", "/x"), std::string(259, 'b') + "/x");
    ::setenv("BROVANE_TEST_PLACE", std::string(260, 'b').c_str(), 1);
    EXPECT_EQ(environmentPath("BROVANE_TEST_PLACE", "/x"), "");
    ::unsetenv("BROVANE_TEST_PLACE");
    // An unset variable gives an empty text and not /x, which would be a path at the root of the
    // file system.
    EXPECT_EQ(environmentPath("BROVANE_TEST_PLACE", "/x"), "");
}

TEST_F(LaunchTest, ARunningAppIsFoundByItsExecutablesNameInAnyCase)
{
    // The capital B counts for a running process, although the same spelling is refused for a file
    // to be started.
    const fs::path running = program(root / "elsewhere" / "Brovane");
    const fs::path shell = program(root / "elsewhere" / "brovane-helper");
    fs::create_directories(root / "proc" / "self");
    fs::create_symlink(running, root / "proc" / "self" / "exe");
    fs::create_directories(root / "proc" / "41");
    // The name is compared as a whole, so brovane-helper is no match for its beginning.
    fs::create_symlink(shell, root / "proc" / "41" / "exe");
    // A process folder without an exe link has to be passed over without ending the search.
    fs::create_directories(root / "proc" / "42");
    // Not found while only other programs run (and "self" is no process id).
    EXPECT_EQ(openApp(places), -1);
    fs::create_directories(root / "proc" / "4242");
    fs::create_symlink(running, root / "proc" / "4242" / "exe");
    int found = 0;
    // Without a display no window can be found, so the result is false, yet the process id is
    // still handed back through found.
    EXPECT_FALSE(findAppWindow(root / "proc" / "4242", found));
    EXPECT_EQ(found, 4242);
    // Found: nothing is started even when an executable could be.
    program(root / "home" / ".local" / "lib" / "brovane" / "brovane",
            "#!/bin/sh\necho started > \"" + (root / "started").string() + "\"\n");
    EXPECT_EQ(openApp(places), 1);
    // Gives a wrongly started script time to leave its mark; without the wait the check below
    // could pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(root / "started"));
}

TEST_F(LaunchTest, TheAppStartsDetachedInItsFolderWithTheFixedArguments)
{
    // A descriptor the DAW holds open must not reach the app.
    const int held = ::open("/dev/null", O_RDONLY);
    // A number below 3 would be a standard stream, which the app may well have open itself, and
    // the comparison at the end would mean nothing.
    ASSERT_GE(held, 3);
    const fs::path record = root / "record";
    const fs::path folder = root / "home" / ".local" / "lib" / "brovane";
    program(folder / "brovane", "#!/bin/sh\n"
                                "{ echo \"$@\"; pwd; cut -d' ' -f6 /proc/$$/stat; echo $$; ls /proc/$$/fd; } > \"" +
                                    record.string() + ".part\"\nmv \"" + record.string() + ".part\" \"" +
                                    record.string() + "\"\n");
    ASSERT_EQ(openApp(places), 2);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(held);
    ASSERT_TRUE(fs::exists(record)) << "the stand-in never ran";
    std::ifstream in(record);
    std::string arguments, workingFolder, session, pid, descriptor;
    // The lines are read in the order in which the script writes them; the descriptors come last
    // because their number varies.
    std::getline(in, arguments);
    std::getline(in, workingFolder);
    std::getline(in, session);
    std::getline(in, pid);
    EXPECT_EQ(arguments, "--bridge --synth");
    EXPECT_EQ(fs::path(workingFolder), folder);
    EXPECT_EQ(session, pid) << "the app leads a session of its own";
    while (std::getline(in, descriptor))
        EXPECT_NE(descriptor, std::to_string(held));
    reapStartedApps();
}

TEST_F(LaunchTest, NothingFoundAndAFailedStartHaveTheirCodes)
{
    EXPECT_EQ(openApp(places), -1);
    // Executable but no program: the start fails.
    program(root / "home" / ".local" / "lib" / "brovane" / "brovane", "not a program\n");
    // The file has the right name and mode and so passes as a candidate, but with neither a #!
    // line nor a binary header the kernel refuses to execute it. That is why the code differs from
    // the -1 above.
    EXPECT_EQ(openApp(places), -2);
}

} // namespace
} // namespace brovane::plugins::bridge
