/*
 * Shows a toolkit Window inside a host's X11 window and runs file choosers as child programs.
 * Embed::start() opens the display and the child window, then either registers with the host's run
 * loop or starts a thread; both routes end in pump(), which passes X events to the Window and
 * copies its image to the screen while it is dirty. A lost display sets m_gone, and pump() then
 * finishes by calling the owner's callback. Separately, fileDialogCommand() builds an argument
 * vector of the kind ChildOutput::start() spawns; readAvailable() gathers the output and lines()
 * splits it.
 */
#include "plugins/common/view/x11_embed.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace brovane::plugins::view {

namespace {

using namespace Steinberg;

class Embed final : public X11Embed, public Linux::IEventHandler, public Linux::ITimerHandler {
  public:
    Embed(Window& window, std::recursive_mutex& lock, std::function<void()> onTimer, std::function<void()> onGone,
          int timerMs)
        : m_window(window), m_lock(lock), m_onTimer(std::move(onTimer)), m_onGone(std::move(onGone)), m_timerMs(timerMs)
    {
    }

    // The order matters: the thread ends first, then the wake pipe closes, then the run loop lets
    // go of its handlers, and only then do the X resources go, so nothing can call in on a closed
    // display.
    ~Embed() override
    {
        if (m_thread.joinable()) {
            // Destroyed by its own thread (the display went): that thread touches nothing of it afterwards.
            if (m_thread.get_id() == std::this_thread::get_id()) {
                m_thread.detach();
            }
            else {
                // The flag alone would go unseen until poll() times out; the byte in the pipe
                // wakes the thread at once. The caller must not hold m_lock here, since run() may
                // be waiting for it and the join would never return.
                m_stop.store(true);
                const char byte = 1;
                [[maybe_unused]] const ssize_t ignored = write(m_wake[1], &byte, 1);
                m_thread.join();
            }
        }
        for (int& fd : m_wake)
            if (fd >= 0)
                close(fd);
        if (m_runLoop != nullptr) {
            m_runLoop->unregisterEventHandler(this);
            m_runLoop->unregisterTimer(this);
            m_runLoop->release();
        }
        // A broken connection is left as it is: every call on it would fail again.
        if (m_display == nullptr || m_gone)
            return;
        // The input context belongs to the input method and the surface draws on the child window,
        // so each goes before what it depends on, and the connection goes last.
        if (m_ic != nullptr)
            XDestroyIC(m_ic);
        if (m_im != nullptr)
            XCloseIM(m_im);
        if (surface_ != nullptr)
            cairo_surface_destroy(surface_);
        XDestroyWindow(m_display, m_child);
        XCloseDisplay(m_display);
    }

    bool start(unsigned long parent, IPlugFrame* frame)
    {
        m_display = XOpenDisplay(nullptr);
        if (m_display == nullptr)
            return false;
        // Without this a lost display would end the host's whole process.
        XSetIOErrorExitHandler(
            m_display, [](Display*, void* self) { static_cast<Embed*>(self)->m_gone = true; }, this);
        m_child = XCreateSimpleWindow(m_display, parent, 0, 0, static_cast<unsigned>(m_window.width()),
                                      static_cast<unsigned>(m_window.height()), 0, 0, 0x181b20);
        // Button1MotionMask reports motion only while the left button is held, so every
        // MotionNotify is a drag.
        XSelectInput(m_display, m_child,
                     ExposureMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask | KeyPressMask |
                         StructureNotifyMask);
        m_im = XOpenIM(m_display, nullptr, nullptr, nullptr);
        if (m_im != nullptr)
            m_ic = XCreateIC(m_im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, m_child,
                             XNFocusWindow, m_child, nullptr);
        XMapWindow(m_display, m_child);
        surface_ = cairo_xlib_surface_create(m_display, m_child, DefaultVisual(m_display, DefaultScreen(m_display)),
                                             m_window.width(), m_window.height());
        // A successful queryInterface hands over a reference, which the destructor gives back with
        // release().
        if (frame != nullptr &&
            frame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&m_runLoop)) == kResultOk &&
            m_runLoop != nullptr) {
            m_runLoop->registerEventHandler(this, ConnectionNumber(m_display));
            m_runLoop->registerTimer(this, static_cast<Linux::TimerInterval>(m_timerMs));
        }
        else {
            m_runLoop = nullptr;
        }
        // The first picture is drawn here, before the embed's thread exists, so no lock is needed
        // against it.
        blit();
        // Without the host's run loop a thread of the embed's own waits for the connection and the timer.
        if (m_runLoop == nullptr) {
            if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
                return true;
            XFlush(m_display);
            m_thread = std::thread([this] { run(); });
        }
        return true;
    }

    unsigned long windowId() const override { return m_child; }

    // A peek that returns 0 means the X server closed the connection. MSG_PEEK leaves the byte for
    // Xlib to read, and MSG_DONTWAIT gives -1 when nothing is there, which doesn't count as gone.
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor fd) override
    {
        char byte = 0;
        if (recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
            m_gone = true;
        pump();
    }

    // The owner's callback may invalidate the window, so pump() follows to paint the change
    // without waiting for an X event.
    void PLUGIN_API onTimer() override
    {
        if (m_onTimer)
            m_onTimer();
        pump();
    }

    // Each interface is a separate base with its own address inside the object, so the cast must
    // name the one asked for before the pointer becomes void*.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, Linux::IEventHandler::iid)) {
            *obj = static_cast<Linux::IEventHandler*>(this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, Linux::ITimerHandler::iid)) {
            *obj = static_cast<Linux::ITimerHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The embed owns itself; the run loop's references never free it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

  private:
    // The own thread: the connection's events as they come and the timer at its period, each with the lock that
    // the editor's other callers take too.
    void run()
    {
        using Clock = std::chrono::steady_clock;
        auto nextTick = Clock::now() + std::chrono::milliseconds(m_timerMs);
        for (;;) {
            // With a period of 400 ms and an event after 150 ms, the next wait is 250 ms. An
            // overdue tick gives a negative number, which poll() would take as waiting forever,
            // hence the floor of 0.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now()).count();
            pollfd fds[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            const int ready = poll(fds, 2, static_cast<int>(std::max<long long>(wait, 0)));
            if (m_stop.load())
                return;
            // The mutex belongs to the owner, not to the embed, so the guard can still unlock it
            // after pump() has led to the embed's destruction.
            std::lock_guard lock(m_lock);
            // Checked again because the destructor may have set the flag while this thread waited
            // for the lock.
            if (m_stop.load())
                return;
            // Connection data goes first; a tick that is due stays due and is served on a pass
            // where the connection is quiet.
            if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char byte = 0;
                if (recv(fds[0].fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                    m_gone = true;
            }
            else if (Clock::now() >= nextTick) {
                // The next period counts from now, so missed ticks are not made up: a 400 ms tick
                // served at 1000 ms is next due at 1400 ms, not in a burst.
                nextTick = Clock::now() + std::chrono::milliseconds(m_timerMs);
                if (m_onTimer)
                    m_onTimer();
            }
            // The embed may be gone after this: nothing of it is touched then.
            if (pump())
                return;
        }
    }

    // Handles every queued event and repaints, until nothing is left: painting may read events into Xlib's queue,
    // and those would not wake the run loop again.
    // True when the display went and the editor was closed.
    bool pump()
    {
        for (;;) {
            while (!m_gone && XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                // The input method takes the events it needs, such as the parts of a composed
                // character; dispatching those too would type them twice.
                if (m_ic != nullptr && XFilterEvent(&event, None))
                    continue;
                dispatch(event);
            }
            // All queued events are handled before one repaint, then the queue is checked again.
            // The loop relies on the window no longer being dirty after blit().
            if (m_gone || !m_window.dirty())
                break;
            blit();
        }
        return closeWhenGone();
    }

    // The display went away: the editor closes (which destroys this embed), the host runs on.
    bool closeWhenGone()
    {
        if (!m_gone)
            return false;
        // Copied to the stack because the call may destroy this embed, and with it m_onGone, while
        // the function is still running.
        auto gone = m_onGone;
        gone();
        return true;
    }

    void dispatch(XEvent& event)
    {
        switch (event.type) {
        case Expose:
            // The count tells how many Expose events still follow. blit() repaints the whole
            // window, so a series of 2, 1, 0 paints once, at the last.
            if (event.xexpose.count == 0)
                blit();
            break;
        case ButtonPress:
            if (event.xbutton.button == Button1) {
                if (m_ic != nullptr)
                    XSetICFocus(m_ic);
                // The child sits inside another program's window, so it asks for the keyboard
                // itself when clicked.
                XSetInputFocus(m_display, m_child, RevertToParent, CurrentTime);
                m_window.press(event.xbutton.x, event.xbutton.y);
            }
            else if (event.xbutton.button == Button4 || event.xbutton.button == Button5) {
                // X reports the wheel as buttons 4 and 5; button 4, away from the user, becomes +1
                // as Control::wheel expects.
                m_window.wheel(event.xbutton.x, event.xbutton.y, event.xbutton.button == Button4 ? 1 : -1);
            }
            break;
        case MotionNotify:
            m_window.drag(event.xmotion.x, event.xmotion.y);
            break;
        case ButtonRelease:
            // Wheel buttons send releases too, and those must not end a left-button press.
            if (event.xbutton.button == Button1)
                m_window.release(event.xbutton.x, event.xbutton.y);
            break;
        case KeyPress: {
            char text[64] = {};
            KeySym sym = 0;
            Status status = 0;
            const int n = m_ic != nullptr ? Xutf8LookupString(m_ic, &event.xkey, text, sizeof text - 1, &sym, &status)
                                          : XLookupString(&event.xkey, text, sizeof text - 1, &sym, nullptr);
            if (sym == XK_BackSpace)
                m_window.key(8);
            else if (n > 0 && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7f)
                m_window.typeText(std::string(text, static_cast<std::size_t>(n)));
            break;
        }
        default:
            break;
        }
    }

    void blit()
    {
        m_window.render();
        cairo_t* cr = cairo_create(surface_);
        cairo_set_source_surface(cr, m_window.image(), 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
        XFlush(m_display);
    }

    Window& m_window;
    // Taken only by run(); the host's run loop callbacks don't lock it.
    std::recursive_mutex& m_lock;
    std::function<void()> m_onTimer;
    std::function<void()> m_onGone;
    int m_timerMs;
    Display* m_display = nullptr;
    ::Window m_child = 0;
    XIM m_im = nullptr;
    XIC m_ic = nullptr;
    cairo_surface_t* surface_ = nullptr;
    Linux::IRunLoop* m_runLoop = nullptr;
    // Set by the exit handler or by a peek that finds the connection closed, and never reset; the
    // destructor then leaves the display alone.
    bool m_gone = false;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // Read end, then write end; -1 while unopened, as it stays when the host's run loop is used.
    int m_wake[2] = {-1, -1};
};

bool onPath(const char* program)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string all(path);
    std::size_t start = 0;
    while (start <= all.size()) {
        // With a PATH of "/usr/bin::/opt" the entries span 0 to 8, 9 to 9 and 10 to 14; the empty
        // one is skipped, and start then becomes 15, past the size of 14, which ends the loop.
        const std::size_t end = std::min(all.find(':', start), all.size());
        const std::string candidate = all.substr(start, end - start) + "/" + program;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

std::unique_ptr<X11Embed> X11Embed::open(unsigned long parent, Window& window, std::recursive_mutex& lock,
                                         IPlugFrame* frame, std::function<void()> onTimer, std::function<void()> onGone,
                                         int timerMs)
{
    auto embed = std::make_unique<Embed>(window, lock, std::move(onTimer), std::move(onGone), timerMs);
    if (!embed->start(parent, frame))
        return nullptr;
    return embed;
}

std::optional<std::vector<std::string>> fileDialogCommand(const std::string& title,
                                                          const std::vector<std::string>& patterns)
{
    // Both programs take the patterns as one string, so "*.a" and "*.b" become "*.a *.b".
    std::string joined;
    for (const std::string& p : patterns)
        joined += (joined.empty() ? "" : " ") + p;
    if (onPath("zenity"))
        return std::vector<std::string>{"zenity",         "--file-selection", "--multiple",
                                        "--separator=\n", "--title=" + title, "--file-filter=" + joined};
    if (onPath("kdialog"))
        return std::vector<std::string>{"kdialog",           "--title",           title, "--multiple",
                                        "--separate-output", "--getopenfilename", ".",   joined};
    return std::nullopt;
}

ChildOutput::~ChildOutput()
{
    // m_pid is positive only while the child is unreaped, so the kill cannot hit another process
    // that was given the same number later.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    if (fd_ >= 0)
        close(fd_);
}

bool ChildOutput::start(const std::vector<std::string>& args)
{
    if (args.empty() || m_pid > 0)
        return false;
    // posix_spawnp wants writable char pointers. The copy must be complete before the pointers are
    // taken and must outlive the call.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    // With close-on-exec the child inherits neither pipe end; the duplicate made on its standard
    // output doesn't carry the flag and stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent kept its own write end open, read() would never report the end of the
    // output.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return false;
    }
    // Only the parent's read end becomes non-blocking; the child's writes still block as a program
    // expects.
    fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    fd_ = pipeFds[0];
    m_pid = pid;
    return true;
}

bool ChildOutput::readAvailable()
{
    if (fd_ < 0)
        return true;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            m_output.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        // An interrupted read is tried again, an empty pipe returns false to wait for more, and
        // the end of output or any other error falls through to the clean-up.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        break;
    }
    close(fd_);
    fd_ = -1;
    int status = 0;
    waitpid(m_pid, &status, 0);
    // Together with fd_ at -1 this makes later calls return true at once and leaves the destructor
    // nothing to kill.
    m_pid = -1;
    return true;
}

std::vector<std::string> ChildOutput::lines() const
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "/a\n\n/b" gives "/a" and "/b": the empty line is skipped and the last needs no newline.
    // Before readAvailable() has returned true, the last line may be cut short.
    while (start < m_output.size()) {
        std::size_t end = m_output.find('\n', start);
        if (end == std::string::npos)
            end = m_output.size();
        if (end > start)
            lines.push_back(m_output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace brovane::plugins::view
