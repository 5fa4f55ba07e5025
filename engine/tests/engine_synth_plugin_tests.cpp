// Brovane Synth, the program's own instrument bundle, hosted by the engine the way the app hosts it: loaded into
// slots, rendered offline with controllers before the note, and played live on a JACK server of the test's own.

#include "engine/tests/engine_library.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>

#include <algorithm>
#include <filesystem>

namespace brovane::engine::testing {
namespace {

namespace fs = std::filesystem;

const std::string kBundle = BROVANE_SYNTH_BUNDLE;
const std::u16string kSynth(kBundle.begin(), kBundle.end());

double frequencyOf(const std::vector<float>& stereo, std::size_t from, std::size_t to, double rate)
{
    std::vector<double> crossings;
    for (std::size_t i = from + 1; i < to; ++i) {
        const float a = stereo[2 * (i - 1)], b = stereo[2 * i];
        if (a < 0 && b >= 0)
            crossings.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    if (crossings.size() < 2)
        return 0;
    return (static_cast<double>(crossings.size()) - 1) * rate / (crossings.back() - crossings.front());
}

float peakOf(const std::vector<float>& stereo, std::size_t from, std::size_t to)
{
    float peak = 0;
    for (std::size_t i = 2 * from; i < 2 * to; ++i)
        peak = std::max(peak, std::fabs(stereo[i]));
    return peak;
}

struct SynthBundle : ::testing::Test {
    EngineLibrary bv;
    FakeAsioDriver driver;
    fs::path root = fs::temp_directory_path() / ("brovane-engine-synth-" + std::to_string(::getpid()));

    void SetUp() override
    {
        fs::create_directories(root / "library");
        ::setenv("BROVANE_SYNTH_LIBRARY", (root / "library").c_str(), 1);
        ::setenv("BROVANE_SYNTH_PRESETS", (root / "presets").c_str(), 1);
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
        if (bv.unload != nullptr) {
            bv.unloadAllSlots();
            bv.audio_config(nullptr, 48000, 512, 16, 0);
        }
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    int load(int slot)
    {
        char16_t error[512] = u"";
        const int result = bv.load(slot, kSynth.c_str(), u"Brovane Synth", error, 512);
        EXPECT_EQ(result, 0) << std::string(error, error + std::char_traits<char16_t>::length(error));
        return result;
    }
    // Two seconds of the note held for one, with the controllers sent before it.
    std::vector<float> render(int slot, int note, std::vector<std::int32_t> events, int total = 96000)
    {
        std::vector<float> out(2 * static_cast<std::size_t>(total));
        EXPECT_EQ(bv.render_note2(slot, note, 127, 48000, total, 48000, events.data(),
                                  static_cast<std::int32_t>(events.size() / 3), out.data()),
                  total);
        return out;
    }
};

TEST_F(SynthBundle, LoadsListsAndNamesItsOneInstrument)
{
    char16_t text[256] = u"";
    EXPECT_EQ(bv.list(kSynth.c_str(), text, 256), 1);
    EXPECT_EQ(std::u16string(text), u"Brovane Synth\n");
    ASSERT_EQ(load(0), 0);
    text[0] = 0;
    EXPECT_EQ(bv.name(0, text, 256), 1);
    EXPECT_EQ(std::u16string(text), u"Brovane Synth");
    // Every slot at once, from the one module.
    for (int slot = 1; slot < 17; ++slot)
        ASSERT_EQ(load(slot), 0) << slot;
    const std::vector<float> sine = render(16, 69, {0xB0, 0, 126, 0xC0, 2, 0}, 9600);
    EXPECT_GT(peakOf(sine, 4800, 9600), 0.1f);
}

TEST_F(SynthBundle, TheBuiltInSinePlaysInTuneAtItsLevelAndReleases)
{
    ASSERT_EQ(load(0), 0);
    const std::vector<float> out = render(0, 69, {0xB0, 0, 126, 0xC0, 2, 0});
    EXPECT_NEAR(frequencyOf(out, 24000, 48000, 48000), 440.0, 440.0 * 0.005);
    // Full scale 30000 of 32768, zone gain 0.45, the mix's 0.7, sustain 0.9, the centre's cos(pi/4) and the channel
    // volume a channel starts at (100 of 127, as General MIDI has it).
    const double level = 30000.0 / 32768.0 * 0.45 * 0.7 * 0.9 * std::cos(M_PI / 4) * 100.0 / 127.0;
    EXPECT_NEAR(peakOf(out, 24000, 48000), level, level * 0.02);
    EXPECT_GT(peakOf(out, 48000 + 12000, 48000 + 13000), 0.0f) << "still releasing after 0.25 s";
    EXPECT_EQ(peakOf(out, 48000 + 14500, 96000), 0.0f) << "silent after the 0.3 s release";

    // A MIDI volume of 64 on slot 0 against the 100 it started at.
    const std::vector<float> half = render(0, 69, {0xB0, 7, 64, 0xB0, 0, 126, 0xC0, 2, 0});
    EXPECT_NEAR(peakOf(half, 24000, 48000) / peakOf(out, 24000, 48000), 64.0 / 100.0, 0.01);
}

TEST_F(SynthBundle, BankSelect120PlaysTheDrumMachine)
{
    ASSERT_EQ(load(0), 0);
    const std::vector<float> kick = render(0, 36, {0xB0, 0, 120, 0xC0, 0, 0}, 48000);
    EXPECT_GT(peakOf(kick, 0, 4800), 0.1f);
    // A kick dies away while the key is still down; a held sine would not.
    EXPECT_LT(peakOf(kick, 24000, 48000), peakOf(kick, 0, 4800) * 0.05f);
    EXPECT_LT(frequencyOf(kick, 0, 4800, 48000), 200.0);
}

// The editor on an X server of the test's own: the host's window holds the synth's fixed 860 x 650 child.
TEST_F(SynthBundle, TheEditorIsAFixedChildOfTheHostsWindow)
{
    VirtualDisplay server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", server.name().c_str(), 1);
    Display* desk = XOpenDisplay(server.name().c_str());
    ASSERT_NE(desk, nullptr);
    // Windows may go while they are looked at: that is an answer here, not a reason to end the program.
    const auto previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ASSERT_EQ(load(0), 0);
    ASSERT_EQ(bv.show(0), 1);
    EXPECT_EQ(bv.editor_open(0), 1);

    // The editor's top-level window and, inside it, the synth's own.
    auto childrenOf = [&](Window window) {
        XSync(desk, False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<Window> found;
        if (XQueryTree(desk, window, &root, &parent, &children, &count) != 0) {
            found.assign(children, children + count);
            XFree(children);
        }
        return found;
    };
    auto sizeOf = [&](Window window) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(desk, window, &attributes) == 0)
            return std::pair(0, 0);
        return std::pair(attributes.width, attributes.height);
    };
    std::vector<Window> views;
    ASSERT_TRUE(eventually([&] {
        views.clear();
        for (Window top : childrenOf(DefaultRootWindow(desk))) {
            for (Window inner : childrenOf(top)) {
                if (sizeOf(inner) == std::pair(860, 650))
                    views.push_back(inner);
            }
        }
        return views.size() == 1;
    })) << views.size()
        << " windows of the editor's size";
    bv.close_editor(0);
    EXPECT_EQ(bv.editor_open(0), 0);
    EXPECT_TRUE(eventually([&] {
        XSync(desk, False);
        XWindowAttributes attributes{};
        return XGetWindowAttributes(desk, views[0], &attributes) == 0;
    })) << "the synth's window went with the editor";
    XCloseDisplay(desk);
    XSetErrorHandler(previousHandler);
    ::unsetenv("DISPLAY");
}

TEST(SynthBundleLive, ANoteLiftsThePeakOnJack)
{
    const fs::path root = fs::temp_directory_path() / ("brovane-engine-synth-live-" + std::to_string(::getpid()));
    fs::create_directories(root);
    ::setenv("BROVANE_SYNTH_LIBRARY", root.c_str(), 1);
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    JackServer server;
    ASSERT_TRUE(server.running());
    EngineLibrary bv;
    ASSERT_TRUE(bv.open()) << bv.library.lastError();
    ASSERT_EQ(bv.audio_config(nullptr, 48000, 256, 16, 0), 0);
    char16_t error[256];
    ASSERT_EQ(bv.load(0, kSynth.c_str(), u"Brovane Synth", error, 256), 0);
    bv.midi(0xB0, 0, 126);
    bv.midi(0xC0, 2, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bv.peak();
    EXPECT_LT(bv.peak(), 0.01f) << "silent before the note";
    bv.midi(0x90, 69, 127);
    EXPECT_TRUE(eventually([&] { return bv.peak() > 0.1f; }));
    bv.midi(0x80, 69, 0);
    bv.unloadAllSlots();
    bv.audio_config(nullptr, 48000, 512, 16, 0);
    fs::remove_all(root);
}

// The road the synth page's "Plugin" button takes: the host loads the bundle and opens its editor on an X server,
// and the pointer plays and sets it as a user would.
TEST(SynthBundleLive, TheEditorInTheHostPlaysAndSavesUnderThePointer)
{
    const fs::path root = fs::temp_directory_path() / ("brovane-engine-synth-editor-" + std::to_string(::getpid()));
    fs::create_directories(root / "library");
    ::setenv("BROVANE_SYNTH_LIBRARY", (root / "library").c_str(), 1);
    ::setenv("BROVANE_SYNTH_PRESETS", (root / "presets").c_str(), 1);
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", display.name().c_str(), 1);
    Display* desk = XOpenDisplay(display.name().c_str());
    ASSERT_NE(desk, nullptr);
    int xtestEvent = 0, xtestError = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(desk, &xtestEvent, &xtestError, &major, &minor));
    const auto previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    JackServer server;
    ASSERT_TRUE(server.running());
    EngineLibrary bv;
    ASSERT_TRUE(bv.open()) << bv.library.lastError();
    ASSERT_EQ(bv.audio_config(nullptr, 48000, 256, 16, 0), 0);
    char16_t error[256];
    ASSERT_EQ(bv.load(0, kSynth.c_str(), u"Brovane Synth", error, 256), 0);
    // Channel 1 plays the built-in sine.
    bv.midi(0xB0, 0, 126);
    bv.midi(0xC0, 2, 0);
    ASSERT_EQ(bv.show(0), 1);

    Window view = 0, top = 0;
    ASSERT_TRUE(eventually([&] {
        XSync(desk, False);
        Window rootWindow = 0, parent = 0, *tops = nullptr;
        unsigned count = 0;
        if (XQueryTree(desk, DefaultRootWindow(desk), &rootWindow, &parent, &tops, &count) == 0)
            return false;
        for (unsigned i = 0; i < count && view == 0; ++i) {
            Window* inner = nullptr;
            unsigned innerCount = 0;
            if (XQueryTree(desk, tops[i], &rootWindow, &parent, &inner, &innerCount) == 0)
                continue;
            for (unsigned k = 0; k < innerCount; ++k) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(desk, inner[k], &a) != 0 && a.width == 860 && a.height == 650 &&
                    a.map_state == IsViewable) {
                    view = inner[k];
                    top = tops[i];
                }
            }
            XFree(inner);
        }
        XFree(tops);
        return view != 0;
    }));
    // All of it on the screen, for the pointer and the picture.
    XMoveWindow(desk, top, 0, 0);
    XSync(desk, False);
    auto pixel = [&](int x, int y) {
        XImage* image = XGetImage(desk, view, x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long p = image != nullptr ? XGetPixel(image, 0, 0) : 0;
        if (image != nullptr)
            XDestroyImage(image);
        return p;
    };
    // The editor painted itself: the title's accent colour where the title stands.
    ASSERT_TRUE(eventually([&] {
        for (int x = 16; x < 80; ++x)
            if (pixel(x, 30) == 0xE0A030)
                return true;
        return false;
    })) << "no title painted";
    auto pointerTo = [&](int x, int y) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(desk, view, DefaultRootWindow(desk), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(desk, DefaultScreen(desk), rootX, rootY, CurrentTime);
    };
    auto button = [&](bool down) {
        XTestFakeButtonEvent(desk, 1, down ? True : False, CurrentTime);
        XFlush(desk);
    };
    auto click = [&](int x, int y) {
        pointerTo(x, y);
        button(true);
        button(false);
    };

    bv.peak();
    EXPECT_LT(bv.peak(), 0.01f) << "silent before the key";
    // A white key of the keyboard, in its lower part.
    pointerTo(16 + 23 * 14 + 10, 566 + 60);
    button(true);
    EXPECT_TRUE(eventually([&] { return bv.peak() > 0.05f; })) << "the key did not sound";
    // Held, the key shows in the accent colour.
    EXPECT_TRUE(eventually([&] { return pixel(16 + 23 * 14 + 10, 566 + 60) == 0xE0A030; }));
    button(false);

    // Channel 2, then the sound list's second line (the first built-in sound).
    click(40, 76 + 2 + 16 + 8);
    EXPECT_TRUE(eventually([&] { return pixel(265, 76 + 2 + 16 + 8) == 0x3C424C; })) << "channel 2 not selected";
    click(340, 76 + 2 + 16 + 8);
    EXPECT_TRUE(eventually([&] { return pixel(800, 76 + 2 + 16 + 8) == 0x3C424C; })) << "sound not selected";
    // A microtuner slider at its top: +100 cents, its thumb at the top.
    click(16 + 20, 327);
    EXPECT_TRUE(eventually([&] { return pixel(16 + 20, 330) == 0xE8EAED; })) << "slider did not move";
    // "Ruaj presetin" saves under the name box's "Preseti im".
    click(426 + 50, 268 + 13);
    EXPECT_TRUE(eventually([&] { return fs::exists(root / "presets" / "Preseti im.brp"); }));

    XSync(desk, False);
    XImage* image = XGetImage(desk, view, 0, 0, 860, 650, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 860, 650);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(png));
    const int stride = cairo_image_surface_get_stride(png) / 4;
    for (int y = 0; y < 650; ++y)
        for (int x = 0; x < 860; ++x)
            data[y * stride + x] = static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
    cairo_surface_mark_dirty(png);
    fs::create_directories(fs::path(BROVANE_BUILD_DIR) / "screenshots");
    EXPECT_EQ(cairo_surface_write_to_png(
                  png, (std::string(BROVANE_BUILD_DIR) + "/screenshots/synth-editor-in-host.png").c_str()),
              CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(png);
    XDestroyImage(image);

    bv.close_editor(0);
    bv.unloadAllSlots();
    bv.audio_config(nullptr, 48000, 512, 16, 0);
    XCloseDisplay(desk);
    XSetErrorHandler(previousHandler);
    ::unsetenv("DISPLAY");
    fs::remove_all(root);
}

} // namespace
} // namespace brovane::engine::testing
