/*
 * Runs plain top-level X11 windows over one connection, each held to a single size by equal
 * minimum and maximum size hints. open() connects and looks up the atoms that later calls use.
 * createWindow() sets the properties while the window is still unmapped, because window managers
 * read them when show() maps it. The ids of living windows are kept beside the connection, so that
 * the destructor can destroy them before it closes the connection. What the user does comes back
 * through takeEvents(), which empties the queue without blocking and turns close requests and size
 * changes into plain structs.
 */
#include "platform/plugin_view/plugin_view.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace brovane::platform {

struct EditorDisplay::Impl {
    Display* display = nullptr;
    Atom deleteWindow = 0;
    Atom protocols = 0;
    Atom netWmName = 0;
    Atom utf8String = 0;
    Atom userTime = 0;
    // Windows that createWindow() made and destroyWindow() has not yet taken out; the destructor
    // destroys what is left.
    std::vector<EditorWindowId> windows;
};

namespace {

// Changes only the size fields of the hints the window already has, so a position stored by
// createWindow() survives a later resizeClient().
void fixSize(Display* display, Window window, int width, int height)
{
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;
    // On a new window there are no hints to read, and the structure stays all zero as
    // XAllocSizeHints() made it, so the flags start empty.
    long supplied = 0;
    XGetWMNormalHints(display, window, hints, &supplied);
    hints->flags |= PMinSize | PMaxSize | PSize;
    hints->width = hints->min_width = hints->max_width = width;
    hints->height = hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
}

// The desktop's work area on the current desktop as the window manager publishes it, else the whole screen.
ScreenArea workArea(Display* display, int screen)
{
    ScreenArea area{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    const Window root = RootWindow(display, screen);
    // Reads a number list from the root window. A missing property or one of another format gives
    // an empty list, so the code below only has to check sizes.
    const auto cardinals = [&](const char* name) {
        std::vector<long> values;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // True asks for an existing atom only: if nobody has made the name yet, the result is None
        // and no window can carry the property.
        const Atom property = XInternAtom(display, name, True);
        // The length counts 32-bit units: 1024 of them hold the areas of 256 desktops at four
        // numbers each.
        if (property != None &&
            XGetWindowProperty(display, root, property, 0, 1024, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr && format == 32) {
            // Xlib delivers format 32 as an array of C longs, which are 8 bytes each on 64-bit
            // Linux, so a 32-bit type would read the wrong values.
            const auto* longs = reinterpret_cast<const long*>(data);
            values.assign(longs, longs + count);
        }
        // Outside the check above, because a buffer can also come back when the format is not the
        // expected one.
        if (data != nullptr)
            XFree(data);
        return values;
    };
    const std::vector<long> desktop = cardinals("_NET_CURRENT_DESKTOP");
    const std::vector<long> areas = cardinals("_NET_WORKAREA");
    const std::size_t index = desktop.empty() || desktop[0] < 0 ? 0 : static_cast<std::size_t>(desktop[0]);
    // Each desktop has four numbers: x, y, width, height. Desktop 2 starts at index 8 and needs a
    // list of at least 12; with a shorter list the first desktop's area is used.
    const std::size_t at = areas.size() >= 4 * (index + 1) ? 4 * index : 0;
    // A list without one full area, or an area without width or height, leaves the whole screen as
    // the answer.
    if (areas.size() >= at + 4 && areas[at + 2] > 0 && areas[at + 3] > 0)
        area = {static_cast<int>(areas[at]), static_cast<int>(areas[at + 1]), static_cast<int>(areas[at + 2]),
                static_cast<int>(areas[at + 3])};
    return area;
}

} // namespace

// In an area at x = 100 that is 1920 wide, a window of 800 gets 100 + 560 = 660. One of 2000 would
// be shifted by -40, which max() raises to 0, so it starts at 100.
WindowPosition editorWindowPosition(const ScreenArea& area, int width, int height)
{
    return {area.x + std::max(0, (area.width - width) / 2), area.y + std::max(0, (area.height - height) / 2)};
}

std::unique_ptr<EditorDisplay> EditorDisplay::open()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    // The constructor is private, so std::make_unique cannot call it.
    std::unique_ptr<EditorDisplay> result(new EditorDisplay);
    result->m_impl = std::make_unique<Impl>();
    Impl& impl = *result->m_impl;
    impl.display = display;
    // False lets the server create a name it does not know yet, so the later calls need no case
    // for a missing atom.
    impl.deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    impl.protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    impl.netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    impl.utf8String = XInternAtom(display, "UTF8_STRING", False);
    impl.userTime = XInternAtom(display, "_NET_WM_USER_TIME", False);
    return result;
}

EditorDisplay::~EditorDisplay()
{
    if (!m_impl)
        return;
    for (EditorWindowId window : m_impl->windows)
        XDestroyWindow(m_impl->display, window);
    XCloseDisplay(m_impl->display);
}

int EditorDisplay::fd() const
{
    return ConnectionNumber(m_impl->display);
}

EditorWindowId EditorDisplay::createWindow(const std::string& title, int width, int height, bool silent)
{
    Display* display = m_impl->display;
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display, screen);
    // This mask brings the ConfigureNotify events behind Resized. Close requests need no mask, as
    // they are sent straight to the client that made the window.
    attributes.event_mask = StructureNotifyMask;
    const WindowPosition at =
        silent ? WindowPosition{-4000, 0} : editorWindowPosition(workArea(display, screen), width, height);
    // X refuses a window with a width or height of 0, hence the lower bound of 1.
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), at.x, at.y, static_cast<unsigned>(std::max(width, 1)),
                      static_cast<unsigned>(std::max(height, 1)), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWEventMask, &attributes);
    if (window == 0)
        return 0;
    XClassHint classHint;
    char name[] = "brovane_vst";
    char className[] = "BrovaneVstEditor";
    classHint.res_name = name;
    classHint.res_class = className;
    XSetClassHint(display, window, &classHint);
    // XStoreName() fills the older WM_NAME, which is not marked as UTF-8. The same bytes go into
    // _NET_WM_NAME with the UTF-8 type, which current window managers prefer.
    XStoreName(display, window, title.c_str());
    XChangeProperty(display, window, m_impl->netWmName, m_impl->utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    // Without this the close button would make the window manager cut the client off; with it a
    // message arrives that takeEvents() reports as CloseRequested.
    XSetWMProtocols(display, window, &m_impl->deleteWindow, 1);
    fixSize(display, window, width, height);
    if (!silent) {
        // Placed by the program: a window manager that places windows itself may put a large one partly off screen.
        XSizeHints* hints = XAllocSizeHints();
        long supplied = 0;
        if (hints != nullptr) {
            // Writing replaces the whole property, so the limits set by fixSize() are read back
            // first and written again with the position.
            XGetWMNormalHints(display, window, hints, &supplied);
            hints->flags |= USPosition;
            hints->x = at.x;
            hints->y = at.y;
            XSetWMNormalHints(display, window, hints);
            XFree(hints);
        }
    }
    if (silent) {
        // Placed by us, never focused: a hidden run leaves the desktop alone.
        XSizeHints* hints = XAllocSizeHints();
        long supplied = 0;
        if (hints != nullptr) {
            XGetWMNormalHints(display, window, hints, &supplied);
            hints->flags |= USPosition;
            hints->x = -4000;
            hints->y = 0;
            XSetWMNormalHints(display, window, hints);
            XFree(hints);
        }
        XWMHints wmHints{};
        // An input hint of False tells the window manager that this window does not want the
        // keyboard focus.
        wmHints.flags = InputHint;
        wmHints.input = False;
        XSetWMHints(display, window, &wmHints);
        // A user time of 0 asks the window manager not to focus the window when it is mapped. It
        // is a long because Xlib also takes format 32 data as longs.
        const long zero = 0;
        XChangeProperty(display, window, m_impl->userTime, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&zero), 1);
    }
    m_impl->windows.push_back(window);
    // Xlib buffers requests; without a flush they could wait there until some later call sends
    // them.
    XFlush(display);
    return window;
}

void EditorDisplay::show(EditorWindowId window, bool silent)
{
    Display* display = m_impl->display;
    XMapRaised(display, window);
    if (!silent) {
        XWindowAttributes attributes{};
        // Only a viewable window can take the focus; a window manager may map it later and focus it then.
        XSync(display, False);
        // Focusing a window that is not viewable is an X error, and Xlib's default handler ends
        // the process on one. XSync() has let the server handle the mapping first, so map_state is
        // current.
        if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable)
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
    XFlush(display);
}

void EditorDisplay::resizeClient(EditorWindowId window, int width, int height)
{
    Display* display = m_impl->display;
    // The limits change before the size, or the window manager could hold the window to the old
    // ones.
    fixSize(display, window, width, height);
    XResizeWindow(display, window, static_cast<unsigned>(std::max(width, 1)),
                  static_cast<unsigned>(std::max(height, 1)));
    XFlush(display);
}

void EditorDisplay::destroyWindow(EditorWindowId window)
{
    // Taken off the list so that the destructor does not destroy the same window again.
    std::erase(m_impl->windows, window);
    XDestroyWindow(m_impl->display, window);
    XFlush(m_impl->display);
}

std::vector<EditorWindowEvent> EditorDisplay::takeEvents()
{
    Display* display = m_impl->display;
    std::vector<EditorWindowEvent> events;
    // XPending() also reads what waits on the socket, so XNextEvent() is only called with an event
    // at hand and does not block.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // Different protocols share this message type; the first data item says which one is
        // meant.
        if (event.type == ClientMessage && event.xclient.message_type == m_impl->protocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == m_impl->deleteWindow) {
            events.push_back({EditorWindowEvent::Kind::CloseRequested, event.xclient.window, 0, 0});
        }
        else if (event.type == ConfigureNotify) {
            // X sends ConfigureNotify for moves too, so the size reported here may be the one the
            // window already had.
            events.push_back({EditorWindowEvent::Kind::Resized, event.xconfigure.window, event.xconfigure.width,
                              event.xconfigure.height});
        }
    }
    return events;
}

} // namespace brovane::platform
