// Brovane Bridge hosted by the engine the way a DAW hosts it, with the app's side of the bridge block in a child
// process: the child links to the block through the app's BridgeLink and pumps a sine per held note into it.

#include "engine/tests/engine_library.h"

#include "app/synth_live/bridge_link.h"
#include "platform/shared_memory.h"
#include "testing/audio_measures.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace brovane::engine::testing {
namespace {

namespace fs = std::filesystem;
namespace block = platform::bridge_block;

const std::string kBundle = BROVANE_BRIDGE_BUNDLE;
const std::u16string kBridge(kBundle.begin(), kBundle.end());

// The app's side: attach once the Bridge made the block, report every message on `reportFd`, keep the ring filled.
[[noreturn]] void runAppSide(int reportFd)
{
    const auto clock = [] { return std::chrono::steady_clock::now(); };
    std::unique_ptr<synth_live::BridgeLink> link;
    const auto until = clock() + std::chrono::seconds(30);
    while (!link && clock() < until) {
        link = synth_live::BridgeLink::open(block::name(), clock);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!link)
        ::_exit(2);
    std::array<bool, 128> held{};
    std::array<double, 128> phase{};
    std::array<std::int16_t, 2 * 128> frames{};
    for (;;) {
        for (const std::vector<int>& message : link->readMidi()) {
            ::dprintf(reportFd, "%d %d %d\n", message[0], message[1], message.size() > 2 ? message[2] : 0);
            const int kind = message[0] & 0xF0;
            if (kind == 0x90 || kind == 0x80)
                held[static_cast<std::size_t>(message[1])] = kind == 0x90 && message[2] > 0;
        }
        const double rate = link->dawSampleRate() > 0 ? link->dawSampleRate() : 48000;
        for (int blocks = 0; blocks < 64 && link->queuedFrames() < link->targetLead() + std::max(link->maxBlock(), 256);
             ++blocks) {
            for (std::size_t i = 0; i < 128; ++i) {
                double sum = 0;
                for (std::size_t note = 0; note < 128; ++note) {
                    if (!held[note])
                        continue;
                    phase[note] += 2 * M_PI * 440.0 * std::pow(2.0, (static_cast<double>(note) - 69) / 12) / rate;
                    sum += 0.25 * std::sin(phase[note]);
                }
                frames[2 * i] = frames[2 * i + 1] = static_cast<std::int16_t>(sum * 32767);
            }
            link->writeBlock(frames.data(), 128);
        }
        link->beat();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The left channel of interleaved stereo.
std::vector<double> leftOf(const std::vector<float>& stereo)
{
    std::vector<double> left(stereo.size() / 2);
    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] = stereo[2 * i];
    return left;
}

struct BridgeBundle : ::testing::Test {
    EngineLibrary bv;
    FakeAsioDriver driver;
    pid_t app = -1;
    int report = -1;

    void SetUp() override
    {
        // A block of this test's own, for the Bridge in the engine and the app's side in the child alike: a program
        // of the user that runs beside the tests keeps its block.
        ::setenv("BROVANE_BRIDGE_BLOCK", ("/BrovaneBridge-engine-test-" + std::to_string(::getpid())).c_str(), 1);
        platform::SharedMemory::remove(block::name());
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // Forked before the engine starts any thread.
        app = ::fork();
        ASSERT_GE(app, 0);
        if (app == 0) {
            ::close(fds[0]);
            runAppSide(fds[1]);
        }
        ::close(fds[1]);
        report = fds[0];
        ::fcntl(report, F_SETFL, O_NONBLOCK);
        ::setenv("JACK_DEFAULT_SERVER", ("brovane-none-" + std::to_string(::getpid())).c_str(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        ::setenv("BROVANE_TEST_MODE", "1", 1);
        ::setenv("BROVANE_ASIO_TEST", BROVANE_FAKE_ASIO_DRIVER, 1);
        ASSERT_TRUE(driver.open()) << driver.library.lastError();
        ASSERT_TRUE(bv.open()) << bv.library.lastError();
        FakeAsioSettings settings;
        settings.minimum = settings.maximum = settings.preferred = 256;
        driver.configure(&settings);
        ASSERT_EQ(bv.audio_config(u"ASIO: Brovane Test", 48000, 256, 16, 0), 0);
    }
    void TearDown() override
    {
        stopApp();
        if (bv.unload != nullptr) {
            bv.unloadAllSlots();
            bv.audio_config(nullptr, 48000, 512, 16, 0);
        }
        if (report >= 0)
            ::close(report);
        platform::SharedMemory::remove(block::name());
        ::unsetenv("BROVANE_BRIDGE_BLOCK");
    }
    void stopApp()
    {
        if (app <= 0)
            return;
        ::kill(app, SIGKILL);
        int status = 0;
        ::waitpid(app, &status, 0);
        app = -1;
    }
    std::vector<std::string> reported()
    {
        std::string text;
        char piece[4096];
        for (ssize_t n = 0; (n = ::read(report, piece, sizeof piece)) > 0;)
            text.append(piece, static_cast<std::size_t>(n));
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(BridgeBundle, AnOfflineNoteReachesTheAppAndItsSineComesBack)
{
    char16_t error[512] = u"";
    ASSERT_EQ(bv.load(0, kBridge.c_str(), u"Brovane Bridge", error, 512), 0)
        << std::string(error, error + std::char_traits<char16_t>::length(error));
    // Wait for the child to attach (the Bridge made the block at its load).
    auto memory = platform::SharedMemory::open(block::name(), block::size);
    ASSERT_NE(memory, nullptr);
    ASSERT_TRUE(eventually([&] { return memory->loadWord(block::appAttached) == 1; })) << "the app never attached";

    // At a rate other than the device's, so that the engine renders in offline mode.
    std::vector<float> out(2 * 48000);
    ASSERT_EQ(bv.render_note(0, 69, 100, 24000, 48000, 44100, out.data()), 48000);
    std::vector<std::string> notes;
    for (const std::string& line : reported())
        if (line.rfind("144 69", 0) == 0 || line.rfind("128 69", 0) == 0)
            notes.push_back(line);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "144 69 100");
    EXPECT_EQ(notes[1].substr(0, 6), "128 69");
    // The app's sine, at most a ring's lead later than the note.
    EXPECT_NEAR(::brovane::testing::dominantFrequency(leftOf(out), 44100, 6000, 14000), 440.0, 440.0 * 0.005);
    EXPECT_GT(::brovane::testing::peakLevel(leftOf(out), 6000, 20000), 0.2f);

    // A note held to the end leaves the app's sine queued in the ring.
    ASSERT_EQ(bv.render_note(0, 72, 100, 48000, 48000, 44100, out.data()), 48000);
    EXPECT_GT(::brovane::testing::peakLevel(leftOf(out), 40000, 48000), 0.2f);
    // The app gone: the Bridge gives up waiting once the heartbeat is a second old and drops what was queued.
    stopApp();
    std::vector<float> after(2 * 48000);
    ASSERT_EQ(bv.render_note(0, 69, 100, 24000, 48000, 44100, after.data()), 48000);
    EXPECT_EQ(::brovane::testing::peakLevel(leftOf(after), 16384, 48000), 0.0);
    EXPECT_EQ(memory->loadWord(block::audioRead), memory->loadWord(block::audioWrite));
}

// Whether a program named brovane (any case) runs as this user: the button would then bring it up instead.
bool appRunning()
{
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        std::string name = fs::read_symlink(it->path() / "exe", ignored).filename().string();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!ignored && name == "brovane")
            return true;
    }
    return false;
}

// The panel in the engine's editor window: a click on "Hap Vex Synth" starts the app found under the home folder.
TEST_F(BridgeBundle, TheButtonInTheHostsEditorStartsTheApp)
{
    if (appRunning())
        GTEST_SKIP() << "an app runs on this machine: the button would raise it";
    const fs::path home = fs::temp_directory_path() / ("brovane-bridge-home-" + std::to_string(::getpid()));
    const fs::path folder = home / ".local" / "lib" / "brovane";
    fs::create_directories(folder);
    const fs::path record = home / "started";
    std::ofstream(folder / "brovane") << "#!/bin/sh\n{ echo \"$@\"; pwd; } > \"" << record.string() << ".part\"\nmv \""
                                      << record.string() << ".part\" \"" << record.string() << "\"\n";
    fs::permissions(folder / "brovane", fs::perms(0755));
    const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

    VirtualDisplay server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", server.name().c_str(), 1);
    Display* desk = XOpenDisplay(server.name().c_str());
    ASSERT_NE(desk, nullptr);
    const auto previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    char16_t error[512] = u"";
    ASSERT_EQ(bv.load(0, kBridge.c_str(), u"Brovane Bridge", error, 512), 0);
    ASSERT_EQ(bv.show(0), 1);
    EXPECT_EQ(bv.editor_open(0), 1);

    auto childrenOf = [&](::Window window) {
        XSync(desk, False);
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<::Window> found;
        if (XQueryTree(desk, window, &root, &parent, &children, &count) != 0) {
            found.assign(children, children + count);
            XFree(children);
        }
        return found;
    };
    ::Window panel = 0;
    ASSERT_TRUE(eventually([&] {
        for (::Window top : childrenOf(DefaultRootWindow(desk))) {
            for (::Window inner : childrenOf(top)) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(desk, inner, &a) != 0 && a.width == 440 && a.height == 190 &&
                    a.map_state == IsViewable)
                    panel = inner;
            }
        }
        return panel != 0;
    })) << "no panel in the editor's window";
    int x = 0, y = 0;
    ::Window ignored = 0;
    XTranslateCoordinates(desk, panel, DefaultRootWindow(desk), 20 + 80, 132 + 17, &x, &y, &ignored);
    XTestFakeMotionEvent(desk, DefaultScreen(desk), x, y, CurrentTime);
    XTestFakeButtonEvent(desk, 1, True, CurrentTime);
    XTestFakeButtonEvent(desk, 1, False, CurrentTime);
    XFlush(desk);
    EXPECT_TRUE(eventually([&] { return fs::exists(record); })) << "the stand-in was not started";
    if (fs::exists(record)) {
        std::ifstream in(record);
        std::string arguments, workingFolder;
        std::getline(in, arguments);
        std::getline(in, workingFolder);
        EXPECT_EQ(arguments, "--bridge --synth");
        EXPECT_EQ(fs::path(workingFolder), folder);
    }
    bv.close_editor(0);
    XCloseDisplay(desk);
    XSetErrorHandler(previousHandler);
    ::unsetenv("DISPLAY");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", savedHome.c_str(), 1);
    fs::remove_all(home);
}

} // namespace
} // namespace brovane::engine::testing
