// Plug-in editor windows on an X server of the test's own (Xvfb), seen through a second connection as a user's
// desktop would see them. Pictures of the open and the resized editor go to the build folder's screenshots/.

#include "engine/tests/engine_library.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace brovane::engine::testing {
namespace {

const std::string kModuleDir = BROVANE_TEST_VST3_DIR;

// A small PNG writer for RGB pictures.
void writePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb)
{
    auto chunk = [](std::string& out, const char* type, const std::string& data) {
        const auto be = [&](std::uint32_t v) {
            for (int s = 24; s >= 0; s -= 8)
                out.push_back(static_cast<char>((v >> s) & 0xFF));
        };
        be(static_cast<std::uint32_t>(data.size()));
        const std::string body = std::string(type, 4) + data;
        out += body;
        be(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string header;
    for (std::uint32_t v : {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})
        for (int s = 24; s >= 0; s -= 8)
            header.push_back(static_cast<char>((v >> s) & 0xFF));
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<std::size_t>(y) * width * 3,
                   static_cast<std::size_t>(width) * 3);
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    packed.resize(size);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << png;
}

struct Editors : ::testing::Test {
    static inline VirtualDisplay* server = nullptr;
    EngineLibrary bv;
    platform::DynamicLibrary instrument;
    int (*readLog)(char*, int) = nullptr;
    void (*clearLog)() = nullptr;
    void (*requestResize)(int, int) = nullptr;
    Display* desk = nullptr;

    static void SetUpTestSuite() { server = new VirtualDisplay; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(server->name().empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", server->name().c_str(), 1);
        ::setenv("JACK_DEFAULT_SERVER", ("brovane-none-" + std::to_string(::getpid())).c_str(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        ::setenv("BROVANE_TEST_MODE", "1", 1);
        ASSERT_TRUE(bv.open()) << bv.library.lastError();
        ASSERT_TRUE(instrument.open(kModuleDir + "/BrovaneTest.vst3/Contents/x86_64-linux/BrovaneTest.so"));
        readLog = instrument.function<int (*)(char*, int)>("brovane_test_log");
        clearLog = instrument.function<void (*)()>("brovane_test_log_clear");
        requestResize = instrument.function<void (*)(int, int)>("brovane_test_request_resize");
        ASSERT_TRUE(readLog && clearLog && requestResize);
        desk = XOpenDisplay(server->name().c_str());
        ASSERT_NE(desk, nullptr);
        ASSERT_EQ(bv.audio_config(nullptr, 48000, 512, 16, 0), 0);
        clearLog();
    }
    void TearDown() override
    {
        if (bv.unload != nullptr) {
            bv.silent(0);
            bv.unloadAllSlots();
        }
        if (desk != nullptr)
            XCloseDisplay(desk);
    }

    int load(int slot, const char16_t* className)
    {
        const std::string path = kModuleDir + "/BrovaneTest.vst3";
        const std::u16string module(path.begin(), path.end());
        char16_t error[512];
        return bv.load(slot, module.c_str(), className, error, 512);
    }

    std::vector<std::string> log(const char* word)
    {
        std::string text(static_cast<std::size_t>(readLog(nullptr, 0)) + 1, '\0');
        readLog(text.data(), static_cast<int>(text.size()));
        std::vector<std::string> lines;
        std::istringstream in(text.c_str());
        std::string line;
        while (std::getline(in, line)) {
            const auto bar = line.find('|');
            if (bar != std::string::npos && (word == nullptr || line.compare(bar + 1, std::strlen(word), word) == 0))
                lines.push_back(line.substr(bar + 1));
        }
        return lines;
    }

    // The top-level windows of class BrovaneVstEditor.
    std::vector<Window> editorWindows()
    {
        XSync(desk, False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<Window> found;
        if (XQueryTree(desk, DefaultRootWindow(desk), &root, &parent, &children, &count) == 0)
            return found;
        for (unsigned i = 0; i < count; ++i) {
            XClassHint hint{};
            if (XGetClassHint(desk, children[i], &hint) != 0) {
                if (std::string(hint.res_class) == "BrovaneVstEditor")
                    found.push_back(children[i]);
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        XFree(children);
        return found;
    }

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        bool viewable = false;
    };
    Geometry geometry(Window window)
    {
        XSync(desk, False);
        XWindowAttributes attributes{};
        XGetWindowAttributes(desk, window, &attributes);
        Window child = 0;
        Geometry g;
        XTranslateCoordinates(desk, window, DefaultRootWindow(desk), 0, 0, &g.x, &g.y, &child);
        g.width = attributes.width;
        g.height = attributes.height;
        g.viewable = attributes.map_state == IsViewable;
        return g;
    }

    void screenshot(Window window, const std::string& name)
    {
        const Geometry g = geometry(window);
        XImage* image = XGetImage(desk, window, 0, 0, static_cast<unsigned>(g.width), static_cast<unsigned>(g.height),
                                  AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        std::vector<unsigned char> rgb;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                rgb.push_back(static_cast<unsigned char>((p >> 16) & 0xFF));
                rgb.push_back(static_cast<unsigned char>((p >> 8) & 0xFF));
                rgb.push_back(static_cast<unsigned char>(p & 0xFF));
            }
        // The view painted its bands: the window is not the plain background any more.
        EXPECT_NE(XGetPixel(image, g.width / 8, g.height / 3), WhitePixel(desk, DefaultScreen(desk))) << name;
        XDestroyImage(image);
        writePng(std::string(BROVANE_BUILD_DIR) + "/screenshots/" + name, g.width, g.height, rgb);
    }
};

TEST_F(Editors, OneWindowTitledFixedAndClosedByItsCloseButton)
{
    ASSERT_EQ(load(0, u"Brovane Synth"), 0);
    ASSERT_EQ(bv.show(0), 1);
    ASSERT_EQ(bv.show(0), 1);
    EXPECT_EQ(bv.editor_open(0), 1);
    const auto windows = editorWindows();
    ASSERT_EQ(windows.size(), 1u) << "a second bv_show only raises the window";
    const Window window = windows[0];
    EXPECT_EQ(log("createView").size(), 1u);

    char* title = nullptr;
    ASSERT_NE(XFetchName(desk, window, &title), 0);
    EXPECT_STREQ(title, "Brovane Synth");
    XFree(title);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(desk, window, &hints, &supplied), 0);
    EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(hints.min_width, 400);
    EXPECT_EQ(hints.max_width, 400);
    EXPECT_EQ(hints.min_height, 250);
    EXPECT_EQ(hints.max_height, 250);
    Atom* protocols = nullptr;
    int count = 0;
    ASSERT_NE(XGetWMProtocols(desk, window, &protocols, &count), 0);
    const Atom deleteWindow = XInternAtom(desk, "WM_DELETE_WINDOW", False);
    EXPECT_TRUE(count >= 1 && protocols[0] == deleteWindow);
    XFree(protocols);

    EXPECT_TRUE(eventually([&] { return log("timer").size() >= 2; })) << "the view's timer runs on the host thread";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Geometry before = geometry(window);
    EXPECT_EQ(before.width, 400);
    EXPECT_EQ(before.height, 250);
    EXPECT_TRUE(before.viewable);
    screenshot(window, "engine-editor-open.png");

    requestResize(500, 300);
    ASSERT_TRUE(eventually([&] { return !log("resizeView").empty(); }));
    EXPECT_EQ(log("resizeView").front(), "resizeView 500 300 0");
    EXPECT_EQ(log("onSize").back(), "onSize 500 300");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Geometry after = geometry(window);
    EXPECT_EQ(after.width, 500);
    EXPECT_EQ(after.height, 300);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    ASSERT_NE(XGetWMNormalHints(desk, window, &hints, &supplied), 0);
    EXPECT_EQ(hints.max_width, 500) << "still fixed, at the new size";
    screenshot(window, "engine-editor-resized.png");

    // The close button, as a window manager sends it.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(desk, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(deleteWindow);
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(desk, window, False, NoEventMask, &close);
    XFlush(desk);
    ASSERT_TRUE(eventually([&] { return bv.editor_open(0) == 0; }));
    EXPECT_TRUE(editorWindows().empty());
    EXPECT_EQ(log("removed").size(), 1u);
    EXPECT_EQ(log("view destroyed").size(), 1u) << "the view was detached and released before its window went";
    const auto ticks = log("timer").size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(log("timer").size(), ticks) << "its timer went with it";

    ASSERT_EQ(bv.show(0), 1);
    EXPECT_EQ(log("createView").size(), 2u) << "a fresh view";
    EXPECT_EQ(editorWindows().size(), 1u);
    bv.close_editor(0);
    EXPECT_EQ(bv.editor_open(0), 0);
    EXPECT_TRUE(editorWindows().empty());
}

TEST_F(Editors, SlotsWithoutAnX11ViewOrWithoutAPluginShowNothing)
{
    ASSERT_EQ(load(1, u"Brovane Test Mono"), 0);  // a view for another platform
    ASSERT_EQ(load(2, u"Brovane Test Throw"), 0); // no view
    EXPECT_EQ(bv.show(1), 0);
    EXPECT_EQ(log("view destroyed").size(), 1u) << "the refused view is released";
    EXPECT_EQ(bv.show(2), 0);
    EXPECT_EQ(bv.show(3), 0) << "empty slot";
    EXPECT_EQ(bv.show(17), 0);
    EXPECT_EQ(bv.editor_open(1), 0);
    EXPECT_TRUE(editorWindows().empty());
}

TEST_F(Editors, AnEditorOpensCentredInTheWorkAreaAndNeverAboveOrLeftOfIt)
{
    const Window root = DefaultRootWindow(desk);
    const Atom workArea = XInternAtom(desk, "_NET_WORKAREA", False);
    const struct {
        const char* name;
        long area[4];
        int x, y; // where the 400 x 250 editor goes
    } cases[] = {
        {"a panel at the top and the left", {100, 50, 800, 600}, 300, 225},
        {"an area smaller than the editor", {10, 20, 300, 200}, 10, 20},
    };
    for (const auto& c : cases) {
        XChangeProperty(desk, root, workArea, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(c.area), 4);
        XSync(desk, False);
        ASSERT_EQ(load(0, u"Brovane Synth"), 0) << c.name;
        ASSERT_EQ(bv.show(0), 1) << c.name;
        const auto windows = editorWindows();
        ASSERT_EQ(windows.size(), 1u) << c.name;
        const Geometry g = geometry(windows[0]);
        EXPECT_EQ(g.x, c.x) << c.name;
        EXPECT_EQ(g.y, c.y) << c.name;
        XSizeHints hints{};
        long supplied = 0;
        ASSERT_NE(XGetWMNormalHints(desk, windows[0], &hints, &supplied), 0);
        EXPECT_NE(hints.flags & USPosition, 0) << "a window manager keeps the place";
        EXPECT_EQ(hints.x, c.x) << c.name;
        bv.unloadAllSlots();
        EXPECT_TRUE(editorWindows().empty());
    }
    XDeleteProperty(desk, root, workArea);
    XSync(desk, False);
    // Without a work area the whole screen counts.
    ASSERT_EQ(load(0, u"Brovane Synth"), 0);
    ASSERT_EQ(bv.show(0), 1);
    const auto windows = editorWindows();
    ASSERT_EQ(windows.size(), 1u);
    const Geometry g = geometry(windows[0]);
    EXPECT_EQ(g.x, (DisplayWidth(desk, DefaultScreen(desk)) - 400) / 2);
    EXPECT_EQ(g.y, (DisplayHeight(desk, DefaultScreen(desk)) - 250) / 2);
}

TEST_F(Editors, SilentEditorsOpenOffScreenWithoutTakingTheFocus)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(desk, &focus, &revert);
    bv.silent(1);
    ASSERT_EQ(load(0, u"Brovane Synth"), 0);
    ASSERT_EQ(bv.show(0), 1);
    const auto windows = editorWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(geometry(windows[0]).x, -4000);
    XWMHints* hints = XGetWMHints(desk, windows[0]);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE((hints->flags & InputHint) != 0 && hints->input == False);
    XFree(hints);
    Window now = 0;
    XGetInputFocus(desk, &now, &revert);
    EXPECT_EQ(now, focus);
}

TEST_F(Editors, ViewTimersTickBetweenTasksNeverDuringARender)
{
    ASSERT_EQ(load(0, u"Brovane Synth"), 0);
    ASSERT_EQ(bv.show(0), 1);
    ASSERT_TRUE(eventually([&] { return !log("timer").empty(); }));
    clearLog();
    std::vector<float> out(2 * 48000 * 4);
    ASSERT_EQ(bv.render_note(0, 60, 100, 48000, 48000 * 4, 44100, out.data()), 48000 * 4);
    ASSERT_TRUE(eventually([&] { return !log("timer").empty(); }));
    const auto lines = log(nullptr);
    bool rendering = false;
    int ticksDuringRender = 0;
    for (const std::string& line : lines) {
        if (line.rfind("setupProcessing 2", 0) == 0)
            rendering = true;
        else if (line.rfind("setupProcessing 0", 0) == 0)
            rendering = false;
        else if (line == "timer" && rendering)
            ++ticksDuringRender;
    }
    EXPECT_EQ(ticksDuringRender, 0);
}

TEST_F(Editors, WithoutADisplayNothingOpens)
{
    ASSERT_EQ(load(0, u"Brovane Synth"), 0);
    ::setenv("DISPLAY", ":999", 1);
    EXPECT_EQ(bv.show(0), 0);
    EXPECT_EQ(bv.editor_open(0), 0);
    ::setenv("DISPLAY", server->name().c_str(), 1);
    EXPECT_EQ(bv.show(0), 1) << "the display is looked for again";
}

} // namespace
} // namespace brovane::engine::testing
