// The status panel in a window on an X server of the test's own, for a host without a run loop: a click on its
// button starts a stand-in app.

#include "plugins/bridge/status_view.h"
#include "plugins/bridge/tests/bridge_fixture.h"
#include "plugins/common/tests/x11_test_server.h"

// Before Xlib, whose macros would rename gtest's names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <fstream>

namespace brovane::plugins::bridge::testing {
namespace {

namespace fs = std::filesystem;
using common::testing::eventually;
using common::testing::Xvfb;
using namespace Steinberg;

// The host's side of the panel cut down to resizing, with no run loop on offer, so the panel has
// to get its X events some other way.
struct PlainFrame : synth::testing::Fake<IPlugFrame> {
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect*) override { return kResultOk; }
};

TEST_F(BridgeTest, AClickOnTheButtonStartsTheApp)
{
    char pattern[] = "/tmp/brovane-bridge-x11-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path scratch = pattern;
    fs::create_directories(scratch / "proc");
    fs::create_directories(scratch / "app");
    const fs::path record = scratch / "started";
    std::ofstream(scratch / "app" / "brovane") << "#!/bin/sh\necho \"$@\" > \"" << record.string() << ".part\"\nmv \""
                                               << record.string() << ".part\" \"" << record.string() << "\"\n";
    fs::permissions(scratch / "app" / "brovane", fs::perms(0755));

    Xvfb server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", server.name().c_str(), 1);
    // This connection is the test's own. The panel is handed only a window id, which does not say
    // which server it belongs to, so DISPLAY has to be set before the view is attached.
    Display* desk = XOpenDisplay(server.name().c_str());
    ASSERT_NE(desk, nullptr);
    const ::Window parent =
        XCreateSimpleWindow(desk, DefaultRootWindow(desk), 0, 0, statusWidth, statusHeight, 0, 0, 0);
    XMapWindow(desk, parent);
    // Xlib buffers requests. Without this the parent might not exist on the server yet when the
    // panel uses its id over another connection.
    XSync(desk, False);

    Bridge& owner = bridge();
    auto* view = static_cast<View*>(owner.createView("editor"));
    ASSERT_NE(view, nullptr);
    // The lambda refers to the local scratch path, so the view must be released before this test
    // ends. Here the App Paths value names the program itself, not its folder.
    view->places = [&] {
        LaunchPlaces places;
        places.procFolder = scratch / "proc";
        places.userHive = platform::RegistryHive::fromText(
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\brovane]\n@=\"" +
            (scratch / "app" / "brovane").string() + "\"\n");
        return places;
    };
    PlainFrame frame;
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    // A click goes to whatever is visible under the pointer, so the panel's window has to be on
    // screen before the pointer moves.
    ASSERT_TRUE(eventually([&] { return common::testing::hasViewableChild(desk, parent); }))
        << "the panel's window is not shown";

    // The coordinates are the screen's, but they equal the panel's own because the parent sits at
    // 0, 0 without a border. The point 100, 149 lies inside the button.
    XTestFakeMotionEvent(desk, DefaultScreen(desk), 20 + 80, 132 + 17, CurrentTime);
    // XTest feeds the server as a real mouse would, so the click travels the panel's whole event
    // path instead of calling its handler directly.
    XTestFakeButtonEvent(desk, 1, True, CurrentTime);
    XTestFakeButtonEvent(desk, 1, False, CurrentTime);
    XFlush(desk);
    EXPECT_TRUE(eventually([&] { return fs::exists(record); })) << "the stand-in was not started";
    if (fs::exists(record)) {
        std::ifstream in(record);
        std::string arguments;
        std::getline(in, arguments);
        EXPECT_EQ(arguments, "--bridge --synth");
    }

    EXPECT_EQ(view->removed(), kResultOk);
    // The window goes with removed, but the view object lives on and still has its message, which
    // is read below.
    EXPECT_EQ(view->statusWindow(), nullptr);
    // The frame lives on this function's stack, so the view has to let go of it before it ends.
    view->setFrame(nullptr);
    EXPECT_EQ(view->message(), "Brovane po hapet…");
    view->release();
    reapStartedApps();
    // The parent goes only after the view has been removed, since destroying an X window destroys
    // its children with it.
    XDestroyWindow(desk, parent);
    XCloseDisplay(desk);
    ::unsetenv("DISPLAY");
    fs::remove_all(scratch);
}

// A running app whose window is minimised (unmapped) is brought back, found through the window list by its
// process id; nothing is started.
TEST(BridgeLaunchOnADisplay, ARunningAppsWindowIsRestored)
{
    char pattern[] = "/tmp/brovane-bridge-raise-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path scratch = pattern;
    fs::create_directories(scratch / "proc" / "4242");
    fs::create_directories(scratch / "bin");
    std::ofstream(scratch / "bin" / "brovane") << "#!/bin/sh\n";
    // This link is what makes process 4242 count as a running app; no such process needs to exist.
    fs::create_symlink(scratch / "bin" / "brovane", scratch / "proc" / "4242" / "exe");

    Xvfb server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", server.name().c_str(), 1);
    Display* desk = XOpenDisplay(server.name().c_str());
    ASSERT_NE(desk, nullptr);
    const ::Window root = DefaultRootWindow(desk);
    const ::Window other = XCreateSimpleWindow(desk, root, 0, 0, 50, 50, 0, 0, 0);
    const ::Window app = XCreateSimpleWindow(desk, root, 0, 0, 200, 100, 0, 0, 0);
    const Atom wmPid = XInternAtom(desk, "_NET_WM_PID", False);
    const Atom clientList = XInternAtom(desk, "_NET_CLIENT_LIST", False);
    // Xlib takes 32-bit property items as an array of long, even where a long has 64 bits, so a
    // narrower type would be read wrongly.
    unsigned long pids[] = {77, 4242};
    XChangeProperty(desk, other, wmPid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pids[0]),
                    1);
    XChangeProperty(desk, app, wmPid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pids[1]), 1);
    ::Window clients[] = {other, app};
    // A window manager normally keeps this list on the root window. None runs here, so the test
    // writes it.
    XChangeProperty(desk, root, clientList, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(clients),
                    2);
    // The properties must have reached the server before openApp reads them over a connection of
    // its own.
    XSync(desk, False);

    LaunchPlaces places;
    places.procFolder = scratch / "proc";
    EXPECT_EQ(openApp(places), 1);
    auto mapped = [&](::Window w) {
        XWindowAttributes a{};
        XSync(desk, False);
        // IsViewable needs the window and all its ancestors to be mapped, so it is stricter than
        // having been asked to show.
        return XGetWindowAttributes(desk, w, &a) != 0 && a.map_state == IsViewable;
    };
    EXPECT_TRUE(eventually([&] { return mapped(app); })) << "the app's window stays minimised";
    // Checked after the app's window has appeared, when a wrongly raised one would have had its
    // chance to show as well.
    EXPECT_FALSE(mapped(other));

    XCloseDisplay(desk);
    ::unsetenv("DISPLAY");
    fs::remove_all(scratch);
}

} // namespace
} // namespace brovane::plugins::bridge::testing
