#pragma once
// An X server of the test's own (Xvfb on the first free display), and a wait for what its windows show.

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace brovane::plugins::common::testing {

// Told its display back through -displayfd.
class Xvfb {
  public:
    Xvfb()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        std::vector<std::string> args{"Xvfb",      "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string text;
        char c = 0;
        while (m_pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            text += c;
        ::close(fds[0]);
        if (!text.empty())
            m_name = ":" + text;
    }
    ~Xvfb()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    const std::string& name() const { return m_name; }

  private:
    pid_t m_pid = -1;
    std::string m_name;
};

// Up to five seconds.
template <class Condition> bool eventually(Condition condition)
{
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// True once a child of `parent` is mapped and viewable: the module's window is shown.
inline bool hasViewableChild(Display* display, ::Window parent)
{
    ::Window rootWindow = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    bool viewable = false;
    if (XQueryTree(display, parent, &rootWindow, &up, &children, &count) != 0) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            viewable = viewable || (XGetWindowAttributes(display, children[i], &a) != 0 && a.map_state == IsViewable);
        }
        XFree(children);
    }
    return viewable;
}

} // namespace brovane::plugins::common::testing
