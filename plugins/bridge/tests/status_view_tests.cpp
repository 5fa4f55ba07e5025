// The status panel painted without a display; the pictures go to the build folder's screenshots/.
#include "plugins/bridge/status_view.h"
#include "plugins/bridge/tests/bridge_fixture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace brovane::plugins::bridge::testing {
namespace {

namespace fs = std::filesystem;
using namespace Steinberg;

// Adds to the Bridge fixture a scratch folder for the app's places and the views under test, which
// are painted into memory because DISPLAY is unset.
struct StatusViewTest : BridgeTest {
    void SetUp() override
    {
        char pattern[] = "/tmp/brovane-bridge-view-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        scratch = pattern;
        fs::create_directories(scratch / "proc");
        ::unsetenv("DISPLAY");
    }
    void TearDown() override
    {
        // The views go first, while the scratch folder they look into is still there; the base
        // class then removes the shared segment's name.
        views.clear();
        fs::remove_all(scratch);
        BridgeTest::TearDown();
    }
    // Makes a view on the given Bridge, kept by the fixture until TearDown. Its places are
    // replaced so that the button searches the scratch folder. The hive names the app folder
    // whether or not it exists, so a test decides with standIn whether the button finds an app.
    View& viewOf(Bridge& b)
    {
        views.push_back(std::unique_ptr<View, void (*)(View*)>(static_cast<View*>(b.createView("editor")),
                                                               [](View* v) { v->release(); }));
        View& v = *views.back();
        v.places = [this] {
            LaunchPlaces places;
            places.procFolder = scratch / "proc";
            places.userHive = platform::RegistryHive::fromText(
                "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brovane]\n"
                "\"InstallLocation\"=\"" +
                (scratch / "app").string() + "\"\n");
            return places;
        };
        v.openStatusWindow();
        return v;
    }
    void shoot(View& v, const std::string& state)
    {
        const fs::path dir = fs::path(BROVANE_BUILD_DIR) / "screenshots";
        fs::create_directories(dir);
        // Painting first brings the picture up to the present status and message; writePng alone
        // would save whatever was drawn last.
        v.handleMessage(ViewMessage::paint);
        // An ASSERT in a helper ends only the helper, so the test itself goes on after a failed
        // picture.
        ASSERT_TRUE(v.statusWindow()->writePng((dir / ("bridge-status-" + state + ".png")).string()));
    }
    // A program that passes as the app but ends at once, so pressing the button succeeds and the
    // Bridge stays unlinked.
    void standIn()
    {
        fs::create_directories(scratch / "app");
        std::ofstream(scratch / "app" / "brovane") << "#!/bin/sh\n";
        fs::permissions(scratch / "app" / "brovane", fs::perms(0755));
    }

    fs::path scratch;
    std::vector<std::unique_ptr<View, void (*)(View*)>> views;
};

TEST_F(StatusViewTest, EachStatusHasItsLineAndPicture)
{
    Bridge& owner = bridge();
    View& v = viewOf(owner);
    // Before the DAW sets up processing.
    EXPECT_EQ(infoText(owner.sampleRate()), "Frekuenca: 48000 Hz   ·   Vonesa: 1024 mostra");
    EXPECT_EQ(owner.status(), BridgeStatus::appAbsent);
    EXPECT_STREQ(statusText(owner.status()), "● Vex Synth nuk është lidhur");
    shoot(v, "app-absent");

    // The odd rate shows the rounding: 44100.5 is displayed as 44101.
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 512, 44100.5};
    owner.setupProcessing(setup);
    EXPECT_EQ(infoText(owner.sampleRate()), "Frekuenca: 44101 Hz   ·   Vonesa: 1024 mostra");
    app().attach();
    Block block(64);
    // The status is checked only after a block has been processed with the app attached.
    owner.process(block.data);
    EXPECT_EQ(owner.status(), BridgeStatus::connected);
    EXPECT_STREQ(statusText(owner.status()), "● Lidhur me Vex Synth");
    shoot(v, "connected");

    // Both Bridges use this test's one segment name. The first already owns the channel, so the
    // second has to report that and not take it over.
    Bridge& other = bridge();
    View& otherView = viewOf(other);
    EXPECT_EQ(other.status(), BridgeStatus::otherBridge);
    shoot(otherView, "other-bridge");
}

TEST_F(StatusViewTest, WithoutTheChannelTheButtonStillWorks)
{
    // The segment is made before the Bridge, with access for every user. The Bridge must not use
    // such a segment, and reports its channel as closed.
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // fchmod sets the mode exactly, whereas a mode passed to shm_open would be reduced by the
    // umask.
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ::close(fd);
    Bridge& lonely = bridge();
    View& v = viewOf(lonely);
    EXPECT_EQ(lonely.status(), BridgeStatus::channelClosed);
    EXPECT_STREQ(statusText(lonely.status()), "● Kanali i përbashkët nuk u hap");
    auto* button = v.statusWindow()->findAs<view::Button>(openButtonId);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text, "Hap Vex Synth");
    v.statusWindow()->press(40, 140);
    v.statusWindow()->release(40, 140);
    EXPECT_EQ(v.message(), "Brovane nuk u gjet. Instaloje ose hape vetë.");
    shoot(v, "channel-closed");
}

TEST_F(StatusViewTest, ALinkClearsTheOpeningMessageAtTheNextTickAndViewsKeepTheirOwn)
{
    standIn();
    Bridge& owner = bridge();
    View& first = viewOf(owner);
    View& second = viewOf(owner);
    first.handleMessage(ViewMessage::timer);
    EXPECT_EQ(first.handleMessage(ViewMessage::command, openButtonId), 0);
    EXPECT_EQ(first.message(), "Brovane po hapet…");
    EXPECT_EQ(second.message(), "");
    shoot(first, "opening");
    // A command from another control is not the button's.
    second.handleMessage(ViewMessage::command, 7);
    EXPECT_EQ(second.message(), "");
    // With the program gone the same press now fails for the second view. The first keeps its own
    // text, which shows that the message belongs to the view and not to the Bridge they share.
    fs::remove(scratch / "app" / "brovane");
    second.handleMessage(ViewMessage::command, openButtonId);
    EXPECT_EQ(second.message(), "Brovane nuk u gjet. Instaloje ose hape vetë.");
    EXPECT_EQ(first.message(), "Brovane po hapet…");

    // Still absent: the message stays; linked: the next tick clears it.
    first.handleMessage(ViewMessage::timer);
    EXPECT_EQ(first.message(), "Brovane po hapet…");
    app().attach();
    Block block(64);
    owner.process(block.data);
    // Processing a block changes only the Bridge's status; the view learns of it, and drops its
    // message, when its timer ticks.
    first.handleMessage(ViewMessage::timer);
    EXPECT_EQ(first.message(), "");
    EXPECT_EQ(first.lastStatus(), static_cast<int>(BridgeStatus::connected));
    reapStartedApps();
}

} // namespace
} // namespace brovane::plugins::bridge::testing
