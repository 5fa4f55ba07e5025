// The synth's editor in a window of the test's own on an X server of its own, for a host that gives no run loop:
// the editor's own thread then waits for the display's events.

#include "plugins/synth/editor.h"

#include "plugins/synth/plugin.h"
#include "plugins/synth/tests/vst_fakes.h"

// Before Xlib, whose macros would rename gtest's names.
#include <gtest/gtest.h>

#include "plugins/common/tests/x11_test_server.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace brovane::plugins::synth::vst {
namespace {

using namespace testing;
using common::testing::eventually;
using common::testing::Xvfb;

// A host's frame that offers no run loop.
struct PlainFrame : Fake<IPlugFrame> {
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect*) override { return kResultOk; }
};

TEST(SynthEditorsWithoutARunLoop, AClickOnTheWindowIsHandled)
{
    const ScopedPluginFolders folders("brovane-synth-editor-x11");
    Xvfb server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", server.name().c_str(), 1);
    Display* desk = XOpenDisplay(server.name().c_str());
    ASSERT_NE(desk, nullptr);
    const ::Window parent =
        XCreateSimpleWindow(desk, DefaultRootWindow(desk), 0, 0, editorWidth, editorHeight, 0, 0, 0);
    XMapWindow(desk, parent);
    XSync(desk, False);

    auto* synth = new Synth;
    ASSERT_EQ(synth->initialize(nullptr), kResultOk);
    auto* view = static_cast<SynthView*>(synth->createView("editor"));
    ASSERT_NE(view, nullptr);
    PlainFrame frame;
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_TRUE(eventually([&] { return common::testing::hasViewableChild(desk, parent); }))
        << "the editor's window is not shown";

    // The volume slider of channel 1, near its right end; the parent stands at the root's origin.
    const float before = synth->channels[0].volume.load();
    XTestFakeMotionEvent(desk, DefaultScreen(desk), 70 + 200, 234 + 13, CurrentTime);
    XTestFakeButtonEvent(desk, 1, True, CurrentTime);
    XTestFakeButtonEvent(desk, 1, False, CurrentTime);
    XFlush(desk);
    EXPECT_TRUE(eventually([&] { return synth->channels[0].volume.load() > 1.2f; }))
        << "volume still " << synth->channels[0].volume.load() << ", was " << before;

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_FALSE(view->isOpen());
    view->setFrame(nullptr);
    view->release();
    synth->terminate();
    EXPECT_EQ(synth->release(), 0u);
    XDestroyWindow(desk, parent);
    XCloseDisplay(desk);
    ::unsetenv("DISPLAY");
}

} // namespace
} // namespace brovane::plugins::synth::vst
